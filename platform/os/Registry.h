#pragma once
// Registry stand-in. HKEY_CURRENT_USER lives in a file of the user
// ($XDG_CONFIG_HOME/vextor/registry.ini or ~/.config/vextor/registry.ini),
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT in the system file
// /etc/vextor/registry.ini (read-only unless writable). VEXTOR_REGISTRY_DIR
// moves both: <dir>/user.ini and <dir>/system.ini. Key paths are
// case-insensitive, separated by '\'. Writes go to a temporary file that is
// renamed over the old one, under a lock file, re-reading the file first so
// that concurrent writers do not lose each other's values.
#include "platform/rtl/Exceptions.h"

#include <QString>
#include <QStringList>
#include <cstdint>

using HKEY = std::uintptr_t;
inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

KG_DECLARE_EXCEPTION(ERegistryException, Exception)

// Files behind the roots (after the environment overrides).
QString RegistryUserFile();
QString RegistrySystemFile();

class TRegistry {
public:
    TRegistry();
    ~TRegistry();

    HKEY RootKey = HKEY_CURRENT_USER;
    bool LazyWrite = false; // kept for compatibility; every write is flushed

    // Opens `key` (absolute with a leading '\', or relative to the open key).
    // With canCreate a missing key is created. False when it cannot be opened.
    bool OpenKey(const QString& key, bool canCreate);
    bool OpenKeyReadOnly(const QString& key);
    void CloseKey();
    QString CurrentPath() const { return m_current; }
    bool KeyExists(const QString& key) const;
    bool CreateKey(const QString& key);
    bool DeleteKey(const QString& key); // with its subkeys
    bool ValueExists(const QString& name) const;
    bool DeleteValue(const QString& name);

    // Reads raise ERegistryException when the value is missing or not of the kind
    // ("Valor de registro no válido: <name>"); writes raise it when the key is
    // not open for writing or the file cannot be written.
    QString ReadString(const QString& name) const; // a missing value reads as ""
    void WriteString(const QString& name, const QString& value);
    int ReadInteger(const QString& name) const;
    void WriteInteger(const QString& name, int value);
    bool ReadBool(const QString& name) const;
    void WriteBool(const QString& name, bool value);

    QStringList GetKeyNames() const;   // subkeys of the open key
    QStringList GetValueNames() const; // values of the open key

private:
    QString resolve(const QString& key) const;
    QString m_current;
    bool m_open = false;
    bool m_readOnly = false;
};
