#pragma once
// Opening documents and starting programs. Raw functions with no UI: the
// interaction service of the UI layer wraps them.
#include <QString>
#include <QStringList>

// Opens a file, folder or URL with the desktop's default program (xdg-open
// when no desktop session answers). False when nothing could be started.
bool ShellOpen(const QString& pathOrUrl);

// Splits a command line as Windows programs do: blanks separate arguments,
// double quotes group, \" is a literal quote, 2n backslashes before a quote are
// n backslashes, backslashes elsewhere are literal.
QStringList SplitCommandLine(const QString& commandLine);

// Starts the program of `commandLine` detached, without a shell. Returns the
// process id, or 0 when it could not be started (WinExec-like result > 31 on success
// is left to callers).
qint64 StartProgram(const QString& commandLine, const QString& workingDirectory = QString());
