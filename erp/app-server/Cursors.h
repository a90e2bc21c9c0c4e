#pragma once
// Cursors of the application server: a query opened with a row count keeps its
// place, and the following calls read on from there.
//
// A cursor reads on a thread of its own, through that thread's connection, and
// between packets waits with its statement open: Qt's connections may not
// change thread, and reading the query again for each packet would cost the
// rows before it every time (and see other rows once others write). Once it has
// handed a packet out it reads the next one at once, so that the next call finds
// it ready while the last one is still on its way (one packet ahead, within the
// packet bounds; dropped when the cursor closes). One cursor
// per session and provider; a few per session and a bounded number in all (the
// oldest gives way); closed on request, with its session, or once idle.
#include "erp/app-server/Database.h"

#include <QByteArray>
#include <QHash>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace kg::appserver {

struct CursorSettings {
    int perSession = 4;            // cursors one session keeps open
    int total = 64;                // cursors of every session together
    int idleSeconds = 300;         // a cursor nobody read from for this long closes
    int packetRows = 20000;        // most rows in one packet
    int packetBytes = 16 << 20;    // a packet ends at the first row past this size
    int fetchTimeoutMs = 120000;   // longest wait for the rows of one packet
    std::function<qint64()> clock; // milliseconds; a steady clock when empty
};

// One packet of a cursor.
struct CursorPacket {
    QByteArray packet;
    int rows = 0;
    bool more = false; // rows remain: the cursor stays open
};

// What a cursor runs, fixed when it opens.
struct CursorQuery {
    QString statement;
    QHash<QString, Variant> params; // by upper-cased name
    QStringList keys;               // key columns of the table its deltas go to
    QString table;                  // that table
    QList<int> companies;           // the session's: rows of others are left out
    CallContext context;            // the session's rights; its time-out and cancel are the cursor's
    int maxCollectedRows = 0;       // rows of a result read into memory at most (0 = no bound)
};

class ServerCursor;

class CursorTable {
public:
    explicit CursorTable(Database& db, CursorSettings settings = {});
    ~CursorTable();
    CursorTable(const CursorTable&) = delete;
    CursorTable& operator=(const CursorTable&) = delete;

    const CursorSettings& Settings() const { return m_settings; }

    // Opens the cursor of `provider` for `session` (closing the one it had) and
    // reads its first `count` rows (0: the fields only). `handle` becomes the
    // cursor's number while rows remain, 0 once none do. Raises on the query's errors.
    CursorPacket Open(const QString& session, const QString& provider, CursorQuery query, int count, qint64& handle);
    // The next `count` rows (-1: the rest) of the cursor `handle`, at most
    // packetRows. Raises EDatabaseError when the session has no such cursor.
    CursorPacket Next(const QString& session, const QString& provider, qint64 handle, int count);
    // Closes the provider's cursor (only when it is `handle`, unless that is 0).
    void Close(const QString& session, const QString& provider, qint64 handle = 0);
    void CloseSession(const QString& session);
    // Closes the cursors idle past idleSeconds (also done every second by itself).
    void CloseIdle();

    int OpenCount() const;
    int OpenCount(const QString& session) const;
    // Cursor threads still running (open cursors, and closed ones still ending).
    int Threads() const;
    // Waits for the threads of closed cursors to end.
    void JoinClosed();

private:
    using Key = std::pair<QString, QString>; // session, upper-cased provider
    qint64 now() const;
    void retire(std::map<Key, std::shared_ptr<ServerCursor>>::iterator it); // with m_mutex held
    void retire(const Key& key, const ServerCursor* cursor);
    CursorPacket fetch(const Key& key, const std::shared_ptr<ServerCursor>& cursor, int count);
    int OpenCountLocked(const QString& session) const;

    Database& m_db;
    CursorSettings m_settings;
    mutable std::mutex m_mutex;
    std::map<Key, std::shared_ptr<ServerCursor>> m_open;
    std::vector<std::shared_ptr<ServerCursor>> m_closed; // cancelled, threads ending
    qint64 m_lastHandle = 0;
    qint64 m_uses = 0; // packets handed out, for the order of use
    std::atomic<int> m_live{0};
    std::mutex m_sweepMutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_sweeper;
};

} // namespace kg::appserver
