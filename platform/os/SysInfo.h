#pragma once
// Facts about the workstation.
#include "platform/rtl/SysUtils.h" // GetTempDir(): the temporary folder, with a trailing '/'

#include <QString>
#include <QStringList>
#include <cstdint>

QString GetWindowsUserName(); // logon name of the current user
QString GetComputerName();    // COMPUTERNAME when set, else the host name in upper case (at most 15 characters)
QString GetHostName();
QStringList GetIPv4Addresses(); // dotted form, non-loopback first; "127.0.0.1" when there is nothing else

struct TMemoryStatus {
    std::uint64_t TotalPhys = 0; // bytes
    std::uint64_t AvailPhys = 0; // bytes
    int MemoryLoad = 0;          // percentage in use
};
TMemoryStatus GlobalMemoryStatus();

// Free bytes for the user on the file system of `path` (current folder when
// empty), -1 when it cannot be read.
std::int64_t DiskFree(const QString& path = QString());
