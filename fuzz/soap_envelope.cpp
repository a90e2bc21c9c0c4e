// Fuzz target: the SOAP envelope reader and the multipart/related (MTOM/XOP)
// parser. An input that starts with "Content-Type: <value>\n" goes through the
// message reader with that content type; anything else is read as a plain envelope.
// Every message is read twice, with text runs taken straight from the bytes and
// through the XML reader only: both must give the same tree or the same error,
// and both trees must write back to the same message.
#include "platform/soap/SoapEnvelope.h"
#include "platform/soap/SoapValue.h"

#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {
void touch(const SoapNode& n, int depth) {
    if (depth > 80) return;
    try {
        (void)NodeToVariant(n);
    } catch (const Exception&) {}
    for (const auto& c : n.Children) touch(c, depth + 1);
}

void dump(const SoapNode& n, QStringList& out, int depth) {
    QString line = QString(depth, QLatin1Char(' ')) + QLatin1Char('{') + n.NamespaceUri + QLatin1Char('}') +
                   n.LocalName + QLatin1Char(' ') + n.TypeNamespace + QLatin1Char(':') + n.TypeName;
    for (const auto& a : n.Attributes)
        line += QLatin1Char(' ') + a.NamespaceUri + QLatin1Char('|') + a.LocalName + QLatin1Char('=') + a.Value;
    out << line << n.Text.ToString();
    if (n.HasBinary) out << QString::fromLatin1(n.Binary.toBase64());
    for (const auto& c : n.Children) dump(c, out, depth + 1);
}

struct Outcome {
    QString error;
    QStringList tree;
    QByteArray written;
};

Outcome read(const QByteArray& contentType, const QByteArray& body, bool viaContentType, const SoapReadLimits& limits) {
    Outcome o;
    try {
        const SoapEnvelope env =
            viaContentType ? ReadSoapMessage(contentType, body, limits) : ReadEnvelope(body, limits);
        for (const auto& h : env.Headers) dump(h, o.tree, 0);
        dump(env.Body, o.tree, 0);
        if (env.Fault)
            o.tree << env.Fault->FaultCode << env.Fault->FaultString << env.Fault->FaultActor << env.Fault->Detail;
        for (const auto& h : env.Headers) touch(h, 0);
        touch(env.Body, 0);
        // What was read must write back.
        o.written = WriteEnvelope(env.Headers, env.Payload() ? *env.Payload() : SoapNode());
    } catch (const Exception& e) {
        o.error = e.Message;
    }
    return o;
}

QStringList rereadTree(const QByteArray& xml) {
    QStringList tree;
    try {
        const SoapEnvelope env = ReadEnvelope(xml);
        for (const auto& h : env.Headers) dump(h, tree, 0);
        dump(env.Body, tree, 0);
    } catch (const Exception&) {
        tree << QStringLiteral("error"); // positions differ with the text's length
    }
    return tree;
}

[[noreturn]] void mismatch(const char* what, const QString& a, const QString& b) {
    std::fprintf(stderr, "%s differ:\n--- direct\n%s\n--- reader\n%s\n", what, qPrintable(a), qPrintable(b));
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    SoapReadLimits limits;
    limits.MaxMessageSize = 1024 * 1024;
    limits.MaxTextSize = 256 * 1024;
    QByteArray contentType;
    QByteArray body = input;
    bool viaContentType = false;
    if (input.startsWith("Content-Type: ")) {
        const qsizetype eol = input.indexOf('\n');
        contentType = input.mid(14, eol < 0 ? -1 : eol - 14).trimmed();
        body = eol < 0 ? QByteArray() : input.mid(eol + 1);
        viaContentType = true;
        if (IsMultipartContentType(contentType)) {
            try {
                const MultipartRelated m = ParseMultipartRelated(contentType, body, limits);
                (void)m.Root();
            } catch (const Exception&) {}
        }
    }
    SoapReadLimits direct = limits;
    direct.DirectTextMin = 1;
    SoapReadLimits reader = limits;
    reader.DirectTextMin = 0;
    const Outcome a = read(contentType, body, viaContentType, direct);
    const Outcome b = read(contentType, body, viaContentType, reader);
    if (a.error != b.error) mismatch("errors", a.error, b.error);
    if (a.tree != b.tree) mismatch("trees", a.tree.join(QLatin1Char('\n')), b.tree.join(QLatin1Char('\n')));
    if (a.error.isEmpty()) {
        const QStringList ta = rereadTree(a.written), tb = rereadTree(b.written);
        if (ta != tb) mismatch("written messages", QString::fromUtf8(a.written), QString::fromUtf8(b.written));
    }
    return 0;
}
