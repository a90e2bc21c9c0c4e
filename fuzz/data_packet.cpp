// Fuzz target: the data packet decoder and a client dataset loading the packet.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacket.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        DataPacketReader r(bytes);
        for (int i = 0; i < r.RowCount(); ++i)
            for (int f = 0; f < r.FieldCount(); ++f) {
                if (r.Kind() == TPacketKind::Delta) {
                    (void)r.CurrentValue(i, f);
                    (void)r.Changed(i, f);
                } else if (r.Kind() == TPacketKind::Data) {
                    (void)r.Row(i).Value(f);
                    (void)r.Row(i).AsText(f);
                }
            }
        if (r.Kind() == TPacketKind::Data) {
            TClientDataSet ds;
            ds.LoadFromPacket(bytes);
            for (int i = 0; i < ds.RecordCount(); ++i)
                for (int f = 0; f < ds.FieldCount(); ++f) (void)ds.DisplayTextAt(i, f);
            (void)ds.DataPacket();
        }
    } catch (const EDatabaseError&) {
        // A damaged packet is refused with a message: that is the expected outcome.
    } catch (const Exception&) {
        // Anything else from the decoder is a fault.
        std::abort();
    }
    return 0;
}
