/*
 * Gathers the version fields of a file from a text file beside it or from text that a shared
 * library returns. TryGetFileVersionData picks the source and applyLines parses the text of either
 * one into the structure. A sidecar that opens takes precedence: the library is then not
 * consulted, even if the sidecar yields nothing. GetFileVersionData turns failure into an
 * exception, and GetFileVersionString turns it into an empty string.
 */
#include "platform/os/FileVersion.h"

#include "platform/os/DynLib.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <dlfcn.h>

namespace {

void applyLines(const QString& text, TEXEVersionData& d, bool& any) {
    const QStringList lines = text.split(QLatin1Char('\n'));
    // Text with neither a line break nor '=' is the version itself: "2.1.0" sets FileVersion to
    // 2.1.0, and blank text leaves `any` false.
    if (lines.size() == 1 && !text.contains(QLatin1Char('='))) {
        d.FileVersion = text.trimmed();
        any = !d.FileVersion.isEmpty();
        return;
    }
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#'))) continue;
        const QString k = line.left(eq).trimmed().toLower();
        // Only the first '=' splits the line, so "Comments=a=b" gives the value "a=b".
        const QString v = line.mid(eq + 1).trimmed();
        QString* target = nullptr;
        if (k == QLatin1String("companyname"))
            target = &d.CompanyName;
        else if (k == QLatin1String("filedescription"))
            target = &d.FileDescription;
        else if (k == QLatin1String("fileversion"))
            target = &d.FileVersion;
        else if (k == QLatin1String("internalname"))
            target = &d.InternalName;
        else if (k == QLatin1String("legalcopyright"))
            target = &d.LegalCopyright;
        else if (k == QLatin1String("legaltrademarks"))
            target = &d.LegalTrademarks;
        else if (k == QLatin1String("originalfilename"))
            target = &d.OriginalFileName;
        else if (k == QLatin1String("productname"))
            target = &d.ProductName;
        else if (k == QLatin1String("productversion"))
            target = &d.ProductVersion;
        else if (k == QLatin1String("comments"))
            target = &d.Comments;
        else if (k == QLatin1String("privatebuild"))
            target = &d.PrivateBuild;
        else if (k == QLatin1String("specialbuild"))
            target = &d.SpecialBuild;
        if (target) {
            *target = v;
            // A known name counts even with an empty value, and a repeated name overwrites the
            // earlier one.
            any = true;
        }
    }
}

} // namespace

bool TryGetFileVersionData(const QString& path, TEXEVersionData& data) {
    data = TEXEVersionData();
    const QFileInfo fi(path);
    if (!fi.exists()) return false;
    bool any = false;
    QFile side(path + QStringLiteral(".version"));
    if (side.open(QIODevice::ReadOnly)) {
        // A sidecar of 65536 bytes or more is not read, and the call then returns false.
        if (side.size() < 64 * 1024) applyLines(QString::fromUtf8(side.readAll()), data, any);
    } else if (fi.suffix().compare(QLatin1String("so"), Qt::CaseInsensitive) == 0 ||
               fi.fileName().contains(QLatin1String(".so."))) {
        // The absolute path contains a slash, so dlopen opens exactly this file instead of
        // searching its library path.
        const QByteArray p = QFile::encodeName(fi.absoluteFilePath());
        // RTLD_NOLOAD yields a handle only if the library is already in the process. That handle
        // also adds a reference, so both ways of getting one need the dlclose below.
        void* h = dlopen(p.constData(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
        if (!h) h = dlopen(p.constData(), RTLD_LAZY | RTLD_LOCAL);
        if (h) {
            using Fn = const char* (*)();
            if (auto fn = reinterpret_cast<Fn>(dlsym(h, "VtxFileVersion")))
                if (const char* text = fn()) applyLines(QString::fromUtf8(text), data, any);
            // The text may live inside the library, so it has to be parsed into QStrings before
            // the library can be unloaded.
            dlclose(h);
        }
    }
    if (!any) return false;
    // The date is filled in only after a version field was found, so it never makes a call succeed
    // by itself.
    data.DateModified = QLocale::system().toString(fi.lastModified(), QLocale::ShortFormat);
    return true;
}

TEXEVersionData GetFileVersionData(const QString& path) {
    TEXEVersionData d;
    if (!TryGetFileVersionData(path, d))
        throw EOSError(QStringLiteral("El archivo no tiene información de versión: %1").arg(path));
    return d;
}

QString GetFileVersionString(const QString& path) {
    TEXEVersionData d;
    return TryGetFileVersionData(path, d) ? d.FileVersion : QString();
}
