/*
 * Keeps registry keys and values in text files, one for the current user and one shared by the
 * other roots. Reads parse the whole file again on each call, and writes go through modify(),
 * which locks, reloads, applies one change and saves. A TRegistry therefore holds no data, only
 * the root, the current path and two flags, and sees what other processes wrote by its next call.
 * Value methods work on the current path, so a key should be opened first; without one they
 * address the root key itself.
 */
#include "platform/os/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMutex>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTextStream>
#include <functional>
#include <map>

// File format: one section per key, "[HKEY_CURRENT_USER\Software\X]", then
// lines name=s:text (escaped \\, \n, \r) or name=d:integer; "@" is the default
// value. Key and value names are compared case-insensitively; the case first
// written is kept.

namespace {

// An empty name marks the key's default value. isInt tells which of `text` and `number` holds the
// data.
struct RegValue {
    QString name;
    bool isInt = false;
    QString text;
    qint64 number = 0;
};

// Value names are unique ignoring case: load() and writeValue() both look for an existing entry
// before they append.
struct RegKey {
    QString path; // as first written
    std::vector<RegValue> values;
    // The pointer holds only until `values` is next changed.
    RegValue* find(const QString& n) {
        for (auto& v : values)
            if (v.name.compare(n, Qt::CaseInsensitive) == 0) return &v;
        return nullptr;
    }
};

using Hive = std::map<QString, RegKey>; // lower-case full path -> key

QString rootName(HKEY root) {
    switch (root) {
    case HKEY_CLASSES_ROOT: return QStringLiteral("HKEY_CLASSES_ROOT");
    case HKEY_LOCAL_MACHINE: return QStringLiteral("HKEY_LOCAL_MACHINE");
    default: return QStringLiteral("HKEY_CURRENT_USER");
    }
}

// Two roots share the system file; the root name at the start of each section keeps their keys
// apart.
QString fileFor(HKEY root) { return root == HKEY_CURRENT_USER ? RegistryUserFile() : RegistrySystemFile(); }

// Keeps a value on one line of the file. Backslashes are doubled as well, because otherwise the
// "\n" in C:\new would read back as a line break.
QString escape(const QString& s) {
    QString o;
    for (QChar c : s) {
        if (c == QLatin1Char('\\'))
            o += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            o += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            o += QStringLiteral("\\r");
        else
            o += c;
    }
    return o;
}

QString escapeName(const QString& s) {
    // escape() has to run first, or it would double the backslash that is put before '='.
    QString o = escape(s).replace(QLatin1Char('='), QStringLiteral("\\="));
    // A leading '[' could be taken for a section header, and a bare "@" for the default value.
    if (o.startsWith(QLatin1Char('[')) || o == QLatin1String("@")) o.prepend(QLatin1Char('\\'));
    return o;
}

QString unescape(const QString& s) {
    QString o;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('\\') && i + 1 < s.size()) {
            const QChar n = s[++i];
            // A character other than n or r stands for itself, which covers the escaped backslash,
            // '=', '[' and '@'. A lone backslash at the end of the text is kept.
            o += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('r') ? QChar('\r') : n;
        } else {
            o += s[i];
        }
    }
    return o;
}

Hive load(const QString& file) {
    Hive h;
    QFile f(file);
    // A file that does not open reads as an empty hive, which is how a registry starts before its
    // first write.
    if (!f.open(QIODevice::ReadOnly)) return h;
    QTextStream in(&f);
    in.setEncoding(QStringConverter::Utf8);
    RegKey* cur = nullptr;
    while (!in.atEnd()) {
        const QString line = in.readLine();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString path = line.mid(1, line.size() - 2);
            // Sections that differ only in case merge here. Map nodes do not move on insertion, so
            // `cur` stays valid while more keys are added.
            RegKey& k = h[path.toLower()];
            if (k.path.isEmpty()) k.path = path;
            cur = &k;
            continue;
        }
        if (!cur) continue;
        // Finds the first '=' that is not escaped: in a\=b=s:x the one at index 2 is skipped and
        // the one at index 4 separates name from data.
        int eq = -1;
        for (int i = 0; i < line.size(); ++i) {
            if (line[i] == QLatin1Char('\\')) {
                ++i;
                continue;
            }
            if (line[i] == QLatin1Char('=')) {
                eq = i;
                break;
            }
        }
        // The size test comes before the index, and it still admits an empty text: "n=s:" has eq =
        // 1 and exactly the 4 characters needed.
        if (eq <= 0 || line.size() < eq + 3 || line[eq + 2] != QLatin1Char(':')) continue;
        RegValue v;
        const QString rawName = line.left(eq);
        v.name = rawName == QLatin1String("@") ? QString() : unescape(rawName);
        const QString data = line.mid(eq + 3);
        if (line[eq + 1] == QLatin1Char('d')) {
            v.isInt = true;
            v.number = data.toLongLong();
        } else {
            v.text = unescape(data);
        }
        // The last of several lines with the same name wins.
        if (RegValue* old = cur->find(v.name))
            *old = v;
        else
            cur->values.push_back(v);
    }
    return h;
}

void save(const QString& file, const Hive& h) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        throw ERegistryException(QStringLiteral("No se puede escribir en el registro: %1").arg(file));
    QByteArray out;
    // The file is rebuilt from the parsed hive alone, so comments or unrecognised lines added by
    // hand disappear at the next write.
    for (const auto& [lower, k] : h) {
        out += '[' + k.path.toUtf8() + "]\n";
        for (const auto& v : k.values) {
            const QString name = v.name.isEmpty() ? QStringLiteral("@") : escapeName(v.name);
            out += name.toUtf8() + (v.isInt ? "=d:" + QByteArray::number(v.number) : "=s:" + escape(v.text).toUtf8()) +
                   '\n';
        }
        out += '\n';
    }
    f.write(out);
    // commit() also fails if an earlier write did, so this one check covers both, and the old file
    // then stays in place.
    if (!f.commit()) throw ERegistryException(QStringLiteral("No se puede escribir en el registro: %1").arg(file));
}

// Re-reads the file under its lock, applies `change` and writes it back.
void modify(HKEY root, const std::function<void(Hive&)>& change) {
    const QString file = fileFor(root);
    // The lock file lives in the same folder, so the folder must exist before locking.
    QDir().mkpath(QFileInfo(file).absolutePath());
    // Threads of this process queue on the mutex; other processes on the lock file.
    static QMutex processMutex;
    QMutexLocker processLock(&processMutex);
    // The lock is a file of its own because save() replaces the data file by renaming.
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(10000)) throw ERegistryException(QStringLiteral("El registro está bloqueado: %1").arg(file));
    Hive h = load(file);
    change(h);
    save(file, h);
}

QString normalizePath(const QString& p) {
    QStringList parts = p.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (auto& s : parts) s = s.trimmed();
    parts.removeAll(QString());
    return parts.join(QLatin1Char('\\'));
}

QString fullPath(HKEY root, const QString& rel) {
    return rel.isEmpty() ? rootName(root) : rootName(root) + QLatin1Char('\\') + rel;
}

bool keyExistsIn(const Hive& h, const QString& full) {
    const QString lower = full.toLower();
    if (h.count(lower)) return true;
    // A key without a section of its own exists if something lies below it: the section Software\X
    // is enough for Software. The trailing backslash keeps SoftwareX from matching, and
    // lower_bound lands on the first possible descendant in the sorted map.
    const QString prefix = lower + QLatin1Char('\\');
    auto it = h.lower_bound(prefix);
    return it != h.end() && it->first.startsWith(prefix);
}

// Predicts whether a write can work, going from the file to its folder. If the folder is missing
// too, only the user root or a directory set by the environment counts as writable. modify() can
// still fail afterwards, so its callers have to expect the exception.
bool canWrite(HKEY root) {
    const QString file = fileFor(root);
    QFileInfo fi(file);
    if (fi.exists()) return fi.isWritable();
    QFileInfo dir(fi.absolutePath());
    if (dir.exists()) return dir.isWritable();
    return root == HKEY_CURRENT_USER || !qEnvironmentVariableIsEmpty("VEXTOR_REGISTRY_DIR");
}

} // namespace

// The environment is read on each call, so a changed variable takes effect with the next registry
// operation.
QString RegistryUserFile() {
    const QString dir = qEnvironmentVariable("VEXTOR_REGISTRY_DIR");
    if (!dir.isEmpty()) return QDir(dir).filePath(QStringLiteral("user.ini"));
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/vextor/registry.ini");
}

QString RegistrySystemFile() {
    const QString dir = qEnvironmentVariable("VEXTOR_REGISTRY_DIR");
    if (!dir.isEmpty()) return QDir(dir).filePath(QStringLiteral("system.ini"));
    return QStringLiteral("/etc/vextor/registry.ini");
}

TRegistry::TRegistry() = default;
TRegistry::~TRegistry() = default;

QString TRegistry::resolve(const QString& key) const {
    // With Software\X open, "Y" gives Software\X\Y and "\Y" gives Y. An empty key gives the open
    // key itself.
    if (key.startsWith(QLatin1Char('\\')) || !m_open) return normalizePath(key);
    return normalizePath(m_current + QLatin1Char('\\') + key);
}

bool TRegistry::OpenKey(const QString& key, bool canCreate) {
    const QString path = resolve(key);
    const Hive h = load(fileFor(RootKey));
    const QString full = fullPath(RootKey, path);
    // An empty path is the root, which counts as existing without a section.
    if (!keyExistsIn(h, full) && !path.isEmpty()) {
        if (!canCreate || !canWrite(RootKey)) return false;
        try {
            modify(RootKey, [&](Hive& hv) {
                // This hive was reloaded under the lock, so another process may have created the
                // key since the check above; its spelling is then kept.
                RegKey& k = hv[full.toLower()];
                if (k.path.isEmpty()) k.path = full;
            });
        } catch (const ERegistryException&) {
            return false;
        }
    }
    // State changes only after success, so a failed call leaves the previously opened key current.
    m_current = path;
    m_open = true;
    // Opening succeeds even if the file cannot be written; the flag then makes a later WriteString
    // or WriteInteger raise and DeleteValue return false.
    m_readOnly = !canWrite(RootKey);
    return true;
}

bool TRegistry::OpenKeyReadOnly(const QString& key) {
    const QString path = resolve(key);
    const Hive h = load(fileFor(RootKey));
    if (!path.isEmpty() && !keyExistsIn(h, fullPath(RootKey, path))) return false;
    m_current = path;
    m_open = true;
    m_readOnly = true;
    return true;
}

void TRegistry::CloseKey() {
    m_current.clear();
    m_open = false;
    m_readOnly = false;
}

bool TRegistry::KeyExists(const QString& key) const {
    const QString path = resolve(key);
    return path.isEmpty() || keyExistsIn(load(fileFor(RootKey)), fullPath(RootKey, path));
}

// Creates the key without opening it, and returns true as well if it was already there.
bool TRegistry::CreateKey(const QString& key) {
    const QString full = fullPath(RootKey, resolve(key));
    if (!canWrite(RootKey)) return false;
    try {
        modify(RootKey, [&](Hive& h) {
            RegKey& k = h[full.toLower()];
            if (k.path.isEmpty()) k.path = full;
        });
    } catch (const ERegistryException&) {
        return false;
    }
    return true;
}

bool TRegistry::DeleteKey(const QString& key) {
    const QString path = resolve(key);
    // The root itself cannot be deleted. Unlike CreateKey, this method lets an ERegistryException
    // from modify() reach the caller.
    if (path.isEmpty() || !canWrite(RootKey)) return false;
    const QString lower = fullPath(RootKey, path).toLower();
    bool found = false;
    modify(RootKey, [&](Hive& h) {
        for (auto it = h.begin(); it != h.end();) {
            // The added backslash limits the match to real subkeys: deleting A removes A\B but
            // leaves AB.
            if (it->first == lower || it->first.startsWith(lower + QLatin1Char('\\'))) {
                it = h.erase(it);
                found = true;
            } else {
                ++it;
            }
        }
    });
    return found;
}

bool TRegistry::ValueExists(const QString& name) const {
    Hive h = load(fileFor(RootKey));
    // Needs the key's own section, so a key that exists only through its subkeys has no values.
    auto it = h.find(fullPath(RootKey, m_current).toLower());
    return it != h.end() && it->second.find(name) != nullptr;
}

bool TRegistry::DeleteValue(const QString& name) {
    if (m_readOnly) return false;
    bool found = false;
    const QString lower = fullPath(RootKey, m_current).toLower();
    modify(RootKey, [&](Hive& h) {
        auto it = h.find(lower);
        if (it == h.end()) return;
        auto& vals = it->second.values;
        const auto before = vals.size();
        std::erase_if(vals, [&](const RegValue& v) { return v.name.compare(name, Qt::CaseInsensitive) == 0; });
        found = vals.size() != before;
    });
    return found;
}

namespace {
void writeValue(HKEY root, const QString& path, bool readOnly, const RegValue& value) {
    if (readOnly)
        throw ERegistryException(
            QStringLiteral("No se puede escribir el valor '%1': la clave está abierta solo para lectura")
                .arg(value.name));
    const QString full = fullPath(root, path);
    modify(root, [&](Hive& h) {
        // Adds the section if it is absent, as for a key that so far existed only through its
        // subkeys.
        RegKey& k = h[full.toLower()];
        if (k.path.isEmpty()) k.path = full;
        if (RegValue* old = k.find(value.name)) {
            // The new value brings its own type and data, but the first spelling of the name
            // stays: writing "color" over "Color" keeps "Color".
            const QString keep = old->name;
            *old = value;
            old->name = keep;
        } else {
            k.values.push_back(value);
        }
    });
}

// The result points into `h`, so the caller must keep that hive alive while using it.
const RegValue* readValue(const Hive& h, HKEY root, const QString& path, const QString& name) {
    auto it = h.find(fullPath(root, path).toLower());
    if (it == h.end()) return nullptr;
    for (const auto& v : it->second.values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}
} // namespace

QString TRegistry::ReadString(const QString& name) const {
    const Hive h = load(fileFor(RootKey));
    const RegValue* v = readValue(h, RootKey, m_current, name);
    // A missing value reads as empty text, whereas ReadInteger raises for it; a value of the wrong
    // type raises in both.
    if (!v) return QString();
    if (v->isInt) throw ERegistryException(QStringLiteral("Tipo de dato no válido para '%1'").arg(name));
    return v->text;
}

void TRegistry::WriteString(const QString& name, const QString& value) {
    RegValue v;
    v.name = name;
    v.text = value;
    writeValue(RootKey, m_current, m_readOnly, v);
}

int TRegistry::ReadInteger(const QString& name) const {
    const Hive h = load(fileFor(RootKey));
    const RegValue* v = readValue(h, RootKey, m_current, name);
    if (!v || !v->isInt) throw ERegistryException(QStringLiteral("Tipo de dato no válido para '%1'").arg(name));
    return int(v->number);
}

void TRegistry::WriteInteger(const QString& name, int value) {
    RegValue v;
    v.name = name;
    v.isInt = true;
    v.number = value;
    writeValue(RootKey, m_current, m_readOnly, v);
}

bool TRegistry::ReadBool(const QString& name) const { return ReadInteger(name) != 0; }
// There is no boolean type in the file: the value is stored as integer 1 or 0, and ReadBool takes
// any nonzero number as true.
void TRegistry::WriteBool(const QString& name, bool value) { WriteInteger(name, value ? 1 : 0); }

QStringList TRegistry::GetKeyNames() const {
    const Hive h = load(fileFor(RootKey));
    const QString prefix = fullPath(RootKey, m_current).toLower() + QLatin1Char('\\');
    QStringList names;
    QStringList lowerSeen;
    for (auto it = h.lower_bound(prefix); it != h.end() && it->first.startsWith(prefix); ++it) {
        // The name is cut from the stored path rather than the lower-case map key, to keep its
        // case. With Software open, the sections Software\X\A and Software\X\B give "X" once.
        const QString rest = it->second.path.mid(prefix.size());
        const QString child = rest.section(QLatin1Char('\\'), 0, 0);
        if (!child.isEmpty() && !lowerSeen.contains(child.toLower())) {
            lowerSeen << child.toLower();
            names << child;
        }
    }
    return names;
}

QStringList TRegistry::GetValueNames() const {
    const Hive h = load(fileFor(RootKey));
    QStringList names;
    auto it = h.find(fullPath(RootKey, m_current).toLower());
    if (it != h.end())
        for (const auto& v : it->second.values) names << v.name;
    return names;
}
