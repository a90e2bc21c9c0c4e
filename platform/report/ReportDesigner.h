#pragma once
// Minimal report designer: object tree, property table of the selected object,
// add/remove/move text objects and page set-up. Modal through designerExecHook().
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

class ReportDesigner : public QDialog {
    Q_OBJECT
public:
    explicit ReportDesigner(ReportDefinition& report, QWidget* parent = nullptr);

    ReportDefinition& report() { return m_report; }
    ReportObject* selected() const { return m_selected; }
    void select(ReportObject* object);
    QTreeWidget* tree() const { return m_tree; }
    QTableWidget* propertyTable() const { return m_props; }

    // Property of the selected object as text; setting it goes through the same
    // visitor the storage uses. Returns false for an unknown name.
    QString property(const QString& name) const;
    bool setProperty(const QString& name, const QString& value);

    // Adds a text object to the selected band (or the band of the selected object).
    ReportText* addText(const QString& text = QString());
    bool removeSelected();
    void moveSelected(double dx, double dy); // units

    ReportPage* currentPage() const;
    void setPaper(int paperCode);
    void setLandscape(bool landscape);
    void setMargins(double left, double top, double right, double bottom);

private slots:
    void treeSelectionChanged();
    void propertyEdited(QTableWidgetItem* item);

private:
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
    bool m_updating = false;
};

using DesignerExecHook = std::function<int(ReportDesigner& designer)>;
DesignerExecHook& designerExecHook();

// Opens the designer modally on a copy of the report; an accepted design is
// copied back. Returns the dialog result.
int designReport(ReportDefinition& report, QWidget* parent = nullptr);

} // namespace report
