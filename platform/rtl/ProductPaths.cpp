/*
 * Maps Windows-style names on drive C to real paths under one root folder, accepting existing
 * names whatever their case. ProductPath turns the slashes, strips the drive, takes the root from
 * ProductRoot and lets ResolvePathCaseInsensitive walk the rest one component at a time against
 * the disk. Nothing is created or cached: the environment variable and the folders are read again
 * for each drive C path.
 */
#include "platform/rtl/ProductPaths.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString ProductRoot() {
    QString env = qEnvironmentVariable("VEXTOR_DRIVE_C");
    if (!env.isEmpty()) return QDir::cleanPath(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/vextor/c");
}

QString ResolvePathCaseInsensitive(const QString& base, const QString& relative) {
    QString current = base;
    const QStringList parts = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    bool exists = QFileInfo(current).isDir();
    for (const QString& part : parts) {
        if (part == QLatin1String(".")) continue;
        QString next = part;
        // Once a component is missing, exists stays false and the remaining parts are appended
        // without a disk lookup. ".." is never searched for as a name.
        if (exists && part != QLatin1String("..")) {
            QDir dir(current);
            if (!QFileInfo::exists(current + QLatin1Char('/') + part)) {
                const QStringList entries =
                    dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
                QString found;
                for (const QString& e : entries) {
                    if (e.compare(part, Qt::CaseInsensitive) == 0) {
                        // the same spelling as asked wins over other spellings
                        found = e;
                        break;
                    }
                }
                if (found.isEmpty())
                    exists = false;
                else
                    next = found;
            }
        }
        current += QLatin1Char('/') + next;
        if (exists) exists = QFileInfo(current).isDir() || QFileInfo::exists(current);
    }
    return current;
}

QString ProductPath(const QString& windowsPath) {
    QString p = windowsPath;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.size() >= 2 && (p[0] == QLatin1Char('c') || p[0] == QLatin1Char('C')) && p[1] == QLatin1Char(':')) {
        QString rest = p.mid(2);
        // The split into components drops empty ones, so a trailing slash is noted here and put
        // back after the lookup: "C:\Tmp\" keeps its final slash.
        bool trailing = rest.endsWith(QLatin1Char('/'));
        QString root = ProductRoot();
        while (root.size() > 1 && root.endsWith(QLatin1Char('/'))) root.chop(1);
        QString r = ResolvePathCaseInsensitive(root, rest);
        if (trailing && !r.endsWith(QLatin1Char('/'))) r += QLatin1Char('/');
        return r;
    }
    return p;
}
