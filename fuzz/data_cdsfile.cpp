// The client dataset's own XML file, read from bytes: refused with
// EDatabaseError, or loaded so that saving it and loading the saved file gives
// the same rows, change log and bytes.
#include "platform/data/ClientDataSet.h"

#include <QBuffer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
QByteArray save(const TClientDataSet& ds) {
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    ds.SaveToStream(b);
    return out;
}

void load(TClientDataSet& ds, QByteArray bytes) {
    QBuffer b(&bytes);
    b.open(QIODevice::ReadOnly);
    ds.LoadFromStream(b);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TClientDataSet ds;
    try {
        load(ds, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const EDatabaseError&) {
        return 0;
    }
    for (int i = 0; i < ds.RecordCount(); ++i)
        for (int f = 0; f < ds.FieldCount(); ++f) (void)ds.DisplayTextAt(i, f);
    const QByteArray first = save(ds);
    TClientDataSet again;
    load(again, first);
    const QByteArray second = save(again);
    if (again.RecordCount() != ds.RecordCount() || again.ChangeCount() != ds.ChangeCount() || second != first) {
        std::fprintf(stderr, "guardado y leído de nuevo:\n%s\n---\n%s\n", first.constData(), second.constData());
        std::abort();
    }
    // The change log still applies on top of the loaded rows.
    again.CancelUpdates();
    again.MergeChangeLog();
    (void)again.DataPacket();
    return 0;
}
