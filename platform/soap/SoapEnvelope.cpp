/*
 * Turns SoapNode trees into SOAP envelope bytes and reads such bytes back, either as plain XML or
 * as a multipart message with separate binary parts. When writing, a recursive writer streams
 * elements through QXmlStreamWriter and leaves markers for bulky content, which a last pass
 * replaces. When reading, the raw bytes first pass size, encoding and markup-count checks; long
 * text runs are then lifted out so that the XML reader parses a short skeleton, and a failed
 * attempt is repeated on the full message. The tree is then checked for Envelope and Body, and
 * binary parts are attached by content id.
 */
#include "platform/soap/SoapEnvelope.h"

#include <QHash>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>
#include <cstring>

// ================================================================ writer

namespace {

// Namespace state of one open element: the default namespace in force and only the prefixes
// declared on that element itself. Outer prefixes are found by walking the stack, not by copying
// them.
struct Scope {
    QString defaultNs;
    QHash<QString, QString> uriToPrefix;
};

// Collects the binary contents met while the envelope is written, in the order their parts must
// follow the XML. A null pointer to this in NodeWriter means binaries go inline.
struct MtomParts {
    // Shared by the content ids of all parts and by the root part's id, so ids from different
    // messages do not collide.
    QString idBase;
    std::vector<std::pair<QByteArray, QByteArray>> parts; // cid, bytes
};

// Inline binaries are written as a marker and spliced in as base64 afterwards,
// so a large file is encoded once, straight into the output. Text still held
// as bytes (see SoapText) is spliced in the same way.
struct InlineBlobs {
    // Random for each document, so ordinary message text does not match it by chance. It holds
    // only letters and digits, which the XML writer leaves unescaped.
    QByteArray tag = "KGB64" + QUuid::createUuid().toByteArray(QUuid::Id128);
    struct Blob {
        QByteArray bytes;
        bool base64 = true; // else written as it is
    };
    // The index here is the number in the marker, and it follows output order. The final pass
    // relies on that to search forwards only.
    std::vector<Blob> blobs;
};

const char kBase64Chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of `n` bytes into `out`, which has room for (n + 2) / 3 * 4 characters.
void encodeBase64(const char* bytes, qsizetype n, char* out) {
    // Unsigned access matters: a negative char would spread its sign into the upper bits of the
    // combined value.
    const auto* in = reinterpret_cast<const uchar*>(bytes);
    qsizetype i = 0;
    for (; i + 3 <= n; i += 3) {
        // Three bytes become one 24-bit number that is cut into four 6-bit indexes. "Man" is 77,
        // 97, 110, which gives 19, 22, 5, 46 and so "TWFu".
        const unsigned v = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | in[i + 2];
        out[0] = kBase64Chars[v >> 18];
        out[1] = kBase64Chars[(v >> 12) & 63];
        out[2] = kBase64Chars[(v >> 6) & 63];
        out[3] = kBase64Chars[v & 63];
        out += 4;
    }
    if (n - i > 0) {
        // One or two bytes are left over; the missing ones count as zero and their characters
        // become "=". A lone "M" (77) gives 19 and 16, so "TQ==".
        const unsigned v = unsigned(in[i]) << 16 | (n - i == 2 ? unsigned(in[i + 1]) << 8 : 0u);
        out[0] = kBase64Chars[v >> 18];
        out[1] = kBase64Chars[(v >> 12) & 63];
        out[2] = n - i == 2 ? kBase64Chars[(v >> 6) & 63] : '=';
        out[3] = '=';
    }
}

// ASCII text that the XML writer would write as it is (nothing to escape).
bool isVerbatimText(const QByteArray& a) {
    // Bad characters are gathered in the top bit instead of ending the loop. A carriage return
    // counts as bad, because written raw it would be read back as a line feed.
    uchar bad = 0;
    for (const char ch : a) {
        const uchar c = uchar(ch);
        bad |= uchar((c & 0x80) | (c < 0x20 && c != '\t' && c != '\n' ? 0x80 : 0) |
                     (c == '<' || c == '>' || c == '&' || c == '"' ? 0x80 : 0));
    }
    return bad == 0;
}

// Writes one tree recursively, keeping a stack of namespace scopes in step with the open elements.
// The blobs pointer must not be null, since splice uses it unchecked; mtom may be null.
class NodeWriter {
public:
    NodeWriter(QXmlStreamWriter& w, MtomParts* mtom, InlineBlobs* blobs) : m_w(w), m_mtom(mtom), m_blobs(blobs) {}

    // Prefixes fixed for the whole document (declared on the root element).
    void Predeclare(const QString& uri, const QString& prefix) { m_pre.push_back({uri, prefix}); }

    // Prefixes must be settled before the start tag goes out, so declarations and attributes are
    // gathered first and written afterwards. The scope stays on the stack while the children are
    // written and is popped with the end tag.
    void Write(const SoapNode& n) {
        Scope scope;
        // The default namespace is inherited from the parent, so a child in the same namespace
        // needs no xmlns of its own.
        scope.defaultNs = m_scopes.empty() ? QString() : m_scopes.back().defaultNs;
        QList<std::pair<QString, QString>> decls; // attribute name, uri
        // Has to be taken before the push below, after which the stack is no longer empty.
        const bool root = m_scopes.empty();
        m_scopes.push_back(scope);
        // The fixed prefixes are both recorded and declared here; without the record, prefixFor
        // would declare them again further down.
        if (root) {
            for (const auto& [uri, prefix] : m_pre) {
                m_scopes.back().uriToPrefix.insert(uri, prefix);
                decls.append({QStringLiteral("xmlns:") + prefix, uri});
            }
        }
        QString qname;
        const QString envPrefix = lookup(SoapNs::Envelope);
        // Envelope elements use a prefix only when one is in scope and the node does not ask for a
        // default declaration. In a document without predeclared prefixes they normally fall to
        // the default-namespace branch.
        if (n.NamespaceUri == SoapNs::Envelope && !envPrefix.isEmpty() && !n.DeclareDefaultNamespace) {
            qname = envPrefix + QLatin1Char(':') + n.LocalName;
        } else {
            // Also handles the way back to no namespace: under a parent whose default is "urn:a",
            // a child with an empty namespace gets xmlns="" so that it does not inherit "urn:a".
            if (n.DeclareDefaultNamespace || n.NamespaceUri != m_scopes.back().defaultNs) {
                m_scopes.back().defaultNs = n.NamespaceUri;
                decls.append({QStringLiteral("xmlns"), n.NamespaceUri});
            }
            qname = n.LocalName;
        }
        QList<std::pair<QString, QString>> attrs;
        for (const auto& a : n.Attributes) {
            // A default namespace does not apply to attributes, so an unprefixed name is right
            // only for an attribute without a namespace; the others need a prefix.
            if (a.NamespaceUri.isEmpty())
                attrs.append({a.LocalName, a.Value});
            else
                attrs.append({prefixFor(a.NamespaceUri, decls) + QLatin1Char(':') + a.LocalName, a.Value});
        }
        // The type name is a qualified name inside an attribute value, so its own prefix must be
        // declared as well. prefixFor adds that to decls when it is not yet in scope.
        if (!n.TypeName.isEmpty()) {
            QString value = n.TypeName;
            if (!n.TypeNamespace.isEmpty()) value = prefixFor(n.TypeNamespace, decls) + QLatin1Char(':') + n.TypeName;
            attrs.append({prefixFor(SoapNs::Xsi, decls) + QStringLiteral(":type"), value});
        }

        // Names already carry their prefixes and declarations go out as plain attributes, so the
        // writer is left no namespace choices of its own.
        m_w.writeStartElement(qname);
        for (const auto& [name, uri] : decls) m_w.writeAttribute(name, uri);
        for (const auto& [name, value] : attrs) m_w.writeAttribute(name, value);
        // Binary content takes precedence over text, which matters for nodes that hold both, as
        // resolveIncludes leaves them.
        if (n.HasBinary && m_mtom) {
            // The number is taken before the push, so the first part is "part1." followed by
            // idBase. The same id goes into the part header and, percent-encoded, into the href.
            const QByteArray cid =
                QStringLiteral("part%1.%2@vextor").arg(m_mtom->parts.size() + 1).arg(m_mtom->idBase).toLatin1();
            m_mtom->parts.push_back({cid, n.Binary});
            m_w.writeStartElement(QStringLiteral("xop:Include"));
            m_w.writeAttribute(QStringLiteral("xmlns:xop"), SoapNs::Xop);
            // In the URL form "@" becomes "%40"; resolveIncludes undoes this before it looks up
            // the part.
            m_w.writeAttribute(QStringLiteral("href"),
                               QStringLiteral("cid:") +
                                   QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(cid))));
            m_w.writeEndElement();
        } else if (n.HasBinary) {
            splice({n.Binary, true});
        } else if (n.Text.HasBase64Bytes()) {
            // Text already held as decoded base64 bytes is encoded straight into the output,
            // without an intermediate string.
            splice({n.Text.Base64Bytes(), true});
        } else if (n.Text.HasAsciiBytes() && isVerbatimText(n.Text.AsciiBytes())) {
            // Spliced bytes bypass the XML writer and so its escaping, which is why isVerbatimText
            // has to approve them first.
            splice({n.Text.AsciiBytes(), false});
        } else if (!n.Text.isEmpty()) {
            // Text with non-ASCII characters or something to escape goes through the writer, which
            // takes care of both.
            m_w.writeCharacters(n.Text.ToString());
        }
        for (const auto& c : n.Children) Write(c);
        m_w.writeEndElement();
        m_scopes.pop_back();
    }

private:
    // Writes a marker made of tag, index and a full stop, then stores the content. The full stop
    // ends the number, so the marker for 1 is not found inside the one for 10.
    void splice(InlineBlobs::Blob blob) {
        m_w.writeCharacters(
            QString::fromLatin1(m_blobs->tag + QByteArray::number(qulonglong(m_blobs->blobs.size())) + '.'));
        // Pushed after the marker is written, because the size before the push is this blob's
        // index.
        m_blobs->blobs.push_back(std::move(blob));
    }
    // Searches from the innermost element outwards. An empty result means that no open element
    // declares a prefix for the namespace.
    QString lookup(const QString& uri) const {
        for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
            auto f = it->uriToPrefix.find(uri);
            if (f != it->uriToPrefix.end()) return f.value();
        }
        return QString();
    }
    // Returns a prefix usable on the current element, adding a declaration to decls if none is in
    // scope. It must be called before the start tag is written, or the declaration would be lost.
    QString prefixFor(const QString& uri, QList<std::pair<QString, QString>>& decls) {
        QString p = lookup(uri);
        if (!p.isEmpty()) return p;
        if (uri == QLatin1String("http://www.w3.org/XML/1998/namespace"))
            return QStringLiteral("xml"); // never declared
        if (uri == SoapNs::Xsi)
            p = QStringLiteral("xsi");
        else if (uri == SoapNs::Xsd)
            p = QStringLiteral("xsd");
        else if (uri == SoapNs::Envelope)
            p = QStringLiteral("soap");
        else
            p = QStringLiteral("q%1").arg(++m_counter);
        // Recorded on the current element only: descendants reuse the prefix, while a sibling that
        // needs the same namespace declares it afresh.
        m_scopes.back().uriToPrefix.insert(uri, p);
        decls.append({QStringLiteral("xmlns:") + p, uri});
        return p;
    }

    QXmlStreamWriter& m_w;
    MtomParts* m_mtom;
    InlineBlobs* m_blobs;
    // Its size equals the number of open elements; an empty stack is how Write recognises the
    // root.
    std::vector<Scope> m_scopes;
    // Read only when the root is written, so Predeclare has no effect after that.
    std::vector<std::pair<QString, QString>> m_pre;
    // Never reset within a writer, so a generated prefix such as q1 does not change its meaning in
    // the document.
    int m_counter = 0;
};

// Header is left out altogether when there are no headers, whereas Body is present even for a null
// body and is then empty.
SoapNode buildEnvelope(const std::vector<SoapNode>& headers, const SoapNode& body) {
    SoapNode env(SoapNs::Envelope, QStringLiteral("Envelope"));
    if (!headers.empty()) {
        SoapNode& h = env.AddChild(SoapNs::Envelope, QStringLiteral("Header"));
        h.Children = headers;
    }
    SoapNode& b = env.AddChild(SoapNs::Envelope, QStringLiteral("Body"));
    if (!body.IsNull()) b.Children.push_back(body);
    return env;
}

// Works in two passes: the tree is written with markers, then the output is copied once more with
// each marker replaced by its content. The envelope flag only decides whether the usual prefixes
// are declared on the root.
QByteArray writeDocument(const SoapNode& root, const SoapWriteOptions& options, MtomParts* mtom, bool envelope) {
    QByteArray out;
    InlineBlobs blobs;
    QXmlStreamWriter w(&out);
    w.setAutoFormatting(options.Indent);
    w.writeStartDocument(QStringLiteral("1.0"));
    NodeWriter nw(w, mtom, &blobs);
    if (envelope) {
        nw.Predeclare(SoapNs::Envelope, QStringLiteral("soap"));
        nw.Predeclare(SoapNs::Xsi, QStringLiteral("xsi"));
        nw.Predeclare(SoapNs::Xsd, QStringLiteral("xsd"));
    }
    nw.Write(root);
    w.writeEndDocument();
    if (blobs.blobs.empty()) return out;
    // An upper bound, since it still counts the markers that will disappear. Base64 takes four
    // characters per started group of three bytes, so 4 bytes need 8.
    qsizetype size = out.size();
    for (const auto& b : blobs.blobs) size += b.base64 ? (b.bytes.size() + 2) / 3 * 4 : b.bytes.size();
    QByteArray spliced(size, Qt::Uninitialized);
    char* o = spliced.data();
    qsizetype from = 0;
    for (size_t i = 0; i < blobs.blobs.size(); ++i) {
        const QByteArray marker = blobs.tag + QByteArray::number(qulonglong(i)) + '.';
        // Markers stand in the output in index order, so the search goes on from the end of the
        // last one. It runs over the marked text, not the spliced result, so blob contents cannot
        // be mistaken for markers.
        const qsizetype at = out.indexOf(marker, from);
        std::memcpy(o, out.constData() + from, size_t(at - from));
        o += at - from;
        const QByteArray& bytes = blobs.blobs[i].bytes;
        if (blobs.blobs[i].base64) {
            encodeBase64(bytes.constData(), bytes.size(), o);
            o += (bytes.size() + 2) / 3 * 4;
        } else {
            std::memcpy(o, bytes.constData(), size_t(bytes.size()));
            o += bytes.size();
        }
        from = at + marker.size();
    }
    // Copies what follows the last marker; the truncation below then drops the space that had been
    // counted for markers.
    std::memcpy(o, out.constData() + from, size_t(out.size() - from));
    o += out.size() - from;
    spliced.truncate(o - spliced.constData());
    return spliced;
}

} // namespace

QByteArray WriteEnvelope(const std::vector<SoapNode>& headers, const SoapNode& body, const SoapWriteOptions& options) {
    return writeDocument(buildEnvelope(headers, body), options, nullptr, true);
}

// No prefixes are predeclared, so the fragment declares each namespace where it is first needed
// and stands alone. envelopeFrom uses it to turn fault details back into text.
QByteArray WriteNode(const SoapNode& node, const SoapWriteOptions& options) {
    return writeDocument(node, options, nullptr, false);
}

// The children of Fault carry no namespace, as in SOAP 1.1. Empty actor and detail are omitted,
// while code and string are always written; detail is written as text, so markup in it is escaped.
QByteArray WriteFaultEnvelope(const QString& faultCode, const QString& faultString, const QString& faultActor,
                              const QString& detail) {
    SoapNode fault(SoapNs::Envelope, QStringLiteral("Fault"));
    fault.AddChild(QString(), QStringLiteral("faultcode"), faultCode);
    fault.AddChild(QString(), QStringLiteral("faultstring"), faultString);
    if (!faultActor.isEmpty()) fault.AddChild(QString(), QStringLiteral("faultactor"), faultActor);
    if (!detail.isEmpty()) fault.AddChild(QString(), QStringLiteral("detail"), detail);
    return WriteEnvelope({}, fault);
}

MtomMessage WriteMtomEnvelope(const std::vector<SoapNode>& headers, const SoapNode& body,
                              const SoapWriteOptions& options) {
    MtomParts parts;
    parts.idBase = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Must run before the parts are laid out below, since writing the tree is what fills them.
    const QByteArray xml = writeDocument(buildEnvelope(headers, body), options, &parts, true);
    // Binary parts are not searched for the boundary; its uniqueness rests on the random
    // identifier.
    const QByteArray boundary = "uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    // The same id must appear in the start parameter and in the first part's Content-ID, since
    // readers find the envelope by it.
    const QByteArray start = "root." + parts.idBase.toLatin1() + "@vextor";
    MtomMessage m;
    m.ContentType = "multipart/related; type=\"application/xop+xml\"; start=\"<" + start +
                    ">\"; start-info=\"text/xml\"; boundary=\"" + boundary + "\"";
    QByteArray& b = m.Body;
    // Reserves room for contents, ids and header lines up front, so that large binaries are not
    // moved again as the body grows.
    qsizetype size = xml.size() + 256 + 2 * boundary.size() + start.size();
    for (const auto& [cid, bytes] : parts.parts) size += bytes.size() + cid.size() + boundary.size() + 128;
    b.reserve(size);
    b += "--" + boundary + "\r\n";
    b += "Content-ID: <" + start + ">\r\n";
    b += "Content-Transfer-Encoding: 8bit\r\n";
    b += "Content-Type: application/xop+xml;charset=utf-8;type=\"text/xml\"\r\n\r\n";
    b += xml;
    for (const auto& [cid, bytes] : parts.parts) {
        // The line break before a delimiter belongs to the delimiter, not to the part.
        // findDelimiter removes it in the same way, so binary contents come back byte for byte.
        b += "\r\n--" + boundary + "\r\n";
        b += "Content-ID: <" + cid + ">\r\n";
        b += "Content-Transfer-Encoding: binary\r\n";
        b += "Content-Type: application/octet-stream\r\n\r\n";
        b += bytes;
    }
    b += "\r\n--" + boundary + "--\r\n";
    return m;
}

// ================================================================ reader

const SoapNode* SoapEnvelope::Header(const QString& localName) const {
    // Compares the local name only, so headers of the same name in different namespaces are not
    // told apart and the first one wins. The pointer refers into Headers and is valid only while
    // that list is unchanged.
    for (const auto& h : Headers)
        if (h.LocalName == localName) return &h;
    return nullptr;
}

namespace {

// Gives reading errors a common prefix and type. Because it never returns, the DTD and entity
// cases in parseXml need no break.
[[noreturn]] void invalid(const QString& why) {
    throw ESOAPEnvelopeError(QStringLiteral("Envelope SOAP no válido: ") + why);
}

// Recognises UTF-16 only by its byte-order mark, in either byte order.
bool isUtf16(const QByteArray& xml) {
    return xml.size() >= 2 &&
           ((uchar(xml[0]) == 0xFF && uchar(xml[1]) == 0xFE) || (uchar(xml[0]) == 0xFE && uchar(xml[1]) == 0xFF));
}

// Same verdict as decoding the whole message with a stateless UTF-8 decoder,
// without the UTF-16 copy: ASCII is skipped, the rest decoded in chunks that
// end on a character boundary.
bool isValidUtf8(const QByteArray& xml) {
    const char* p = xml.constData();
    const qsizetype n = xml.size();
    // Stateless means that a character cut off at the end of a chunk counts as an error, which is
    // why the chunks must end between characters.
    QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    std::vector<QChar> buf;
    qsizetype i = 0;
    while (i < n) {
        while (i + 8 <= n) {
            // Tests eight bytes at once: the mask picks the top bit of each, which is clear in
            // ASCII. Copying into w avoids an unaligned read.
            quint64 w;
            std::memcpy(&w, p + i, 8);
            if (w & 0x8080808080808080ULL) break;
            i += 8;
        }
        while (i < n && uchar(p[i]) < 0x80) ++i;
        if (i >= n) break;
        qsizetype end = std::min(n, i + 64 * 1024);
        if (end < n) {
            // Steps back over continuation bytes (10xxxxxx) to the start of a character. If the
            // cut falls on the second byte of E2 82 AC, it moves back one and the whole character
            // goes to the next chunk. Longer series of continuation bytes are malformed anyway, so
            // the cut stays and the decoder reports them.
            qsizetype b = end;
            while (b > i && end - b < 4 && (uchar(p[b]) & 0xC0) == 0x80) --b;
            if (b > i && (uchar(p[b]) & 0xC0) != 0x80) end = b;
        }
        buf.resize(size_t(end - i));
        dec.appendToBuffer(buf.data(), QByteArrayView(p + i, end - i));
        if (dec.hasError()) return false;
        i = end;
    }
    return true;
}

// ---- text runs read straight from the bytes

struct DirectRun {
    // A half-open range of byte offsets into the original message, from just after one piece of
    // markup up to the next "<".
    qsizetype begin = 0;
    qsizetype end = 0;
};

// Built at compile time. Everything outside the alphabet, "=" included, maps to -1, so the sign
// bit reveals a bad character even after several values are ORed together.
constexpr std::array<qint8, 256> kBase64Value = [] {
    std::array<qint8, 256> t{};
    for (auto& v : t) v = -1;
    for (int c = 'A'; c <= 'Z'; ++c) t[size_t(c)] = qint8(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) t[size_t(c)] = qint8(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c) t[size_t(c)] = qint8(c - '0' + 52);
    t['+'] = 62;
    t['/'] = 63;
    return t;
}();

// Decodes base64 that is exactly what QByteArray::toBase64 writes for the
// result (padded, no breaks, unused bits zero); false for anything else.
bool decodeCanonicalBase64(const char* p, qsizetype n, QByteArray* out) {
    if (n == 0 || n % 4 != 0) return false;
    // The number of "=" at the end, at most two, gives the exact size: "TQ==" has 4 characters and
    // 2 pads, so 4 / 4 * 3 - 2 = 1 byte.
    const qsizetype pad = p[n - 1] != '=' ? 0 : p[n - 2] != '=' ? 1 : 2;
    QByteArray r(n / 4 * 3 - pad, Qt::Uninitialized);
    auto* o = reinterpret_cast<uchar*>(r.data());
    const auto* in = reinterpret_cast<const uchar*>(p);
    // A padded last group is kept out of the loop, where its "=" would count as an error.
    const qsizetype full = pad ? n - 4 : n;
    // A single negative value keeps this negative, so one test after the loop is enough. Bytes
    // computed from bad characters are discarded with the local array, and out is left untouched.
    int bad = 0;
    for (qsizetype i = 0; i < full; i += 4) {
        const int a = kBase64Value[in[i]], b = kBase64Value[in[i + 1]], c = kBase64Value[in[i + 2]],
                  d = kBase64Value[in[i + 3]];
        bad |= a | b | c | d;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        o[0] = uchar(v >> 16);
        o[1] = uchar(v >> 8);
        o[2] = uchar(v);
        o += 3;
    }
    if (bad < 0) return false;
    if (pad) {
        const uchar* q = in + n - 4;
        const int a = kBase64Value[q[0]], b = kBase64Value[q[1]];
        const int c = pad == 1 ? kBase64Value[q[2]] : 0;
        if ((a | b | c) < 0) return false;
        // Bits that the padding leaves unused must be zero, or encoding again would give other
        // characters. "TQ==" passes because Q is 16, but "TR==" would decode to the same byte and
        // is refused since R is 17.
        if (pad == 2 && (b & 0x0F) != 0) return false;
        if (pad == 1 && (c & 0x03) != 0) return false;
        const unsigned v = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6;
        *o++ = uchar(v >> 16);
        if (pad == 1) *o++ = uchar(v >> 8);
    }
    *out = std::move(r);
    return true;
}

// Thrown when the skeleton does not read as expected: the message is read
// again through the XML reader alone, which gives the exact diagnosis.
struct ReadAgain {};

// The text of a run as the XML reader would give it. Canonical base64 stays
// as its bytes, other ASCII as it came; characters XML does not allow (and
// "]]>") are left to the reader to report.
SoapText directText(const QByteArray& xml, const DirectRun& run, qsizetype* length) {
    const char* p = xml.constData() + run.begin;
    const qsizetype n = run.end - run.begin;
    QByteArray bytes;
    // Canonical form is what makes this lossless: encoding the bytes again gives exactly the same
    // characters. Even an ordinary word that happens to qualify can therefore be held this way.
    if (decodeCanonicalBase64(p, n, &bytes)) {
        *length = n;
        return SoapText::Base64Of(bytes);
    }
    bool ascii = true;
    // Counts the pairs that shrink to a single line feed when XML line ends are normalised. For
    // "abc\r\nd" the run has 6 bytes but the reported length is 5.
    qsizetype crlf = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uchar c = uchar(p[i]);
        if (c >= 0x80) {
            ascii = false;
        } else if (c < 0x20) {
            if (c == '\r') {
                if (i + 1 < n && p[i + 1] == '\n') ++crlf;
            } else if (c != '\n' && c != '\t') {
                throw ReadAgain{};
            }
        } else if (c == '>' && i >= 2 && p[i - 1] == ']' && p[i - 2] == ']') {
            throw ReadAgain{};
        }
        // U+FFFE and U+FFFF are not XML characters.
        if (c == 0xEF && i + 2 < n && uchar(p[i + 1]) == 0xBF && (uchar(p[i + 2]) & 0xFE) == 0xBE) throw ReadAgain{};
    }
    if (ascii) {
        *length = n - crlf;
        return SoapText::FromAscii(QByteArray(p, n));
    }
    // A byte-order mark inside the text is a character of it, as the reader keeps it.
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString s = utf8(QByteArrayView(p, n));
    if (crlf || s.contains(QLatin1Char('\r'))) {
        // Pairs have to go first; replacing lone carriage returns before them would turn each pair
        // into two line feeds.
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    }
    *length = s.size();
    return SoapText(std::move(s));
}

// Only UTF-8 is scanned as bytes: other declared encodings read the same bytes differently.
bool byteScanUsable(const QByteArray& xml) {
    // False is the cautious answer throughout: no runs are lifted out and the XML reader gets the
    // whole message.
    if (xml.size() < 4 || isUtf16(xml)) return false;
    // A zero byte this early points to UTF-16 or UTF-32 without a byte-order mark, where markup is
    // not made of single bytes.
    for (int i = 0; i < 4; ++i)
        if (xml[i] == '\0') return false;
    qsizetype from = xml.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    // Without an XML declaration, or with one that names no encoding, XML takes the text as UTF-8.
    if (xml.mid(from, 5) != "<?xml") return true;
    const qsizetype close = xml.indexOf("?>", from);
    if (close < 0) return false;
    const QByteArray decl = xml.mid(from, close - from);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0) return true;
    qsizetype q = decl.indexOf('=', at);
    if (q < 0) return false;
    ++q;
    while (q < decl.size() && (decl[q] == ' ' || decl[q] == '\t' || decl[q] == '\r' || decl[q] == '\n')) ++q;
    if (q >= decl.size() || (decl[q] != '"' && decl[q] != '\'')) return false;
    const qsizetype endQ = decl.indexOf(decl[q], q + 1);
    if (endQ < 0) return false;
    const QByteArray enc = decl.mid(q + 1, endQ - q - 1).toLower();
    return enc == "utf-8" || enc == "utf8";
}

// Finds the long text runs of element content. Markup is only skipped, not
// checked: the reader still parses everything else, and a run is only taken
// where any XML reader is in element content, so it cannot hide an error.
std::vector<DirectRun> findDirectRuns(const QByteArray& xml, qint64 minRun) {
    std::vector<DirectRun> runs;
    // A minimum of zero or less switches the direct reading off, and a message shorter than one
    // run has nothing to gain from it.
    if (minRun <= 0 || xml.size() < minRun || !byteScanUsable(xml)) return runs;
    const char* d = xml.constData();
    const qsizetype n = xml.size();
    auto find = [&](qsizetype from, const char* what, qsizetype len) -> qsizetype {
        if (from >= n) return -1;
        const void* f = memmem(d + from, size_t(n - from), what, size_t(len));
        return f ? static_cast<const char*>(f) - d : -1;
    };
    qsizetype i = 0;
    // Number of open elements. Text is taken only while it is above zero, so nothing outside the
    // root qualifies.
    qint64 depth = 0;
    while (i < n) {
        const void* lt = std::memchr(d + i, '<', size_t(n - i));
        const qsizetype textEnd = lt ? static_cast<const char*>(lt) - d : n;
        // Runs with "&" are left in place because the reader has to resolve their references.
        // CDATA sections are skipped as markup, so their contents never become runs either.
        if (lt && depth > 0 && textEnd - i >= minRun && !std::memchr(d + i, '&', size_t(textEnd - i)))
            runs.push_back({i, textEnd});
        if (!lt || textEnd + 1 >= n) break;
        i = textEnd + 1;
        const char c = d[i];
        qsizetype next = -1;
        if (c == '!') {
            if (find(i, "!--", 3) == i) {
                const qsizetype f = find(i + 3, "-->", 3);
                next = f < 0 ? -1 : f + 3;
            } else if (find(i, "![CDATA[", 8) == i) {
                const qsizetype f = find(i + 8, "]]>", 3);
                next = f < 0 ? -1 : f + 3;
            } else {
                return {}; // DOCTYPE and other declarations: the reader decides
            }
        } else if (c == '?') {
            const qsizetype f = find(i + 1, "?>", 2);
            next = f < 0 ? -1 : f + 2;
        } else if (c == '/') {
            const void* gt = std::memchr(d + i, '>', size_t(n - i));
            next = gt ? static_cast<const char*>(gt) - d + 1 : -1;
            --depth;
        } else {
            // A ">" inside a quoted attribute value does not end the tag, as in b="x>y", so the
            // quotes have to be tracked.
            char quote = 0;
            qsizetype j = i;
            for (; j < n; ++j) {
                const char ch = d[j];
                if (quote) {
                    if (ch == quote) quote = 0;
                } else if (ch == '"' || ch == '\'') {
                    quote = ch;
                } else if (ch == '>') {
                    break;
                }
            }
            if (j < n) {
                // A self-closing tag has no end tag to bring the depth down again, so it must not
                // raise it.
                if (d[j - 1] != '/') ++depth;
                next = j + 1;
            }
        }
        // Unterminated markup ends the scan but keeps the runs found so far. The reader then fails
        // on the skeleton, and parseDocument reads the original for the proper error.
        if (next < 0) break;
        i = next;
    }
    return runs;
}

// Counts elements, attributes per element and namespace declarations in scope
// on the raw message, in one pass, and refuses it before the XML reader (whose
// attribute checks grow with the square of an element's attributes) builds
// anything. Only counts: anything malformed is left to the reader, which
// refuses it anyway.
template <typename Unit>
void checkMarkupCounts(const Unit* d, qsizetype n, const SoapReadLimits& limits) {
    // Reads past the end give zero, which matches no markup character, so the lookahead below
    // needs no bounds checks.
    auto at = [&](qsizetype i) -> char16_t { return i < n ? char16_t(d[i]) : char16_t(0); };
    auto startsWith = [&](qsizetype i, const char* what) {
        for (; *what; ++what, ++i)
            if (at(i) != char16_t(uchar(*what))) return false;
        return true;
    };
    auto find = [&](qsizetype from, const char* what) -> qsizetype {
        const char16_t first = char16_t(uchar(what[0]));
        for (qsizetype i = from; i < n; ++i)
            if (char16_t(d[i]) == first && startsWith(i, what)) return i;
        return -1;
    };
    auto findChar = [&](qsizetype from, char16_t c) -> qsizetype {
        // With byte units memchr does the search. Callers look only for ASCII characters, which
        // never occur inside a multi-byte UTF-8 sequence.
        if constexpr (sizeof(Unit) == 1) {
            if (from >= n) return -1;
            const void* f = std::memchr(d + from, int(c), size_t(n - from));
            return f ? static_cast<const Unit*>(f) - d : -1;
        } else {
            for (qsizetype i = from; i < n; ++i)
                if (char16_t(d[i]) == c) return i;
            return -1;
        }
    };
    auto isSpace = [](char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::vector<int> declared; // namespace declarations of each open element
    // The sum of the entries in declared, kept up to date so that the limit test does not need to
    // add up the stack.
    qint64 inScope = 0;
    qint64 elements = 0;
    qsizetype i = 0;
    while (true) {
        const qsizetype lt = findChar(i, u'<');
        if (lt < 0 || lt + 1 >= n) return;
        qsizetype j = lt + 1;
        const char16_t c = at(j);
        qsizetype next = -1;
        if (c == u'!') {
            if (startsWith(j, "!--")) {
                const qsizetype f = find(j + 3, "-->");
                next = f < 0 ? -1 : f + 3;
            } else if (startsWith(j, "![CDATA[")) {
                const qsizetype f = find(j + 8, "]]>");
                next = f < 0 ? -1 : f + 3;
            } else {
                return; // DOCTYPE: the reader refuses it
            }
        } else if (c == u'?') {
            const qsizetype f = find(j + 1, "?>");
            next = f < 0 ? -1 : f + 2;
        } else if (c == u'/') {
            const qsizetype gt = findChar(j, u'>');
            next = gt < 0 ? -1 : gt + 1;
            // A surplus end tag is ignored here; it is malformed and is left for the reader to
            // report.
            if (!declared.empty()) {
                inScope -= declared.back();
                declared.pop_back();
            }
        } else {
            // Counted and refused during the scan, before any node is built. parseXml applies the
            // same limit again to the elements it really sees.
            if (++elements > limits.MaxElements) invalid(QStringLiteral("se supera el número máximo de elementos"));
            while (j < n && !isSpace(at(j)) && at(j) != u'>' && at(j) != u'/') ++j;
            int attributes = 0, declarations = 0;
            bool closed = false, empty = false;
            while (j < n) {
                while (j < n && isSpace(at(j))) ++j;
                if (at(j) == u'>') {
                    closed = true;
                    ++j;
                    break;
                }
                if (at(j) == u'/' && at(j + 1) == u'>') {
                    closed = empty = true;
                    j += 2;
                    break;
                }
                const qsizetype nameStart = j;
                while (j < n && !isSpace(at(j)) && at(j) != u'=' && at(j) != u'>' && at(j) != u'/') ++j;
                // No name could be read, for example at a stray "/" not followed by ">". Leaving
                // with closed still false ends the whole count.
                if (j == nameStart) break; // malformed
                // Namespace declarations count as attributes too, so they fall under both limits.
                if (++attributes > limits.MaxAttributes)
                    invalid(QStringLiteral("un elemento tiene más de %1 atributos").arg(limits.MaxAttributes));
                // Matches "xmlns" itself and "xmlns:p", but not a longer name such as "xmlnsfoo".
                if (j - nameStart >= 5 && startsWith(nameStart, "xmlns") &&
                    (j - nameStart == 5 || at(nameStart + 5) == u':'))
                    ++declarations;
                while (j < n && isSpace(at(j))) ++j;
                if (at(j) != u'=') break;
                ++j;
                while (j < n && isSpace(at(j))) ++j;
                const char16_t quote = at(j);
                if (quote != u'"' && quote != u'\'') break;
                // Jumps over the value as a whole, so ">" or "/" inside it is not taken for the
                // end of the tag.
                const qsizetype endQuote = findChar(j + 1, quote);
                if (endQuote < 0) return;
                j = endQuote + 1;
            }
            if (!closed) return; // malformed: the reader says where
            // Tested before the element is pushed, so declarations on an empty element count as
            // well. With 3 in scope and 2 on this tag, 5 is compared with the limit.
            if (inScope + declarations > limits.MaxNamespaceDeclarations)
                invalid(QStringLiteral("hay más de %1 declaraciones de espacios de nombres en vigor")
                            .arg(limits.MaxNamespaceDeclarations));
            // An empty element has no end tag to take its entry off again, so it is not pushed.
            if (!empty) {
                declared.push_back(declarations);
                inScope += declarations;
            }
            next = j;
        }
        if (next < 0) return;
        i = next;
    }
}

void checkMarkupCounts(const QByteArray& xml, const SoapReadLimits& limits) {
    // Guesses the encoding from a byte-order mark or from how a leading "<" is laid out in bytes.
    // UTF-8 and Latin-1 keep ASCII markup in single bytes and are scanned as they are; the rest is
    // converted to UTF-16 first.
    const auto encoding = QStringConverter::encodingForData(xml, u'<');
    if (!encoding || *encoding == QStringConverter::Utf8 || *encoding == QStringConverter::Latin1) {
        checkMarkupCounts(xml.constData(), xml.size(), limits);
        return;
    }
    QStringDecoder decoder(*encoding);
    const QString text = decoder(xml);
    checkMarkupCounts(reinterpret_cast<const char16_t*>(text.utf16()), text.size(), limits);
}

// The message with every direct run replaced by a marker the reader passes
// on as the element's text.
struct Skeleton {
    QByteArray xml;
    // A marker is this prefix plus the run's index in decimal. It needs no terminator, because it
    // fills the whole text between two pieces of markup and is compared as a whole.
    QByteArray markerPrefix;
};

Skeleton makeSkeleton(const QByteArray& xml, const std::vector<DirectRun>& runs) {
    Skeleton s;
    // Random, so that text in the message does not begin with the prefix by chance.
    const quint64 r1 = QRandomGenerator::system()->generate64();
    s.markerPrefix = "KGTX" + QByteArray::number(r1, 36) + "_";
    qsizetype size = xml.size();
    for (const auto& r : runs) size -= r.end - r.begin;
    size += qsizetype(runs.size()) * (s.markerPrefix.size() + 12);
    s.xml.reserve(size);
    qsizetype from = 0;
    // The runs are sorted and do not overlap, so one forward pass copies what lies between them
    // and puts a marker where each run was.
    for (size_t k = 0; k < runs.size(); ++k) {
        s.xml.append(xml.constData() + from, runs[k].begin - from);
        s.xml.append(s.markerPrefix);
        s.xml.append(QByteArray::number(qulonglong(k)));
        from = runs[k].end;
    }
    s.xml.append(xml.constData() + from, xml.size() - from);
    return s;
}

// Serves two kinds of reading. With original set, xml is the skeleton and markers are exchanged
// for the text of their runs; with a null original it is the message itself and no marker is
// looked for.
SoapNode parseXml(const QByteArray& xml, const SoapReadLimits& limits, const QByteArray* original,
                  const std::vector<DirectRun>& runs, const QByteArray& markerPrefix) {
    QXmlStreamReader r(xml);
    r.setNamespaceProcessing(true);
    r.setEntityExpansionLimit(0);
    // The open elements, outermost first. Each is moved into its parent when it closes, so the
    // finished tree is assembled without copying subtrees.
    std::vector<SoapNode> stack;
    // Kept in step with stack. The reader resolves the prefixes of element and attribute names,
    // but not one inside an xsi:type value, hence this separate record.
    std::vector<QHash<QString, QString>> nsScopes; // prefix -> uri
    SoapNode root;
    bool haveRoot = false;
    int elements = 0;
    // Running estimate of the memory taken by nodes, names and attributes, since many tiny
    // elements take far more room than their bytes in the message. Element text is not included;
    // MaxTextSize limits that per element.
    qint64 nodeBytes = 0;
    // A string's heap block: header and UTF-16 units.
    auto stringBytes = [](qsizetype length) { return length ? qint64(32 + 2 * length) : 0; };
    // Markers have to turn up in the order of the scan; any other number means that reader and
    // scan disagree.
    size_t nextRun = 0;
    const QString prefix = QString::fromLatin1(markerPrefix);
    // Innermost declaration first. An empty prefix finds the default namespace, and an unknown
    // prefix gives an empty string, not an error.
    auto resolvePrefix = [&](const QString& prefix) -> QString {
        for (auto it = nsScopes.rbegin(); it != nsScopes.rend(); ++it) {
            auto f = it->find(prefix);
            if (f != it->end()) return f.value();
        }
        if (prefix == QLatin1String("xml")) return QStringLiteral("http://www.w3.org/XML/1998/namespace");
        return QString();
    };
    auto tooLong = [&] { invalid(QStringLiteral("un texto supera el tamaño máximo")); };
    while (!r.atEnd()) {
        const auto token = r.readNext();
        switch (token) {
        case QXmlStreamReader::DTD: invalid(QStringLiteral("no se admiten declaraciones DTD ni entidades"));
        case QXmlStreamReader::EntityReference: invalid(QStringLiteral("referencia a una entidad no admitida"));
        case QXmlStreamReader::StartElement: {
            if (haveRoot) invalid(QStringLiteral("hay contenido después del elemento raíz"));
            // The stack holds only the ancestors at this point, so at most MaxDepth elements are
            // ever open at once.
            if (int(stack.size()) >= limits.MaxDepth)
                invalid(QStringLiteral("se supera la profundidad máxima de elementos"));
            if (++elements > limits.MaxElements) invalid(QStringLiteral("se supera el número máximo de elementos"));
            QHash<QString, QString> scope;
            for (const auto& d : r.namespaceDeclarations())
                scope.insert(d.prefix().toString(), d.namespaceUri().toString());
            // Pushed before the attributes are read, since an xsi:type value may use a prefix
            // declared on the same element.
            nsScopes.push_back(std::move(scope));
            SoapNode n(r.namespaceUri().toString(), r.name().toString());
            nodeBytes +=
                qint64(sizeof(SoapNode)) + stringBytes(n.NamespaceUri.size()) + stringBytes(n.LocalName.size());
            for (const auto& a : r.attributes()) {
                nodeBytes += qint64(sizeof(SoapAttribute)) + stringBytes(a.namespaceUri().size()) +
                             stringBytes(a.name().size()) + stringBytes(a.value().size());
                // The type goes into its own fields and not into Attributes, from which the writer
                // would otherwise repeat it. "xsd:string" splits at index 3 into the name "string"
                // and the namespace bound to xsd; without a colon the default namespace applies.
                if (a.namespaceUri() == SoapNs::Xsi && a.name() == QLatin1String("type")) {
                    const QString v = a.value().toString().trimmed();
                    const int colon = v.indexOf(QLatin1Char(':'));
                    n.TypeName = colon >= 0 ? v.mid(colon + 1) : v;
                    n.TypeNamespace = resolvePrefix(colon >= 0 ? v.left(colon) : QString());
                    continue;
                }
                n.Attributes.push_back({a.namespaceUri().toString(), a.name().toString(), a.value().toString()});
            }
            if (nodeBytes > limits.MaxNodeBytes)
                invalid(QStringLiteral("el mensaje necesita más memoria de la permitida (%1 bytes)")
                            .arg(limits.MaxNodeBytes));
            stack.push_back(std::move(n));
            break;
        }
        case QXmlStreamReader::EndElement: {
            // The reader reports an end tag only for an element it has opened, so the stack cannot
            // be empty here.
            SoapNode n = std::move(stack.back());
            stack.pop_back();
            nsScopes.pop_back();
            if (stack.empty()) {
                root = std::move(n);
                haveRoot = true;
            } else {
                stack.back().Children.push_back(std::move(n));
            }
            break;
        }
        case QXmlStreamReader::Characters:
            if (!stack.empty()) {
                SoapNode& cur = stack.back();
                const auto text = r.text();
                if (original && !prefix.isEmpty() && text.startsWith(prefix)) {
                    // A direct run: exactly the next marker, or the reader saw the
                    // message otherwise than the scan did.
                    if (r.isCDATA() || nextRun >= runs.size() || text != prefix + QString::number(qulonglong(nextRun)))
                        throw ReadAgain{};
                    // Near the size limit the reader alone decides.
                    const DirectRun& run = runs[nextRun++];
                    // A run never has more characters than bytes, so comparing its byte length
                    // errs towards reading again.
                    if (cur.Text.size() + (run.end - run.begin) > limits.MaxTextSize) throw ReadAgain{};
                    qsizetype length = 0;
                    SoapText t = directText(*original, run, &length);
                    if (cur.Text.size() + length > limits.MaxTextSize) tooLong();
                    // The usual case, a single run, keeps its compact form. Text that comes in
                    // several pieces, split by a comment for instance, has to be joined as a
                    // string.
                    if (cur.Text.isEmpty())
                        cur.Text = std::move(t);
                    else
                        cur.Text += t.ToString();
                    break;
                }
                // Text may arrive in several pieces, so the limit is tested against the sum before
                // each one is added.
                if (cur.Text.size() + text.size() > limits.MaxTextSize) tooLong();
                cur.Text += text;
            }
            break;
        default: break;
        }
    }
    if (r.hasError()) {
        if (r.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            invalid(QStringLiteral("el mensaje está incompleto"));
        invalid(QStringLiteral("XML mal formado (línea %1, columna %2): %3")
                    .arg(r.lineNumber())
                    .arg(r.columnNumber())
                    .arg(r.errorString()));
    }
    if (!haveRoot) invalid(QStringLiteral("el mensaje está incompleto"));
    // A marker that never surfaced as text means that part of the message would be lost without
    // notice, so the skeleton result is dropped.
    if (original && nextRun != runs.size()) throw ReadAgain{};
    return root;
}

SoapNode parseDocument(const QByteArray& xml, const SoapReadLimits& limits) {
    // Comes first because each later step walks through the whole message.
    if (xml.size() > limits.MaxMessageSize) invalid(QStringLiteral("el mensaje supera el tamaño máximo"));
    if (xml.trimmed().isEmpty()) invalid(QStringLiteral("el mensaje está vacío"));
    // Without a UTF-16 mark the bytes must be valid UTF-8, whatever encoding the XML declaration
    // names.
    if (!isUtf16(xml) && !isValidUtf8(xml)) invalid(QStringLiteral("el texto no es UTF-8 válido"));
    checkMarkupCounts(xml, limits);
    const std::vector<DirectRun> runs = findDirectRuns(xml, limits.DirectTextMin);
    if (!runs.empty()) {
        const Skeleton skeleton = makeSkeleton(xml, runs);
        // A message the skeleton does not read cleanly is read again as it came:
        // the reader alone says what is wrong with it, and where.
        try {
            return parseXml(skeleton.xml, limits, &xml, runs, skeleton.markerPrefix);
        } catch (const ReadAgain&) {
        } catch (const ESOAPEnvelopeError&) {}
    }
    return parseXml(xml, limits, nullptr, {}, QByteArray());
}

// Text content of mixed elements: keep text only where there are no children
// (whitespace between elements is not content).
void trimStructuralText(SoapNode& n) {
    if (!n.Children.empty() && n.Text.IsBlank()) n.Text.clear();
    // The recursion is bounded, since parseXml has already refused trees deeper than MaxDepth.
    for (auto& c : n.Children) trimStructuralText(c);
}

// Takes the tree by value so that headers and body can be moved out of it without copying their
// contents.
SoapEnvelope envelopeFrom(SoapNode root) {
    if (root.LocalName != QLatin1String("Envelope"))
        invalid(QStringLiteral("el elemento raíz no es Envelope sino %1").arg(root.LocalName));
    if (root.NamespaceUri != SoapNs::Envelope)
        invalid(QStringLiteral("espacio de nombres SOAP incorrecto: '%1'").arg(root.NamespaceUri));
    trimStructuralText(root);
    SoapEnvelope env;
    bool haveBody = false;
    for (auto& c : root.Children) {
        // Children of Envelope from other namespaces are skipped without an error.
        if (c.NamespaceUri != SoapNs::Envelope) continue;
        // A Header counts only ahead of Body; one that comes later is ignored.
        if (c.LocalName == QLatin1String("Header") && !haveBody) {
            env.Headers = std::move(c.Children);
        } else if (c.LocalName == QLatin1String("Body")) {
            if (haveBody) invalid(QStringLiteral("hay más de un elemento Body"));
            env.Body = std::move(c);
            haveBody = true;
        }
    }
    if (!haveBody) invalid(QStringLiteral("falta el elemento Body"));
    // Body has already been moved into env, so the pointer refers to its final place. Only the
    // first child of Body is considered as a fault.
    if (const SoapNode* f = env.Body.FirstChild();
        f && f->LocalName == QLatin1String("Fault") && f->NamespaceUri == SoapNs::Envelope) {
        SoapFaultInfo info;
        info.FaultCode = f->ChildText(QStringLiteral("faultcode")).trimmed();
        info.FaultString = f->ChildText(QStringLiteral("faultstring"));
        info.FaultActor = f->ChildText(QStringLiteral("faultactor"));
        if (const SoapNode* d = f->Child(QStringLiteral("detail"))) {
            if (d->Children.empty()) {
                info.Detail = d->Text;
            } else {
                // Each child is written as a small document of its own, and everything up to the
                // first "?>" is cut off, so Detail holds the elements without their XML
                // declarations.
                for (const auto& dc : d->Children)
                    info.Detail += QString::fromUtf8(WriteNode(dc)).section(QLatin1String("?>"), 1);
            }
        }
        env.Fault = info;
    }
    return env;
}

} // namespace

SoapEnvelope ReadEnvelope(const QByteArray& xml, const SoapReadLimits& limits) {
    return envelopeFrom(parseDocument(xml, limits));
}

// ================================================================ MIME

QByteArray ContentTypeParameter(const QByteArray& contentType, const QByteArray& name) {
    // type/subtype; a=b; c="d; e"
    int i = contentType.indexOf(';');
    // Each turn handles one parameter, with i on the semicolon before it. A missing semicolon
    // gives -1 and ends the loop.
    while (i >= 0 && i < contentType.size()) {
        ++i;
        while (i < contentType.size() && (contentType[i] == ' ' || contentType[i] == '\t')) ++i;
        const int eq = contentType.indexOf('=', i);
        if (eq < 0) return QByteArray();
        const QByteArray key = contentType.mid(i, eq - i).trimmed().toLower();
        int j = eq + 1;
        while (j < contentType.size() && (contentType[j] == ' ' || contentType[j] == '\t')) ++j;
        QByteArray value;
        // Inside quotes a semicolon is part of the value, and a backslash makes the next character
        // literal. The search for the next parameter therefore starts at the closing quote.
        if (j < contentType.size() && contentType[j] == '"') {
            ++j;
            while (j < contentType.size() && contentType[j] != '"') {
                if (contentType[j] == '\\' && j + 1 < contentType.size()) ++j;
                value.append(contentType[j]);
                ++j;
            }
            const int semi = contentType.indexOf(';', j);
            i = semi;
        } else {
            const int semi = contentType.indexOf(';', j);
            value = contentType.mid(j, semi < 0 ? -1 : semi - j).trimmed();
            i = semi;
        }
        // Names compare without regard to case, but the value keeps its case because boundaries
        // and content ids depend on it. The first match wins, and an absent parameter looks the
        // same as an empty one.
        if (key == name.toLower()) return value;
    }
    return QByteArray();
}

bool IsMultipartContentType(const QByteArray& contentType) {
    return contentType.trimmed().toLower().startsWith("multipart/");
}

// A start id that matches no part falls back to the first part, so null is returned only when
// there are none. The pointer refers into Parts and lives no longer than this object.
const MimePart* MultipartRelated::Root() const {
    if (!Start.isEmpty())
        if (const MimePart* p = FindByContentId(Start)) return p;
    return Parts.empty() ? nullptr : &Parts.front();
}

// The comparison is exact and case-sensitive, on ids whose angle brackets the parser has already
// removed. With duplicates the first part wins.
const MimePart* MultipartRelated::FindByContentId(const QByteArray& cid) const {
    for (const auto& p : Parts)
        if (p.ContentId == cid) return &p;
    return nullptr;
}

namespace {

[[noreturn]] void invalidMime(const QString& why) {
    throw ESOAPEnvelopeError(QStringLiteral("Envelope SOAP no válido: mensaje MIME incorrecto: ") + why);
}

// Content ids stand in angle brackets in MIME headers but not in cid references, so both sides are
// compared without them.
QByteArray stripAngles(QByteArray v) {
    v = v.trimmed();
    if (v.startsWith('<') && v.endsWith('>') && v.size() >= 2) v = v.mid(1, v.size() - 2);
    return v;
}

// Position of the next delimiter line "--boundary" at `from` or after a line break.
qsizetype findDelimiter(const QByteArray& body, const QByteArray& delim, qsizetype from, qsizetype* contentEnd) {
    qsizetype pos = from;
    while (true) {
        const qsizetype f = body.indexOf(delim, pos);
        if (f < 0) return -1;
        if (f == 0) {
            *contentEnd = 0;
            return f;
        }
        // A match in the middle of a line is content, not a delimiter. In "abc\r\n--b" the
        // delimiter is at 5 and contentEnd becomes 3, which leaves the line break out.
        if (body[f - 1] == '\n') {
            *contentEnd = (f >= 2 && body[f - 2] == '\r') ? f - 2 : f - 1;
            // In an empty part the line break before the delimiter is the one that ended the
            // headers, so it lies before from. Clamping gives a length of zero instead of a
            // negative one.
            if (*contentEnd < from) *contentEnd = from;
            return f;
        }
        pos = f + 1;
    }
}

} // namespace

// Walks from delimiter to delimiter: pos stands on one at the top of each turn, the headers and
// content after it make a part, and the closing delimiter returns the result. Text before the
// first delimiter and after the closing one is ignored.
MultipartRelated ParseMultipartRelated(const QByteArray& contentType, const QByteArray& body,
                                       const SoapReadLimits& limits) {
    if (body.size() > limits.MaxMessageSize) invalidMime(QStringLiteral("el mensaje supera el tamaño máximo"));
    MultipartRelated m;
    const QByteArray boundary = ContentTypeParameter(contentType, "boundary");
    if (boundary.isEmpty()) invalidMime(QStringLiteral("falta el parámetro boundary"));
    if (boundary.size() > 200) invalidMime(QStringLiteral("boundary demasiado largo"));
    m.Type = ContentTypeParameter(contentType, "type");
    m.Start = stripAngles(ContentTypeParameter(contentType, "start"));
    const QByteArray delim = "--" + boundary;
    qsizetype contentEnd = 0;
    qsizetype pos = findDelimiter(body, delim, 0, &contentEnd);
    if (pos < 0) invalidMime(QStringLiteral("no se encuentra el delimitador"));
    while (true) {
        pos += delim.size();
        if (body.mid(pos, 2) == "--") return m; // closing delimiter
        // Rest of the delimiter line (transport padding).
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
        if (body.mid(pos, 2) == "\r\n")
            pos += 2;
        else if (pos < body.size() && body[pos] == '\n')
            pos += 1;
        else
            invalidMime(QStringLiteral("delimitador mal formado"));
        if (int(m.Parts.size()) >= limits.MaxParts) invalidMime(QStringLiteral("demasiadas partes"));
        // Headers up to the empty line.
        MimePart part;
        // Limits all header lines of one part together. It is tested ahead of each line, so one
        // oversized line is caught on the next turn.
        const qsizetype headerLimit = 16 * 1024;
        const qsizetype headerStart = pos;
        QByteArray lastName;
        while (true) {
            if (pos - headerStart > headerLimit) invalidMime(QStringLiteral("cabeceras demasiado largas"));
            qsizetype eol = body.indexOf('\n', pos);
            if (eol < 0) invalidMime(QStringLiteral("la parte está incompleta"));
            QByteArray line = body.mid(pos, eol - pos);
            if (line.endsWith('\r')) line.chop(1);
            pos = eol + 1;
            if (line.isEmpty()) break;
            // A line that starts with a blank continues the previous header. Only Content-Type is
            // joined up again; continuations of other headers are dropped.
            if ((line[0] == ' ' || line[0] == '\t') && !lastName.isEmpty()) {
                if (lastName == "content-type") part.ContentType += ' ' + line.trimmed();
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) invalidMime(QStringLiteral("cabecera mal formada"));
            // Remembered in lower case, both for the comparisons below and for a continuation line
            // that may follow. Headers with other names are read past without an error.
            lastName = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (lastName == "content-type")
                part.ContentType = value;
            else if (lastName == "content-id")
                part.ContentId = stripAngles(value);
            else if (lastName == "content-transfer-encoding")
                part.TransferEncoding = value.toLower();
        }
        const qsizetype next = findDelimiter(body, delim, pos, &contentEnd);
        if (next < 0) invalidMime(QStringLiteral("falta el delimitador final"));
        QByteArray content = body.mid(pos, contentEnd - pos);
        if (part.TransferEncoding == "base64") {
            // Base64 in MIME is normally broken into lines, so white space is removed first; the
            // strict decoding that follows would refuse it.
            auto r = QByteArray::fromBase64Encoding(content.simplified().replace(' ', ""),
                                                    QByteArray::AbortOnBase64DecodingErrors);
            if (!r) invalidMime(QStringLiteral("contenido base64 incorrecto"));
            content = *r;
        } else if (!part.TransferEncoding.isEmpty() && part.TransferEncoding != "binary" &&
                   part.TransferEncoding != "8bit" && part.TransferEncoding != "7bit") {
            invalidMime(QStringLiteral("codificación no admitida: %1").arg(QString::fromLatin1(part.TransferEncoding)));
        }
        part.Body = std::move(content);
        m.Parts.push_back(std::move(part));
        // Steps to the delimiter that ended this part, which the top of the loop then skips.
        pos = next;
    }
}

namespace {

void resolveIncludes(SoapNode& n, const MultipartRelated& m, int depth) {
    if (depth > 256) return;
    // The iterator moves forward only when nothing was erased, because erase already returns the
    // next child.
    for (auto it = n.Children.begin(); it != n.Children.end();) {
        if (it->LocalName == QLatin1String("Include") && it->NamespaceUri == SoapNs::Xop) {
            QString href = it->Attribute(QString(), QStringLiteral("href")).trimmed();
            if (!href.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive))
                invalid(QStringLiteral("xop:Include sin referencia cid"));
            // Drops the four characters of "cid:" and undoes the percent-encoding, so
            // "cid:part1.x%40y" looks for "part1.x@y".
            const QByteArray cid = QUrl::fromPercentEncoding(href.mid(4).toLatin1()).toLatin1();
            const MimePart* p = m.FindByContentId(cid);
            if (!p) invalid(QStringLiteral("falta la parte MIME cid:%1").arg(QString::fromLatin1(cid)));
            // The content goes to the element around the Include, which is then removed, so
            // callers see the same tree as for inline base64.
            n.SetBinary(p->Body);
            n.Text = SoapText::Base64Of(p->Body); // as if it had come inline, made when read
            it = n.Children.erase(it);
        } else {
            resolveIncludes(*it, m, depth + 1);
            ++it;
        }
    }
}

} // namespace

// A body that is not multipart is read as the envelope itself. Otherwise the root part is parsed
// like a plain message and the references to other parts are filled in afterwards.
SoapEnvelope ReadSoapMessage(const QByteArray& contentType, const QByteArray& body, const SoapReadLimits& limits) {
    if (!IsMultipartContentType(contentType)) return ReadEnvelope(body, limits);
    // Has to stay alive to the end of the function, since root points into it and the includes are
    // looked up in it.
    const MultipartRelated m = ParseMultipartRelated(contentType, body, limits);
    const MimePart* root = m.Root();
    if (!root) invalidMime(QStringLiteral("no hay partes"));
    SoapEnvelope env = ReadEnvelope(root->Body, limits);
    // Headers were moved out of the tree into their own list, so they need a pass apart from the
    // one over Body.
    for (auto& h : env.Headers) resolveIncludes(h, m, 0);
    resolveIncludes(env.Body, m, 0);
    return env;
}
