#include "erp/app-server/Cursors.h"

#include "erp/app-server/AppServer.h"

#include <QSqlDatabase>

#include <chrono>
#include <optional>

namespace kg::appserver {

namespace {

// Thrown out of the row sink to leave the query when the cursor is closed.
struct CursorCancelled {};

QString closedText(const QString& provider) {
    return QStringLiteral("El cursor del proveedor '%1' ya no está abierto: vuelva a abrir la consulta").arg(provider);
}

} // namespace

// One query read packet by packet on its own thread.
class ServerCursor {
public:
    ServerCursor(Database& db, CursorQuery query, QString provider, int packetBytes, std::atomic<int>& live)
        : Provider(std::move(provider)), m_db(db), m_query(std::move(query)), m_packetBytes(packetBytes), m_live(live) {
        ++m_live;
        m_thread = std::thread([this] { run(); });
    }
    ~ServerCursor() {
        Cancel();
        Join();
    }

    // Hands the next `count` rows over; blocks while they are read.
    CursorPacket Fetch(int count, int timeoutMs) {
        std::lock_guard<std::mutex> one(m_fetchMutex);
        std::unique_lock<std::mutex> l(m_mutex);
        if (m_cancel || m_done) throw EDatabaseError(closedText(Provider));
        m_wanted = count;
        m_requested = true;
        m_asked.store(true, std::memory_order_release);
        m_result.reset();
        m_cv.notify_all();
        if (!m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return m_result || m_done; })) {
            m_cancel = true;
            m_cancelled = true;
            m_cv.notify_all();
            throw EDatabaseError(QStringLiteral("Las filas del proveedor '%1' no se leyeron en %2 segundos")
                                     .arg(Provider)
                                     .arg(timeoutMs / 1000));
        }
        if (m_result) {
            CursorPacket p = std::move(*m_result);
            m_result.reset();
            return p;
        }
        throw EDatabaseError(m_error.isEmpty() ? closedText(Provider) : m_error);
    }
    void Cancel() {
        std::lock_guard<std::mutex> l(m_mutex);
        m_cancel = true;
        m_cancelled = true;
        m_cv.notify_all();
    }
    void Join() {
        if (m_thread.joinable()) m_thread.join();
    }

    const QString Provider;
    qint64 Handle = 0;
    // Guarded by the table's mutex:
    qint64 LastUse = 0; // clock of the last packet (idleness)
    qint64 Order = 0;   // the same as a sequence (which is older)
    int Busy = 0;       // fetches under way

    // The worker's side: the rows at hand go to the waiting fetch.
    void Deliver(CursorPacket p) {
        std::lock_guard<std::mutex> l(m_mutex);
        m_result = std::move(p);
        m_cv.notify_all();
    }
    // Waits for the next fetch; false once the cursor is closed.
    bool AwaitRequest() {
        std::unique_lock<std::mutex> l(m_mutex);
        m_cv.wait(l, [&] { return m_cancel || m_requested; });
        if (m_cancel) return false;
        m_requested = false;
        m_asked.store(false, std::memory_order_relaxed);
        Limit = m_wanted;
        return true;
    }
    // The rows a waiting fetch asks for, if one waits (without blocking); a
    // closed cursor leaves the query.
    std::optional<int> PollRequest() {
        if (m_cancelled.load(std::memory_order_relaxed)) throw CursorCancelled{};
        if (!m_asked.load(std::memory_order_acquire)) return std::nullopt;
        if (!AwaitRequest()) throw CursorCancelled{};
        return Limit;
    }
    int Limit = 0; // rows the packet being read may take (worker only)
    const CursorQuery& Query() const { return m_query; }

private:
    void run();

    Database& m_db;
    CursorQuery m_query;
    const int m_packetBytes;
    std::atomic<int>& m_live;
    std::thread m_thread;
    std::mutex m_fetchMutex;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_wanted = 0;
    bool m_requested = false;
    std::atomic<bool> m_asked{false}; // the same, read by the worker row by row
    bool m_cancel = false;
    std::atomic<bool> m_cancelled{false}; // the same, read by the database while a statement runs
    bool m_done = false;
    std::optional<CursorPacket> m_result;
    QString m_error;
};

namespace {

// Rows straight into packets of at most the rows a fetch asks for. Once a packet
// is handed out the next one is read at once (as many rows as the last fetch
// asked for, within the packet bounds), so that the next fetch finds it ready
// while this one travels; then the query waits where it is. A fetch that asks
// for fewer rows than were read ahead gets the first of them, the others stay
// for the next.
class CursorSink : public RowSink {
public:
    CursorSink(ServerCursor& c, int maxBytes) : m_cursor(c), m_maxBytes(maxBytes), m_want(c.Limit), m_ahead(c.Limit) {}
    void Begin(const std::vector<FieldInfo>& fields) override {
        m_fields = fields;
        m_sink = fresh();
        started = true;
    }
    void Row(const DbRow& q) override {
        for (;;) {
            if (!m_want) m_want = m_cursor.PollRequest();
            // A row past the packet asked for: the packet goes.
            if (m_want) {
                if (!full(*m_want)) break;
                hand(*m_want, true);
                continue;
            }
            if (!full(m_ahead)) break;
            // Read ahead as far as it goes: the row waits for the next fetch.
            if (!m_cursor.AwaitRequest()) throw CursorCancelled{};
            m_want = m_cursor.Limit;
        }
        m_sink->Row(q);
    }
    // The rows left once the query has ended, to the fetches still to come.
    void Finish() {
        for (;;) {
            if (!m_want) {
                if (!m_cursor.AwaitRequest()) return;
                m_want = m_cursor.Limit;
            }
            const bool last = m_sink->rows <= *m_want;
            hand(*m_want, !last);
            if (last) return;
        }
    }
    bool started = false;

private:
    bool full(int rows) const {
        return m_sink->rows >= rows || (m_sink->rows > 0 && m_sink->writer.RowBytes() >= m_maxBytes);
    }
    // The first `rows` rows at hand go to the waiting fetch; the rest start the next packet.
    void hand(int rows, bool more) {
        std::unique_ptr<PacketSink> next = fresh();
        if (m_sink->rows > rows) {
            m_sink->writer.MoveRowsFrom(rows, next->writer);
            next->rows = m_sink->rows - rows;
            m_sink->rows = rows;
        }
        const int n = m_sink->rows;
        QByteArray packet = m_sink->writer.Finish();
        m_sink = std::move(next);
        m_ahead = rows;
        m_want.reset();
        m_cursor.Deliver(CursorPacket{std::move(packet), n, more});
    }
    std::unique_ptr<PacketSink> fresh() const {
        const CursorQuery& q = m_cursor.Query();
        auto sink = std::make_unique<PacketSink>(q.keys, q.table);
        sink->RestrictCompanies(q.companies);
        sink->Begin(m_fields);
        return sink;
    }
    ServerCursor& m_cursor;
    const qsizetype m_maxBytes;
    std::optional<int> m_want; // rows of the fetch waiting for its packet
    int m_ahead;               // rows to read ahead
    std::vector<FieldInfo> m_fields;
    std::unique_ptr<PacketSink> m_sink;
};

} // namespace

void ServerCursor::run() {
    QString error;
    bool used = false;
    try {
        if (AwaitRequest()) {
            used = true;
            CursorSink sink(*this, m_packetBytes);
            const ParamLookup param = [this](const QString& n) {
                return m_query.params.value(n.toUpper(), Variant::Null());
            };
            // The statement runs as the session's, under its rights; a closed cursor
            // cancels it.
            CallContext ctx = m_query.context;
            ctx.client = true;
            ctx.mayWrite = false;
            ctx.companies = m_query.companies;
            ctx.cancelled = [this] { return m_cancelled.load(); };
            const int cap = m_query.maxCollectedRows;
            ResultSet rs = m_db.Select(m_query.statement, param, cap > 0 ? cap + 1 : -1, &sink, ctx);
            if (cap > 0 && int(rs.rows.size()) > cap)
                throw EDatabaseError(
                    QStringLiteral("La consulta devuelve más de %1 filas: acote la consulta con un filtro").arg(cap));
            if (sink.started) {
                sink.Finish();
            } else {
                // Rows the database could not stream (expressions): sent from memory.
                RestrictResultSet(rs, m_query.companies);
                std::size_t pos = 0;
                for (;;) {
                    ResultSet part;
                    part.fields = rs.fields;
                    const std::size_t end = std::min(rs.rows.size(), pos + std::size_t(std::max(Limit, 0)));
                    part.rows.assign(std::make_move_iterator(rs.rows.begin() + std::ptrdiff_t(pos)),
                                     std::make_move_iterator(rs.rows.begin() + std::ptrdiff_t(end)));
                    pos = end;
                    const bool more = pos < rs.rows.size();
                    Deliver({ResultSetToPacket(part, m_query.keys, m_query.table), int(part.rows.size()), more});
                    if (!more || !AwaitRequest()) break;
                }
            }
        }
    } catch (const CursorCancelled&) {
    } catch (const Exception& e) {
        error = e.Message;
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        error = QStringLiteral("Error al leer las filas del proveedor '%1'").arg(Provider);
    }
    if (used) m_db.EndThread();
    std::lock_guard<std::mutex> l(m_mutex);
    m_error = error;
    m_done = true;
    m_cv.notify_all();
    --m_live;
}

// ---------------------------------------------------------------- table

CursorTable::CursorTable(Database& db, CursorSettings settings) : m_db(db), m_settings(std::move(settings)) {
    m_sweeper = std::thread([this] {
        std::unique_lock<std::mutex> l(m_sweepMutex);
        while (!m_stop) {
            m_wake.wait_for(l, std::chrono::seconds(1));
            if (m_stop) break;
            l.unlock();
            CloseIdle();
            JoinClosed();
            l.lock();
        }
    });
}

CursorTable::~CursorTable() {
    {
        std::lock_guard<std::mutex> l(m_sweepMutex);
        m_stop = true;
        m_wake.notify_all();
    }
    m_sweeper.join();
    {
        std::lock_guard<std::mutex> l(m_mutex);
        while (!m_open.empty()) retire(m_open.begin());
    }
    JoinClosed();
}

qint64 CursorTable::now() const {
    if (m_settings.clock) return m_settings.clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void CursorTable::retire(std::map<Key, std::shared_ptr<ServerCursor>>::iterator it) {
    it->second->Cancel();
    m_closed.push_back(std::move(it->second));
    m_open.erase(it);
}

void CursorTable::retire(const Key& key, const ServerCursor* cursor) {
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_open.find(key);
    if (it != m_open.end() && it->second.get() == cursor) retire(it);
}

CursorPacket CursorTable::fetch(const Key& key, const std::shared_ptr<ServerCursor>& cursor, int count) {
    CursorPacket p;
    try {
        const int rows = count < 0 ? m_settings.packetRows : std::min(count, m_settings.packetRows);
        p = cursor->Fetch(rows, m_settings.fetchTimeoutMs);
    } catch (...) {
        {
            std::lock_guard<std::mutex> l(m_mutex);
            --cursor->Busy;
        }
        retire(key, cursor.get());
        throw;
    }
    std::lock_guard<std::mutex> l(m_mutex);
    --cursor->Busy;
    cursor->LastUse = now();
    cursor->Order = ++m_uses;
    if (!p.more) {
        auto it = m_open.find(key);
        if (it != m_open.end() && it->second == cursor) retire(it);
    }
    return p;
}

CursorPacket CursorTable::Open(const QString& session, const QString& provider, CursorQuery query, int count,
                               qint64& handle) {
    const Key key{session, provider.toUpper()};
    // The statement stays open while the user reads: its time-out covers the idle
    // time and the wait for one packet.
    if (query.context.timeoutMs <= 0)
        query.context.timeoutMs = std::max(1, m_settings.idleSeconds) * 1000 + std::max(1, m_settings.fetchTimeoutMs);
    auto cursor = std::make_shared<ServerCursor>(m_db, std::move(query), provider, m_settings.packetBytes, m_live);
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (auto it = m_open.find(key); it != m_open.end()) retire(it);
        // Within bounds: the session's least recently read cursor gives way, then anyone's.
        auto oldest = [&](bool sameSession) {
            auto pick = m_open.end();
            for (auto it = m_open.begin(); it != m_open.end(); ++it)
                if ((!sameSession || it->first.first == session) &&
                    (pick == m_open.end() || it->second->Order < pick->second->Order))
                    pick = it;
            return pick;
        };
        while (OpenCountLocked(session) >= std::max(1, m_settings.perSession)) retire(oldest(true));
        while (int(m_open.size()) >= std::max(1, m_settings.total)) retire(oldest(false));
        cursor->Handle = ++m_lastHandle;
        cursor->LastUse = now();
        cursor->Order = ++m_uses;
        cursor->Busy = 1;
        m_open[key] = cursor;
    }
    CursorPacket p = fetch(key, cursor, count);
    handle = p.more ? cursor->Handle : 0;
    return p;
}

CursorPacket CursorTable::Next(const QString& session, const QString& provider, qint64 handle, int count) {
    const Key key{session, provider.toUpper()};
    std::shared_ptr<ServerCursor> cursor;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        auto it = m_open.find(key);
        if (it == m_open.end() || it->second->Handle != handle) throw EDatabaseError(closedText(provider));
        cursor = it->second;
        ++cursor->Busy;
    }
    return fetch(key, cursor, count);
}

void CursorTable::Close(const QString& session, const QString& provider, qint64 handle) {
    std::lock_guard<std::mutex> l(m_mutex);
    auto it = m_open.find({session, provider.toUpper()});
    if (it != m_open.end() && (handle == 0 || it->second->Handle == handle)) retire(it);
}

void CursorTable::CloseSession(const QString& session) {
    std::lock_guard<std::mutex> l(m_mutex);
    for (auto it = m_open.lower_bound({session, QString()}); it != m_open.end() && it->first.first == session;)
        retire(it++);
}

void CursorTable::CloseIdle() {
    std::lock_guard<std::mutex> l(m_mutex);
    const qint64 limit = now() - qint64(m_settings.idleSeconds) * 1000;
    for (auto it = m_open.begin(); it != m_open.end();) {
        if (it->second->Busy == 0 && it->second->LastUse < limit)
            retire(it++);
        else
            ++it;
    }
}

int CursorTable::OpenCount() const {
    std::lock_guard<std::mutex> l(m_mutex);
    return int(m_open.size());
}

int CursorTable::OpenCount(const QString& session) const {
    std::lock_guard<std::mutex> l(m_mutex);
    return OpenCountLocked(session);
}

int CursorTable::OpenCountLocked(const QString& session) const {
    int n = 0;
    for (auto it = m_open.lower_bound({session, QString()}); it != m_open.end() && it->first.first == session; ++it)
        ++n;
    return n;
}

int CursorTable::Threads() const { return m_live.load(); }

void CursorTable::JoinClosed() {
    std::vector<std::shared_ptr<ServerCursor>> closed;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        closed.swap(m_closed);
    }
    for (const auto& c : closed) c->Join();
}

} // namespace kg::appserver
