// Envelope reading and writing of large messages, without the network: one
// big base64 value (as the data packets and the integration files travel),
// the same bytes as an MTOM attachment, and many small elements. Prints the
// time per message and the resident peak over the payload size.
#include "platform/soap/SoapEnvelope.h"
#include "platform/soap/SoapValue.h"

#include <QFile>
#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

const QString kNs = QStringLiteral("urn:bench");

// Fills the buffer with a repeatable pattern that shifts by one every 4096 bytes: byte 0 is 0,
// byte 1 is 131 and byte 4096 is 1. The loop has to set every byte because the array starts
// uninitialized.
QByteArray SampleBytes(qsizetype size) {
    QByteArray b(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) b[i] = char((i * 131 + i / 4096) & 0xFF);
    return b;
}

// `field` must carry its colon, as in "VmRSS:". A line "VmRSS: 5120 kB" is cut after the prefix,
// trimmed and split at the blank, which gives 5120. The result is in kB; -1 means the file did not
// open or has no such line.
long StatusKb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Writing 5 to clear_refs makes Linux set VmHWM back to the current resident size, so a later
// reading covers what follows. If the file cannot be opened, the old peak silently stays.
void ResetPeak() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Peak resident memory of the timed part, over `size`.
struct PeakMeter {
    long base = 0;
    // Build the meter once the input is ready and right before the timed loop. The heap is trimmed
    // first so that memory freed during set-up is not counted in the base.
    PeakMeter() {
        malloc_trim(0);
        base = StatusKb("VmRSS:");
        ResetPeak();
    }
    void Report(benchmark::State& state, qsizetype size) const {
        const long peak = StatusKb("VmHWM:");
        state.counters["peak_MB"] = double(peak - base) / 1024.0;
        // With a base of 50,000 kB, a peak of 111,440 kB and a payload of 20 MiB, peak_MB is 60
        // and peak_x_size is 3.
        state.counters["peak_x_size"] = double(peak - base) * 1024.0 / double(size);
    }
};

SoapNode BytesResponse(const QByteArray& bytes) {
    SoapNode r(kNs, QStringLiteral("GetResponse"));
    r.AddChild(*MakeValueElement(kNs, QStringLiteral("GetResult"), Variant::FromBytes(bytes)));
    return r;
}

void BM_WriteBase64(benchmark::State& state) {
    // The argument is in MiB: 20 << 20 gives 20,971,520 bytes.
    const QByteArray bytes = SampleBytes(state.range(0) << 20);
    const SoapNode body = BytesResponse(bytes);
    PeakMeter meter;
    for (auto _ : state) benchmark::DoNotOptimize(WriteEnvelope({}, body));
    state.SetBytesProcessed(state.iterations() * bytes.size());
    meter.Report(state, bytes.size());
}

void BM_ReadBase64(benchmark::State& state) {
    // The sample and the node tree are temporaries, gone before the meter takes its base, so the
    // peak shows the cost of reading alone.
    QByteArray xml = WriteEnvelope({}, BytesResponse(SampleBytes(state.range(0) << 20)));
    const qsizetype size = state.range(0) << 20;
    PeakMeter meter;
    for (auto _ : state) {
        const SoapEnvelope env = ReadEnvelope(xml);
        const Variant v = NodeToVariant(*env.Payload()->Child(QStringLiteral("GetResult")));
        if (v.toBytes().size() != size) state.SkipWithError("tamaño incorrecto");
    }
    state.SetBytesProcessed(state.iterations() * size);
    meter.Report(state, size);
}

void BM_ReadMtom(benchmark::State& state) {
    SoapNode body(kNs, QStringLiteral("GetResponse"));
    body.AddChild(kNs, QStringLiteral("GetResult")).SetBinary(SampleBytes(state.range(0) << 20));
    MtomMessage m = WriteMtomEnvelope({}, body);
    // Drops the tree and its attachment before the meter starts; only the finished message is
    // needed from here on.
    body = SoapNode();
    const qsizetype size = state.range(0) << 20;
    PeakMeter meter;
    for (auto _ : state) {
        const SoapEnvelope env = ReadSoapMessage(m.ContentType, m.Body);
        if (env.Payload()->Child(QStringLiteral("GetResult"))->AsBytes().size() != size)
            state.SkipWithError("tamaño incorrecto");
    }
    state.SetBytesProcessed(state.iterations() * size);
    meter.Report(state, size);
}

// An array of `range(0)` thousand rows of mixed scalar items.
SoapNode ManyElements(int rows) {
    std::vector<Variant> items;
    items.reserve(size_t(rows));
    for (int i = 0; i < rows; ++i) {
        // The kinds alternate so that no single conversion dominates: row 0 is an integer, row 1 a
        // text that needs XML escaping and multi-byte characters, row 2 the number 0.5 and row 3 a
        // boolean.
        switch (i % 4) {
        case 0: items.emplace_back(i); break;
        case 1: items.emplace_back(QStringLiteral("fila %1 <&> ñandú").arg(i)); break;
        case 2: items.emplace_back(i * 0.25); break;
        default: items.emplace_back(i % 3 == 0); break;
        }
    }
    SoapNode r(kNs, QStringLiteral("GetResponse"));
    r.AddChild(MakeArrayElement(kNs, QStringLiteral("GetResult"), VarArrayOf(items)));
    return r;
}

void BM_WriteManyElements(benchmark::State& state) {
    const SoapNode body = ManyElements(int(state.range(0)) * 1000);
    qsizetype size = 0;
    for (auto _ : state) {
        const QByteArray xml = WriteEnvelope({}, body);
        size = xml.size();
    }
    state.SetBytesProcessed(state.iterations() * size);
}

void BM_ReadManyElements(benchmark::State& state) {
    const int rows = int(state.range(0)) * 1000;
    const QByteArray xml = WriteEnvelope({}, ManyElements(rows));
    PeakMeter meter;
    for (auto _ : state) {
        const SoapEnvelope env = ReadEnvelope(xml);
        const Variant v = NodeToVariant(*env.Payload()->Child(QStringLiteral("GetResult")));
        if (v.ArrayHighBound(1) != rows - 1) state.SkipWithError("filas incompletas");
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
    meter.Report(state, xml.size());
}

BENCHMARK(BM_WriteBase64)->Arg(20)->Arg(35)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBase64)->Arg(20)->Arg(35)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadMtom)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteManyElements)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadManyElements)->Arg(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Large buffers go back to the system when freed, so the peak is per message.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Setting these limits also turns off glibc's own adjustment of them, which would otherwise
    // raise the mmap limit after a large block is freed and keep later buffers on the heap.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
