#pragma once
// Minimal report designer: object tree, property table of the selected object,
// pages, bands, text objects (free or bound to a field), moving, page set-up.
// Modal through designerExecHook().
#include "platform/report/ReportDefinition.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QDoubleSpinBox;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace report {

// What the designer gives a page it starts, and how it describes itself.
struct DesignerSettings {
    int paperSize = ReportPage::Letter;
    bool landscape = false;
    double margin = 10; // mm, every side
    QString scriptLanguage = QStringLiteral("PascalScript");
    QString templateExtension = QStringLiteral("fr3");
    bool restrictions = false; // true: objects cannot be added, removed or moved
};
DesignerSettings& designerSettings();

class DesignCanvas;

class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    explicit ReportDesigner(ReportDefinition& report, QWidget* parent = nullptr);

    ReportDefinition& report() { return m_report; }
    ReportObject* selected() const { return m_selected; }
    void select(ReportObject* object);
    QTreeWidget* tree() const { return m_tree; }
    QTableWidget* propertyTable() const { return m_props; }
    // The current page drawn with its bands and objects; a click selects, a drag moves.
    QWidget* canvas() const;
    // Object under a point of the canvas (widget pixels); the band when no object is there.
    ReportObject* objectAt(const QPointF& point) const;
    // Where an object lies on the canvas (widget pixels).
    QRectF canvasRect(ReportObject* object) const;

    // Property of the selected object as text; setting it goes through the same
    // visitor the storage uses. Returns false for an unknown name.
    QString property(const QString& name) const;
    bool setProperty(const QString& name, const QString& value);

    // Adds a text object to the selected band (or the band of the selected object).
    ReportText* addText(const QString& text = QString());
    // A text object showing a field of a dataset of the report ("QryDatos", "NOM_FILE").
    ReportText* addFieldText(const QString& dataSet, const QString& field);
    // A band of that kind on the current page, after the last band.
    ReportBand* addBand(BandKind kind);
    // A new page with the designer's settings.
    ReportPage* addPage();
    // "Dataset.FIELD" of every field the bound datasets offer.
    QStringList fieldChoices() const;
    bool removeSelected();
    void moveSelected(double dx, double dy); // units

    ReportPage* currentPage() const;
    void setPaper(int paperCode);
    void setLandscape(bool landscape);
    void setMargins(double left, double top, double right, double bottom);

    // After the canvas moved the selected object.
    void objectMoved();

private slots:
    void treeSelectionChanged();
    void propertyEdited(QTableWidgetItem* item);

private:
    ReportPage* startPage();
    void rebuildTree();
    void refreshProperties();
    void refreshPageSetup();
    QTreeWidgetItem* addTreeItem(QTreeWidgetItem* parent, ReportObject* o);

    ReportDefinition& m_report;
    ReportObject* m_selected = nullptr;
    QTreeWidget* m_tree = nullptr;
    QTableWidget* m_props = nullptr;
    QComboBox* m_paper = nullptr;
    QComboBox* m_orientation = nullptr;
    QDoubleSpinBox* m_margins[4] = {};
    QComboBox* m_fields = nullptr;
    DesignCanvas* m_canvas = nullptr;
    QComboBox* m_bandKinds = nullptr;
    bool m_updating = false;
};

using DesignerExecHook = std::function<int(ReportDesigner& designer)>;
DesignerExecHook& designerExecHook();

// Opens the designer modally on a copy of the report; an accepted design is
// copied back. Returns the dialog result.
int designReport(ReportDefinition& report, QWidget* parent = nullptr);

} // namespace report
