// Envelope writing and reading, faults, MTOM/XOP and the malformed-input guards.
#include "platform/soap/SoapEnvelope.h"
#include "tests/support/SoapTestSupport.h"
#include "platform/soap/SoapValue.h"

#include <gtest/gtest.h>

namespace {

// Used by the header helper and by the MTOM bodies. The expected XML below repeats the value
// literally, so both have to change together.
const QString kMtomNs = QStringLiteral("Corvanta.MTOM.Documentation");

// DeclareDefaultNamespace makes the writer put xmlns on the element itself, without a prefix. The
// text counts in the first test rely on it.
SoapNode header(const QString& name, const QString& text) {
    SoapNode n(kMtomNs, name, text);
    n.DeclareDefaultNamespace = true;
    return n;
}

// EXPECT_XML_EQ ignores how prefixes are chosen, so it cannot tell a namespace declared on each
// header from one declared further up. That is why the raw text is searched as well.
TEST(SoapEnvelopeWrite, HeadersGoStraightUnderHeaderWithTheirOwnDefaultNamespace) {
    SoapNode body(QStringLiteral("urn:svc"), QStringLiteral("GetFileFromNativeStorage"));
    const QByteArray xml = WriteEnvelope({header("EMPRESA", "1"), header("KEY", "77"), header("CURRENT", "2")}, body);
    EXPECT_XML_EQ(R"(<?xml version="1.0"?>
        <e:Envelope xmlns:e="http://schemas.xmlsoap.org/soap/envelope/">
          <e:Header>
            <EMPRESA xmlns="Corvanta.MTOM.Documentation">1</EMPRESA>
            <KEY xmlns="Corvanta.MTOM.Documentation">77</KEY>
            <CURRENT xmlns="Corvanta.MTOM.Documentation">2</CURRENT>
          </e:Header>
          <e:Body><GetFileFromNativeStorage xmlns="urn:svc"/></e:Body>
        </e:Envelope>)",
                  xml);
    // Each header element declares the namespace itself, as the services expect.
    EXPECT_EQ(QString::fromUtf8(xml).count(QStringLiteral("<EMPRESA xmlns=\"Corvanta.MTOM.Documentation\">")), 1);
    EXPECT_EQ(QString::fromUtf8(xml).count(QStringLiteral("<CURRENT xmlns=\"Corvanta.MTOM.Documentation\">")), 1);
}

// A default-constructed node stands for no payload. Reading the result back gives a null
// Payload(), which callers have to check before they use it.
TEST(SoapEnvelopeWrite, NoHeaderElementWithoutHeadersAndEmptyBodyForNullNode) {
    const QByteArray xml = WriteEnvelope({}, SoapNode());
    EXPECT_FALSE(xml.contains("Header"));
    const SoapEnvelope env = ReadEnvelope(xml);
    EXPECT_EQ(env.Payload(), nullptr);
}

TEST(SoapEnvelopeWrite, RoundTripKeepsNamespacesTypesAndText) {
    SoapNode body(QStringLiteral("urn:svc"), QStringLiteral("EjecutarSQL"));
    // The value holds the characters XML has to escape, so it comes back equal only if writing and
    // reading agree on the escaping.
    body.AddChild(QStringLiteral("urn:svc"), QStringLiteral("InterfaceName"), QStringLiteral("Gn <&> \"x\""));
    body.AddChild(MakeArrayElement(QStringLiteral("urn:svc"), QStringLiteral("pDataIN"),
                                   VarArrayOf({Variant(QStringLiteral("UPDATE T SET A = :A")), Variant(7)})));
    // This child has no namespace but sits under an element in urn:svc. If the writer put urn:svc
    // as the default and did not cancel it here, the child would read back as part of urn:svc.
    SoapNode inner(QString(), QStringLiteral("plain"), QStringLiteral("no namespace"));
    body.AddChild(inner);
    const SoapEnvelope env = ReadEnvelope(WriteEnvelope({header("GUID", "abc")}, body));
    // Stops the test on a wrong count, because the next lines index Headers[0].
    ASSERT_EQ(env.Headers.size(), 1u);
    EXPECT_EQ(env.Headers[0].NamespaceUri, kMtomNs);
    EXPECT_EQ(env.Headers[0].Text, QStringLiteral("abc"));
    const SoapNode* p = env.Payload();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->NamespaceUri, QStringLiteral("urn:svc"));
    EXPECT_EQ(p->ChildText(QStringLiteral("InterfaceName")), QStringLiteral("Gn <&> \"x\""));
    const Variant arr = ArrayNodeToVariant(*p->Child(QStringLiteral("pDataIN")));
    EXPECT_EQ(VarToStr(arr[0]), QStringLiteral("UPDATE T SET A = :A"));
    EXPECT_EQ(arr[1].toInt(), 7);
    EXPECT_EQ(p->Child(QStringLiteral("pDataIN"))->Children[0].NamespaceUri, SoapNs::Arrays);
    EXPECT_TRUE(p->Child(QStringLiteral("plain"))->NamespaceUri.isEmpty());
}

// The xml prefix is bound by the XML standard and needs no declaration. The writer must keep it
// and not invent a prefix such as q1 for its namespace; the attribute is then found again by
// namespace URI and local name.
TEST(SoapEnvelopeWrite, XmlLangAttributeWritesBackReadably) {
    const SoapEnvelope env = ReadEnvelope(
        R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><R xmlns="urn:r"><T xml:lang="es-ES">hola</T></R></s:Body></s:Envelope>)");
    const QByteArray xml = WriteEnvelope({}, *env.Payload());
    EXPECT_FALSE(xml.contains("xmlns:q1")) << xml.toStdString();
    const SoapEnvelope back = ReadEnvelope(xml);
    const SoapNode* t = back.Payload()->Child(QStringLiteral("T"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Attribute(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("lang")),
              QStringLiteral("es-ES"));
}

// ---------------------------------------------------------------- faults

struct FaultCase {
    // Becomes the suffix of the generated test name, so it has to be unique and consist of
    // letters, digits or underscores.
    const char* name;
    const char* xml;
    const char* code;
    const char* string;
    const char* actor;
    // A fragment is enough, because the detail may be nested markup, as in the first case, or
    // plain text, as in the second.
    const char* detailContains;
};

class SoapFaultRead : public ::testing::TestWithParam<FaultCase> {};

// The fault code is compared as written, prefix included: "a:InternalServiceFault" is not resolved
// to its namespace. A fault without faultactor gives an empty actor.
TEST_P(SoapFaultRead, FieldsAreRead) {
    const FaultCase& c = GetParam();
    const SoapEnvelope env = ReadEnvelope(QByteArray(c.xml));
    ASSERT_TRUE(env.Fault.has_value());
    EXPECT_EQ(env.Fault->FaultCode, QString::fromUtf8(c.code));
    EXPECT_EQ(env.Fault->FaultString, QString::fromUtf8(c.string));
    EXPECT_EQ(env.Fault->FaultActor, QString::fromUtf8(c.actor));
    EXPECT_TRUE(env.Fault->Detail.contains(QString::fromUtf8(c.detailContains))) << env.Fault->Detail.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SoapFaultRead,
    ::testing::Values(
        FaultCase{
            "wcf",
            R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><s:Fault><faultcode xmlns:a="urn:a">a:InternalServiceFault</faultcode><faultstring xml:lang="es-ES">Referencia a objeto no establecida</faultstring><detail><ExceptionDetail xmlns="urn:d"><Message>m</Message></ExceptionDetail></detail></s:Fault></s:Body></s:Envelope>)",
            "a:InternalServiceFault", "Referencia a objeto no establecida", "", "ExceptionDetail"},
        FaultCase{
            "actorAndTextDetail",
            R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/"><soap:Header/><soap:Body><soap:Fault><faultcode>soap:Client</faultcode><faultstring>Operación desconocida: X</faultstring><faultactor>http://h/svc</faultactor><detail>sin más datos</detail></soap:Fault></soap:Body></soap:Envelope>)",
            "soap:Client", "Operación desconocida: X", "http://h/svc", "sin más datos"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WrittenFault {
    static QByteArray xml() {
        // The ñ shows whether the text survives the encoding in both directions, and the actor is
        // left empty.
        return WriteFaultEnvelope(QStringLiteral("soap:Server"), QStringLiteral("Fallo ñ"), QString(),
                                  QStringLiteral("d1"));
    }
};

TEST(SoapFaultWrite, WrittenFaultReadsBack) {
    const SoapEnvelope env = ReadEnvelope(WrittenFault::xml());
    ASSERT_TRUE(env.Fault);
    EXPECT_EQ(env.Fault->FaultCode, QStringLiteral("soap:Server"));
    EXPECT_EQ(env.Fault->FaultString, QStringLiteral("Fallo ñ"));
    EXPECT_EQ(env.Fault->Detail, QStringLiteral("d1"));
}

// ---------------------------------------------------------------- malformed input

struct BadCase {
    const char* name;
    // A byte array, since some inputs are put together from pieces and one of them is deliberately
    // not valid UTF-8.
    QByteArray xml;
    const char* reasonContains;
};

// The depth counts only the <a> elements. Envelope and Body come on top, so deepNesting(200) is
// 202 levels deep.
QByteArray deepNesting(int depth) {
    QByteArray x = "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>";
    for (int i = 0; i < depth; ++i) x += "<a>";
    for (int i = 0; i < depth; ++i) x += "</a>";
    return x + "</soap:Body></soap:Envelope>";
}

std::vector<BadCase> badEnvelopes() {
    // Opens Envelope, Body and Op, and the closing tags are in end. A row that places its content
    // between the two is therefore wrong only in that content or in what it puts in front.
    const QByteArray env =
        "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><Op xmlns=\"urn:x\">";
    const QByteArray end = "</Op></soap:Body></soap:Envelope>";
    // In billionLaughs each level repeats the previous one ten times, so &lol3; would grow to 1000
    // copies of "lol"; the expected reason is the DTD itself, not the size. The truncated row
    // keeps 90 bytes, which ends right after "<Op xmlns", inside a start tag. In invalidUtf8, C3
    // announces a second byte that 28 cannot be. The reason given for twoRoots is just the common
    // start of the message, so that row checks the rejection alone.
    return {
        {"billionLaughs",
         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol1 "
         "\"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
         "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\"><!ENTITY lol3 "
         "\"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>" +
             env + "&lol3;" + end,
         "DTD"},
        {"externalEntity",
         "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]>" + env + "&xxe;" + end,
         "DTD"},
        {"undeclaredEntity", env + "&xxe;" + end, "XML mal formado"},
        {"deepNesting", deepNesting(200), "profundidad"},
        {"truncated", (env + "<a>texto").left(90), "incompleto"},
        {"invalidUtf8", env + "\xC3\x28\xFF" + end, "UTF-8"},
        {"wrongNamespace",
         "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Body/></soap:Envelope>",
         "espacio de nombres"},
        {"notAnEnvelope", "<Op xmlns=\"urn:x\"/>", "Envelope"},
        {"missingBody",
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Header/></soap:Envelope>",
         "Body"},
        {"empty", "", "vacío"},
        {"twoRoots",
         "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body/></soap:Envelope><x/>",
         "Envelope SOAP no válido"},
        {"hugeText", env + QByteArray(300 * 1024, 'A') + end, "tamaño máximo"},
    };
}

TEST(SoapEnvelopeRead, MalformedInputIsRejectedWithAReason) {
    SoapReadLimits limits;
    // The hugeText row carries 300 KiB in one text and so exceeds this limit of 256 KiB; the other
    // limits keep their defaults.
    limits.MaxTextSize = 256 * 1024;
    for (const BadCase& c : badEnvelopes()) {
        SCOPED_TRACE(c.name);
        try {
            ReadEnvelope(c.xml, limits);
            // Reached if the envelope was accepted. An exception of another type is not caught
            // below and fails the test too, but then the remaining rows do not run.
            ADD_FAILURE() << "accepted";
        } catch (const ESOAPEnvelopeError& e) {
            EXPECT_TRUE(e.Message.startsWith(QStringLiteral("Envelope SOAP no válido: "))) << e.Message.toStdString();
            EXPECT_TRUE(e.Message.contains(QString::fromUtf8(c.reasonContains))) << e.Message.toStdString();
        }
    }
}

TEST(SoapEnvelopeRead, DepthUpToTheLimitIsAccepted) {
    // Envelope + Body + 62 levels = 64.
    EXPECT_NO_THROW(ReadEnvelope(deepNesting(62)));
    // One level more makes 65. Together with the line above, this pins the default limit as
    // inclusive.
    EXPECT_THROW(ReadEnvelope(deepNesting(63)), ESOAPEnvelopeError);
}

TEST(SoapEnvelopeRead, XsiTypeIsResolvedThroughItsPrefix) {
    // The prefix b is declared on an ancestor of v, while q is declared on w itself, after the
    // attribute that uses it. The type can therefore be resolved only once all declarations of the
    // element are known.
    const QByteArray xml =
        R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><r xmlns:i="http://www.w3.org/2001/XMLSchema-instance" xmlns:b="http://www.w3.org/2001/XMLSchema"><v i:type="b:int">42</v><w i:type="q:ArrayOfanyType" xmlns:q="http://schemas.microsoft.com/2003/10/Serialization/Arrays"><anyType xmlns="http://schemas.microsoft.com/2003/10/Serialization/Arrays" i:type="b:string">x</anyType></w></r></s:Body></s:Envelope>)";
    const SoapEnvelope env = ReadEnvelope(xml);
    const SoapNode* r = env.Payload();
    ASSERT_NE(r, nullptr);
    // TypeNamespace holds the namespace URI, not the prefix, so a sender may choose any prefix for
    // the schema types.
    EXPECT_EQ(r->Child(QStringLiteral("v"))->TypeNamespace, SoapNs::Xsd);
    EXPECT_EQ(NodeToVariant(*r->Child(QStringLiteral("v"))).VarType(), varInteger);
    const Variant w = NodeToVariant(*r->Child(QStringLiteral("w")));
    ASSERT_TRUE(w.IsArray());
    EXPECT_EQ(VarToStr(w[0]), QStringLiteral("x"));
}

// ---------------------------------------------------------------- MTOM / XOP

QByteArray sampleBytes() {
    QByteArray b;
    // Steps of 7 modulo 256 run through all byte values, since 7 and 256 share no factor. Zero
    // bytes, CR and LF are thus in the data, and handling it as text would damage it.
    for (int i = 0; i < 5000; ++i) b.append(char(i * 7 % 256));
    b += "\r\n--uuid:not-a-boundary\r\n"; // boundary-like text inside the data
    return b;
}

// The same body is written once as a multipart package and once as plain XML. Both go through
// ReadSoapMessage, which has the content type to tell them apart, and must give the same bytes.
TEST(SoapMtom, MtomAndBase64GiveTheSameBytes) {
    const QByteArray bytes = sampleBytes();
    SoapNode body(kMtomNs, QStringLiteral("GetFileFromNativeStorageResponse"));
    // SetBinary works on the child AddChild returns, which is the one stored in body, so the bytes
    // become part of the message.
    body.AddChild(kMtomNs, QStringLiteral("GetFileFromNativeStorageResult")).SetBinary(bytes);

    const MtomMessage mtom = WriteMtomEnvelope({}, body);
    EXPECT_TRUE(mtom.ContentType.startsWith("multipart/related"));
    EXPECT_EQ(ContentTypeParameter(mtom.ContentType, "type"), QByteArray("application/xop+xml"));
    EXPECT_FALSE(mtom.Body.contains(bytes.toBase64())); // travels raw, not inline
    const SoapEnvelope viaMtom = ReadSoapMessage(mtom.ContentType, mtom.Body);
    const SoapEnvelope viaBase64 = ReadSoapMessage("text/xml; charset=utf-8", WriteEnvelope({}, body));
    const QByteArray a = viaMtom.Payload()->Child(QStringLiteral("GetFileFromNativeStorageResult"))->AsBytes();
    const QByteArray b = viaBase64.Payload()->Child(QStringLiteral("GetFileFromNativeStorageResult"))->AsBytes();
    EXPECT_EQ(a, bytes);
    EXPECT_EQ(b, bytes);
    // Included bytes also read as base64 text, as if they had come inline.
    EXPECT_TRUE(viaMtom.Payload()->Child(QStringLiteral("GetFileFromNativeStorageResult"))->HasBinary);
    EXPECT_EQ(viaMtom.Payload()->Child(QStringLiteral("GetFileFromNativeStorageResult"))->Text,
              QString::fromLatin1(bytes.toBase64()));
    EXPECT_EQ(viaBase64.Payload()->Child(QStringLiteral("GetFileFromNativeStorageResult"))->Text,
              QString::fromLatin1(bytes.toBase64()));
}

TEST(SoapMtom, ForeignPackageWithPercentEncodedCidAndLfLineEnds) {
    const QByteArray ct = "Multipart/Related;boundary=\"uuid:7e1\";type=\"application/xop+xml\";start=\"<http://"
                          "tempuri.org/0>\";start-info=\"text/xml\"";
    QByteArray body =
        "--uuid:7e1\nContent-ID: <http://tempuri.org/0>\nContent-Transfer-Encoding: 8bit\n"
        "Content-Type: application/xop+xml;charset=utf-8;\n type=\"text/xml\"\n\n"
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><R xmlns=\"urn:m\"><F>"
        "<xop:Include href=\"cid:http%3A%2F%2Ftempuri.org%2F1%2F6380\" "
        "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\"/>"
        "</F></R></s:Body></s:Envelope>\n--uuid:7e1\nContent-ID: <http://tempuri.org/1/6380>\n"
        "Content-Transfer-Encoding: base64\nContent-Type: application/octet-stream\n\nAAECAw==\n--uuid:7e1--";
    const SoapEnvelope env = ReadSoapMessage(ct, body);
    // The length is passed explicitly because the first byte is zero, which would end a C string
    // at once.
    EXPECT_EQ(env.Payload()->Child(QStringLiteral("F"))->AsBytes(), QByteArray("\x00\x01\x02\x03", 4));
    // The xop:Include element is replaced by the bytes it refers to and must not remain as a child
    // of F.
    EXPECT_TRUE(env.Payload()->Child(QStringLiteral("F"))->Children.empty());
}

TEST(SoapMtom, BrokenPackagesAreRejected) {
    const QByteArray ct = "multipart/related; type=\"application/xop+xml\"; boundary=\"b\"";
    // Ends without a delimiter so that each row can add its own ending. The Include refers to
    // cid:p1, while the only part here is r, which is what missingPart relies on.
    const QByteArray root =
        "--b\r\nContent-ID: <r>\r\n\r\n<s:Envelope "
        "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><R><xop:Include "
        "xmlns:xop=\"http://www.w3.org/2004/08/xop/include\" href=\"cid:p1\"/></R></s:Body></s:Envelope>";
    struct Case {
        const char* name;
        QByteArray contentType;
        QByteArray body;
    };
    const Case cases[] = {
        {"noBoundary", "multipart/related; type=\"application/xop+xml\"", root + "\r\n--b--"},
        {"noDelimiter", ct, "just text"},
        {"noClosingDelimiter", ct, root},
        {"missingPart", ct, root + "\r\n--b--\r\n"},
        {"badHeader", ct, "--b\r\nno colon here\r\n\r\nx\r\n--b--"},
        {"hugeBoundary", "multipart/related; boundary=\"" + QByteArray(500, 'x') + "\"", "--x"},
        {"badTransferEncoding", ct, "--b\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nx\r\n--b--"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the type of the exception is checked, so the rows do not show which rule refused
        // the package.
        EXPECT_THROW(ReadSoapMessage(c.contentType, c.body), ESOAPEnvelopeError);
    }
}

// Each of the 100 parts is well formed, so the count against the limit of 10 is the reason to
// refuse. The parser is called directly because the parts contain no envelope.
TEST(SoapMtom, PartCountIsBounded) {
    QByteArray body;
    for (int i = 0; i < 100; ++i) body += "--b\r\nContent-ID: <p" + QByteArray::number(i) + ">\r\n\r\nx\r\n";
    body += "--b--";
    SoapReadLimits limits;
    limits.MaxParts = 10;
    EXPECT_THROW(ParseMultipartRelated("multipart/related; boundary=b", body, limits), ESOAPEnvelopeError);
}

// ---------------------------------------------------------------- test helper

TEST(SoapTestSupport, NormalisationIgnoresPrefixesAndShowsTheFirstDifference) {
    // The two documents differ in prefixes, in the blanks around 1 and in the line break before
    // the closing tag. The type values d:int and x:int are equal because both prefixes stand for
    // the same namespace. V has no namespace on either side: the first uses a prefix for E only,
    // the second cancels the default with xmlns="".
    EXPECT_XML_EQ(
        R"(<a:E xmlns:a="urn:e" xmlns:t="http://www.w3.org/2001/XMLSchema-instance" xmlns:d="http://www.w3.org/2001/XMLSchema"><V t:type="d:int"> 1 </V></a:E>)",
        R"(<E xmlns="urn:e"><V xmlns="" xmlns:i="http://www.w3.org/2001/XMLSchema-instance" xmlns:x="http://www.w3.org/2001/XMLSchema" i:type="x:int">1</V>
                     </E>)");
    const auto r = soaptest::XmlEquivalent("<a><b>1</b></a>", "<a><b>2</b></a>");
    ASSERT_FALSE(r);
    const std::string msg = r.message();
    // Both inputs are a single line, so the number refers to the normalised form the helper
    // compares and not to the text passed in.
    EXPECT_NE(msg.find("line 3"), std::string::npos) << msg;
    EXPECT_NE(msg.find("expected:     1\n  actual:       2"), std::string::npos) << msg;
}

} // namespace
