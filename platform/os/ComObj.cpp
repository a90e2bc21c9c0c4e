/*
 * Translates between ProgIDs and class GUIDs through keys under HKEY_CLASSES_ROOT, and turns a
 * class plus a computer name into the URL of its server. The Try functions return false when a
 * lookup finds nothing; their counterparts without the prefix call them and raise instead.
 * ResolveServerEndpoint goes from identifier to GUID, from GUID to the stored template, and from
 * there to a checked URL. RegisterServerClass writes the same keys that the lookups read, so the
 * paths on both sides must stay in step.
 */
#include "platform/os/ComObj.h"

#include "platform/os/Registry.h"

namespace {

// The leading backslash makes the path absolute, so it works on a TRegistry that already has
// another key open.
QString clsidKey(const TGUID& g) { return QStringLiteral("\\CLSID\\") + GUIDToString(g); }

[[noreturn]] void notRegistered(const QString& id) {
    throw EOleSysError(QStringLiteral("Clase no registrada: %1").arg(id));
}

} // namespace

bool TryProgIDToClassID(const QString& progId, TGUID& classId) {
    const QString id = progId.trimmed();
    // A backslash separates keys, so an id such as A\B would open a nested key instead of naming
    // one ProgID.
    if (id.isEmpty() || id.contains(QLatin1Char('\\'))) return false;
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    if (!reg.OpenKeyReadOnly(QStringLiteral("\\") + id + QStringLiteral("\\CLSID"))) return false;
    return TryStringToGUID(reg.ReadString(QString()).trimmed(), classId);
}

TGUID ProgIDToClassID(const QString& progId) {
    TGUID g;
    if (!TryProgIDToClassID(progId, g)) notRegistered(progId);
    return g;
}

bool TryClassIDToProgID(const TGUID& classId, QString& progId) {
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    if (!reg.OpenKeyReadOnly(clsidKey(classId) + QStringLiteral("\\ProgID"))) return false;
    progId = reg.ReadString(QString()).trimmed();
    return !progId.isEmpty();
}

QString ClassIDToProgID(const TGUID& classId) {
    QString p;
    if (!TryClassIDToProgID(classId, p)) notRegistered(GUIDToString(classId));
    return p;
}

QUrl ResolveServerEndpoint(const QString& computerName, const QString& classIdOrProgId) {
    const QString id = classIdOrProgId.trimmed();
    TGUID g;
    // An opening brace decides the form: text that starts with one but does not parse is not tried
    // again as a ProgID.
    if (!(id.startsWith(QLatin1Char('{')) ? TryStringToGUID(id, g) : TryProgIDToClassID(id, g))) notRegistered(id);
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    if (!reg.OpenKeyReadOnly(clsidKey(g) + QStringLiteral("\\WebService"))) notRegistered(id);
    const QString tmpl = reg.ReadString(QStringLiteral("URL")).trimmed();
    if (tmpl.isEmpty()) notRegistered(id);

    QString computer = computerName.trimmed();
    if (computer.isEmpty()) computer = QStringLiteral("127.0.0.1");
    // The computer name becomes the host of a URL: only host-name characters.
    for (QChar c : computer) {
        // The colon and brackets let a port or a bracketed IPv6 literal through, while a '/', '@'
        // or '?', which would move text into another part of the URL, is refused.
        const bool ok = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') ||
                        c == QLatin1Char('_') || c == QLatin1Char(':') || c == QLatin1Char('[') ||
                        c == QLatin1Char(']');
        if (!ok) throw EOleSysError(QStringLiteral("Nombre de equipo no válido: %1").arg(computerName));
    }
    QString text = tmpl;
    text.replace(QLatin1String("%COMPUTER%"), computer, Qt::CaseInsensitive);
    const QUrl url(text, QUrl::StrictMode);
    // Text without a host, such as a relative path, can still be a valid QUrl, hence the second
    // test.
    if (!url.isValid() || url.host().isEmpty())
        throw EOleSysError(QStringLiteral("Dirección de servicio no válida para la clase %1: %2").arg(id, text));
    return url;
}

void RegisterServerClass(const QString& progId, const TGUID& classId, const QString& urlTemplate) {
    TRegistry reg;
    reg.RootKey = HKEY_CLASSES_ROOT;
    const QString guid = GUIDToString(classId);
    if (!reg.OpenKey(QStringLiteral("\\") + progId + QStringLiteral("\\CLSID"), true))
        throw EOleSysError(QStringLiteral("No se pudo registrar la clase %1").arg(progId));
    reg.WriteString(QString(), guid);
    if (!reg.OpenKey(clsidKey(classId) + QStringLiteral("\\ProgID"), true))
        throw EOleSysError(QStringLiteral("No se pudo registrar la clase %1").arg(progId));
    reg.WriteString(QString(), progId);
    if (!reg.OpenKey(clsidKey(classId) + QStringLiteral("\\WebService"), true))
        throw EOleSysError(QStringLiteral("No se pudo registrar la clase %1").arg(progId));
    reg.WriteString(QStringLiteral("URL"), urlTemplate);
}
