#pragma once
// SOAP 1.1 envelopes: writing (plain XML and MTOM/XOP) and the safe reader used
// for everything that comes from outside (client responses and server requests).
#include "platform/soap/SoapFault.h"
#include "platform/soap/SoapNode.h"

#include <optional>
#include <vector>

struct SoapWriteOptions {
    bool Indent = false;
};

// <soap:Envelope><soap:Header>headers...</soap:Header><soap:Body>body</soap:Body>.
// Header elements go straight under soap:Header; the Header element is left out
// when there are none. A null body node gives an empty Body.
QByteArray WriteEnvelope(const std::vector<SoapNode>& headers, const SoapNode& body,
                         const SoapWriteOptions& options = {});
// One element (and its subtree) as an XML document fragment, for tests and logs.
QByteArray WriteNode(const SoapNode& node, const SoapWriteOptions& options = {});
// A fault envelope (faultcode like "soap:Server"; detail is plain text).
QByteArray WriteFaultEnvelope(const QString& faultCode, const QString& faultString,
                              const QString& faultActor = QString(), const QString& detail = QString());

// MTOM: nodes with HasBinary become <xop:Include href="cid:..."/> and the bytes
// travel as their own parts of a multipart/related package.
struct MtomMessage {
    QByteArray
        ContentType; // multipart/related; type="application/xop+xml"; start=...; boundary=...; start-info="text/xml"
    QByteArray Body;
};
MtomMessage WriteMtomEnvelope(const std::vector<SoapNode>& headers, const SoapNode& body,
                              const SoapWriteOptions& options = {});

// Limits of the reader; outside input never exceeds them.
struct SoapReadLimits {
    int MaxDepth = 64;
    qint64 MaxTextSize = 64 * 1024 * 1024;     // one text node
    qint64 MaxMessageSize = 256 * 1024 * 1024; // whole message
    int MaxElements = 1000000;
    // Per element, namespace declarations included: the XML reader checks an
    // element's attributes against each other, which costs the square of their number.
    int MaxAttributes = 64;
    // Namespace declarations in scope at any element (each prefixed name is
    // looked up through all of them).
    int MaxNamespaceDeclarations = 64;
    // Memory of the element tree being built (elements, names and attributes;
    // text is bounded by the message size), estimated as it is read.
    qint64 MaxNodeBytes = 64 * 1024 * 1024;
    int MaxParts = 64; // MIME parts
    // Text runs at least this long (plain ASCII, no references) are taken
    // straight from the message bytes instead of through the XML reader; a
    // base64 one is decoded at once (see SoapText). 0 turns this off.
    qint64 DirectTextMin = 16 * 1024;
};

struct SoapFaultInfo {
    QString FaultCode;
    QString FaultString;
    QString FaultActor;
    QString Detail;
};

struct SoapEnvelope {
    std::vector<SoapNode> Headers;      // children of soap:Header
    SoapNode Body;                      // soap:Body itself (its children are the payload)
    std::optional<SoapFaultInfo> Fault; // set when the Body holds a soap:Fault

    // The first child of the Body (the operation or response element), or nullptr.
    const SoapNode* Payload() const { return Body.FirstChild(); }
    const SoapNode* Header(const QString& localName) const;
};

// Parses a plain XML envelope. A DTD or entity declaration, depth, size, element,
// attribute or memory counts over the limits (counted on the bytes before the XML
// reader sees them, where it could), malformed XML or invalid UTF-8, an element that is not a SOAP 1.1
// Envelope, or a missing Body raise ESOAPEnvelopeError("Envelope SOAP no válido: ...").
// A fault in the Body is returned in Fault, not raised.
SoapEnvelope ReadEnvelope(const QByteArray& xml, const SoapReadLimits& limits = {});

// Parses a message by its Content-Type: multipart/related (MTOM/XOP, the root part
// is the envelope and xop:Include elements take the referenced part's bytes) or
// plain XML.
SoapEnvelope ReadSoapMessage(const QByteArray& contentType, const QByteArray& body, const SoapReadLimits& limits = {});

// The parts of a multipart/related body (exposed for the fuzz target and tests).
struct MimePart {
    QByteArray ContentType;
    QByteArray ContentId; // without the angle brackets
    QByteArray TransferEncoding;
    QByteArray Body;
};
struct MultipartRelated {
    QByteArray Type;  // type parameter
    QByteArray Start; // start parameter, without angle brackets
    std::vector<MimePart> Parts;
    const MimePart* Root() const; // the part named by start, else the first
    const MimePart* FindByContentId(const QByteArray& cid) const;
};
bool IsMultipartContentType(const QByteArray& contentType);
MultipartRelated ParseMultipartRelated(const QByteArray& contentType, const QByteArray& body,
                                       const SoapReadLimits& limits = {});
// A header parameter ("boundary", "type", ...) of a Content-Type value.
QByteArray ContentTypeParameter(const QByteArray& contentType, const QByteArray& name);
