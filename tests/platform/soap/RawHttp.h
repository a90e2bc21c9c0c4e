#pragma once
// Support of the attack tests: plain sockets from a chosen loopback source
// address, a batch of requests driven by one poll loop, a legitimate client
// that measures its worst latency while an attack runs, and the process's
// memory figures. Only loopback addresses, and everything bounded in time.
#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace rawhttp {

// Builds under a sanitizer run several times slower and hold shadow memory:
// their time bounds grow, their memory caps are only reported.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
inline constexpr bool kInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
inline constexpr bool kInstrumented = true;
#else
inline constexpr bool kInstrumented = false;
#endif
#else
inline constexpr bool kInstrumented = false;
#endif
// A latency bound of the attack tests, with room for a loaded machine: the suite
// runs its tests in parallel on as few as two cores. The figures the server meets
// unloaded are measured by bench/appserver/probe_appserver_attacks.
inline qint64 BoundMs(qint64 ms) { return kInstrumented ? ms * 10 : ms * 4; }

inline qint64 NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// 127.0.0.2, 127.0.0.3, ... (never 127.0.0.1, the legitimate clients' address).
inline QByteArray LoopbackSource(int i) {
    const int n = i + 2;
    return QByteArray("127.0.") + QByteArray::number(n / 250) + '.' + QByteArray::number(n % 250 + 2);
}

// A TCP socket from `source` to 127.0.0.1:port; connecting when non-blocking. -1 on failure.
inline int Connect(const QByteArray& source, quint16 port, bool nonBlocking) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.constData(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

inline QByteArray Post(const QByteArray& path, const QByteArray& action, const QByteArray& body) {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\nSOAPAction: \"" +
           action + "\"\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

struct Result {
    int status = 0; // 0: no answer (refused, reset or out of time)
    QByteArray body;
    qint64 ms = -1; // from the start of the batch to the end of the answer
};

struct Request {
    QByteArray source;
    QByteArray bytes;
};

// Each request on its own connection, all at once; answers read until each
// connection closes, for at most `limitMs`.
inline std::vector<Result> RunBatch(quint16 port, const std::vector<Request>& requests, int limitMs) {
    struct Conn {
        int fd = -1;
        qsizetype sent = 0;
        QByteArray in;
        bool done = false;
    };
    std::vector<Conn> conns(requests.size());
    std::vector<Result> results(requests.size());
    const qint64 start = NowMs();
    for (size_t i = 0; i < requests.size(); ++i) {
        conns[i].fd = Connect(requests[i].source, port, true);
        if (conns[i].fd < 0) conns[i].done = true;
    }
    std::vector<pollfd> fds;
    std::vector<size_t> which;
    while (NowMs() - start < limitMs) {
        fds.clear();
        which.clear();
        for (size_t i = 0; i < conns.size(); ++i) {
            if (conns[i].done) continue;
            const bool writing = conns[i].sent < requests[i].bytes.size();
            fds.push_back({conns[i].fd, short(writing ? POLLOUT : POLLIN), 0});
            which.push_back(i);
        }
        if (fds.empty()) break;
        if (::poll(fds.data(), nfds_t(fds.size()), 50) <= 0) continue;
        for (size_t k = 0; k < fds.size(); ++k) {
            Conn& c = conns[which[k]];
            const QByteArray& out = requests[which[k]].bytes;
            if (fds[k].revents == 0) continue;
            if (c.sent < out.size()) {
                const ssize_t n = ::send(c.fd, out.constData() + c.sent, size_t(out.size() - c.sent), MSG_NOSIGNAL);
                if (n > 0)
                    c.sent += n;
                else if (n < 0 && errno != EAGAIN)
                    c.done = true;
                if (!c.done || !(fds[k].revents & POLLIN)) continue;
            }
            char buf[16384];
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n > 0) {
                c.in.append(buf, n);
                continue;
            }
            if (n < 0 && errno == EAGAIN) continue;
            c.done = true;
            Result& r = results[which[k]];
            const qsizetype head = c.in.indexOf("\r\n\r\n");
            if (c.in.startsWith("HTTP/1.") && head > 0) {
                r.status = c.in.mid(9, 3).toInt();
                r.body = c.in.mid(head + 4);
                r.ms = NowMs() - start;
            }
        }
    }
    for (Conn& c : conns)
        if (c.fd >= 0) ::close(c.fd);
    return results;
}

// Whether the peer has closed `fd` (or reset it); false while it is open and silent.
inline bool PeerClosed(int fd) {
    pollfd p{fd, short(POLLIN | POLLRDHUP), 0};
    if (::poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLRDHUP)) return true;
    char c;
    const ssize_t n = ::recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN);
}

// Calls `call` every `intervalMs` on a thread of its own until Stop, noting the
// slowest call and the failed ones (call returns false or throws).
class LegitimateClient {
public:
    LegitimateClient(std::function<bool()> call, int intervalMs = 100)
        : m_call(std::move(call)), m_thread([this, intervalMs] {
              while (!m_stop.load()) {
                  const qint64 t = NowMs();
                  bool ok = false;
                  try {
                      ok = m_call();
                  } catch (...) {
                      ok = false;
                  }
                  const qint64 took = NowMs() - t;
                  if (took > m_worst.load()) m_worst.store(took);
                  ++m_calls;
                  if (!ok) ++m_failures;
                  std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
              }
          }) {}
    ~LegitimateClient() { Stop(); }
    void Stop() {
        m_stop.store(true);
        if (m_thread.joinable()) m_thread.join();
    }
    qint64 WorstMs() const { return m_worst.load(); }
    int Calls() const { return m_calls.load(); }
    int Failures() const { return m_failures.load(); }

private:
    std::function<bool()> m_call;
    std::atomic<bool> m_stop{false};
    std::atomic<qint64> m_worst{0};
    std::atomic<int> m_calls{0}, m_failures{0};
    std::thread m_thread;
};

// Raises the soft open-file limit towards `wanted` (the hard limit at most); the limit now.
inline rlim_t RaiseFileLimit(rlim_t wanted) {
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0) return 0;
    if (l.rlim_cur < wanted) {
        l.rlim_cur = std::min(wanted, l.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &l);
        ::getrlimit(RLIMIT_NOFILE, &l);
    }
    return l.rlim_cur;
}

// A figure of /proc/self/status in kB ("VmRSS", "VmHWM"); -1 when absent.
inline long StatusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Starts VmHWM again from the current resident size.
inline bool ResetPeakMemory() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace rawhttp
