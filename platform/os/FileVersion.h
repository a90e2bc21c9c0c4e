#pragma once
// Version information of a file: read from a sidecar "<file>.version" (lines
// Name=Value: FileVersion, CompanyName, ...) or, for the project's own
// libraries, from their exported function "VtxFileVersion" (returns a UTF-8
// string "FileVersion=...\nProductName=..." or just the version).
#include "platform/rtl/Exceptions.h"

#include <QString>

struct TEXEVersionData {
    QString CompanyName;
    QString FileDescription;
    QString FileVersion;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    QString PrivateBuild;
    QString SpecialBuild;
    QString DateModified; // last write time, date and time text of the user's locale
};

// Raises EOSError when the file has no version information or cannot be read.
TEXEVersionData GetFileVersionData(const QString& path);
bool TryGetFileVersionData(const QString& path, TEXEVersionData& data);
// Just the file version text, "" when there is none.
QString GetFileVersionString(const QString& path);
