#include "platform/soap/SoapEnvelope.h"

#include <QHash>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// ================================================================ writer

namespace {

struct Scope {
    QString defaultNs;
    QHash<QString, QString> uriToPrefix;
};

struct MtomParts {
    QString idBase;
    std::vector<std::pair<QByteArray, QByteArray>> parts;   // cid, bytes
};

// Inline binaries are written as a marker and spliced in as base64 afterwards,
// so a large file is encoded once, straight into the output.
struct InlineBlobs {
    QByteArray tag = "KGB64" + QUuid::createUuid().toByteArray(QUuid::Id128);
    std::vector<QByteArray> blobs;
};

class NodeWriter {
public:
    NodeWriter(QXmlStreamWriter& w, MtomParts* mtom, InlineBlobs* blobs) : m_w(w), m_mtom(mtom), m_blobs(blobs) {}

    // Prefixes fixed for the whole document (declared on the root element).
    void Predeclare(const QString& uri, const QString& prefix) { m_pre.push_back({uri, prefix}); }

    void Write(const SoapNode& n) {
        Scope scope;
        scope.defaultNs = m_scopes.empty() ? QString() : m_scopes.back().defaultNs;
        QList<std::pair<QString, QString>> decls;   // attribute name, uri
        const bool root = m_scopes.empty();
        m_scopes.push_back(scope);
        if (root) {
            for (const auto& [uri, prefix] : m_pre) {
                m_scopes.back().uriToPrefix.insert(uri, prefix);
                decls.append({QStringLiteral("xmlns:") + prefix, uri});
            }
        }
        QString qname;
        const QString envPrefix = lookup(SoapNs::Envelope);
        if (n.NamespaceUri == SoapNs::Envelope && !envPrefix.isEmpty() && !n.DeclareDefaultNamespace) {
            qname = envPrefix + QLatin1Char(':') + n.LocalName;
        } else {
            if (n.DeclareDefaultNamespace || n.NamespaceUri != m_scopes.back().defaultNs) {
                m_scopes.back().defaultNs = n.NamespaceUri;
                decls.append({QStringLiteral("xmlns"), n.NamespaceUri});
            }
            qname = n.LocalName;
        }
        QList<std::pair<QString, QString>> attrs;
        for (const auto& a : n.Attributes) {
            if (a.NamespaceUri.isEmpty())
                attrs.append({a.LocalName, a.Value});
            else
                attrs.append({prefixFor(a.NamespaceUri, decls) + QLatin1Char(':') + a.LocalName, a.Value});
        }
        if (!n.TypeName.isEmpty()) {
            QString value = n.TypeName;
            if (!n.TypeNamespace.isEmpty()) value = prefixFor(n.TypeNamespace, decls) + QLatin1Char(':') + n.TypeName;
            attrs.append({prefixFor(SoapNs::Xsi, decls) + QStringLiteral(":type"), value});
        }

        m_w.writeStartElement(qname);
        for (const auto& [name, uri] : decls) m_w.writeAttribute(name, uri);
        for (const auto& [name, value] : attrs) m_w.writeAttribute(name, value);
        if (n.HasBinary && m_mtom) {
            const QByteArray cid = QStringLiteral("part%1.%2@vextor").arg(m_mtom->parts.size() + 1).arg(m_mtom->idBase).toLatin1();
            m_mtom->parts.push_back({cid, n.Binary});
            m_w.writeStartElement(QStringLiteral("xop:Include"));
            m_w.writeAttribute(QStringLiteral("xmlns:xop"), SoapNs::Xop);
            m_w.writeAttribute(QStringLiteral("href"), QStringLiteral("cid:") + QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(cid))));
            m_w.writeEndElement();
        } else if (n.HasBinary) {
            m_w.writeCharacters(QString::fromLatin1(m_blobs->tag + QByteArray::number(qulonglong(m_blobs->blobs.size())) + '.'));
            m_blobs->blobs.push_back(n.Binary);
        } else if (!n.Text.isEmpty()) {
            m_w.writeCharacters(n.Text);
        }
        for (const auto& c : n.Children) Write(c);
        m_w.writeEndElement();
        m_scopes.pop_back();
    }

private:
    QString lookup(const QString& uri) const {
        for (auto it = m_scopes.rbegin(); it != m_scopes.rend(); ++it) {
            auto f = it->uriToPrefix.find(uri);
            if (f != it->uriToPrefix.end()) return f.value();
        }
        return QString();
    }
    QString prefixFor(const QString& uri, QList<std::pair<QString, QString>>& decls) {
        QString p = lookup(uri);
        if (!p.isEmpty()) return p;
        if (uri == SoapNs::Xsi) p = QStringLiteral("xsi");
        else if (uri == SoapNs::Xsd) p = QStringLiteral("xsd");
        else if (uri == SoapNs::Envelope) p = QStringLiteral("soap");
        else p = QStringLiteral("q%1").arg(++m_counter);
        m_scopes.back().uriToPrefix.insert(uri, p);
        decls.append({QStringLiteral("xmlns:") + p, uri});
        return p;
    }

    QXmlStreamWriter& m_w;
    MtomParts* m_mtom;
    InlineBlobs* m_blobs;
    std::vector<Scope> m_scopes;
    std::vector<std::pair<QString, QString>> m_pre;
    int m_counter = 0;
};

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
    qsizetype size = out.size();
    for (const QByteArray& b : blobs.blobs) size += (b.size() + 2) / 3 * 4;
    QByteArray spliced;
    spliced.reserve(size);
    qsizetype from = 0;
    for (size_t i = 0; i < blobs.blobs.size(); ++i) {
        const QByteArray marker = blobs.tag + QByteArray::number(qulonglong(i)) + '.';
        const qsizetype at = out.indexOf(marker, from);
        spliced.append(out.constData() + from, at - from);
        spliced.append(blobs.blobs[i].toBase64());
        from = at + marker.size();
    }
    spliced.append(out.constData() + from, out.size() - from);
    return spliced;
}

}  // namespace

QByteArray WriteEnvelope(const std::vector<SoapNode>& headers, const SoapNode& body, const SoapWriteOptions& options) {
    return writeDocument(buildEnvelope(headers, body), options, nullptr, true);
}

QByteArray WriteNode(const SoapNode& node, const SoapWriteOptions& options) {
    return writeDocument(node, options, nullptr, false);
}

QByteArray WriteFaultEnvelope(const QString& faultCode, const QString& faultString, const QString& faultActor,
                              const QString& detail) {
    SoapNode fault(SoapNs::Envelope, QStringLiteral("Fault"));
    fault.AddChild(QString(), QStringLiteral("faultcode"), faultCode);
    fault.AddChild(QString(), QStringLiteral("faultstring"), faultString);
    if (!faultActor.isEmpty()) fault.AddChild(QString(), QStringLiteral("faultactor"), faultActor);
    if (!detail.isEmpty()) fault.AddChild(QString(), QStringLiteral("detail"), detail);
    return WriteEnvelope({}, fault);
}

MtomMessage WriteMtomEnvelope(const std::vector<SoapNode>& headers, const SoapNode& body, const SoapWriteOptions& options) {
    MtomParts parts;
    parts.idBase = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray xml = writeDocument(buildEnvelope(headers, body), options, &parts, true);
    const QByteArray boundary = "uuid:" + QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    const QByteArray start = "root." + parts.idBase.toLatin1() + "@vextor";
    MtomMessage m;
    m.ContentType = "multipart/related; type=\"application/xop+xml\"; start=\"<" + start
                    + ">\"; start-info=\"text/xml\"; boundary=\"" + boundary + "\"";
    QByteArray& b = m.Body;
    b += "--" + boundary + "\r\n";
    b += "Content-ID: <" + start + ">\r\n";
    b += "Content-Transfer-Encoding: 8bit\r\n";
    b += "Content-Type: application/xop+xml;charset=utf-8;type=\"text/xml\"\r\n\r\n";
    b += xml;
    for (const auto& [cid, bytes] : parts.parts) {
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
    for (const auto& h : Headers)
        if (h.LocalName == localName) return &h;
    return nullptr;
}

namespace {

[[noreturn]] void invalid(const QString& why) {
    throw ESOAPEnvelopeError(QStringLiteral("Envelope SOAP no válido: ") + why);
}

bool isUtf16(const QByteArray& xml) {
    return xml.size() >= 2 && ((uchar(xml[0]) == 0xFF && uchar(xml[1]) == 0xFE) || (uchar(xml[0]) == 0xFE && uchar(xml[1]) == 0xFF));
}

SoapNode parseDocument(const QByteArray& xml, const SoapReadLimits& limits) {
    if (xml.size() > limits.MaxMessageSize) invalid(QStringLiteral("el mensaje supera el tamaño máximo"));
    if (xml.trimmed().isEmpty()) invalid(QStringLiteral("el mensaje está vacío"));
    if (!isUtf16(xml)) {
        QStringDecoder dec(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        (void)QString(dec.decode(xml));
        if (dec.hasError()) invalid(QStringLiteral("el texto no es UTF-8 válido"));
    }
    QXmlStreamReader r(xml);
    r.setNamespaceProcessing(true);
    r.setEntityExpansionLimit(0);
    std::vector<SoapNode> stack;
    std::vector<QHash<QString, QString>> nsScopes;   // prefix -> uri
    SoapNode root;
    bool haveRoot = false;
    int elements = 0;
    auto resolvePrefix = [&](const QString& prefix) -> QString {
        for (auto it = nsScopes.rbegin(); it != nsScopes.rend(); ++it) {
            auto f = it->find(prefix);
            if (f != it->end()) return f.value();
        }
        if (prefix == QLatin1String("xml")) return QStringLiteral("http://www.w3.org/XML/1998/namespace");
        return QString();
    };
    while (!r.atEnd()) {
        const auto token = r.readNext();
        switch (token) {
        case QXmlStreamReader::DTD:
            invalid(QStringLiteral("no se admiten declaraciones DTD ni entidades"));
        case QXmlStreamReader::EntityReference:
            invalid(QStringLiteral("referencia a una entidad no admitida"));
        case QXmlStreamReader::StartElement: {
            if (haveRoot) invalid(QStringLiteral("hay contenido después del elemento raíz"));
            if (int(stack.size()) >= limits.MaxDepth) invalid(QStringLiteral("se supera la profundidad máxima de elementos"));
            if (++elements > limits.MaxElements) invalid(QStringLiteral("se supera el número máximo de elementos"));
            QHash<QString, QString> scope;
            for (const auto& d : r.namespaceDeclarations())
                scope.insert(d.prefix().toString(), d.namespaceUri().toString());
            nsScopes.push_back(std::move(scope));
            SoapNode n(r.namespaceUri().toString(), r.name().toString());
            for (const auto& a : r.attributes()) {
                if (a.namespaceUri() == SoapNs::Xsi && a.name() == QLatin1String("type")) {
                    const QString v = a.value().toString().trimmed();
                    const int colon = v.indexOf(QLatin1Char(':'));
                    n.TypeName = colon >= 0 ? v.mid(colon + 1) : v;
                    n.TypeNamespace = resolvePrefix(colon >= 0 ? v.left(colon) : QString());
                    continue;
                }
                n.Attributes.push_back({a.namespaceUri().toString(), a.name().toString(), a.value().toString()});
            }
            stack.push_back(std::move(n));
            break;
        }
        case QXmlStreamReader::EndElement: {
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
                if (cur.Text.size() + text.size() > limits.MaxTextSize)
                    invalid(QStringLiteral("un texto supera el tamaño máximo"));
                cur.Text += text;
            }
            break;
        default:
            break;
        }
    }
    if (r.hasError()) {
        if (r.error() == QXmlStreamReader::PrematureEndOfDocumentError)
            invalid(QStringLiteral("el mensaje está incompleto"));
        invalid(QStringLiteral("XML mal formado (línea %1, columna %2): %3")
                    .arg(r.lineNumber()).arg(r.columnNumber()).arg(r.errorString()));
    }
    if (!haveRoot) invalid(QStringLiteral("el mensaje está incompleto"));
    return root;
}

// Text content of mixed elements: keep text only where there are no children
// (whitespace between elements is not content).
void trimStructuralText(SoapNode& n) {
    if (!n.Children.empty() && n.Text.trimmed().isEmpty()) n.Text.clear();
    for (auto& c : n.Children) trimStructuralText(c);
}

SoapEnvelope envelopeFrom(SoapNode root) {
    if (root.LocalName != QLatin1String("Envelope"))
        invalid(QStringLiteral("el elemento raíz no es Envelope sino %1").arg(root.LocalName));
    if (root.NamespaceUri != SoapNs::Envelope)
        invalid(QStringLiteral("espacio de nombres SOAP incorrecto: '%1'").arg(root.NamespaceUri));
    trimStructuralText(root);
    SoapEnvelope env;
    bool haveBody = false;
    for (auto& c : root.Children) {
        if (c.NamespaceUri != SoapNs::Envelope) continue;
        if (c.LocalName == QLatin1String("Header") && !haveBody) {
            env.Headers = std::move(c.Children);
        } else if (c.LocalName == QLatin1String("Body")) {
            if (haveBody) invalid(QStringLiteral("hay más de un elemento Body"));
            env.Body = std::move(c);
            haveBody = true;
        }
    }
    if (!haveBody) invalid(QStringLiteral("falta el elemento Body"));
    if (const SoapNode* f = env.Body.FirstChild(); f && f->LocalName == QLatin1String("Fault") && f->NamespaceUri == SoapNs::Envelope) {
        SoapFaultInfo info;
        info.FaultCode = f->ChildText(QStringLiteral("faultcode")).trimmed();
        info.FaultString = f->ChildText(QStringLiteral("faultstring"));
        info.FaultActor = f->ChildText(QStringLiteral("faultactor"));
        if (const SoapNode* d = f->Child(QStringLiteral("detail"))) {
            if (d->Children.empty()) {
                info.Detail = d->Text;
            } else {
                for (const auto& dc : d->Children) info.Detail += QString::fromUtf8(WriteNode(dc)).section(QLatin1String("?>"), 1);
            }
        }
        env.Fault = info;
    }
    return env;
}

}  // namespace

SoapEnvelope ReadEnvelope(const QByteArray& xml, const SoapReadLimits& limits) {
    return envelopeFrom(parseDocument(xml, limits));
}

// ================================================================ MIME

QByteArray ContentTypeParameter(const QByteArray& contentType, const QByteArray& name) {
    // type/subtype; a=b; c="d; e"
    int i = contentType.indexOf(';');
    while (i >= 0 && i < contentType.size()) {
        ++i;
        while (i < contentType.size() && (contentType[i] == ' ' || contentType[i] == '\t')) ++i;
        const int eq = contentType.indexOf('=', i);
        if (eq < 0) return QByteArray();
        const QByteArray key = contentType.mid(i, eq - i).trimmed().toLower();
        int j = eq + 1;
        while (j < contentType.size() && (contentType[j] == ' ' || contentType[j] == '\t')) ++j;
        QByteArray value;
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
        if (key == name.toLower()) return value;
    }
    return QByteArray();
}

bool IsMultipartContentType(const QByteArray& contentType) {
    return contentType.trimmed().toLower().startsWith("multipart/");
}

const MimePart* MultipartRelated::Root() const {
    if (!Start.isEmpty())
        if (const MimePart* p = FindByContentId(Start)) return p;
    return Parts.empty() ? nullptr : &Parts.front();
}

const MimePart* MultipartRelated::FindByContentId(const QByteArray& cid) const {
    for (const auto& p : Parts)
        if (p.ContentId == cid) return &p;
    return nullptr;
}

namespace {

[[noreturn]] void invalidMime(const QString& why) {
    throw ESOAPEnvelopeError(QStringLiteral("Envelope SOAP no válido: mensaje MIME incorrecto: ") + why);
}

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
        if (body[f - 1] == '\n') {
            *contentEnd = (f >= 2 && body[f - 2] == '\r') ? f - 2 : f - 1;
            if (*contentEnd < from) *contentEnd = from;
            return f;
        }
        pos = f + 1;
    }
}

}  // namespace

MultipartRelated ParseMultipartRelated(const QByteArray& contentType, const QByteArray& body, const SoapReadLimits& limits) {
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
        if (body.mid(pos, 2) == "--") return m;   // closing delimiter
        // Rest of the delimiter line (transport padding).
        while (pos < body.size() && (body[pos] == ' ' || body[pos] == '\t')) ++pos;
        if (body.mid(pos, 2) == "\r\n") pos += 2;
        else if (pos < body.size() && body[pos] == '\n') pos += 1;
        else invalidMime(QStringLiteral("delimitador mal formado"));
        if (int(m.Parts.size()) >= limits.MaxParts) invalidMime(QStringLiteral("demasiadas partes"));
        // Headers up to the empty line.
        MimePart part;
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
            if ((line[0] == ' ' || line[0] == '\t') && !lastName.isEmpty()) {
                if (lastName == "content-type") part.ContentType += ' ' + line.trimmed();
                continue;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0) invalidMime(QStringLiteral("cabecera mal formada"));
            lastName = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (lastName == "content-type") part.ContentType = value;
            else if (lastName == "content-id") part.ContentId = stripAngles(value);
            else if (lastName == "content-transfer-encoding") part.TransferEncoding = value.toLower();
        }
        const qsizetype next = findDelimiter(body, delim, pos, &contentEnd);
        if (next < 0) invalidMime(QStringLiteral("falta el delimitador final"));
        QByteArray content = body.mid(pos, contentEnd - pos);
        if (part.TransferEncoding == "base64") {
            auto r = QByteArray::fromBase64Encoding(content.simplified().replace(' ', ""), QByteArray::AbortOnBase64DecodingErrors);
            if (!r) invalidMime(QStringLiteral("contenido base64 incorrecto"));
            content = *r;
        } else if (!part.TransferEncoding.isEmpty() && part.TransferEncoding != "binary"
                   && part.TransferEncoding != "8bit" && part.TransferEncoding != "7bit") {
            invalidMime(QStringLiteral("codificación no admitida: %1").arg(QString::fromLatin1(part.TransferEncoding)));
        }
        part.Body = std::move(content);
        m.Parts.push_back(std::move(part));
        pos = next;
    }
}

namespace {

void resolveIncludes(SoapNode& n, const MultipartRelated& m, int depth) {
    if (depth > 256) return;
    for (auto it = n.Children.begin(); it != n.Children.end();) {
        if (it->LocalName == QLatin1String("Include") && it->NamespaceUri == SoapNs::Xop) {
            QString href = it->Attribute(QString(), QStringLiteral("href")).trimmed();
            if (!href.startsWith(QLatin1String("cid:"), Qt::CaseInsensitive))
                invalid(QStringLiteral("xop:Include sin referencia cid"));
            const QByteArray cid = QUrl::fromPercentEncoding(href.mid(4).toLatin1()).toLatin1();
            const MimePart* p = m.FindByContentId(cid);
            if (!p) invalid(QStringLiteral("falta la parte MIME cid:%1").arg(QString::fromLatin1(cid)));
            n.SetBinary(p->Body);
            n.Text = QString::fromLatin1(p->Body.toBase64());   // as if it had come inline
            it = n.Children.erase(it);
        } else {
            resolveIncludes(*it, m, depth + 1);
            ++it;
        }
    }
}

}  // namespace

SoapEnvelope ReadSoapMessage(const QByteArray& contentType, const QByteArray& body, const SoapReadLimits& limits) {
    if (!IsMultipartContentType(contentType)) return ReadEnvelope(body, limits);
    const MultipartRelated m = ParseMultipartRelated(contentType, body, limits);
    const MimePart* root = m.Root();
    if (!root) invalidMime(QStringLiteral("no hay partes"));
    SoapEnvelope env = ReadEnvelope(root->Body, limits);
    for (auto& h : env.Headers) resolveIncludes(h, m, 0);
    resolveIncludes(env.Body, m, 0);
    return env;
}
