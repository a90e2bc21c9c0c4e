/*
 * Runs a modal editor for a report: an object tree, a drawn page, a property table and page set-up
 * controls, all views of one object graph. Every view acts on m_selected; a change goes into the
 * report object first, and the views are then refilled from it. Changes to the object set rebuild
 * the tree and then select an object, because the tree items hold raw object pointers. m_updating
 * is raised while widgets are being filled, so that their change signals are not taken for user
 * edits. designReport puts the dialog on a working copy and copies it back only on acceptance.
 */
#include "platform/report/ReportDesigner.h"

#include "platform/report/ReportStorage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace report {

namespace {

// Collects name and text of each visited property, in visiting order. It returns false because it
// leaves text untouched, whereas SetIO returns true after replacing it.
struct ListIO : PropertyIO {
    QList<QPair<QString, QString>> items;

protected:
    bool visit(const char* name, QString& text, const QString&, Kind, const QStringList&) override {
        items.append({QString::fromLatin1(name), text});
        return false;
    }
};

// Writes one property by name. All other properties pass through with false, and found tells the
// caller whether the name matched at all, so an unknown name can be reported.
struct SetIO : PropertyIO {
    QString name, value;
    bool found = false;

protected:
    bool visit(const char* n, QString& text, const QString&, Kind, const QStringList&) override {
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) != 0) return false;
        found = true;
        text = value;
        return true;
    }
};

// Bands show their band kind instead of the general kind(), so that a data band and a title band
// can be told apart in the tree.
QString treeText(ReportObject* o) {
    if (auto* b = dynamic_cast<ReportBand*>(o))
        return QStringLiteral("%1 (%2)").arg(o->name, bandKindName(b->bandKind));
    return QStringLiteral("%1 (%2)").arg(o->name, o->kind());
}

// Parallel to the entries of m_paper: the combo index is the index here. Reordering or adding a
// paper means changing both lists, as well as the fallback index and loop bound in
// refreshPageSetup.
const int kPaperCodes[] = {ReportPage::Letter, ReportPage::Legal, ReportPage::A4, ReportPage::Custom};

} // namespace

// The current page: band strips one under the other, objects at their places.
class DesignCanvas : public QWidget {
public:
    // The strip sits above the band's rectangle, not inside it, so object offsets count from below
    // the strip.
    static constexpr double kStrip = 14; // band name strip, pixels
    explicit DesignCanvas(ReportDesigner* d) : QWidget(d), m_d(d) {
        setMinimumSize(300, 200);
        // Without tracking, move events arrive only while a button is held, which is all that
        // dragging needs.
        setMouseTracking(false);
    }

    struct Placed {
        ReportObject* object;
        QRectF rect;
    };
    // Bands and objects of the current page, in drawing order.
    std::vector<Placed> placed() const {
        std::vector<Placed> out;
        ReportPage* page = m_d->currentPage();
        if (!page) return out;
        // Report units are used as pixels one to one. With kMargin 10, a first band of height 40
        // has its strip at 10 and its rectangle from 24 to 64; the next strip starts at 70 and its
        // band at 84.
        double y = kMargin;
        const double left = kMargin + mmToUnits(page->leftMargin);
        for (ReportBand* b : page->bands()) {
            // A band without a width of its own is shown across the printable width.
            const QRectF band(left, y + kStrip, b->width > 0 ? b->width : page->printableWidth(), b->height);
            out.push_back({b, band});
            forEachObject(b, [&](ReportObject* o) {
                if (o == b) return;
                double ox = 0, oy = 0;
                // left and top are relative to the parent, so the offsets of all containers up to
                // the band are added. An object at left 5 inside a parent at left 20 lies 25 from
                // the band's left edge.
                for (ReportObject* p = o; p && p != b; p = p->parent) {
                    ox += p->left;
                    oy += p->top;
                }
                // At least 2 pixels each way, so that an object with zero width or height, such as
                // a flat line, can still be seen and hit by objectAt. The stored size is not
                // changed.
                out.push_back(
                    {o, QRectF(band.left() + ox, band.top() + oy, std::max(2.0, o->width), std::max(2.0, o->height))});
            });
            y = band.bottom() + 6;
        }
        return out;
    }
    // refreshProperties resizes the canvas to this size, so it has to follow the lowest placed
    // rectangle; otherwise the scroll area could not reach the last bands.
    QSize sizeHint() const override {
        ReportPage* page = m_d->currentPage();
        const double w = page ? mmToUnits(page->pageWidthMm()) : 800;
        double h = 200;
        for (const Placed& p : placed()) h = std::max(h, p.rect.bottom());
        return QSize(int(w + 2 * kMargin), int(h + kMargin));
    }

protected:
    // Paints in the order of placed(), the same list that objectAt searches backwards, so the
    // object seen on top is the one a click finds.
    void paintEvent(QPaintEvent*) override {
        QPainter g(this);
        g.fillRect(rect(), QColor(0xa0, 0xa0, 0xa0));
        ReportPage* page = m_d->currentPage();
        if (!page) return;
        const auto items = placed();
        double bottom = 200;
        for (const Placed& p : items) bottom = std::max(bottom, p.rect.bottom());
        g.fillRect(QRectF(kMargin, kMargin, mmToUnits(page->pageWidthMm()), bottom), Qt::white);
        QFont small = font();
        small.setPointSizeF(7);
        for (const Placed& p : items) {
            if (auto* b = dynamic_cast<ReportBand*>(p.object)) {
                g.fillRect(QRectF(p.rect.left(), p.rect.top() - kStrip, p.rect.width(), kStrip),
                           QColor(0xdd, 0xe6, 0xf0));
                g.setFont(small);
                g.setPen(Qt::darkGray);
                g.drawText(QRectF(p.rect.left() + 3, p.rect.top() - kStrip, p.rect.width(), kStrip),
                           Qt::AlignVCenter | Qt::AlignLeft,
                           QStringLiteral("%1 (%2)").arg(b->name, bandKindName(b->bandKind)));
                g.setPen(QPen(Qt::lightGray, 1, Qt::DashLine));
                g.drawRect(p.rect);
                continue;
            }
            if (auto* r = dynamic_cast<ReportRect*>(p.object)) g.fillRect(p.rect, r->fill);
            if (auto* t = dynamic_cast<ReportText*>(p.object)) {
                if (t->fill.alpha() > 0) g.fillRect(p.rect, t->fill);
                // A text bound to a field has nothing to show at design time, so a placeholder is
                // drawn: data set QryDatos with field NOM_FILE gives [QryDatos."NOM_FILE"]. A text
                // of its own takes precedence.
                const QString shown = t->text.isEmpty() && !t->dataField.isEmpty()
                                          ? QStringLiteral("[%1.\"%2\"]").arg(t->dataSet, t->dataField)
                                          : t->text;
                // The point size 1 is only a filler; setPixelSize below replaces it.
                QFont f(t->fontName, 1);
                // Points to pixels at 96 dpi, cut to an integer: 10 pt gives 13.33 and so 13
                // pixels. The floor of 6 keeps tiny fonts visible and the pixel size above zero,
                // which Qt requires.
                f.setPixelSize(std::max(6, int(t->fontSize * 96.0 / 72.0)));
                f.setBold(t->bold);
                f.setItalic(t->italic);
                g.setFont(f);
                g.setPen(t->fontColor);
                int align = Qt::AlignVCenter;
                align |= t->hAlign == HAlign::Right    ? Qt::AlignRight
                         : t->hAlign == HAlign::Center ? Qt::AlignHCenter
                                                       : Qt::AlignLeft;
                g.drawText(p.rect.adjusted(2, 0, -2, 0), align, shown);
            }
            if (dynamic_cast<ReportLine*>(p.object)) {
                g.setPen(Qt::black);
                // Lines are drawn along the top edge of their rectangle, whatever its height.
                g.drawLine(p.rect.topLeft(), QPointF(p.rect.right(), p.rect.top()));
            }
            g.setPen(QPen(QColor(0x90, 0x90, 0x90), 0.5, Qt::DotLine));
            g.drawRect(p.rect);
        }
        // A second pass, so that objects drawn later cannot cover the selection frame.
        for (const Placed& p : items)
            if (p.object == m_d->selected()) {
                g.setPen(QPen(QColor(0x1e, 0x6f, 0xd9), 2));
                g.drawRect(p.rect);
            }
    }
    // A press on empty canvas keeps the current selection. The pressed object has to be selected
    // before a drag starts, because the move goes through moveSelected, which acts on the
    // selection.
    void mousePressEvent(QMouseEvent* e) override {
        m_drag = m_d->objectAt(e->position());
        m_last = e->position();
        if (m_drag) m_d->select(m_drag);
        // Bands can be selected but not dragged; their position comes from their order on the
        // page.
        if (dynamic_cast<ReportBand*>(m_drag)) m_drag = nullptr;
        update();
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (!m_drag || !(e->buttons() & Qt::LeftButton)) return;
        // Each event passes only the step since the last one, as moveSelected adds to the stored
        // position.
        const QPointF d = e->position() - m_last;
        m_last = e->position();
        m_d->moveSelected(d.x(), d.y());
        update();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (m_drag) m_d->objectMoved();
        m_drag = nullptr;
    }

private:
    static constexpr double kMargin = 10;
    ReportDesigner* m_d;
    // Object being dragged, null when there is none; after a press it is the same as the
    // designer's selection and is not a band.
    ReportObject* m_drag = nullptr;
    QPointF m_last;
};

// Holds report by reference, so the report must outlive the dialog. The combo boxes and spin boxes
// are filled before their signals are connected, so filling them here does not write to the
// report.
ReportDesigner::ReportDesigner(ReportDefinition& report, QWidget* parent) : QDialog(parent), m_report(report) {
    setWindowTitle(QStringLiteral("Diseño de Reporte"));
    auto* top = new QVBoxLayout(this);
    auto* split = new QSplitter(this);
    m_tree = new QTreeWidget(split);
    m_tree->setHeaderLabel(QStringLiteral("Objetos"));
    m_canvas = new DesignCanvas(this);
    auto* scroll = new QScrollArea(split);
    scroll->setWidget(m_canvas);
    // The canvas keeps its own size, set in refreshProperties, and the area scrolls over it.
    scroll->setWidgetResizable(false);
    m_props = new QTableWidget(0, 2, split);
    m_props->setHorizontalHeaderLabels({QStringLiteral("Propiedad"), QStringLiteral("Valor")});
    m_props->horizontalHeader()->setStretchLastSection(true);
    m_props->verticalHeader()->hide();
    top->addWidget(split, 1);

    auto* tools = new QHBoxLayout;
    auto button = [&](const QString& text, auto fn) {
        auto* b = new QPushButton(text, this);
        // Push buttons in a dialog are auto-default, so Enter in an input field could otherwise
        // click one of these tools.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, fn);
        tools->addWidget(b);
    };
    button(QStringLiteral("Agregar texto"), [this] { addText(QStringLiteral("Texto")); });
    m_fields = new QComboBox(this);
    // Read once here; field names that a cursor offers later do not appear in the list.
    m_fields->addItems(fieldChoices());
    tools->addWidget(m_fields);
    button(QStringLiteral("Agregar campo"), [this] {
        const QString f = m_fields->currentText();
        // Splits at the first dot: "QryDatos.NOM_FILE" has it at 8, giving "QryDatos" and
        // "NOM_FILE". With an empty list the text has no dot, indexOf returns -1 and nothing is
        // added.
        const int dot = f.indexOf(QLatin1Char('.'));
        if (dot > 0) addFieldText(f.left(dot), f.mid(dot + 1));
    });
    m_bandKinds = new QComboBox(this);
    // The index is cast straight to BandKind, so the order here has to match the enum's values.
    m_bandKinds->addItems({QStringLiteral("Título"), QStringLiteral("Encabezado de página"),
                           QStringLiteral("Encabezado de columnas"), QStringLiteral("Datos"),
                           QStringLiteral("Pie de página"), QStringLiteral("Resumen")});
    tools->addWidget(m_bandKinds);
    button(QStringLiteral("Agregar banda"), [this] { addBand(BandKind(m_bandKinds->currentIndex())); });
    button(QStringLiteral("Agregar página"), [this] { addPage(); });
    button(QStringLiteral("Eliminar"), [this] { removeSelected(); });
    button(QStringLiteral("Arriba"), [this] { moveSelected(0, -mmToUnits(1)); });
    button(QStringLiteral("Abajo"), [this] { moveSelected(0, mmToUnits(1)); });
    button(QStringLiteral("Izquierda"), [this] { moveSelected(-mmToUnits(1), 0); });
    button(QStringLiteral("Derecha"), [this] { moveSelected(mmToUnits(1), 0); });
    top->addLayout(tools);

    auto* setup = new QGroupBox(QStringLiteral("Configuración de página"), this);
    auto* form = new QFormLayout(setup);
    m_paper = new QComboBox(setup);
    m_paper->addItems(
        {QStringLiteral("Carta"), QStringLiteral("Oficio"), QStringLiteral("A4"), QStringLiteral("Personalizado")});
    m_orientation = new QComboBox(setup);
    m_orientation->addItems({QStringLiteral("Vertical"), QStringLiteral("Horizontal")});
    form->addRow(QStringLiteral("Papel:"), m_paper);
    form->addRow(QStringLiteral("Orientación:"), m_orientation);
    const QString labels[4] = {QStringLiteral("Margen izquierdo (mm):"), QStringLiteral("Margen superior (mm):"),
                               QStringLiteral("Margen derecho (mm):"), QStringLiteral("Margen inferior (mm):")};
    for (int i = 0; i < 4; ++i) {
        m_margins[i] = new QDoubleSpinBox(setup);
        m_margins[i]->setRange(0, 100);
        m_margins[i]->setDecimals(2);
        form->addRow(labels[i], m_margins[i]);
        connect(m_margins[i], &QDoubleSpinBox::valueChanged, this, [this] {
            if (m_updating) return;
            // All four values are written at once, so the boxes must already show the current
            // page's margins when the user edits one of them.
            setMargins(m_margins[0]->value(), m_margins[1]->value(), m_margins[2]->value(), m_margins[3]->value());
        });
    }
    connect(m_paper, &QComboBox::currentIndexChanged, this, [this](int i) {
        // The index is -1 when a combo box has no current entry, which must not reach kPaperCodes.
        if (!m_updating && i >= 0) setPaper(kPaperCodes[i]);
    });
    connect(m_orientation, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!m_updating) setLandscape(i == 1);
    });
    top->addWidget(setup);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("&Aceptar"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("&Cancelar"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    top->addWidget(buttons);

    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, &ReportDesigner::treeSelectionChanged);
    connect(m_props, &QTableWidget::itemChanged, this, &ReportDesigner::propertyEdited);
    // The select call below takes the first page, so there must be one. startPage is used rather
    // than addPage because addPage refuses, and returns null, under restrictions.
    if (m_report.pages().empty()) startPage();
    rebuildTree();
    select(m_report.pages().front());
    split->setStretchFactor(1, 3);
    resize(1100, 700);
}

// Adds o and its whole subtree, depth first. A null parent makes a top-level item.
QTreeWidgetItem* ReportDesigner::addTreeItem(QTreeWidgetItem* parent, ReportObject* o) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setText(0, treeText(o));
    // The pointer is stored as void* made from a ReportObject*, and has to be cast back to exactly
    // that type, as treeSelectionChanged does; casting to a derived class directly could give a
    // wrong address.
    item->setData(0, Qt::UserRole, QVariant::fromValue<void*>(o));
    for (auto& c : o->children) addTreeItem(item, c.get());
    return item;
}

// Discards all items and so the tree's current item. Each caller follows it with select(), which
// restores the highlight and refreshes the other views.
void ReportDesigner::rebuildTree() {
    m_updating = true;
    // Clearing can emit a selection change; the flag keeps treeSelectionChanged from acting on it.
    m_tree->clear();
    auto* root = addTreeItem(nullptr, &m_report);
    root->setText(0, m_report.name.isEmpty() ? QStringLiteral("Reporte") : m_report.name);
    m_tree->expandAll();
    m_updating = false;
}

// Sets the selection from code. An object that is not in the tree still becomes m_selected, but
// the tree highlight stays where it was.
void ReportDesigner::select(ReportObject* object) {
    m_selected = object;
    m_updating = true;
    QTreeWidgetItemIterator it(m_tree);
    while (*it) {
        if ((*it)->data(0, Qt::UserRole).value<void*>() == object) {
            m_tree->setCurrentItem(*it);
            break;
        }
        ++it;
    }
    // m_updating is a plain flag, not a counter, and both refresh methods set it to false at their
    // end. They are therefore called after the guarded part, not inside it.
    m_updating = false;
    refreshProperties();
    refreshPageSetup();
}

QWidget* ReportDesigner::canvas() const { return m_canvas; }

ReportObject* ReportDesigner::objectAt(const QPointF& point) const {
    const auto items = m_canvas->placed();
    // Back to front, so of overlapping objects the one drawn last wins. Bands are tried only
    // afterwards, since they would otherwise compete with the objects lying on them.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (!dynamic_cast<ReportBand*>(it->object) && it->rect.contains(point)) return it->object;
    for (const auto& p : items)
        if (dynamic_cast<ReportBand*>(p.object) && p.rect.contains(point)) return p.object;
    return nullptr;
}

QRectF ReportDesigner::canvasRect(ReportObject* object) const {
    for (const auto& p : m_canvas->placed())
        if (p.object == object) return p.rect;
    // A null rectangle for objects that are not placed, such as a page, the report or anything on
    // another page.
    return QRectF();
}

void ReportDesigner::objectMoved() { refreshProperties(); }

// Counterpart of select() for clicks in the tree: the highlight is already right, so only the
// selection and the dependent views follow.
void ReportDesigner::treeSelectionChanged() {
    if (m_updating) return;
    QTreeWidgetItem* item = m_tree->currentItem();
    if (!item) return;
    m_selected = static_cast<ReportObject*>(item->data(0, Qt::UserRole).value<void*>());
    refreshProperties();
    refreshPageSetup();
}

// Refills the property table and also resizes and repaints the canvas, so methods that change
// geometry call it even when the table itself is not their concern.
void ReportDesigner::refreshProperties() {
    if (m_canvas) {
        m_canvas->resize(m_canvas->sizeHint());
        m_canvas->update();
    }
    m_updating = true;
    m_props->setRowCount(0);
    if (m_selected) {
        ListIO io;
        m_selected->properties(io);
        m_props->setRowCount(io.items.size());
        for (int i = 0; i < io.items.size(); ++i) {
            auto* n = new QTableWidgetItem(io.items[i].first);
            // Names are read-only, because propertyEdited uses the name cell to find the property
            // to write.
            n->setFlags(n->flags() & ~Qt::ItemIsEditable);
            m_props->setItem(i, 0, n);
            m_props->setItem(i, 1, new QTableWidgetItem(io.items[i].second));
        }
    }
    m_updating = false;
}

void ReportDesigner::propertyEdited(QTableWidgetItem* item) {
    if (m_updating || !item || item->column() != 1) return;
    const QString name = m_props->item(item->row(), 0)->text();
    // setProperty refills the table, which deletes this item, so name and value are handed over as
    // strings of their own and item is not used afterwards.
    setProperty(name, item->text());
}

// Names match without regard to case, as in setProperty. The empty result can mean no selection,
// an unknown name or an empty value.
QString ReportDesigner::property(const QString& name) const {
    if (!m_selected) return QString();
    ListIO io;
    m_selected->properties(io);
    for (auto& p : io.items)
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) return p.second;
    return QString();
}

bool ReportDesigner::setProperty(const QString& name, const QString& value) {
    if (!m_selected) return false;
    SetIO io;
    io.name = name;
    io.value = value;
    m_selected->properties(io);
    if (!io.found) return false;
    // The visitor stores only the paper code. Passing it through setPaper gives an edit in the
    // table the same effect as a choice in the paper combo box.
    if (auto* pg = dynamic_cast<ReportPage*>(m_selected);
        pg && name.compare(QLatin1String("PaperSize"), Qt::CaseInsensitive) == 0)
        pg->setPaper(pg->paperSize);
    ReportObject* keep = m_selected;
    // The edit may have changed the name shown in the tree, so the tree is rebuilt and the same
    // object selected again.
    rebuildTree();
    select(keep);
    return true;
}

// The page that holds the selection, found by climbing the parents. If the report itself or
// nothing is selected, the first page stands in; null only when there are no pages.
ReportPage* ReportDesigner::currentPage() const {
    for (ReportObject* o = m_selected; o; o = o->parent)
        if (auto* p = dynamic_cast<ReportPage*>(o)) return p;
    auto pages = m_report.pages();
    return pages.empty() ? nullptr : pages.front();
}

ReportText* ReportDesigner::addText(const QString& text) {
    if (designerSettings().restrictions) return nullptr;
    ReportBand* band = nullptr;
    // Climbs from the selection to the nearest band, so with a text selected the new one becomes
    // its neighbour in the same band.
    for (ReportObject* o = m_selected; o && !band; o = o->parent) band = dynamic_cast<ReportBand*>(o);
    // With a page or the report selected, the page's first band is used; a page without bands gets
    // one 10 mm high, so that the text has a parent.
    if (!band) {
        ReportPage* page = currentPage();
        if (!page) return nullptr;
        auto bands = page->bands();
        if (bands.empty()) {
            auto b = std::make_unique<ReportBand>();
            b->name = m_report.uniqueName(QStringLiteral("MasterData"));
            b->height = mmToUnits(10);
            b->width = page->printableWidth();
            band = static_cast<ReportBand*>(page->add(std::move(b)));
        } else {
            band = bands.front();
        }
    }
    auto t = std::make_unique<ReportText>();
    t->name = m_report.uniqueName(QStringLiteral("Text"));
    t->text = text;
    t->width = mmToUnits(30);
    t->height = mmToUnits(5);
    // add takes over the unique_ptr, so the object is reached through the returned pointer from
    // here on.
    auto* added = static_cast<ReportText*>(band->add(std::move(t)));
    rebuildTree();
    select(added);
    return added;
}

ReportText* ReportDesigner::addFieldText(const QString& dataSet, const QString& field) {
    if (designerSettings().restrictions) return nullptr;
    // The text stays empty, which is what makes the canvas show the field placeholder.
    ReportText* t = addText();
    if (!t) return nullptr;
    t->dataSet = dataSet;
    t->dataField = field;
    // addText already filled the table, before the field was set, so it is filled again.
    refreshProperties();
    return t;
}

ReportBand* ReportDesigner::addBand(BandKind kind) {
    if (designerSettings().restrictions) return nullptr;
    ReportPage* page = currentPage();
    if (!page) return nullptr;
    auto b = std::make_unique<ReportBand>();
    b->bandKind = kind;
    b->name = m_report.uniqueName(bandKindName(kind));
    b->height = mmToUnits(10);
    b->width = page->printableWidth();
    auto* added = static_cast<ReportBand*>(page->add(std::move(b)));
    rebuildTree();
    select(added);
    return added;
}

// Does not check restrictions and does not select; the constructor and addPage handle those around
// it.
ReportPage* ReportDesigner::startPage() {
    const DesignerSettings& ds = designerSettings();
    ReportPage* page = m_report.addPage();
    page->setPaper(ds.paperSize);
    page->landscape = ds.landscape;
    page->leftMargin = page->topMargin = page->rightMargin = page->bottomMargin = ds.margin;
    return page;
}

ReportPage* ReportDesigner::addPage() {
    if (designerSettings().restrictions) return nullptr;
    ReportPage* page = startPage();
    rebuildTree();
    select(page);
    return page;
}

QStringList ReportDesigner::fieldChoices() const {
    QStringList out;
    for (const ReportDataset& d : m_report.datasets) {
        // A dataset without a cursor has no field names to offer.
        if (!d.cursor) continue;
        for (const QString& f : d.cursor->FieldNames()) out << d.userName + QLatin1Char('.') + f;
    }
    return out;
}

// The report has no parent and cannot be removed; pages are refused as well.
bool ReportDesigner::removeSelected() {
    if (designerSettings().restrictions) return false;
    if (!m_selected || !m_selected->parent || dynamic_cast<ReportPage*>(m_selected)) return false;
    ReportObject* parent = m_selected->parent;
    parent->take(m_selected);
    // m_selected still names the removed object until select(parent) runs. rebuildTree does not
    // read it, and nothing that does may be put in between.
    rebuildTree();
    select(parent);
    return true;
}

// Serves both canvas drags and the arrow buttons, which pass 1 mm steps. Bands, pages and the
// report are refused.
void ReportDesigner::moveSelected(double dx, double dy) {
    if (designerSettings().restrictions) return;
    if (!m_selected || dynamic_cast<ReportBand*>(m_selected) || dynamic_cast<ReportPage*>(m_selected) ||
        m_selected == &m_report)
        return;
    // Positions stop at the parent's left and top edge: left 5 moved by -8 gives 0, not -3. There
    // is no limit to the right or downwards.
    m_selected->left = std::max(0.0, m_selected->left + dx);
    m_selected->top = std::max(0.0, m_selected->top + dy);
    refreshProperties();
}

void ReportDesigner::setPaper(int paperCode) {
    if (ReportPage* p = currentPage()) p->setPaper(paperCode);
    refreshPageSetup();
    // Page size affects the canvas size and, if the page is selected, the property table.
    refreshProperties();
}

void ReportDesigner::setLandscape(bool landscape) {
    if (ReportPage* p = currentPage()) p->landscape = landscape;
    refreshPageSetup();
    refreshProperties();
}

void ReportDesigner::setMargins(double left, double top, double right, double bottom) {
    if (ReportPage* p = currentPage()) {
        p->leftMargin = left;
        p->topMargin = top;
        p->rightMargin = right;
        p->bottomMargin = bottom;
    }
    refreshPageSetup();
    refreshProperties();
}

void ReportDesigner::refreshPageSetup() {
    ReportPage* p = currentPage();
    if (!p) return;
    m_updating = true;
    // A paper code missing from kPaperCodes is shown as the last entry, Custom.
    int idx = 3;
    for (int i = 0; i < 4; ++i)
        if (kPaperCodes[i] == p->paperSize) idx = i;
    m_paper->setCurrentIndex(idx);
    m_orientation->setCurrentIndex(p->landscape ? 1 : 0);
    const double m[4] = {p->leftMargin, p->topMargin, p->rightMargin, p->bottomMargin};
    // Each setValue can emit valueChanged. Without the flag, the first would call setMargins with
    // the three boxes not yet updated and overwrite this page's margins with old values.
    for (int i = 0; i < 4; ++i) m_margins[i]->setValue(m[i]);
    m_updating = false;
}

// One instance for the whole program, created on first use. Callers get a reference, so a change
// applies to open designers at their next check as well as to new ones.
DesignerSettings& designerSettings() {
    static DesignerSettings settings;
    return settings;
}

// The default runs the dialog modally. A replacement can drive the designer without showing it:
// one that calls addText and returns QDialog::Accepted gets its text copied into the report.
DesignerExecHook& designerExecHook() {
    static DesignerExecHook hook = [](ReportDesigner& d) { return d.exec(); };
    return hook;
}

int designReport(ReportDefinition& report, QWidget* parent) {
    // The designer works on a copy; only an accepted design replaces the report.
    ReportDefinition work;
    // The target comes first in copyReport; the call after the dialog has the arguments the other
    // way round.
    copyReport(work, report);
    // The copy offers the fields of the bound datasets.
    for (const ReportDataset& d : report.datasets)
        if (d.cursor) work.bindDataset(d.name, d.cursor);
    // Declared after work, so it is destroyed first and its reference to the copy stays valid.
    ReportDesigner designer(work, parent);
    const int result = designerExecHook()(designer);
    // With any other result the caller's report is untouched, even if the designer had to start a
    // page in an empty copy.
    if (result == QDialog::Accepted) copyReport(report, work);
    return result;
}

} // namespace report
