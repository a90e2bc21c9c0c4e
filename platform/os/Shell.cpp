/*
 * Hands files and URLs to the desktop and launches command lines as detached processes. ShellOpen
 * first decides whether the text is a file or a URL, then picks the launcher by the kind of
 * application object that is running. StartProgram passes its text through SplitCommandLine and
 * runs the first piece with the rest as arguments, so pipes, wildcards and variables are not
 * interpreted. Neither waits for the launched process: success means it was started, not that it
 * did its work.
 */
#include "platform/os/Shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QUrl>

bool ShellOpen(const QString& pathOrUrl) {
    const QString target = pathOrUrl.trimmed();
    if (target.isEmpty()) return false;
    QUrl url;
    // The colon's position tells a drive letter from a scheme: "C:" has it at 1, "mailto:" at 6, a
    // plain path gives -1. An existing file such as "notes:old.txt" is still taken as a file.
    const int colon = target.indexOf(QLatin1Char(':'));
    // "C:" style or plain paths are files; "scheme://..." and "mailto:" are URLs.
    if (colon > 1 && !QFileInfo::exists(target))
        url = QUrl(target, QUrl::TolerantMode);
    else
        url = QUrl::fromLocalFile(QFileInfo(target).absoluteFilePath());
    if (!url.isValid()) return false;
    // QDesktopServices needs a GUI application. A console program, or one with no application
    // object, gets a null cast and goes through xdg-open.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return QDesktopServices::openUrl(url);
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   {url.isLocalFile() ? url.toLocalFile() : url.toString()});
}

QStringList SplitCommandLine(const QString& commandLine) {
    QStringList args;
    QString cur;
    bool inArg = false;
    bool quoted = false;
    const int n = int(commandLine.size());
    // The loop header does not advance i; each branch must consume at least one character itself.
    for (int i = 0; i < n;) {
        const QChar c = commandLine[i];
        if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArg) {
                args << cur;
                cur.clear();
                inArg = false;
            }
            ++i;
            continue;
        }
        // Set before quotes are looked at, so that "" standing alone still yields an empty
        // argument.
        inArg = true;
        if (c == QLatin1Char('\\')) {
            int count = 0;
            while (i < n && commandLine[i] == QLatin1Char('\\')) {
                ++count;
                ++i;
            }
            // Backslashes are halved only before a quote. With two, one is kept and the quote is
            // left for the next turn to open or close a group; with three, one is kept and the
            // quote is added as text.
            if (i < n && commandLine[i] == QLatin1Char('"')) {
                cur += QString(count / 2, QLatin1Char('\\'));
                if (count % 2 == 1) {
                    cur += QLatin1Char('"');
                    ++i;
                }
            } else {
                cur += QString(count, QLatin1Char('\\'));
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            if (quoted && i + 1 < n && commandLine[i + 1] == QLatin1Char('"')) {
                cur += QLatin1Char('"'); // "" inside quotes is a literal quote
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        cur += c;
        ++i;
    }
    // An unclosed quote is no error: the rest of the line, blanks included, becomes the last
    // argument.
    if (inArg) args << cur;
    return args;
}

qint64 StartProgram(const QString& commandLine, const QString& workingDirectory) {
    QStringList args = SplitCommandLine(commandLine);
    // The first argument can be empty when the line begins with "", and that names no program.
    if (args.isEmpty() || args.first().isEmpty()) return 0;
    const QString program = args.takeFirst();
    qint64 pid = 0;
    if (!QProcess::startDetached(program, args, workingDirectory, &pid)) return 0;
    return pid;
}
