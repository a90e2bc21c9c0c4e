#pragma once
// Report definition: pages, bands and objects, variables, datasets and user
// functions. Object geometry is in report units (96 per inch, 3.77953 per mm);
// page sizes and margins are in millimetres.
#include "platform/report/ReportCursor.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Variant.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace report {

constexpr double kUnitsPerMm = 96.0 / 25.4; // 3.7795...
inline double mmToUnits(double mm) { return mm * kUnitsPerMm; }
inline double unitsToMm(double u) { return u / kUnitsPerMm; }

// Visits the properties of an object: storage, designer and copies all go
// through it. Each property is turned into text; defaults are never stored.
class PropertyIO {
public:
    enum Kind { Number, Integer, Boolean, Text, Memo, Color, Choice };
    virtual ~PropertyIO() = default;

    void prop(const char* name, double& v, double def);
    void prop(const char* name, int& v, int def);
    void prop(const char* name, bool& v, bool def);
    void prop(const char* name, QString& v, const QString& def, Kind kind = Text);
    void prop(const char* name, QColor& v, const QColor& def);
    void choice(const char* name, int& v, int def, const QStringList& names);

    static QString numberText(double v);
    static QString colorText(const QColor& c);
    static QColor parseColor(const QString& s);

protected:
    // Returns true when `text` was changed by the visitor (it is then parsed back).
    virtual bool visit(const char* name, QString& text, const QString& defText, Kind kind,
                       const QStringList& choices) = 0;
};

class ReportObject {
public:
    virtual ~ReportObject() = default;
    virtual QString kind() const = 0;        // element name in storage
    virtual void properties(PropertyIO& io); // Name, Left, Top, Width, Height
    virtual bool acceptsChild(const QString& childKind) const {
        Q_UNUSED(childKind);
        return false;
    }

    QString name;
    double left = 0, top = 0, width = 0, height = 0; // units, relative to the band
    ReportObject* parent = nullptr;
    std::vector<std::unique_ptr<ReportObject>> children;

    ReportObject* add(std::unique_ptr<ReportObject> child);
    std::unique_ptr<ReportObject> take(ReportObject* child);
    ReportObject* findChild(const QString& name); // depth-first, case-insensitive
    template <class T>
    T* as() {
        return dynamic_cast<T*>(this);
    }
};

enum class HAlign { Left, Right, Center, Justify };
enum class VAlign { Top, Center, Bottom };
enum class StretchMode { None, Stretch, MaxHeight };
enum class DisplayKind { None, Numeric, DateTime, Text };

// Frame sides, combined as flags.
enum FrameSide { FrameLeft = 1, FrameTop = 2, FrameRight = 4, FrameBottom = 8, FrameAll = 15 };

class ReportText : public ReportObject {
public:
    QString kind() const override { return QStringLiteral("Text"); }
    void properties(PropertyIO& io) override;

    QString text;               // plain text with [expressions]
    QString dataSet, dataField; // when set and text is empty: the field
    QString fontName = QStringLiteral("Arial");
    double fontSize = 10;
    bool bold = false, italic = false, underline = false;
    QColor fontColor = Qt::black;
    HAlign hAlign = HAlign::Left;
    VAlign vAlign = VAlign::Top;
    bool wordWrap = true;
    int frame = 0; // FrameSide flags
    double frameWidth = 1;
    QColor frameColor = Qt::black;
    QColor fill = QColor(Qt::transparent);
    StretchMode stretch = StretchMode::None;
    DisplayKind displayKind = DisplayKind::None;
    QString displayFormat;
    double padding = 2; // gap between frame and text, units
};

class ReportLine : public ReportObject {
public:
    QString kind() const override { return QStringLiteral("Line"); }
    void properties(PropertyIO& io) override;
    double lineWidth = 1;
    QColor color = Qt::black;
};

class ReportRect : public ReportObject {
public:
    QString kind() const override { return QStringLiteral("Rect"); }
    void properties(PropertyIO& io) override;
    double lineWidth = 1;
    QColor color = Qt::black;
    QColor fill = QColor(Qt::transparent);
    StretchMode stretch = StretchMode::None;
};

class ReportPicture : public ReportObject {
public:
    QString kind() const override { return QStringLiteral("Picture"); }
    void properties(PropertyIO& io) override;
    QString dataSet, dataField; // blob field with the image bytes
    QString fileName;           // or an image file
    bool keepAspect = true;
    bool center = true;
};

enum class BandKind { ReportTitle, PageHeader, ColumnHeader, MasterData, PageFooter, ReportSummary };
QString bandKindName(BandKind k);

class ReportBand : public ReportObject {
public:
    QString kind() const override { return QStringLiteral("Band"); }
    void properties(PropertyIO& io) override;
    bool acceptsChild(const QString& k) const override {
        return k != QLatin1String("Band") && k != QLatin1String("Page");
    }
    BandKind bandKind = BandKind::MasterData;
    bool stretch = false;
    QString dataSet; // master data: the dataset's user name
    bool printIfDetailEmpty = false;
};

class ReportPage : public ReportObject {
public:
    QString kind() const override { return QStringLiteral("Page"); }
    void properties(PropertyIO& io) override;
    bool acceptsChild(const QString& k) const override { return k == QLatin1String("Band"); }

    enum Paper { Letter = 1, Legal = 5, A4 = 9, Custom = 256 };
    void setPaper(int code); // sets the paper size code and its width/height
    int paperSize = Letter;
    double paperWidth = 215.9, paperHeight = 279.4; // mm, portrait
    bool landscape = false;
    double leftMargin = 10, topMargin = 10, rightMargin = 10, bottomMargin = 10;

    double pageWidthMm() const { return landscape ? paperHeight : paperWidth; }
    double pageHeightMm() const { return landscape ? paperWidth : paperHeight; }
    double printableWidth() const { return mmToUnits(pageWidthMm() - leftMargin - rightMargin); }
    std::vector<ReportBand*> bands() const;
    ReportBand* band(BandKind k) const; // first band of that kind
};

struct ReportVariable {
    QString category;
    QString name;
    QString value; // stored value (text); an [expression] is evaluated
};

struct ReportDataset {
    QString name;                    // component name ("frxDBDGnLgqib")
    QString userName;                // name inside expressions ("QryGnLgqib")
    IReportCursor* cursor = nullptr; // not stored
};

struct ReportFunction {
    QString name;
    QString category;
    QString description; // shown in the designer
    QString declaration; // e.g. "Function F(pX:Extended):string;"
    std::function<Variant(const std::vector<Variant>&)> call;
};

struct PdfSettings {
    QString author, title, creator, subject;
    int quality = 95; // JPEG quality of pictures
    bool compressed = true;
};

class ReportDefinition : public ReportObject {
public:
    QString kind() const override { return QStringLiteral("Report"); }
    void properties(PropertyIO& io) override;
    bool acceptsChild(const QString& k) const override { return k == QLatin1String("Page"); }

    QString title;
    bool previewEditable = true;
    PdfSettings pdf;
    std::vector<ReportVariable> variables;
    std::vector<ReportDataset> datasets;

    // Run-time parts, not stored.
    std::vector<ReportFunction> functions;
    std::function<void(const QString& varName, Variant& value)> onGetValue;
    std::optional<TDateTime> now; // fixed clock for [DATE]/[TIME]

    ReportPage* addPage();
    std::vector<ReportPage*> pages() const;
    void setVariable(const QString& category, const QString& name, const QString& value = {});
    ReportVariable* variable(const QString& name);
    ReportDataset* dataset(const QString& name); // by user name or name
    void addDataset(const QString& name, const QString& userName, IReportCursor* cursor = nullptr);
    void bindDataset(const QString& name, IReportCursor* cursor);
    void addFunction(const QString& name, const QString& category, const QString& description,
                     std::function<Variant(const std::vector<Variant>&)> call, const QString& declaration = QString());
    const ReportFunction* function(const QString& name) const; // any letter case

    // Names must be unique inside a report: "Text1", "Text2", ...
    QString uniqueName(const QString& base);
};

// Creates an empty object of a stored kind ("Text", "Band", ...); nullptr if unknown.
std::unique_ptr<ReportObject> createObject(const QString& kind);

// Calls fn on every object below (and including) root, parents first.
void forEachObject(ReportObject* root, const std::function<void(ReportObject*)>& fn);

} // namespace report
