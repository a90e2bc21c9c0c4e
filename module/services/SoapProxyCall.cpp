/*
 * Sends SOAP requests over HTTP and turns the answers into node trees, with care to hold few
 * copies of large files in memory. Invoke does the main work: it takes the queued headers, has
 * WriteRequest build the envelope, posts it, and then reads the answer as a MIME multipart
 * message, as plain XML, or by decoding a large base64 result apart from the XML. InvokeResult and
 * InvokeBytes each narrow down what the one before returns. The queued headers are state shared by
 * SendHeaders and Invoke without a lock, so calls on one object must not overlap. Two free
 * functions work out service addresses beforehand.
 */
#include "module/services/SoapProxyCall.h"

#include "platform/soap/SoapClient.h"

#include <QUrl>
#include <QUuid>
#include <QXmlStreamReader>

namespace kg::services {

QString DevelopmentBaseUrl(const char* envName, const QString& defaultHostPort) {
    QString hostPort = qEnvironmentVariable(envName).trimmed();
    if (hostPort.isEmpty()) hostPort = defaultHostPort;
    return QStringLiteral("http://") + hostPort;
}

QString ServiceAddressFromWsdl(const QString& wsdlUrl, const QString& serviceName, const QString& portName,
                               const SoapHttpClient* http) {
    SoapHttpClient local;
    const SoapHttpClient& client = http ? *http : local;
    const SoapHttpResponse response = client.Get(QUrl(wsdlUrl));
    if (response.StatusCode != 200)
        throw ESOAPHTTPException(
            QStringLiteral("No se pudo leer el WSDL %1 (HTTP %2)").arg(wsdlUrl).arg(response.StatusCode),
            response.StatusCode, wsdlUrl);
    QXmlStreamReader r(response.Body);
    bool inService = false;
    QString inPort;
    QString firstAddress;
    // Elements are matched by local name, so soap:address and soap12:address are both accepted.
    // The wanted port returns its address at once; otherwise the loop runs to the end of the
    // document.
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            const auto name = r.name();
            if (name == QLatin1String("service"))
                inService = r.attributes().value(QLatin1String("name")) == serviceName || serviceName.isEmpty();
            else if (inService && name == QLatin1String("port"))
                inPort = r.attributes().value(QLatin1String("name")).toString();
            else if (inService && name == QLatin1String("address") && !inPort.isNull()) {
                const QString location = r.attributes().value(QLatin1String("location")).toString();
                if (inPort == portName) return location;
                // Kept as a fallback: when no port has the requested name, the first address found
                // in the service is returned instead of an error.
                if (firstAddress.isEmpty()) firstAddress = location;
            }
        } else if (r.isEndElement() && r.name() == QLatin1String("service")) {
            inService = false;
        }
    }
    // A parse error wins over the fallback, since an address taken from a broken document may not
    // be the intended one.
    if (r.hasError() || firstAddress.isEmpty())
        throw ESOAPEnvelopeError(QStringLiteral("El WSDL %1 no declara el puerto %2").arg(wsdlUrl, portName));
    return firstAddress;
}

struct SoapProxyCall::State {
    SoapHttpClient http;
    SoapReadLimits limits;
    std::vector<SoapNode> pendingHeaders;
};

namespace {

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 of `bytes` written straight into `out` (sized by the caller).
void EncodeBase64Into(const QByteArray& bytes, char* out) {
    // Read as unsigned, because a plain char may be signed and a byte above 127 would then extend
    // its sign bits into the neighbouring digits.
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    // Three bytes form a 24-bit number that is cut into four 6-bit digits. "Man" is 0x4D616E,
    // which gives 19, 22, 5, 46 and so "TWFu".
    for (; i + 3 <= n; i += 3) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        *out++ = kBase64[(v >> 18) & 63];
        *out++ = kBase64[(v >> 12) & 63];
        *out++ = kBase64[(v >> 6) & 63];
        *out++ = kBase64[v & 63];
    }
    // A remainder is filled with zero bits and padded to four characters: "M" becomes "TQ==" and,
    // in the next branch, "Ma" becomes "TWE=".
    if (n - i == 1) {
        const unsigned v = unsigned(in[i]) << 16;
        *out++ = kBase64[(v >> 18) & 63];
        *out++ = kBase64[(v >> 12) & 63];
        *out++ = '=';
        *out++ = '=';
    } else if (n - i == 2) {
        const unsigned v = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8);
        *out++ = kBase64[(v >> 18) & 63];
        *out++ = kBase64[(v >> 12) & 63];
        *out++ = kBase64[(v >> 6) & 63];
        *out++ = '=';
    }
}

// The colon is left out on purpose of the backward scan in FindBase64Result, which steps over a
// prefix and must stop at whatever stands before it.
bool IsNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.';
}

bool IsBase64Text(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=' || c == ' ' || c == '\r' || c == '\n' || c == '\t';
}

// The envelope with the byte arguments of the body written in base64 straight
// into the final buffer: the bytes are encoded once, with no text copy of them.
QByteArray WriteRequest(const std::vector<SoapNode>& headers, SoapNode body) {
    std::vector<std::pair<QByteArray, QByteArray>> blobs; // marker, bytes
    // Only direct children of the body are looked at, so binary content nested deeper is not
    // replaced here. The list keeps the order of the children, which the search below relies on.
    for (SoapNode& child : body.Children) {
        if (!child.HasBinary) continue;
        // The marker is "KGBIN" plus 32 hexadecimal digits. Letters and digits need no XML
        // escaping, and the random part keeps it from matching other text in the envelope.
        const QByteArray marker = "KGBIN" + QUuid::createUuid().toByteArray(QUuid::Id128);
        blobs.push_back({marker, child.Binary});
        child.HasBinary = false;
        child.Binary = QByteArray();
        child.Text = QString::fromLatin1(marker);
    }
    QByteArray skeleton = WriteEnvelope(headers, body);
    if (blobs.empty()) return skeleton;
    qsizetype size = skeleton.size();
    // Each marker of 37 bytes gives way to the padded base64 length: 4 bytes need (4 + 2) / 3 * 4
    // = 8 characters. The exact total lets the buffer be reserved once.
    for (const auto& [marker, bytes] : blobs) size += (bytes.size() + 2) / 3 * 4 - marker.size();
    QByteArray out;
    out.reserve(size);
    qsizetype from = 0;
    for (const auto& [marker, bytes] : blobs) {
        // The search resumes behind the previous marker, so the markers must appear in the
        // envelope in the same order as in the list.
        const qsizetype at = skeleton.indexOf(marker, from);
        out.append(skeleton.constData() + from, at - from);
        const qsizetype start = out.size();
        out.resize(start + (bytes.size() + 2) / 3 * 4);
        EncodeBase64Into(bytes, out.data() + start);
        from = at + marker.size();
    }
    out.append(skeleton.constData() + from, skeleton.size() - from);
    return out;
}

// Replaces xop:Include elements by the bytes of their MIME part (shared, not copied).
void ResolveIncludes(SoapNode& node, const MultipartRelated& parts, int depth) {
    // Bounds the recursion; nodes below this depth are left as they were read.
    if (depth > 64) return;
    for (auto it = node.Children.begin(); it != node.Children.end();) {
        if (it->LocalName == QLatin1String("Include") && it->NamespaceUri == SoapNs::Xop) {
            const QString href = it->Attribute(QString(), QStringLiteral("href")).trimmed();
            if (!href.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive))
                throw ESOAPEnvelopeError(QStringLiteral("Envelope SOAP no válido: xop:Include sin referencia cid"));
            // A cid reference is percent-encoded while the Content-ID of the part is not, so
            // "cid:a%40b" has to be looked up as "a@b".
            const QByteArray cid = QUrl::fromPercentEncoding(href.mid(4).toLatin1()).toLatin1();
            const MimePart* part = parts.FindByContentId(cid);
            if (!part)
                throw ESOAPEnvelopeError(QStringLiteral("Envelope SOAP no válido: falta la parte MIME cid:%1")
                                             .arg(QString::fromLatin1(cid)));
            // The bytes belong to the element that contains the Include, not to the Include
            // itself. Its text is cleared so that white space around the Include does not remain
            // beside them.
            node.HasBinary = true;
            node.Binary = part->Body;
            node.Text.clear();
            // erase returns the iterator of the next child, so it is advanced only in the other
            // branch; advancing here too would skip a sibling.
            it = node.Children.erase(it);
        } else {
            ResolveIncludes(*it, parts, depth + 1);
            ++it;
        }
    }
}

// Span [start, end) of the text of the first <resultName> element of a plain
// answer when it is base64 only; false when the answer does not look so.
bool FindBase64Result(const QByteArray& body, const QString& resultName, qsizetype* start, qsizetype* end) {
    const QByteArray name = resultName.toLatin1();
    qsizetype at = 0;
    // Position 0 also ends the search, because an element name needs at least a '<' before it.
    while ((at = body.indexOf(name, at)) > 0) {
        // The name must be the element's own: '<' name or '<' prefix ':' name.
        qsizetype open = at - 1;
        if (open >= 0 && body[open] == ':') {
            --open;
            while (open >= 0 && IsNameChar(body[open])) --open;
        }
        // The character after the name must end it, so a longer name that merely starts with
        // resultName is passed over.
        const qsizetype after = at + name.size();
        const bool nameEnds = after < body.size() && (body[after] == '>' || body[after] == ' ' || body[after] == '/');
        if (open >= 0 && nameEnds && body[open] == '<') {
            if (body[open + 1] == '/') return false; // closing tag first: not what we expect
            const qsizetype tagEnd = body.indexOf('>', after);
            if (tagEnd < 0 || body[tagEnd - 1] == '/') return false; // empty element
            const qsizetype textEnd = body.indexOf('<', tagEnd + 1);
            if (textEnd < 0) return false;
            // Any other character, such as the '&' of an entity, rejects the span, and the caller
            // then leaves the whole answer to the XML reader.
            for (qsizetype i = tagEnd + 1; i < textEnd; ++i)
                if (!IsBase64Text(body[i])) return false;
            *start = tagEnd + 1;
            *end = textEnd;
            return true;
        }
        at = after;
    }
    return false;
}

// User name and password are removed from the URL, as the result goes into exception messages.
QString ShownUrl(const QUrl& url) { return url.toDisplayString(QUrl::RemoveUserInfo); }

} // namespace

// The client comes by value, as the proxy factories hand it over; its settings are copied.
SoapProxyCall::SoapProxyCall(const QString& url, const QString& serviceNamespace, const QString& actionPattern,
                             std::shared_ptr<SoapHttpClient> http) // NOLINT(performance-unnecessary-value-param)
    : d(std::make_unique<State>()), m_url(url), m_ns(serviceNamespace), m_actionPattern(actionPattern) {
    // A given client's time-outs are the caller's; the default one allows for
    // files of several megabytes in one message.
    if (http) {
        d->http = *http;
    } else {
        // Raises each time-out to at least 120000; a default that is already larger stays.
        d->http.ReceiveTimeoutMs = std::max(d->http.ReceiveTimeoutMs, 120000);
        d->http.SendTimeoutMs = std::max(d->http.SendTimeoutMs, 120000);
    }
}

// Defined here, where State is complete, because std::unique_ptr needs the full type to delete it.
SoapProxyCall::~SoapProxyCall() = default;

void SoapProxyCall::SendHeaders(const std::vector<SoapNode>& elements) {
    // Appends, so several calls before one Invoke add up and their elements keep their order.
    d->pendingHeaders.insert(d->pendingHeaders.end(), elements.begin(), elements.end());
}

SoapNode SoapProxyCall::TextArgument(const QString& name, const QString& text) const {
    return SoapNode(m_ns, name, text);
}

SoapNode SoapProxyCall::BytesArgument(const QString& name, const QByteArray& bytes) const {
    SoapNode node(m_ns, name);
    node.HasBinary = true; // written as base64 by WriteRequest
    node.Binary = bytes;
    return node;
}

SoapNode SoapProxyCall::Invoke(const QString& operation, std::vector<SoapNode> arguments) {
    SoapNode body(m_ns, operation);
    body.Children = std::move(arguments);
    std::vector<SoapNode> headers;
    // The queue is emptied before the request goes out, so the headers are used up even when the
    // call fails. A caller who tries again has to call SendHeaders again.
    headers.swap(d->pendingHeaders);
    QString action = m_actionPattern;
    action.replace(QLatin1String("%operationName%"), operation);

    const QUrl url(m_url);
    QByteArray request = WriteRequest(headers, std::move(body));
    body = SoapNode();
    SoapHttpResponse response = d->http.Post(url, action, request);
    // The request is released before the answer is processed, so a large upload and its decoded
    // answer do not fill memory together.
    request = QByteArray();

    QByteArray raw = std::move(response.Body);
    response.Body = QByteArray();
    const QByteArray contentType = response.ContentType;
    const int status = response.StatusCode;
    auto httpError = [&]() {
        return ESOAPHTTPException(
            QStringLiteral("El servicio %1 respondió con el error HTTP %2").arg(ShownUrl(url)).arg(status), status,
            ShownUrl(url));
    };
    const QByteArray ct = contentType.toLower();
    const bool looksSoap = ct.contains("xml") || IsMultipartContentType(ct) || raw.trimmed().startsWith('<');
    // An error status does not end the call if the body may be SOAP, because faults usually arrive
    // with HTTP 500 and say more than the status.
    if (status != 200 && (!looksSoap || raw.trimmed().isEmpty())) throw httpError();
    if (status == 200 && raw.trimmed().isEmpty())
        throw ESOAPEnvelopeError(
            QStringLiteral("Envelope SOAP no válido: el servicio %1 devolvió una respuesta vacía").arg(ShownUrl(url)));

    SoapEnvelope envelope;
    QByteArray decoded; // bytes of a large base64 result, decoded in place
    bool haveDecoded = false;
    const QString resultName = operation + QStringLiteral("Result");
    try {
        if (IsMultipartContentType(contentType)) {
            const MultipartRelated parts = ParseMultipartRelated(contentType, raw, d->limits);
            raw = QByteArray();
            const MimePart* root = parts.Root();
            if (!root)
                throw ESOAPEnvelopeError(QStringLiteral("Envelope SOAP no válido: el mensaje MIME no tiene partes"));
            envelope = ReadEnvelope(root->Body, d->limits);
            for (SoapNode& h : envelope.Headers) ResolveIncludes(h, parts, 0);
            ResolveIncludes(envelope.Body, parts, 0);
        } else {
            qsizetype start = 0, end = 0;
            // Answers up to 65536 bytes go through the reader whole; the extra pass pays off only
            // for large ones.
            if (status == 200 && raw.size() > 64 * 1024 && FindBase64Result(raw, resultName, &start, &end)) {
                // The envelope is read without the base64 text; the text itself is
                // decoded in the receive buffer. The span is taken only when the
                // result element comes out of the reader empty.
                QByteArray skeleton;
                skeleton.reserve(raw.size() - (end - start));
                skeleton.append(raw.constData(), start);
                skeleton.append(raw.constData() + end, raw.size() - end);
                envelope = ReadEnvelope(skeleton, d->limits);
                const SoapNode* payload = envelope.Body.FirstChild();
                // An empty result here shows that the removed span was the text of this very
                // element. If the name was first found elsewhere, the real result still has
                // content and the full answer is read instead.
                const SoapNode* result = payload ? payload->Child(resultName) : nullptr;
                if (!envelope.Fault && result && result->Text.isEmpty() && result->Children.empty()) {
                    // The tail goes first because both offsets count from the start of the
                    // untouched buffer; removing the front first would make end point too far.
                    // Passing the buffer as an rvalue then lets Qt decode in place.
                    raw.truncate(end);
                    raw.remove(0, start);
                    auto bytes = QByteArray::fromBase64Encoding(std::move(raw));
                    raw = QByteArray();
                    if (!bytes)
                        throw ESOAPEnvelopeError(
                            QStringLiteral("Envelope SOAP no válido: el elemento %1 no es base64").arg(resultName));
                    decoded = std::move(bytes.decoded);
                    haveDecoded = true;
                } else {
                    envelope = ReadEnvelope(raw, d->limits);
                }
            } else {
                envelope = ReadEnvelope(raw, d->limits);
            }
        }
    } catch (const ESOAPEnvelopeError&) {
        // With an error status an unreadable body is no surprise, so the caller gets the HTTP
        // error and not a complaint about the envelope.
        if (status != 200) throw httpError();
        throw;
    }
    // Tested before the status, so a fault is raised as ESOAPFault whatever HTTP status came with
    // it.
    if (envelope.Fault)
        throw ESOAPFault(envelope.Fault->FaultCode, envelope.Fault->FaultString, envelope.Fault->FaultActor,
                         envelope.Fault->Detail);
    if (status != 200) throw httpError();
    // Only the first element of the body counts as the response. An empty body is no error and
    // yields a null node.
    SoapNode* payload = envelope.Body.Children.empty() ? nullptr : &envelope.Body.Children.front();
    if (!payload) return SoapNode();
    if (haveDecoded) {
        SoapNode* result = payload->Child(resultName);
        if (!result)
            throw ESOAPEnvelopeError(QStringLiteral("Envelope SOAP no válido: falta el elemento %1").arg(resultName));
        // Puts the decoded bytes where ResolveIncludes would put those of an attachment, so
        // callers read both kinds of answer alike.
        result->HasBinary = true;
        result->Binary = std::move(decoded);
        result->Text.clear();
    }
    return std::move(*payload);
}

SoapNode SoapProxyCall::InvokeResult(const QString& operation, std::vector<SoapNode> arguments) {
    SoapNode response = Invoke(operation, std::move(arguments));
    if (SoapNode* result = response.Child(operation + QStringLiteral("Result"))) return std::move(*result);
    return SoapNode();
}

QByteArray SoapProxyCall::InvokeBytes(const QString& operation, std::vector<SoapNode> arguments) {
    const SoapNode result = InvokeResult(operation, std::move(arguments));
    // A missing result, a nil one and a file of zero length all give an empty array; use
    // InvokeResult to tell them apart.
    if (result.IsNull() || result.IsNil()) return QByteArray();
    return result.AsBytes();
}

} // namespace kg::services
