// Re-injection round trip (attachment fetch from the store in MTOM, then the
// integration call with the bytes in base64) against the same bytes over plain
// HTTP (curl GET then POST to a trivial libmicrohttpd server), same machine,
// same run. Prints the time ratio and the client's peak memory over the file size.
//
// The two services run as their own programs (so the peak memory measured is
// the client's); the integration service is told to refuse every attempt, so
// the server side does no more than parse the message and write its log row.
#include "module/services/HTTPRIOControllerLibrary.h"
#include "module/services/MTOMClientLibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <microhttpd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <malloc.h>

#include <cstdio>
#include <map>
#include <memory>

namespace {

// 1 MiB and 20 MiB. The order matters: the position in this array decides the attachment number in
// the store, and AttachmentNumber tells the two apart by comparing with the first.
constexpr int kSizes[] = {1 << 20, 20 << 20};

QByteArray SampleBytes(int size) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) b[i] = char((i * 131 + i / 4096) & 0xFF);
    return b;
}

// ---------------------------------------------------------------- memory

long StatusKb(const char* field) {
    // The field is passed with its colon, VmRSS: for the present resident size or VmHWM: for its
    // peak. The result is in KB, or -1 when the file or the field isn't there.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Makes Linux bring VmHWM down to the present resident size, so each benchmark sees its own peak
// and not that of an earlier one.
void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// ---------------------------------------------------------------- stand-ins

struct Service {
    std::unique_ptr<QProcess> process;
    QString url;
};

Service StartProgram(const QString& program, const QStringList& args) {
    Service s;
    s.process = std::make_unique<QProcess>();
    s.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    s.process->start(program, args);
    if (!s.process->waitForStarted(10000)) qFatal("no se pudo iniciar %s", qPrintable(program));
    QByteArray out;
    while (!out.contains('\n') && s.process->waitForReadyRead(15000)) out += s.process->readAllStandardOutput();
    const int at = out.indexOf("http://");
    if (at < 0) qFatal("%s no indicó su dirección: %s", qPrintable(program), out.constData());
    s.url = QString::fromUtf8(out.mid(at).trimmed());
    return s;
}

struct Fixture {
    // Declared first and so destroyed last: the folder is removed only after the destructor has
    // stopped the programs that work in it.
    QTemporaryDir dir;
    Service store;
    Service integration;
    // The expected bytes by size. PlainServer answers from these buffers directly, so they must
    // stay unchanged while it serves.
    std::map<int, QByteArray> files;

    Fixture() {
        QStringList putArgs;
        int current = 0;
        for (const int size : kSizes) {
            files[size] = SampleBytes(size);
            const QString path = dir.filePath(QStringLiteral("f%1.bin").arg(size));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(files[size]);
            // Closed, and so flushed, before the store is started with the path.
            f.close();
            // The number rises with the position in kSizes: 1:7001:1 is the 1 MiB file and
            // 1:7001:2 the 20 MiB one. BM_SoapReinjection asks for them with EMPRESA 1, KEY 7001
            // and that CURRENT.
            putArgs << QStringLiteral("--put") << QStringLiteral("1:7001:%1=%2").arg(++current).arg(path);
        }
        store = StartProgram(QStringLiteral(KG_ATTACHMENT_STORE_PROGRAM),
                             QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--files"),
                                         dir.filePath(QStringLiteral("anexos"))} +
                                 putArgs);
        // The code 500 set here is the one BM_SoapReinjection accepts as the normal answer; the
        // two must be changed together.
        integration = StartProgram(QStringLiteral(KG_INTEGRATION_SERVICE_PROGRAM),
                                   {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--database"),
                                    dir.filePath(QStringLiteral("erp.db")), QStringLiteral("--files"),
                                    dir.filePath(QStringLiteral("quibo")), QStringLiteral("--outcome"),
                                    QStringLiteral("500:prueba de rendimiento@-1")});
    }
    ~Fixture() {
        for (Service* s : {&store, &integration}) {
            s->process->terminate();
            s->process->waitForFinished(10000);
        }
    }
    int AttachmentNumber(int size) const { return size == kSizes[0] ? 1 : 2; }
};

// A plain global, not a static inside Services, so that main can end the programs at a moment of
// its choosing.
std::unique_ptr<Fixture> gServices;

// Starts both programs on the first call and returns the same fixture afterwards. There is no
// lock, so the first call has to come before other threads use it.
Fixture& Services() {
    if (!gServices) gServices = std::make_unique<Fixture>();
    return *gServices;
}

// ---------------------------------------------------------------- plain HTTP peer

class PlainServer {
public:
    // The socket address carries port 0, so the system picks a free port, which is read back from
    // the daemon once it is running. Each connection gets a thread of its own.
    PlainServer() {
        m_daemon =
            MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION, 0, nullptr, nullptr,
                             &PlainServer::Answer, this, MHD_OPTION_SOCK_ADDR, Loopback(), MHD_OPTION_END);
        if (!m_daemon) qFatal("no se pudo iniciar el servidor HTTP simple");
        m_port = MHD_get_daemon_info(m_daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
    }
    ~PlainServer() { MHD_stop_daemon(m_daemon); }
    // The size doubles as the file's key: Answer cuts it out of the path to find the bytes.
    QByteArray Url(int size) const {
        return "http://127.0.0.1:" + QByteArray::number(m_port) + "/f/" + QByteArray::number(size);
    }

private:
    // Static, so the pointer stays valid after the function returns. The port is left at the zero
    // of its initialisation.
    static sockaddr* Loopback() {
        static sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return reinterpret_cast<sockaddr*>(&a);
    }
    // libmicrohttpd calls this several times per request: first with the headers only, then once
    // per piece of the body, and last with no data left, which is when the reply is queued. A GET
    // takes two calls; a large POST takes many.
    static MHD_Result Answer(void*, MHD_Connection* c, const char* url, const char* method, const char*, const char*,
                             size_t* uploadSize, void** state) {
        // A non-null mark tells the later calls from the first; it is never dereferenced.
        // Returning without a reply lets the body come in.
        if (!*state) {
            *state = reinterpret_cast<void*>(1);
            return MHD_YES;
        }
        if (*uploadSize) {
            *uploadSize = 0; // discarded, as a store would hand it on
            return MHD_YES;
        }
        MHD_Response* r = nullptr;
        if (qstrcmp(method, "GET") == 0) {
            // From "/f/1048576", mid(3) leaves "1048576".
            const int size = QByteArray(url).mid(3).toInt();
            const QByteArray& bytes = Services().files[size];
            // With the persistent mode the library neither copies nor frees the buffer, so the
            // server adds no copy of the file to this process's peak. The bytes must outlive the
            // response.
            r = MHD_create_response_from_buffer(size_t(bytes.size()), const_cast<char*>(bytes.constData()),
                                                MHD_RESPMEM_PERSISTENT);
        } else {
            static char ok[] = "ok";
            r = MHD_create_response_from_buffer(2, ok, MHD_RESPMEM_PERSISTENT);
        }
        const MHD_Result rc = MHD_queue_response(c, MHD_HTTP_OK, r);
        // Gives up only this function's reference; the queued reply holds another until it has
        // been sent.
        MHD_destroy_response(r);
        return rc;
    }
    MHD_Daemon* m_daemon = nullptr;
    quint16 m_port = 0;
};

// curl hands over the body in pieces. Returning anything but the number of bytes received would
// make it abort the transfer.
size_t Collect(char* data, size_t size, size_t n, void* out) {
    static_cast<QByteArray*>(out)->append(data, qsizetype(size) * qsizetype(n));
    return size * n;
}

// ---------------------------------------------------------------- benchmarks

void ReportMemory(benchmark::State& state, long baseKb, int size) {
    // Works on the growth over baseKb, not on the absolute peak. A growth of 61,440 KB with the 20
    // MiB file gives peak_MB 60 and peak_x_size 3.
    const long peakKb = StatusKb("VmHWM:");
    state.counters["peak_MB"] = double(peakKb - baseKb) / 1024.0;
    state.counters["peak_x_size"] = double(peakKb - baseKb) * 1024.0 / double(size);
}

void BM_SoapReinjection(benchmark::State& state) {
    const int size = int(state.range(0));
    // Fetched before the base is read, so the sample buffers and the cost of starting the programs
    // count as base and not as growth.
    Fixture& f = Services();
    const long baseKb = StatusKb("VmRSS:");
    ResetPeak();
    for (auto _ : state) {
        // Both clients and the bytes live for a single iteration, so the memory of one round trip
        // is let go before the next begins.
        Mtomclientlibrary::TMTOMDBStoreNativeObject store;
        store.URL = f.store.url;
        store.INFO.EMPRESA = 1;
        store.INFO.KEY = 7001;
        store.INFO.CURRENT = f.AttachmentNumber(size);
        const QByteArray bytes = store.GetFileFromNativeStorage();
        // A short or failed fetch would make the round trip look faster than it is, so the run is
        // marked as failed and left out of the ratio.
        if (bytes.size() != size) {
            state.SkipWithError("el almacén de anexos no devolvió el archivo");
            break;
        }
        Httpriocontrollerlibrary::THTTPrioQuiboClientObject client;
        client.URL = f.integration.url;
        client.KEY.Empresa = 1;
        client.KEY.GUID = QStringLiteral("B0000000-0000-0000-0000-000000000001");
        client.KEY.FileName = QStringLiteral("anexo.pdf");
        const auto result = client.LoadInIntegrationServer(bytes);
        // 500 is the refusal the service was started with, so here it proves that the message went
        // all the way through. Any other code fails the run with the service's own text.
        if (result.CODIGO_SALIDA != 500) {
            state.SkipWithError(qPrintable(result.DESCRIPCION_SALIDA));
            break;
        }
    }
    // Counted twice because the file travels twice, from the store and to the service. The growth
    // caused by base64 isn't included.
    state.SetBytesProcessed(int64_t(state.iterations()) * size * 2);
    ReportMemory(state, baseKb, size);
}

void BM_PlainHttp(benchmark::State& state) {
    const int size = int(state.range(0));
    // Called for its effect: it builds the fixture on this thread before any server thread can ask
    // for the files.
    Services();
    // Static, so the runs for both sizes share one server and starting it falls outside the timed
    // loop.
    static PlainServer server;
    // One handle for the whole run. curl_easy_reset clears its options but keeps open connections,
    // so later requests can reuse them.
    CURL* curl = curl_easy_init();
    const long baseKb = StatusKb("VmRSS:");
    ResetPeak();
    for (auto _ : state) {
        QByteArray bytes;
        // Room for the whole file at once; growing the buffer piece by piece would move the bytes
        // and raise the peak being measured.
        bytes.reserve(size);
        // Drops the POST settings left by the previous iteration; without it the second GET would
        // go out as a POST.
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, server.Url(size).constData());
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &bytes);
        curl_easy_perform(curl);
        if (bytes.size() != size) {
            state.SkipWithError("el servidor HTTP simple no devolvió el archivo");
            break;
        }
        QByteArray answer;
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, server.Url(size).constData());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // curl doesn't copy this buffer, so bytes must live until the transfer ends. The explicit
        // size below is needed because the data contains zero bytes, at which a string length
        // would stop.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, bytes.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(bytes.size()));
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
        curl_easy_perform(curl);
    }
    curl_easy_cleanup(curl);
    state.SetBytesProcessed(int64_t(state.iterations()) * size * 2);
    ReportMemory(state, baseKb, size);
}

// Much of the work happens in other processes, which this one's CPU time doesn't show, so real
// time is measured. It also adds "/real_time" to the run's name, which main relies on.
BENCHMARK(BM_SoapReinjection)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainHttp)->Arg(kSizes[0])->Arg(kSizes[1])->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the real time per iteration of each run for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps failed runs and aggregates such as means out of the map, so a ratio is never built on
    // them.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred && r.run_type == Run::RT_Iteration)
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv) {
    // Large buffers go back to the system when freed, so the resident peak
    // shows what one round trip really holds at once.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    QCoreApplication app(argc, argv);
    // Done once at the start, before curl is used and before the benchmarks start any thread.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const int size : kSizes) {
        // Rebuilds the library's run name, for example "BM_PlainHttp/1048576/real_time". A run
        // that failed or was filtered out isn't found, and its size gets no ratio line.
        const std::string arg = "/" + std::to_string(size) + "/real_time";
        const auto soap = reporter.times.find("BM_SoapReinjection" + arg);
        const auto plain = reporter.times.find("BM_PlainHttp" + arg);
        if (soap != reporter.times.end() && plain != reporter.times.end() && plain->second > 0)
            std::printf("ratio SOAP/HTTP simple, %d MB: %.2f\n", size >> 20, soap->second / plain->second);
    }
    benchmark::Shutdown();
    // Stops the programs while the QCoreApplication still exists; left to the global's own
    // destructor, this would happen after main had returned.
    gServices.reset();
    curl_global_cleanup();
    return 0;
}
