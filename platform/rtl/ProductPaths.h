#pragma once
// Product files named with their Windows path on drive C ("c:\Vextor\Version\textos.ini")
// live under one root folder: $VEXTOR_DRIVE_C, or <generic data folder>/vextor/c
// (~/.local/share/vextor/c).
//
// Rule of ProductPath:
//  - "C:\..." or "c:/..." (drive C, any case): the rest goes under ProductRoot().
//  - every '\' becomes '/'.
//  - each component that exists on disk is matched case-insensitively (an existing
//    "Version" folder serves "VERSION"); from the first missing component on, the
//    given case is kept.
//  - any other path (no drive letter, another drive such as "D:\x") comes back with
//    slashes only, unchanged otherwise.
#include <QString>

QString ProductRoot();
QString ProductPath(const QString& windowsPath);
// Case-insensitive resolution of `relative` ('/'-separated) under the existing
// folder `base`; used by ProductPath.
QString ResolvePathCaseInsensitive(const QString& base, const QString& relative);
