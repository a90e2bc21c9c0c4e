/*
 * Loads shared libraries by their Windows-style names on top of dlopen. LoadLibrary expands the
 * name into candidate file names, looks for them folder by folder and finally leaves the search to
 * the system. The handle it returns is the one from dlopen, which GetProcAddress,
 * GetModuleFileName and FreeLibrary take. Its failure text goes into one process-wide string, so
 * LastLibraryError reports the latest failure of whichever thread had it, and a later success does
 * not clear it.
 */
#include "platform/os/DynLib.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <dlfcn.h>
#include <link.h>

namespace {
QMutex g_errMutex;
QString g_lastError;

void setError(const QString& e) {
    QMutexLocker lock(&g_errMutex);
    g_lastError = e;
}

// Folder entry whose name equals one of `names` ignoring case.
QString findInFolder(const QString& folder, const QStringList& names) {
    if (folder.isEmpty()) return QString();
    QDir dir(folder);
    if (!dir.exists()) return QString();
    // Exact spellings go first and avoid listing the folder. In the scan that follows, the order
    // of `names` outranks the order of the folder entries.
    for (const QString& n : names)
        if (QFileInfo::exists(dir.filePath(n))) return dir.filePath(n);
    const QStringList entries = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& n : names)
        for (const QString& e : entries)
            if (e.compare(n, Qt::CaseInsensitive) == 0) return dir.filePath(e);
    return QString();
}
} // namespace

QStringList PlatformLibraryNames(const QString& name) {
    const QString file = QFileInfo(name).fileName();
    QString base = file;
    if (base.endsWith(QLatin1String(".dll"), Qt::CaseInsensitive))
        base.chop(4);
    else if (base.endsWith(QLatin1String(".so"), Qt::CaseInsensitive))
        base.chop(3);
    // Without this step libfoo.so would become liblibfoo.so; with it the candidates are libfoo.so
    // and foo.so.
    if (base.startsWith(QLatin1String("lib"))) base = base.mid(3);
    QStringList names{QStringLiteral("lib%1.so").arg(base), QStringLiteral("%1.so").arg(base)};
    // The name as given stays a last candidate, which is what finds a versioned file: libfoo.so.1
    // first yields libfoo.so.1.so and foo.so.1.so.
    if (!names.contains(file)) names << file;
    return names;
}

QString ModuleFileNameOfAddress(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteFilePath();
    return QString();
}

HMODULE LoadLibrary(const QString& name) {
    const QStringList names = PlatformLibraryNames(name);
    QStringList folders;
    // Only a name with a slash adds its folder, since absolutePath() of a bare name would be the
    // current directory.
    if (name.contains(QLatin1Char('/'))) folders << QFileInfo(name).absolutePath();
    folders << QFileInfo(ModuleFileNameOfAddress(reinterpret_cast<const void*>(&LoadLibrary))).absolutePath();
    if (QCoreApplication::instance()) folders << QCoreApplication::applicationDirPath();
    for (const QString& p : qEnvironmentVariable("VEXTOR_LIB_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << p;
    for (const QString& f : folders) {
        const QString path = findInFolder(f, names);
        if (path.isEmpty()) continue;
        if (void* h = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL)) return h;
        // The first file found ends the search even if it fails to load, so its own dlerror text
        // is reported and no copy in a later folder takes its place.
        setError(QString::fromLocal8Bit(dlerror()));
        return nullptr;
    }
    // The system's library path.
    for (const QString& n : names)
        if (void* h = dlopen(QFile::encodeName(n).constData(), RTLD_NOW | RTLD_LOCAL)) return h;
    setError(QStringLiteral("No se encontró la librería %1").arg(name));
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
    if (!module || !procName) return nullptr;
    // Clears an older pending error, so that a dlerror() after this call speaks of this dlsym
    // alone.
    dlerror();
    return dlsym(module, procName);
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

QString LastLibraryError() {
    QMutexLocker lock(&g_errMutex);
    return g_lastError;
}

QString GetModuleFileName(HMODULE module) {
    if (!module) return QString();
    // Any symbol of the library tells dladdr which file it is; fall back to dlinfo.
    struct link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        return QFileInfo(QString::fromLocal8Bit(map->l_name)).absoluteFilePath();
    return QString();
}
