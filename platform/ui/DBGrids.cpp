/*
 * Shows a dataset as a table and lets the user move, edit, insert and delete in it. Dataset events
 * arrive at the data link, which has the model recompute its rows and columns and the grid move
 * the view to the active record. In the other direction a moved cell, a key or an edited text
 * reaches the dataset through userMoved, DoKeyDown and setData. m_syncing keeps the two directions
 * from triggering each other. Cells are painted through a canvas that paintCell binds to the
 * painter for one cell at a time.
 */
#include "platform/ui/DBGrids.h"

#include "platform/ui/Dispatch.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <algorithm>

QStringList DBGridOptionNames() {
    return {"dgEditing",       "dgAlwaysShowEditor", "dgTitles",      "dgIndicator",  "dgColumnResize",
            "dgColLines",      "dgRowLines",         "dgTabs",        "dgRowSelect",  "dgAlwaysShowSelection",
            "dgConfirmDelete", "dgCancelOnExit",     "dgMultiSelect", "dgTitleClick", "dgTitleHotTrack"};
}

// ---------------------------------------------------------------- canvas

void TCanvas::FillRect(const QRect& r) {
    // paintCell binds the painter for one cell and unbinds it afterwards, so drawing on the grid's
    // canvas at another time does nothing.
    if (m_painter) m_painter->fillRect(r, ToQColor(Brush.Color));
}
void TCanvas::TextOut(int x, int y, const QString& text) {
    if (!m_painter) return;
    m_painter->setFont(Font.ToQFont());
    m_painter->setPen(ToQColor(Font.Color()));
    QFontMetrics fm(Font.ToQFont());
    // drawText expects the baseline while callers give the top of the text, so the ascent is
    // added: y = 10 with an ascent of 12 draws at 22.
    m_painter->drawText(x, y + fm.ascent(), text);
}
void TCanvas::TextRect(const QRect& r, int x, int y, const QString& text) {
    if (!m_painter) return;
    // Confines the clip to this call, along with the font and pen that TextOut sets. Without it,
    // later drawing would stay clipped to r.
    m_painter->save();
    m_painter->setClipRect(r);
    m_painter->fillRect(r, ToQColor(Brush.Color));
    TextOut(x, y, text);
    m_painter->restore();
}
// Measures from the canvas font alone, so it also works while no painter is bound.
int TCanvas::TextWidth(const QString& t) const { return QFontMetrics(Font.ToQFont()).horizontalAdvance(t); }
int TCanvas::TextHeight(const QString&) const { return QFontMetrics(Font.ToQFont()).height(); }

// ---------------------------------------------------------------- columns

void TColumnTitle::SetCaption(const QString& c) {
    m_caption = c;
    // From here on the given caption wins, even an empty one, and the title no longer follows the
    // field's label.
    m_set = true;
    if (m_column) m_column->changed();
}

// The title keeps a raw pointer to its column, so a column must not change its address. The
// collection holds columns by unique_ptr, which keeps them in place when its vector grows.
TColumn::TColumn(TDBGrid* grid) : m_grid(grid) { m_title.m_column = this; }
void TColumn::SetFieldName(const QString& n) {
    m_fieldName = n;
    changed();
}
TField* TColumn::Field() const {
    TDataSet* ds = m_grid->DataSet();
    // Looked up by name on each call, so no field pointer is kept that could go stale when the
    // dataset changes. Null without a dataset or a field name.
    return ds && !m_fieldName.isEmpty() ? ds->FindField(m_fieldName) : nullptr;
}
QString TColumn::TitleCaption() const {
    if (m_title.m_set) return m_title.m_caption;
    if (TField* f = Field()) return f->DisplayLabel();
    return m_fieldName;
}
int TColumn::Width() const {
    // A negative m_width means that no width was set. A width of 0 counts as set and is not
    // replaced by the computed one.
    if (m_width >= 0) return m_width;
    if (TField* f = Field()) {
        QFontMetrics fm(m_grid->Font().ToQFont());
        // Room for the field's digits or for the title, whichever is wider. With digits 7 pixels
        // wide, a display width of 60 is cut to 40, giving 280; against a title of 50 pixels the
        // column becomes 280 + 6 = 286.
        int w = std::max(fm.horizontalAdvance(QLatin1Char('0')) * std::min(f->DisplayWidth(), 40),
                         fm.horizontalAdvance(TitleCaption())) +
                6;
        return w;
    }
    return 64;
}
void TColumn::SetWidth(int w) {
    m_width = w;
    changed();
}
void TColumn::SetVisible(bool v) {
    m_visible = v;
    changed();
}
void TColumn::SetColor(TColor c) {
    m_color = c;
    // A colour changes neither columns nor widths, so a repaint is enough and the model is not
    // reset.
    m_grid->Invalidate();
}
// Counts hidden columns too, unlike the model's column numbers. With the first column hidden, the
// second has Index 1 but is model column 0.
int TColumn::Index() const {
    for (int i = 0; i < m_grid->Columns().Count(); ++i)
        if (m_grid->Columns()[i] == this) return i;
    return -1;
}
void TColumn::changed() {
    // During loading each property set would cause a layout of its own. TDBGrid::Loaded runs a
    // single one at the end instead.
    if (!m_grid->Loading()) m_grid->LayoutChanged();
}

// The new column starts with the grid's colour and font. The collection owns it, so the returned
// pointer is valid only until the column is removed.
TColumn* TDBGridColumns::Add() {
    m_items.push_back(std::make_unique<TColumn>(m_grid));
    m_items.back()->m_color = m_grid->Color();
    m_items.back()->Font.Assign(m_grid->Font());
    if (!m_grid->Loading()) m_grid->LayoutChanged();
    return m_items.back().get();
}
void TDBGridColumns::Delete(int i) {
    // i must lie between 0 and Count() - 1, as erase checks nothing. The model still holds a raw
    // pointer to the erased column until LayoutChanged rebuilds its list, so nothing may come
    // between the two calls.
    m_items.erase(m_items.begin() + i);
    m_grid->LayoutChanged();
}
void TDBGridColumns::Clear() {
    m_items.clear();
    m_grid->LayoutChanged();
}

// ---------------------------------------------------------------- link

class TDBGrid::Link : public TDataLink {
public:
    explicit Link(TDBGrid* g) : m_grid(g) {}

protected:
    // What the dataset tells the grid only redraws it: a failure there is shown
    // and the dataset operation goes on. UpdateData raises, so that a value the
    // field refuses stops the post.
    void ActiveChanged() override {
        kg::ui::CallHandler(m_grid, [this] { m_grid->LayoutChanged(); });
    }
    void LayoutChanged() override {
        kg::ui::CallHandler(m_grid, [this] { m_grid->LayoutChanged(); });
    }
    void DataSetChanged() override {
        kg::ui::CallHandler(m_grid, [this] {
            // The rows have to be right first: syncCurrent asks the model for the current row,
            // which may be one that Sync has just added.
            m_grid->m_model->Sync(false);
            m_grid->syncCurrent();
        });
    }
    void DataSetScrolled(int distance) override {
        kg::ui::CallHandler(m_grid, [this, distance] { m_grid->Scroll(distance); });
    }
    void RecordChanged(TField*) override {
        kg::ui::CallHandler(m_grid, [this] { m_grid->m_model->RecordChanged(); });
    }
    void EditingChanged() override {
        // A change of state alters the mark in the indicator column, and starting or ending an
        // insert also adds or removes a row. Sync handles both cases.
        kg::ui::CallHandler(m_grid, [this] { m_grid->m_model->Sync(false); });
    }
    // The current cell and the scroll position stay where they are.
    void RecordsAdded(int) override {
        kg::ui::CallHandler(m_grid, [this] { m_grid->m_model->RecordsAdded(); });
    }
    void UpdateData() override {
        // Commit an open cell editor into the field.
        if (QTableView* v = m_grid->View()) {
            QWidget* editor = QApplication::focusWidget();
            // The open editor is recognised as the focused line edit inside the view. commitData
            // makes the view write its text through the model's setData, so a post does not miss
            // what is still being typed.
            if (editor && editor != v && v->isAncestorOf(editor) && qobject_cast<QLineEdit*>(editor))
                emit v->itemDelegate()->commitData(editor);
        }
    }

private:
    TDBGrid* m_grid;
};

// ---------------------------------------------------------------- model

TDBGridModel::TDBGridModel(TDBGrid* grid) : m_grid(grid) {}

// Computes the shape the model should have but leaves m_rows and m_cols alone, so that callers can
// compare old and new and choose the right notice for the view.
void TDBGridModel::computeShape(int& rows, std::vector<TColumn*>& cols) const {
    cols.clear();
    for (int i = 0; i < m_grid->m_columns.Count(); ++i)
        if (m_grid->m_columns[i]->Visible()) cols.push_back(m_grid->m_columns[i]);
    rows = 0;
    TDataSet* ds = m_grid->DataSet();
    if (!ds || !ds->Active() || !m_grid->m_link->Active()) return;
    // A record being inserted is not among the fetched ones yet and gets an extra row: 10 fetched
    // records make 11 rows in dsInsert.
    rows = ds->FetchedRecordCount() + (ds->State() == dsInsert ? 1 : 0);
}

// A table's cells have no children, so a valid parent must give 0.
int TDBGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }
int TDBGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_cols.size()); }

// Maps a view row to a record index, with -1 for the row being inserted. With m_insertRow at 3,
// row 2 is record 2, row 3 is -1 and row 5 is record 4.
int TDBGridModel::RecordOfRow(int row) const {
    if (m_insertRow < 0) return row;
    if (row == m_insertRow) return -1;
    return row > m_insertRow ? row - 1 : row;
}

int TDBGridModel::CurrentRow() const {
    TDataSet* ds = m_grid->DataSet();
    if (!ds || !ds->Active() || m_rows == 0) return -1;
    // Must come before the active record index, which counts fetched records and knows nothing of
    // the extra row.
    if (m_insertRow >= 0) return m_insertRow;
    int r = ds->ActiveRecordIndex();
    return r >= 0 && r < m_rows ? r : -1;
}

TColumn* TDBGridModel::ColumnAt(int col) const {
    return col >= 0 && col < int(m_cols.size()) ? m_cols[size_t(col)] : nullptr;
}

QVariant TDBGridModel::data(const QModelIndex& index, int role) const {
    QVariant out;
    // out lives outside the lambda and stays an invalid QVariant if cellData does not finish,
    // which the view shows as an empty cell.
    kg::ui::CallPaintHandler(m_grid, [&] { out = cellData(index, role); });
    return out;
}

QVariant TDBGridModel::cellData(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows || index.column() >= int(m_cols.size())) return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole && role != Qt::TextAlignmentRole) return QVariant();
    TColumn* c = m_cols[size_t(index.column())];
    if (role == Qt::TextAlignmentRole) {
        TAlignment a = c->Alignment();
        // The field's alignment wins; the column's own setting counts only when no field is found.
        if (TField* f = c->Field()) a = f->Alignment();
        return int((a == taRightJustify ? Qt::AlignRight
                    : a == taCenter     ? Qt::AlignHCenter
                                        : Qt::AlignLeft) |
                   Qt::AlignVCenter);
    }
    // Counts requests for text only, since alignment has returned above. DefaultDrawDataCell adds
    // to the same counter.
    ++DataCalls;
    TField* f = c->Field();
    if (!f) return QString();
    TDataSet* ds = m_grid->DataSet();
    int rec = RecordOfRow(index.row());
    // A record in edit or insert has its values in the field objects, so its text is taken from
    // the field. While record 4 is edited, row 4 reads the field and row 5 reads the fetched
    // record 5.
    bool current = rec < 0 || (rec == ds->ActiveRecordIndex() && ds->State() == dsEdit);
    if (current) return role == Qt::EditRole ? f->Text() : f->DisplayText();
    // A value that is clear opens in the editor as empty text, whatever its display text is.
    if (role == Qt::EditRole)
        return ds->ValueAt(rec, f->Index()).IsClear() ? QString() : ds->DisplayTextAt(rec, f->Index());
    return ds->DisplayTextAt(rec, f->Index());
}

QVariant TDBGridModel::headerData(int section, Qt::Orientation o, int role) const {
    QVariant out;
    kg::ui::CallPaintHandler(m_grid, [&] { out = headerCell(section, o, role); });
    return out;
}

QVariant TDBGridModel::headerCell(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && (role == Qt::FontRole || role == Qt::ForegroundRole)) {
        TColumn* c = ColumnAt(section);
        if (!c) return QVariant();
        if (role == Qt::FontRole) return c->Title().Font.ToQFont();
        return QBrush(ToQColor(c->Title().Font.Color()));
    }
    if (role != Qt::DisplayRole) return QVariant();
    if (o == Qt::Horizontal) {
        TColumn* c = ColumnAt(section);
        return c ? c->TitleCaption() : QVariant();
    }
    if (section < 0 || section >= m_rows) return QVariant();
    if (section != CurrentRow()) return QString();
    // ds cannot be null here: section is 0 or more and equals CurrentRow(), which gives -1 without
    // an active dataset.
    TDataSet* ds = m_grid->DataSet();
    if (ds->State() == dsInsert) return QStringLiteral("*");
    if (ds->State() == dsEdit) return QStringLiteral("I");
    return QString(QChar(0x25B6));
}

Qt::ItemFlags TDBGridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    TColumn* c = ColumnAt(index.column());
    TField* fld = c ? c->Field() : nullptr;
    // The grid, the column and the field can each forbid editing. Qt opens an editor only for
    // cells that carry this flag, so F2, typing and double clicks all depend on this test.
    if ((m_grid->m_options & dgEditing) && !m_grid->m_readOnly && c && !c->ReadOnly() && fld && fld->CanModify())
        f |= Qt::ItemIsEditable;
    return f;
}

// The row of index is not used: the text goes into the dataset's active record. The current cell
// must therefore already be on that record, which userMoved brings about when the user changes
// rows.
bool TDBGridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    TColumn* c = ColumnAt(index.column());
    TField* f = c ? c->Field() : nullptr;
    TDataSet* ds = m_grid->DataSet();
    if (!f || !ds) return false;
    bool changed = false;
    kg::ui::CallHandler(m_grid, [&] {
        // Leaving an editor without a change must not put a browsed record into edit state.
        if (value.toString() == f->Text() && ds->State() == dsBrowse) return;
        // From browse state the link has to start the edit first, and if it declines, the text is
        // dropped. In edit or insert state the text goes straight to the field.
        if (ds->State() == dsBrowse && !m_grid->m_link->Edit()) return;
        f->SetText(value.toString());
        // Set last, so that a refused edit or an exception from SetText makes setData return
        // false.
        changed = true;
    });
    return changed;
}

// Brings the model to the computed shape with the mildest notice that fits: rows appended, a full
// reset, or just changed data. Passing true for layout forces the reset. A reset loses the view's
// current cell, so callers that need it back run syncCurrent afterwards.
void TDBGridModel::Sync(bool layout) {
    int rows;
    std::vector<TColumn*> cols;
    computeShape(rows, cols);
    TDataSet* ds = m_grid->DataSet();
    int insertRow = -1;
    // An insert at the end takes the last row, any other takes the active record's row and pushes
    // that record down. With 10 fetched records there are 11 rows: at Eof the insert row is 10,
    // with active index 3 it is 3. max turns an index of -1 into row 0.
    if (ds && ds->Active() && ds->State() == dsInsert)
        insertRow = ds->Eof() ? rows - 1 : std::max(0, ds->ActiveRecordIndex());
    // More records in browse (packets that came while the controls were off):
    // rows inserted after the last ones, as when they are told at once.
    if (!layout && !m_changing && rows > m_rows && cols == m_cols && insertRow < 0 && m_insertRow < 0) {
        // The view reacts to the insertion by calling back into the model. While the flag is set,
        // canFetchMore answers false and RecordsAdded does nothing, so no second insertion starts
        // inside the first.
        m_changing = true;
        // Takes the first and last new row, both inclusive: growing from 50 to 80 rows announces
        // 50 to 79. m_rows may change only between the begin and end calls.
        beginInsertRows(QModelIndex(), m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
        m_changing = false;
    }
    if (layout || rows != m_rows || cols != m_cols || insertRow != m_insertRow) {
        beginResetModel();
        m_rows = rows;
        m_cols = cols;
        m_insertRow = insertRow;
        endResetModel();
        return;
    }
    // The shape is unchanged, but values and state marks may not be, so the cells and the
    // indicator are announced. With no rows or columns there would be no valid corner index.
    if (m_rows > 0 && !m_cols.empty()) {
        emit dataChanged(index(0, 0), index(m_rows - 1, int(m_cols.size()) - 1));
        emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
    }
}

void TDBGridModel::RecordsAdded() {
    int rows;
    std::vector<TColumn*> cols;
    computeShape(rows, cols);
    TDataSet* ds = m_grid->DataSet();
    // Only rows after the last ones shown: anything else is a change of the whole.
    if (m_changing || cols != m_cols || m_insertRow >= 0 || (ds && ds->State() == dsInsert) || rows < m_rows) {
        // While an insertion is under way even Sync is left out, because Qt does not allow a reset
        // between beginInsertRows and endInsertRows.
        if (!m_changing) Sync(false);
        return;
    }
    // Without this return, 50 old and 50 new rows would announce rows 50 to 49, a range Qt does
    // not accept.
    if (rows == m_rows) return;
    m_changing = true;
    beginInsertRows(QModelIndex(), m_rows, rows - 1);
    m_rows = rows;
    endInsertRows();
    m_changing = false;
}

bool TDBGridModel::canFetchMore(const QModelIndex& parent) const {
    // The view asks for more rows while it handles new ones, so the m_changing test keeps a fetch
    // from starting in the middle of an insertion.
    if (parent.isValid() || m_changing) return false;
    TDataSet* ds = m_grid->DataSet();
    return ds && ds->Active() && ds->State() == dsBrowse && m_grid->m_link->Active() && ds->CanFetchMore();
}

void TDBGridModel::fetchMore(const QModelIndex& parent) {
    if (!canFetchMore(parent)) return;
    TDataSet* ds = m_grid->DataSet();
    // The model is not changed here. Fetched rows come in through the link's notices, which lead
    // to RecordsAdded or Sync.
    kg::ui::CallHandler(m_grid, [ds] { ds->FetchMore(); });
}

// Announces the current row and its mark alone, so a change in one field does not refresh the
// whole table.
void TDBGridModel::RecordChanged() {
    int r = CurrentRow();
    if (r < 0 || m_cols.empty()) return;
    emit dataChanged(index(r, 0), index(r, int(m_cols.size()) - 1));
    emit headerDataChanged(Qt::Vertical, r, r);
}

// ---------------------------------------------------------------- view and delegate

// Keys typed into the cell editor reach the grid's key handlers first.
class EditorKeys : public QObject {
public:
    EditorKeys(TDBGrid* g, QObject* parent) : QObject(parent), m_grid(g) {}
    bool eventFilter(QObject*, QEvent* e) override {
        bool swallowed = false;
        if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease)
            kg::ui::CallHandler(m_grid, [&] { swallowed = m_grid->WidgetEvent(e); });
        // True keeps the key from the line edit, so a key the grid has used is not typed as well.
        return swallowed;
    }

private:
    TDBGrid* m_grid;
};

// Draws cells through the grid and supplies the line edit for editing. Values travel the standard
// way of QStyledItemDelegate, read with EditRole and written with setData.
class DBGridDelegate : public QStyledItemDelegate {
public:
    explicit DBGridDelegate(TDBGrid* g) : m_grid(g) {}
    // The grid's draw hook (OnDrawColumnCell) runs here.
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
        kg::ui::CallPaintHandler(m_grid,
                                 [&] { m_grid->paintCell(p, opt.rect, index, opt.state & QStyle::State_Selected); });
    }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* e = new QLineEdit(parent);
        e->setFrame(false);
        // The filter is a child of the editor and is deleted together with it.
        e->installEventFilter(new EditorKeys(m_grid, e));
        // Only string fields with a size above 0 limit the input: a field of size 20 stops typing
        // at 20 characters.
        if (TColumn* c = m_grid->m_model->ColumnAt(index.column()))
            if (TField* f = c->Field())
                if (f->Size() > 0 && f->DataType() == ftString) e->setMaxLength(f->Size());
        return e;
    }

private:
    TDBGrid* m_grid;
};

namespace {
class GridView : public QTableView {
public:
    using QTableView::QTableView;
    // Called for each valid current cell, whether the user or the program moved there. The
    // receiver has to tell the two apart, which userMoved does with m_syncing.
    std::function<void(int, int)> onCurrent;
    // Scroll ranges that know of rows just inserted (Qt lays them out later).
    void LayoutNow() { executeDelayedItemsLayout(); }

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override {
        // The base class has to finish first, because onCurrent can move the current cell again.
        QTableView::currentChanged(current, previous);
        if (onCurrent && current.isValid()) onCurrent(current.row(), current.column());
    }
};
} // namespace

TDBGrid::TDBGrid(TComponent* owner)
    : TWinControl(owner), m_link(std::make_unique<Link>(this)), m_columns(this),
      m_model(std::make_unique<TDBGridModel>(this)) {
    m_link->SetBufferCount(1);
    auto* v = new GridView;
    v->setModel(m_model.get());
    auto* delegate = new DBGridDelegate(this);
    delegate->setParent(v); // the view does not own its delegate
    v->setItemDelegate(delegate);
    v->setSelectionMode(QAbstractItemView::SingleSelection);
    v->setSelectionBehavior(QAbstractItemView::SelectItems);
    v->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                       QAbstractItemView::AnyKeyPressed);
    v->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    v->verticalHeader()->setDefaultSectionSize(m_rowHeight);
    v->verticalHeader()->setMinimumSectionSize(4);
    v->verticalHeader()->setFixedWidth(12);
    v->horizontalHeader()->setHighlightSections(false);
    v->horizontalHeader()->setSectionsClickable(true);
    v->setWordWrap(false);
    v->setTabKeyNavigation(true);
    v->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    v->onCurrent = [this](int r, int c) { userMoved(r, c); };
    SetWidget(v);
    v->resize(320, 120);
    m_color = clWindow;
    // Qt delivers mouse events to the viewports of the table and its header, not to the outer
    // widgets, so both viewports are forwarded separately.
    ForwardEvents(v->viewport());
    ForwardEvents(v->horizontalHeader()->viewport());
    kg::ui::ConnectHandler(v->horizontalHeader(), &QHeaderView::sectionClicked, v->horizontalHeader(), this,
                           [this](int s) {
                               if (TColumn* c = m_model->ColumnAt(s)) TitleClick(c);
                           });
    kg::ui::ConnectHandler(v->horizontalHeader(), &QHeaderView::sectionResized, v->horizontalHeader(), this,
                           [this](int s, int, int w) {
                               // LayoutChanged sets widths too and fires this same signal. Without
                               // the test a computed width would be stored as if the user had
                               // chosen it, and the column would stop following its field and
                               // title.
                               if (m_syncing) return;
                               if (TColumn* c = m_model->ColumnAt(s)) c->m_width = w;
                           });
    kg::ui::ConnectHandler(v, &QTableView::clicked, v, this, [this](const QModelIndex& i) {
        if (OnCellClick)
            if (TColumn* c = m_model->ColumnAt(i.column())) OnCellClick(this, c);
    });
}

TDBGrid::~TDBGrid() {
    // m_model is destroyed with the members, before the base class that holds the widget, so the
    // view must let go of it first. The widget may already be gone, hence the test.
    if (m_widget) static_cast<QTableView*>(m_widget.data())->setModel(nullptr);
    // Cuts the link so that no dataset notice reaches the grid while its members are being
    // destroyed.
    m_link->SetDataSource(nullptr);
}

QTableView* TDBGrid::View() const { return static_cast<QTableView*>(m_widget.data()); }

void TDBGrid::SetDataSource(TDataSource* ds) {
    m_link->SetDataSource(ds);
    LayoutChanged();
}

void TDBGrid::SetOptions(TDBGridOptions o) {
    m_options = o;
    QTableView* v = View();
    v->horizontalHeader()->setVisible(o & dgTitles);
    v->verticalHeader()->setVisible(o & dgIndicator);
    // Qt has one switch for both directions, so either option turns on column and row lines
    // together.
    v->setShowGrid(o & (dgColLines | dgRowLines));
    v->setSelectionBehavior((o & dgRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
    v->setSelectionMode((o & dgMultiSelect) ? QAbstractItemView::ExtendedSelection
                                            : QAbstractItemView::SingleSelection);
    v->horizontalHeader()->setSectionResizeMode((o & dgColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
    v->setTabKeyNavigation(o & dgTabs);
    // Without dgEditing no action opens an editor, even if dgAlwaysShowEditor is set.
    v->setEditTriggers(!(o & dgEditing) ? QAbstractItemView::NoEditTriggers
                       : (o & dgAlwaysShowEditor)
                           ? QAbstractItemView::AllEditTriggers
                           : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                                 QAbstractItemView::AnyKeyPressed);
}

void TDBGrid::SetDefaultRowHeight(int h) {
    // The floor of 4 matches the minimum section size that the constructor gives the header.
    m_rowHeight = std::max(4, h);
    View()->verticalHeader()->setDefaultSectionSize(m_rowHeight);
}

// Replaces the colour of each column as well, so column colours have to be set after the grid's.
void TDBGrid::SetColor(TColor c) {
    TWinControl::SetColor(c);
    for (int i = 0; i < m_columns.Count(); ++i) m_columns[i]->SetColor(c);
}

void TDBGrid::Loaded() {
    TWinControl::Loaded();
    LayoutChanged();
}

// The steps depend on each other: columns first, then the model built from them, then widths by
// model column, and last the current cell, which the model reset has cleared.
void TDBGrid::LayoutChanged() {
    if (Loading()) return;
    TDataSet* ds = DataSet();
    if (!m_columns.Customized()) {
        // Default columns follow the dataset's visible fields.
        std::vector<std::unique_ptr<TColumn>> cols;
        if (ds && ds->Active())
            for (int i = 0; i < ds->FieldCount(); ++i) {
                TField* f = ds->Fields()[i];
                if (!f->Visible()) continue;
                auto c = std::make_unique<TColumn>(this);
                c->m_fieldName = f->FieldName();
                c->m_color = Color();
                c->Font.Assign(Font());
                cols.push_back(std::move(c));
            }
        // This destroys the previous default columns, to which the model still points, so Sync
        // must follow before anything reads the model. With a closed dataset the list becomes
        // empty. Pointers kept from earlier calls are no longer valid.
        m_columns.m_items = std::move(cols);
    }
    m_model->Sync(true);
    m_syncing = true;
    for (int i = 0; i < m_model->columnCount(); ++i) View()->setColumnWidth(i, m_model->ColumnAt(i)->Width());
    m_syncing = false;
    syncCurrent();
}

void TDBGrid::syncCurrent() {
    // During userMoved the dataset's own scroll notice ends up here as well. It is ignored, and
    // userMoved calls again once the flag is cleared.
    if (m_syncing) return;
    int row = m_model->CurrentRow();
    if (row < 0) return;
    QTableView* v = View();
    // Keeps the user's column. After a model reset the view has no current cell and reports column
    // -1, which max turns into 0.
    int col = std::max(0, v->currentIndex().column());
    if (col >= m_model->columnCount()) col = 0;
    if (m_model->columnCount() == 0) return;
    QModelIndex idx = m_model->index(row, col);
    m_syncing = true;
    // Scrolling against the ranges of fewer rows would stop short of the row and
    // look like the end of the rows (which asks for the next packet).
    static_cast<GridView*>(v)->LayoutNow();
    if (v->currentIndex() != idx) v->setCurrentIndex(idx);
    v->scrollTo(idx);
    m_syncing = false;
}

// The distance is not needed, since the new position is read from the dataset's active record.
void TDBGrid::Scroll(int) {
    m_model->Sync(false);
    syncCurrent();
}

void TDBGrid::userMoved(int row, int col) {
    // Leaves out moves made by syncCurrent or SetSelectedIndex and those caused by a move still in
    // progress.
    if (m_syncing) return;
    static int lastCol = -1;
    if (col != lastCol) {
        lastCol = col;
        ColEnter();
    }
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return;
    int cur = m_model->CurrentRow();
    // Moving sideways within the active record needs nothing from the dataset.
    if (row == cur) return;
    m_syncing = true;
    kg::ui::CallHandler(this, [&] {
        int rec = m_model->RecordOfRow(row);
        // A pending edit has to be settled before leaving the record, and that can change the
        // rows, so the earlier mapping no longer holds. The target is taken again from the row and
        // limited to the last record: row 10 with 10 records left becomes record 9.
        if (ds->State() == dsInsert || ds->State() == dsEdit) {
            ds->CheckBrowseMode();
            m_model->Sync(false);
            const int n = ds->FetchedRecordCount();
            rec = row < n ? row : n - 1;
        }
        // MoveBy takes a distance, not a position: from record 7 to record 2 it is -5.
        if (rec >= 0) ds->MoveBy(rec - ds->ActiveRecordIndex());
    });
    // Cleared before syncCurrent, which would otherwise return at once. If the dataset refused to
    // leave its record, syncCurrent takes the view back to it.
    m_syncing = false;
    syncCurrent();
}

void TDBGrid::TitlesChanged() {
    if (m_model->columnCount() > 0) emit m_model->headerDataChanged(Qt::Horizontal, 0, m_model->columnCount() - 1);
}

void TColumnTitle::Changed() {
    if (m_column) m_column->Grid()->TitlesChanged();
}

void TDBGrid::ColEnter() {
    if (OnColEnter) OnColEnter(this);
}
void TDBGrid::TitleClick(TColumn* c) {
    if ((m_options & dgTitleClick) && OnTitleClick) OnTitleClick(this, c);
}

TColumn* TDBGrid::SelectedColumn() const {
    int c = View()->currentIndex().column();
    // With no current cell the column is -1 and the first visible column is used. The result is
    // null when there are no visible columns.
    return m_model->ColumnAt(c < 0 ? 0 : c);
}
// Only visible columns are searched, so a hidden column leaves the selection as it is.
void TDBGrid::SetSelectedColumn(TColumn* col) {
    for (int i = 0; i < m_model->columnCount(); ++i)
        if (m_model->ColumnAt(i) == col) {
            SetSelectedIndex(i);
            return;
        }
}
int TDBGrid::SelectedIndex() const { return std::max(0, View()->currentIndex().column()); }
void TDBGrid::SetSelectedIndex(int i) {
    int row = std::max(0, m_model->CurrentRow());
    if (i >= 0 && i < m_model->columnCount() && m_model->rowCount() > 0) {
        // Keeps userMoved from treating this as the user's move, so neither ColEnter nor a record
        // move follows.
        m_syncing = true;
        View()->setCurrentIndex(m_model->index(row, i));
        m_syncing = false;
    }
}
TField* TDBGrid::SelectedField() const {
    TColumn* c = SelectedColumn();
    return c ? c->Field() : nullptr;
}
// i counts visible columns only, and a number out of range gives null.
TField* TDBGrid::Fields(int i) const {
    TColumn* c = m_model->ColumnAt(i);
    return c ? c->Field() : nullptr;
}

// Returns grid coordinates in which the title row and the indicator column, when their options are
// on, count as 0. With both on, the second column of the third row is X = 2, Y = 3; with both off
// it is 1, 2. -1 means that no cell was hit.
TDBGrid::TGridCoord TDBGrid::MouseCoord(int x, int y) const {
    QTableView* v = View();
    TGridCoord gc;
    // columnAt and rowAt expect viewport coordinates, while x and y are relative to the whole view
    // with its headers and frame.
    QPoint vp = v->viewport()->mapFrom(v, QPoint(x, y));
    int titleH = v->horizontalHeader()->isVisible() ? v->horizontalHeader()->height() : 0;
    int indW = v->verticalHeader()->isVisible() ? v->verticalHeader()->width() : 0;
    int off = (m_options & dgIndicator) ? 1 : 0;
    int titles = (m_options & dgTitles) ? 1 : 0;
    if (x < indW + v->frameWidth())
        gc.X = off ? 0 : -1;
    else {
        int c = v->columnAt(vp.x());
        gc.X = c < 0 ? -1 : c + off;
    }
    if (y < titleH + v->frameWidth())
        gc.Y = titles ? 0 : -1;
    else {
        int r = v->rowAt(vp.y());
        gc.Y = r < 0 ? -1 : r + titles;
    }
    return gc;
}

int TDBGrid::PaintingRecNo() const {
    // Only a cell of a fetched record has a number here. The insert row is painted with -1 and so
    // falls through to the dataset's RecNo, as does a call made outside painting.
    if (m_paintRecNo >= 0) return m_paintRecNo;
    TDataSet* ds = DataSet();
    return ds ? ds->RecNo() : -1;
}

void TDBGrid::paintCell(QPainter* p, const QRect& r, const QModelIndex& index, bool selected) {
    TColumn* col = m_model->ColumnAt(index.column());
    if (!col) return;
    int rec = m_model->RecordOfRow(index.row());
    // Record numbers start at 1, so record index 4 is stored as 5, and the insert row as -1.
    m_paintRecNo = rec < 0 ? -1 : rec + 1;
    m_paintCurrent = index.row() == m_model->CurrentRow();
    TGridDrawState state = 0;
    bool focusCell = m_paintCurrent && index.column() == View()->currentIndex().column();
    if (selected || focusCell) state |= gdSelected;
    // The focus state is tied to keyboard focus, unless dgAlwaysShowSelection keeps it on while
    // another control is active.
    if (focusCell && (View()->hasFocus() || (m_options & dgAlwaysShowSelection))) state |= gdFocused;
    m_canvas.SetPainter(p);
    m_canvas.Brush.Color = (state & gdSelected) ? clHighlight : col->Color();
    // Removed before the font is filled, so that Assign and SetColor do not run a change handler
    // for each painted cell.
    m_canvas.Font.OnChange = nullptr;
    m_canvas.Font.Assign(col->Font);
    if (state & gdSelected) m_canvas.Font.SetColor(clHighlightText);
    p->save();
    // The painter and the painting state come back also when the draw hook raises.
    struct Done {
        TDBGrid* g;
        QPainter* p;
        ~Done() {
            p->restore();
            g->m_canvas.SetPainter(nullptr);
            g->m_paintRecNo = -1;
            g->m_paintCurrent = false;
        }
    } done{this, p};
    // Default drawing comes first so that the hook can paint over it. The hook runs in either
    // case.
    if (m_defaultDrawing) DefaultDrawColumnCell(r, index.column(), col, state);
    DrawColumnCell(r, index.column(), col, state);
}

void TDBGrid::DrawColumnCell(const QRect& rect, int dataCol, TColumn* column, TGridDrawState state) {
    if (OnDrawColumnCell) OnDrawColumnCell(this, rect, dataCol, column, state);
}

void TDBGrid::DefaultDrawColumnCell(const QRect& rect, int, TColumn* column, TGridDrawState state) {
    DefaultDrawDataCell(rect, column ? column->Field() : nullptr, state);
}

void TDBGrid::DefaultDrawDataCell(const QRect& rect, TField* field, TGridDrawState) {
    QPainter* p = m_canvas.Painter();
    if (!p) return;
    m_canvas.FillRect(rect);
    if (!field) return;
    QString text;
    TDataSet* ds = DataSet();
    int rec = m_paintRecNo - 1;
    // The insert row and a record being edited show the field's current text; other cells read the
    // fetched record. rec undoes the + 1 that paintCell added.
    if (m_paintRecNo < 0 || (m_paintCurrent && ds->State() != dsBrowse))
        text = field->DisplayText();
    else
        text = ds->DisplayTextAt(rec, field->Index());
    ++m_model->DataCalls;
    p->setFont(m_canvas.Font.ToQFont());
    p->setPen(ToQColor(m_canvas.Font.Color()));
    TAlignment a = field->Alignment();
    int al = (a == taRightJustify ? Qt::AlignRight
              : a == taCenter     ? Qt::AlignHCenter
                                  : Qt::AlignLeft) |
             Qt::AlignVCenter;
    // The inset of 2 pixels on each side fits into the 6 that TColumn::Width adds to the text.
    p->drawText(rect.adjusted(2, 0, -2, 0), al, text);
}

void TDBGrid::Invalidate() {
    if (m_widget) View()->viewport()->update();
}
// Paints before returning, whereas Invalidate only queues a paint that Qt can merge with others.
void TDBGrid::Repaint() {
    if (m_widget) View()->viewport()->repaint();
}

bool TDBGrid::DoKeyDown(std::uint16_t& key, TShiftState shift) {
    // The base class goes first, and a key it reports as used gets no grid action.
    if (TWinControl::DoKeyDown(key, shift)) return true;
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active()) return false;
    try {
        // Escape counts only with an edit or insert to cancel. In browse state it is passed on
        // unused.
        if (key == VK_ESCAPE && (ds->State() == dsEdit || ds->State() == dsInsert)) {
            // Closes the editor before the cancel, so that its typed text does not stay over the
            // restored value.
            View()->closePersistentEditor(View()->currentIndex());
            ds->Cancel();
            return true;
        }
        if (key == VK_DOWN && !(shift & ssCtrl)) {
            // Down on a new record that was not touched stays there, so holding the key does not
            // go on adding records.
            if (ds->State() == dsInsert && !ds->Modified()) return true;
            ds->CheckBrowseMode();
            ds->Next();
            // Down on the last row starts a new record, but only if Next met the end and the grid,
            // the dataset and the data source's AutoEdit all allow editing.
            if (ds->Eof() && (m_options & dgEditing) && !m_readOnly && ds->CanModify() &&
                (!DataSource() || DataSource()->AutoEdit()) && m_model->CurrentRow() == m_model->rowCount() - 1)
                ds->Append();
            return true;
        }
        if (key == VK_UP) {
            // Up from an untouched new record drops it instead of trying to post it.
            if (ds->State() == dsInsert && !ds->Modified()) {
                ds->Cancel();
                return true;
            }
            ds->CheckBrowseMode();
            ds->Prior();
            return true;
        }
        if (key == VK_INSERT && (m_options & dgEditing) && !m_readOnly) {
            ds->Insert();
            return true;
        }
        if (key == VK_DELETE && (shift & ssCtrl) && !m_readOnly) {
            // Without dgConfirmDelete the record is deleted unasked. The key counts as used even
            // when the user declines.
            if (!(m_options & dgConfirmDelete) ||
                MessageDlg(QStringLiteral("¿Eliminar el registro?"), mtConfirmation, mbOKCancel) == mrOk)
                ds->Delete();
            return true;
        }
    } catch (...) {
        // Errors such as a refused post are dealt with here because exceptions must not travel
        // through Qt's event handling. The key then counts as used.
        kg::ui::HandleCurrentException(this);
        return true;
    }
    // Keys without a grid action are reported as unused, so they can still be handled elsewhere.
    return false;
}

bool TDBGrid::WidgetEvent(QEvent* e) { return TWinControl::WidgetEvent(e); }
