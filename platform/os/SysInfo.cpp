/*
 * Answers questions about the machine and its user from the system's own sources, with environment
 * variables or a second system call as fallback. The functions keep no state and read everything
 * anew on each call, so two calls may differ.
 */
#include "platform/os/SysInfo.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QStorageInfo>
#include <QSysInfo>
#include <pwd.h>
#include <sys/sysinfo.h>
#include <unistd.h>

QString GetWindowsUserName() {
    // The account comes from the effective user id, so the environment is consulted only when the
    // password database has no entry.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
    QString u = qEnvironmentVariable("USER");
    if (u.isEmpty()) u = qEnvironmentVariable("USERNAME");
    return u;
}

QString GetHostName() { return QSysInfo::machineHostName(); }

QString GetComputerName() {
    // A value set here is returned as it stands apart from trimming: it is neither upper-cased nor
    // cut.
    const QString env = qEnvironmentVariable("COMPUTERNAME").trimmed();
    if (!env.isEmpty()) return env;
    // "ws-accounts-0042.lan" loses its domain, is upper-cased and is cut to 15 characters:
    // "WS-ACCOUNTS-004".
    return GetHostName().section(QLatin1Char('.'), 0, 0).toUpper().left(15);
}

QStringList GetIPv4Addresses() {
    QStringList outer, loop;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
        (a.isLoopback() ? loop : outer) << a.toString();
    }
    if (outer.isEmpty() && loop.isEmpty()) loop << QStringLiteral("127.0.0.1");
    return outer + loop;
}

TMemoryStatus GlobalMemoryStatus() {
    TMemoryStatus s;
    QFile f(QStringLiteral("/proc/meminfo"));
    if (f.open(QIODevice::ReadOnly)) {
        // Files under /proc report a size of 0, so the content is read in one go instead of
        // relying on the size or the end position. Lines look like "MemTotal: 16314180 kB", where
        // kB means 1024 bytes.
        for (const QByteArray& line : f.readAll().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() < 2) continue;
            const std::uint64_t kb = parts[1].toULongLong();
            if (parts[0] == "MemTotal:")
                s.TotalPhys = kb * 1024;
            else if (parts[0] == "MemAvailable:")
                s.AvailPhys = kb * 1024;
        }
    }
    // Reached when the file could not be opened or gave no total. freeram leaves out reclaimable
    // cache, so the available figure is usually lower than MemAvailable.
    if (s.TotalPhys == 0) {
        struct sysinfo si {};
        if (sysinfo(&si) == 0) {
            s.TotalPhys = std::uint64_t(si.totalram) * si.mem_unit;
            s.AvailPhys = std::uint64_t(si.freeram) * si.mem_unit;
        }
    }
    // The min() keeps the unsigned subtraction from wrapping if more is available than the total.
    // With 16 GiB in all and 4 available, 12 * 100 / 16 gives 75; fractions are dropped.
    if (s.TotalPhys > 0) s.MemoryLoad = int(((s.TotalPhys - std::min(s.AvailPhys, s.TotalPhys)) * 100) / s.TotalPhys);
    return s;
}

std::int64_t DiskFree(const QString& path) {
    const QStorageInfo info(path.isEmpty() ? QDir::currentPath() : path);
    if (!info.isValid() || !info.isReady()) return -1;
    // Space available to the current user, which can be less than the free space when blocks are
    // reserved for root.
    return info.bytesAvailable();
}
