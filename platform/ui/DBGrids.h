#pragma once
// Data grid on Qt model/view over a data source. The model reads cells with
// TDataSet::DisplayTextAt (no scrolling) and rows have one fixed height, so the
// grid stays smooth with any number of records.
#include "platform/data/DataSource.h"
#include "platform/ui/Controls.h"

#include <QAbstractTableModel>
#include <QPainter>
#include <QTableView>
#include <memory>
#include <vector>

class TDBGrid;
class TColumn;

enum TDBGridOption {
    dgEditing = 1 << 0,
    dgAlwaysShowEditor = 1 << 1,
    dgTitles = 1 << 2,
    dgIndicator = 1 << 3,
    dgColumnResize = 1 << 4,
    dgColLines = 1 << 5,
    dgRowLines = 1 << 6,
    dgTabs = 1 << 7,
    dgRowSelect = 1 << 8,
    dgAlwaysShowSelection = 1 << 9,
    dgConfirmDelete = 1 << 10,
    dgCancelOnExit = 1 << 11,
    dgMultiSelect = 1 << 12,
    dgTitleClick = 1 << 13,
    dgTitleHotTrack = 1 << 14
};
using TDBGridOptions = int;
QStringList DBGridOptionNames();

enum TGridDrawStateFlag { gdSelected = 1, gdFocused = 2, gdFixed = 4 };
using TGridDrawState = int;

// Drawing surface handed to cell-drawing handlers.
class TCanvas {
public:
    explicit TCanvas(QPainter* p = nullptr) : m_painter(p) {}
    struct TBrush {
        TColor Color = clWindow;
    } Brush;
    struct TPen {
        TColor Color = clBlack;
    } Pen;
    TFont Font;
    QPainter* Painter() const { return m_painter; }
    void SetPainter(QPainter* p) { m_painter = p; }
    void FillRect(const QRect& r);
    void TextOut(int x, int y, const QString& text);
    void TextRect(const QRect& r, int x, int y, const QString& text);
    int TextWidth(const QString& text) const;
    int TextHeight(const QString& text) const;

private:
    QPainter* m_painter;
};

class TColumnTitle {
public:
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& c);
    TFont Font;
    TColor Color = clBtnFace;
    TAlignment Alignment = taLeftJustify;
    // Repaints the title row after a change of Font.
    void Changed();

private:
    friend class TColumn;
    TColumn* m_column = nullptr;
    QString m_caption;
    bool m_set = false;
};

class TColumn {
public:
    explicit TColumn(TDBGrid* grid);
    TDBGrid* Grid() const { return m_grid; }
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString& n);
    // The dataset's field of that name (nullptr while inactive or unknown).
    TField* Field() const;
    TColumnTitle& Title() { return m_title; }
    QString TitleCaption() const;
    int Width() const;
    void SetWidth(int w);
    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    TColor Color() const { return m_color; }
    void SetColor(TColor c);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a) { m_alignment = a; }
    TFont Font;
    int Index() const;
    int Tag = 0;

private:
    friend class TColumnTitle;
    friend class TDBGridColumns;
    friend class TDBGrid;
    void changed();
    TDBGrid* m_grid;
    QString m_fieldName;
    TColumnTitle m_title;
    int m_width = -1;
    bool m_visible = true;
    bool m_readOnly = false;
    TColor m_color = clWindow;
    TAlignment m_alignment = taLeftJustify;
};

class TDBGridColumns {
public:
    explicit TDBGridColumns(TDBGrid* grid) : m_grid(grid) {}
    int Count() const { return int(m_items.size()); }
    TColumn* Items(int i) const { return m_items.at(size_t(i)).get(); }
    TColumn* operator[](int i) const { return Items(i); }
    TColumn* Add();
    void Delete(int i);
    void Clear();
    // Columns were written in the definition (not built from the fields).
    bool Customized() const { return m_customized; }
    void SetCustomized(bool v) { m_customized = v; }

private:
    friend class TDBGrid;
    TDBGrid* m_grid;
    std::vector<std::unique_ptr<TColumn>> m_items;
    bool m_customized = false;
};

// Model over the grid's visible columns. data() reads only the cell asked for.
// It holds the rows the dataset has fetched: packets that arrive come in as
// inserted rows, and a view scrolled to the end asks for the next one.
class TDBGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TDBGridModel(TDBGrid* grid);
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    // Record index (0-based) shown on `row`, -1 for the row being inserted.
    int RecordOfRow(int row) const;
    // Row of the current record (the insert row while inserting), -1 when none.
    int CurrentRow() const;
    TColumn* ColumnAt(int col) const;
    // Re-reads counts and columns; resets the model when they changed.
    void Sync(bool layout);
    void RecordChanged();
    // Records came at the end of the dataset's order: rows inserted, nothing reset.
    void RecordsAdded();

    // Calls of data() since the last reset of the counter (benchmarks).
    mutable std::int64_t DataCalls = 0;

private:
    QVariant cellData(const QModelIndex& index, int role) const;
    QVariant headerCell(int section, Qt::Orientation o, int role) const;
    void computeShape(int& rows, std::vector<TColumn*>& cols) const;
    TDBGrid* m_grid;
    int m_rows = 0;
    std::vector<TColumn*> m_cols;
    int m_insertRow = -1;
    bool m_changing = false; // inside a change of rows: no fetching
};

using TDrawColumnCellEvent =
    std::function<void(TObject* sender, const QRect& rect, int dataCol, TColumn* column, TGridDrawState state)>;
using TDBGridClickEvent = std::function<void(TObject* sender, TColumn* column)>;

class TDBGrid : public TWinControl {
    KG_DECLARE_CLASS(TDBGrid, TWinControl)
    explicit TDBGrid(TComponent* owner = nullptr);
    ~TDBGrid() override;

    TDataSource* DataSource() const { return m_link->DataSource(); }
    void SetDataSource(TDataSource* ds);
    TDataSet* DataSet() const { return m_link->DataSet(); }
    TDBGridColumns& Columns() { return m_columns; }
    TDBGridOptions Options() const { return m_options; }
    virtual void SetOptions(TDBGridOptions o);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v) { m_readOnly = v; }
    bool DefaultDrawing() const { return m_defaultDrawing; }
    void SetDefaultDrawing(bool v) { m_defaultDrawing = v; }
    int DefaultRowHeight() const { return m_rowHeight; }
    void SetDefaultRowHeight(int h);
    TFont& TitleFont() { return m_titleFont; }
    void SetColor(TColor c) override;

    // The column of the current cell, and the field under it.
    TColumn* SelectedColumn() const;
    void SetSelectedColumn(TColumn* c);
    int SelectedIndex() const;
    void SetSelectedIndex(int i);
    TField* SelectedField() const;
    int FieldCount() const { return m_model->columnCount(); }
    TField* Fields(int i) const;

    // Cell under a point of the grid, counted as the platform does: row 0 is the
    // title row and column 0 the indicator when they are shown; -1 outside.
    struct TGridCoord {
        int X = -1;
        int Y = -1;
    };
    TGridCoord MouseCoord(int x, int y) const;
    // Data column of a grid column (indicator excluded), -1 for the indicator.
    int RawToDataColumn(int col) const { return (m_options & dgIndicator) ? col - 1 : col; }

    // Drawing: valid during painting of a data cell.
    TCanvas& Canvas() { return m_canvas; }
    // Record number (1-based) of the row being painted; the current record's
    // number outside painting.
    int PaintingRecNo() const;
    bool PaintingCurrentRow() const { return m_paintCurrent; }
    void DefaultDrawColumnCell(const QRect& rect, int dataCol, TColumn* column, TGridDrawState state);
    void DefaultDrawDataCell(const QRect& rect, TField* field, TGridDrawState state);

    void Invalidate();
    void Repaint();
    TDBGridModel* Model() const { return m_model.get(); }
    QTableView* View() const;
    // Column widths follow the columns again.
    void LayoutChanged();
    void Loaded() override;

    TDrawColumnCellEvent OnDrawColumnCell;
    TDBGridClickEvent OnTitleClick;
    TDBGridClickEvent OnCellClick;
    TNotifyEvent OnColEnter;
    TNotifyEvent OnColExit;

    bool WidgetEvent(QEvent* event) override;

protected:
    // Draws one data cell; the default fills the default colours, draws the text
    // when DefaultDrawing, then runs OnDrawColumnCell.
    virtual void DrawColumnCell(const QRect& rect, int dataCol, TColumn* column, TGridDrawState state);
    virtual void Scroll(int distance);

public:
    // Title fonts changed: repaint the title row.
    void TitlesChanged();

protected:
    virtual void ColEnter();
    virtual void TitleClick(TColumn* column);
    bool ClickOnRelease() const override { return false; }
    bool DoKeyDown(std::uint16_t& key, TShiftState shift) override;

private:
    friend class TDBGridModel;
    friend class DBGridDelegate;
    friend class TColumn;
    class Link;
    void paintCell(QPainter* p, const QRect& r, const QModelIndex& index, bool selected);
    void syncCurrent();
    void userMoved(int row, int col);
    std::unique_ptr<TDataLink> m_link;
    TDBGridColumns m_columns;
    std::unique_ptr<TDBGridModel> m_model;
    TDBGridOptions m_options = dgEditing | dgTitles | dgIndicator | dgColumnResize | dgColLines | dgRowLines | dgTabs |
                               dgConfirmDelete | dgCancelOnExit;
    bool m_readOnly = false;
    bool m_defaultDrawing = true;
    int m_rowHeight = 18;
    TFont m_titleFont;
    TCanvas m_canvas;
    int m_paintRecNo = -1;
    bool m_paintCurrent = false;
    bool m_syncing = false;
};
