#pragma once
// Password hashes (argon2id through libsodium), session identifiers, the rights a
// login grants, what a client statement writes and which companies it names, and
// the throttle of failed logins.
#include "erp/app-server/Schema.h"
#include "platform/rtl/Variant.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <functional>

namespace kg::appserver {

// The stored form "$argon2id$..."; raises Exception when hashing fails.
QString HashPassword(const QString& password);
bool VerifyPassword(const QString& storedHash, const QString& password);
// 32 random bytes as hex.
QString NewSessionId();

// ---- Rights ----

// Writes a session may do, from the user type and the nine "S"/"N" flags of the
// login answer, read as the module reads them.
struct UserRights {
    bool edit = false;   // flag 1
    bool insert = false; // flag 2
    bool remove = false; // flag 3
    bool ReadOnly() const { return !edit && !insert && !remove; }
};
// "C" takes the flags as they are; "D" has flags 1 to 5; "A" (auditor) only queries
// and prints. Without the query right (flag 4) there is no edit right either.
UserRights RightsOf(const QString& userType, const QString& flags);

// What a statement writes.
enum StatementWrite { swInsert = 1, swUpdate = 2, swDelete = 4, swOther = 8 /* anything but a query */ };
struct StatementScan {
    int writes = 0;          // StatementWrite flags; 0 for a query
    QStringList targets;     // tables the statement writes, upper-case, as written (no schema)
    QStringList identifiers; // every name outside literals and comments, upper-case
};
// Reads the statement as `backend` does: literals, quoted names and comments
// (nested ones and dollar quotes on PostgreSQL, brackets and back-quotes on SQLite).
StatementScan ScanStatement(const QString& statement, Backend backend);

// Company codes that a statement names: COD_EMPR compared (= or IN) with a number,
// a text or a parameter, COD_EMPR values of INSERT ... VALUES, and every parameter
// whose name ends in COD_EMPR. Values that are not whole numbers name no company.
using ParamValue = std::function<Variant(const QString& name)>;
QList<int> CompaniesNamed(const QString& statement, Backend backend, const ParamValue& param);
// A value as a company code; false for null, texts that are no number, fractions.
bool CompanyCode(const Variant& value, int& code);

// Tables no client writes through any operation (user accounts, their companies,
// program rights and blocks), and those also closed to deltas (the integration log,
// which only the server's own statements update).
bool ClosedToClientWrites(const QString& table);
bool ClosedToDeltas(const QString& table);

// ---- Login throttle ----

struct LoginThrottleSettings {
    int freeFailures = 2;            // failed logins answered without a wait
    int firstDelayMs = 1000;         // wait after the next failure, doubled after each further one
    int maxDelayMs = 60000;          // longest wait
    int userLockoutFailures = 10;    // failures of one user that lock the user out
    int addressLockoutFailures = 30; // failures from one address that lock the address out
    int lockoutMs = 15 * 60 * 1000;  // lock-out time; failures are forgotten after twice this without one
    int maxEntries = 100000;         // users and addresses remembered
};

// Failed logins per user and per address. An attempt inside a wait or a lock-out is
// refused without checking the password, so nothing waits on the server.
class LoginThrottle {
public:
    explicit LoginThrottle(LoginThrottleSettings settings = {});

    const LoginThrottleSettings& Settings() const { return m_settings; }
    // False while the user or the address waits or is locked out.
    bool MayTry(const QString& user, const QString& address);

    struct Outcome {
        int userFailures = 0;
        int addressFailures = 0;
        qint64 waitMs = 0;          // before the next attempt is checked
        bool userLocked = false;    // this failure locked the user out
        bool addressLocked = false; // this failure locked the address out
    };
    Outcome Failed(const QString& user, const QString& address);
    // A right password forgets the user's failures (not the address's).
    void Succeeded(const QString& user);

    // Users and addresses remembered now.
    int EntryCount();

    // Monotonic milliseconds; tests replace it.
    std::function<qint64()> Clock;

private:
    struct Entry {
        int failures = 0;
        qint64 lastFailure = 0;
        qint64 notBefore = 0;
        qint64 lockedUntil = 0;
    };
    bool blocked(const QHash<QString, Entry>& map, const QString& key, qint64 now) const;
    Entry& fail(QHash<QString, Entry>& map, const QString& key, qint64 now, int lockAt, bool& lockedNow);
    void prune(QHash<QString, Entry>& map, qint64 now);
    bool forgotten(const Entry& e, qint64 now) const;

    LoginThrottleSettings m_settings;
    QMutex m_mutex;
    QHash<QString, Entry> m_users, m_addresses;
};

} // namespace kg::appserver
