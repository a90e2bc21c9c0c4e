#pragma once
// Helpers shared by the report tests: a QApplication for fonts and widgets,
// pdftotext, and reading zip parts.
#include <QApplication>
#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <zip.h>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

// Output of pdfinfo with extra arguments ("" when the tool is absent).
inline QString pdfInfo(const QString& file, const QStringList& args = {}) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (tool.isEmpty()) return QString();
    QProcess p;
    p.start(tool, args + QStringList{file});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline QApplication* ensureApp() {
    static int argc = 1;
    static char name[] = "report-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

// Text of a PDF through pdftotext; empty + *found=false when the tool is absent.
inline QString pdfText(const QString& file, bool* found = nullptr) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (found) *found = !tool.isEmpty();
    if (tool.isEmpty()) return QString();
    QProcess p;
    p.start(tool, {QStringLiteral("-layout"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int pdfPages(const QString& file) {
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
    if (tool.isEmpty()) return -1;
    QProcess p;
    p.start(tool, {file});
    p.waitForFinished(60000);
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("Pages:"))) return line.mid(6).trimmed().toInt();
    return -1;
}

// Names and contents of the entries of a zip file (empty when it is no zip).
inline QList<QPair<QString, QByteArray>> zipEntries(const QString& file) {
    QList<QPair<QString, QByteArray>> out;
    int err = 0;
    zip_t* za = zip_open(file.toLocal8Bit().constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) return out;
    const zip_int64_t n = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        QByteArray data(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(za, zip_uint64_t(i), 0);
        if (f) {
            zip_fread(f, data.data(), st.size);
            zip_fclose(f);
        }
        out.append({QString::fromUtf8(st.name), data});
    }
    zip_close(za);
    return out;
}
