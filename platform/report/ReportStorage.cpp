/*
 * Turns a report tree into versioned XML and back. Both directions drive the same properties()
 * call on each object: WriteIO gathers the values that differ from their defaults, ReadIO feeds
 * stored attributes back in, so names and defaults need no second list here. Loading builds a
 * separate ReportDefinition, upgrades version 1 attributes before ReadIO sees them, and moves the
 * result into the caller's report only once the whole document has parsed. The file and copy
 * functions are thin layers over saveReport and loadReport.
 */
#include "platform/report/ReportStorage.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>
#include <QHash>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace report {

namespace {

// Collects the pairs in the order properties() visits them; writeProps keeps that order, so
// changing the order of visits changes the saved bytes.
class WriteIO : public PropertyIO {
public:
    QList<QPair<QString, QString>> attrs;

protected:
    bool visit(const char* name, QString& text, const QString& def, Kind, const QStringList&) override {
        if (text != def) attrs.append({QString::fromLatin1(name), text});
        return false;
    }
};

// Keeps a reference to the attribute map, so the map must outlive the reader. Attributes are
// looked up by property name; one that no property asks for is ignored without an error.
class ReadIO : public PropertyIO {
public:
    explicit ReadIO(const QHash<QString, QString>& a) : m_a(a) {}

protected:
    bool visit(const char* name, QString& text, const QString& def, Kind, const QStringList&) override {
        auto it = m_a.find(QString::fromLatin1(name));
        if (it == m_a.end()) {
            // Not stored means default.
            if (text == def) return false;
            // The object may start out with a value other than def. Leaving that value would load
            // something different from what was saved, because WriteIO omits just the values equal
            // to def.
            text = def;
            return true;
        }
        text = it.value();
        return true;
    }

private:
    const QHash<QString, QString>& m_a;
};

void writeProps(QXmlStreamWriter& w, ReportObject& o) {
    WriteIO io;
    o.properties(io);
    for (auto& a : io.attrs) w.writeAttribute(a.first, a.second);
}

// Writes depth first. Attributes go before the children because the stream writer takes them only
// right after a start element. The element name is kind(), the same text readChildren passes to
// createObject.
void writeObject(QXmlStreamWriter& w, ReportObject& o) {
    w.writeStartElement(o.kind());
    writeProps(w, o);
    for (auto& c : o.children) writeObject(w, *c);
    w.writeEndElement();
}

QHash<QString, QString> attrMap(const QXmlStreamAttributes& attrs) {
    QHash<QString, QString> m;
    for (const auto& a : attrs) m.insert(a.name().toString(), a.value().toString());
    return m;
}

// Being noreturn, it lets callers go on without an else: readChildren uses obj right after the
// null check.
[[noreturn]] void readError(const QString& why) {
    throw EReadError(QStringLiteral("Definición de reporte no válida: %1").arg(why));
}

// Version 1 kept geometry in millimetres, the font in one attribute
// ("Arial;10;B"), "Align" for the horizontal alignment, "Type" for the band
// kind, and called text objects "Memo".
void migrateV1(const QString& kind, QHash<QString, QString>& a) {
    if (kind == QLatin1String("Page") || kind == QLatin1String("Report")) return;
    for (const char* g : {"Left", "Top", "Width", "Height"}) {
        const QString k = QString::fromLatin1(g);
        // Text that is no number converts as 0. A missing attribute stays missing, so ReadIO still
        // applies the default to it.
        if (a.contains(k)) a[k] = PropertyIO::numberText(mmToUnits(a[k].toDouble()));
    }
    if (a.contains(QStringLiteral("Type"))) a.insert(QStringLiteral("BandKind"), a.take(QStringLiteral("Type")));
    if (a.contains(QStringLiteral("Align"))) a.insert(QStringLiteral("HAlign"), a.take(QStringLiteral("Align")));
    if (a.contains(QStringLiteral("Font"))) {
        // "Arial;10;B" becomes FontName=Arial, FontSize=10 and FontStyle=B. With "Arial;;B" the
        // size is not inserted, so it falls back to its default.
        const QStringList f = a.take(QStringLiteral("Font")).split(QLatin1Char(';'));
        if (f.size() > 0 && !f[0].isEmpty()) a.insert(QStringLiteral("FontName"), f[0]);
        if (f.size() > 1 && !f[1].isEmpty()) a.insert(QStringLiteral("FontSize"), f[1]);
        if (f.size() > 2 && !f[2].isEmpty()) a.insert(QStringLiteral("FontStyle"), f[2]);
    }
}

// Reads the elements inside the current one and returns at its end tag. It also returns when the
// XML is broken, without raising; loadReport checks hasError() for that at the end.
void readChildren(QXmlStreamReader& r, ReportObject& parent, int version) {
    while (r.readNextStartElement()) {
        QString kind = r.name().toString();
        // The rename has to come first, since createObject, acceptsChild and migrateV1 are all
        // given the current name.
        if (version == 1 && kind == QLatin1String("Memo")) kind = QStringLiteral("Text");
        auto obj = createObject(kind);
        if (!obj || !parent.acceptsChild(kind))
            readError(QStringLiteral("elemento \"%1\" inesperado en la línea %2").arg(kind).arg(r.lineNumber()));
        QHash<QString, QString> a = attrMap(r.attributes());
        if (version == 1) migrateV1(kind, a);
        ReadIO io(a);
        obj->properties(io);
        // Ownership moves to the parent here, so the recursion goes on with the pointer add()
        // returns and no longer with obj.
        ReportObject* o = parent.add(std::move(obj));
        readChildren(r, *o, version);
    }
}

} // namespace

QByteArray saveReport(const ReportDefinition& constReport) {
    auto& report = const_cast<ReportDefinition&>(constReport); // properties() only reads here
    QByteArray out;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(true);
    w.setAutoFormattingIndent(1);
    w.writeStartDocument();
    w.writeStartElement(QStringLiteral("KgReport"));
    // The current version is written whatever version was loaded, so a version 1 report is
    // upgraded by loading and saving it.
    w.writeAttribute(QStringLiteral("Version"), QString::number(kStorageVersion));
    writeProps(w, report);
    for (const ReportDataset& d : report.datasets) {
        w.writeStartElement(QStringLiteral("Dataset"));
        w.writeAttribute(QStringLiteral("Name"), d.name);
        // loadReport uses Name when UserName is missing, so an alias equal to the name need not be
        // stored.
        if (!d.userName.isEmpty() && d.userName != d.name) w.writeAttribute(QStringLiteral("UserName"), d.userName);
        w.writeEndElement();
    }
    for (const ReportVariable& v : report.variables) {
        w.writeStartElement(QStringLiteral("Variable"));
        if (!v.category.isEmpty()) w.writeAttribute(QStringLiteral("Category"), v.category);
        w.writeAttribute(QStringLiteral("Name"), v.name);
        if (!v.value.isEmpty()) w.writeAttribute(QStringLiteral("Value"), v.value);
        w.writeEndElement();
    }
    for (auto& c : report.children) writeObject(w, *c);
    w.writeEndElement();
    w.writeEndDocument();
    return out;
}

// Errors in the content are raised before the first assignment to report, so a failed load leaves
// the caller's report as it was.
void loadReport(ReportDefinition& report, const QByteArray& data) {
    QXmlStreamReader r(data);
    if (!r.readNextStartElement()) readError(QStringLiteral("el contenido está vacío o no es XML"));
    int version = 0;
    const QString root = r.name().toString();
    if (root == QLatin1String("KgReport"))
        version = r.attributes().value(QLatin1String("Version")).toInt();
    else if (root == QLatin1String("Report"))
        version = r.attributes().value(QLatin1String("version")).toInt();
    // toInt() gives 0 for a missing or unreadable version, and an unknown root leaves version at
    // 0, so this one test rejects all three.
    if (version < 1) readError(QStringLiteral("no es una definición de reporte"));
    if (version > kStorageVersion)
        readError(QStringLiteral("la versión %1 es posterior a la soportada (%2)").arg(version).arg(kStorageVersion));

    // Cursors bound by the caller survive a reload.
    QHash<QString, IReportCursor*> bound;
    // Keys are upper-cased so that a dataset whose name changed only in case still finds its
    // cursor at the lookup below.
    for (const auto& d : report.datasets)
        if (d.cursor) bound.insert(d.name.toUpper(), d.cursor);

    ReportDefinition fresh;
    {
        QHash<QString, QString> a = attrMap(r.attributes());
        a.remove(QStringLiteral("Version"));
        a.remove(QStringLiteral("version"));
        ReadIO io(a);
        fresh.properties(io);
    }
    while (r.readNextStartElement()) {
        const QString kind = r.name().toString();
        const auto a = attrMap(r.attributes());
        if (kind == QLatin1String("Dataset")) {
            const QString n = a.value(QStringLiteral("Name"));
            fresh.datasets.push_back({n, a.value(QStringLiteral("UserName"), n), bound.value(n.toUpper())});
            // Moves past the end tag. Without it the next readNextStartElement() would meet that
            // end tag, return false and end the loop before the remaining elements.
            r.skipCurrentElement();
        } else if (kind == QLatin1String("Variable")) {
            fresh.variables.push_back({a.value(QStringLiteral("Category")), a.value(QStringLiteral("Name")),
                                       a.value(QStringLiteral("Value"))});
            r.skipCurrentElement();
        } else if (kind == QLatin1String("Page")) {
            auto page = std::make_unique<ReportPage>();
            ReadIO io(a);
            page->properties(io);
            ReportObject* p = fresh.add(std::move(page));
            readChildren(r, *p, version);
        } else {
            readError(QStringLiteral("elemento \"%1\" inesperado en la línea %2").arg(kind).arg(r.lineNumber()));
        }
    }
    // The loops above stop in the same way at the end of the root and at a syntax error; only this
    // check tells a complete report from a truncated one.
    if (r.hasError()) readError(QStringLiteral("%1 (línea %2)").arg(r.errorString()).arg(r.lineNumber()));

    report.name = fresh.name;
    report.title = fresh.title;
    report.previewEditable = fresh.previewEditable;
    report.pdf = fresh.pdf;
    report.variables = std::move(fresh.variables);
    report.datasets = std::move(fresh.datasets);
    report.children.clear();
    for (auto& c : fresh.children) {
        // The pages were added to fresh, which is about to go out of scope, so their parent must
        // be pointed at the report that now holds them.
        c->parent = &report;
        report.children.push_back(std::move(c));
    }
}

void saveReportToFile(const ReportDefinition& report, const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("No fue posible crear el archivo %1: %2").arg(fileName, f.errorString()));
    f.write(saveReport(report));
}

void loadReportFromFile(ReportDefinition& report, const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("No fue posible abrir el archivo %1: %2").arg(fileName, f.errorString()));
    loadReport(report, f.readAll());
}

// The source is fully serialized before the target changes. Cursors are not part of the bytes: the
// target keeps its own for matching dataset names and gets none from the source.
void copyReport(ReportDefinition& target, const ReportDefinition& source) { loadReport(target, saveReport(source)); }

} // namespace report
