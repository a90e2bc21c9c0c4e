// Fuzz target: the SOAP envelope reader and the multipart/related (MTOM/XOP)
// parser. An input that starts with "Content-Type: <value>\n" goes through the
// message reader with that content type; anything else is read as a plain envelope.
#include "platform/soap/SoapEnvelope.h"
#include "platform/soap/SoapValue.h"

#include <cstddef>
#include <cstdint>

namespace {
void touch(const SoapNode& n, int depth) {
    if (depth > 80) return;
    try {
        (void)NodeToVariant(n);
    } catch (const Exception&) {
    }
    for (const auto& c : n.Children) touch(c, depth + 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    SoapReadLimits limits;
    limits.MaxMessageSize = 1024 * 1024;
    limits.MaxTextSize = 256 * 1024;
    try {
        SoapEnvelope env;
        if (input.startsWith("Content-Type: ")) {
            const qsizetype eol = input.indexOf('\n');
            const QByteArray contentType = input.mid(14, eol < 0 ? -1 : eol - 14).trimmed();
            const QByteArray body = eol < 0 ? QByteArray() : input.mid(eol + 1);
            if (IsMultipartContentType(contentType)) {
                try {
                    const MultipartRelated m = ParseMultipartRelated(contentType, body, limits);
                    (void)m.Root();
                } catch (const Exception&) {
                }
            }
            env = ReadSoapMessage(contentType, body, limits);
        } else {
            env = ReadEnvelope(input, limits);
        }
        for (const auto& h : env.Headers) touch(h, 0);
        touch(env.Body, 0);
        // What was read must write back.
        (void)WriteEnvelope(env.Headers, env.Payload() ? *env.Payload() : SoapNode());
    } catch (const Exception&) {
    }
    return 0;
}
