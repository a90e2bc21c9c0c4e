#pragma once
// Class activation through the registry stand-in: ProgIDs and class GUIDs
// (HKCR\<ProgID>\CLSID, HKCR\CLSID\{GUID}\ProgID) and the endpoint of a
// server class on a computer (HKCR\CLSID\{GUID}\WebService, value "URL", a
// template holding %COMPUTER%).
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <QString>
#include <QUrl>

// Raises EOleSysError "Clase no registrada: <progId>".
TGUID ProgIDToClassID(const QString& progId);
bool TryProgIDToClassID(const QString& progId, TGUID& classId);
// Raises EOleSysError "Clase no registrada: {GUID}".
QString ClassIDToProgID(const TGUID& classId);
bool TryClassIDToProgID(const TGUID& classId, QString& progId);

// `classIdOrProgId` is a braced GUID or a ProgID. A blank computer name
// (after trimming) means this machine, 127.0.0.1. Raises EOleSysError
// "Clase no registrada: <id>" for an unknown class or one without a URL.
QUrl ResolveServerEndpoint(const QString& computerName, const QString& classIdOrProgId);

// Writes the three keys into HKEY_CLASSES_ROOT (the system file), for the demo
// and the tests.
void RegisterServerClass(const QString& progId, const TGUID& classId, const QString& urlTemplate);
