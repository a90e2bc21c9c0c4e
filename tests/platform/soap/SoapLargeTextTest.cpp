// Large text: runs read straight from the message bytes must give what the XML
// reader gives; base64 is kept as its bytes until its text is asked for.
#include "platform/soap/SoapEnvelope.h"
#include "platform/soap/SoapValue.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <thread>

namespace {

const QByteArray kOpen = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
                         "<R xmlns=\"urn:m\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" "
                         "xmlns:x=\"http://www.w3.org/2001/XMLSchema\">";
const QByteArray kClose = "</R></s:Body></s:Envelope>";

QByteArray sampleBytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i) b[i] = char((i * 131 + i / 977) & 0xFF);
    return b;
}

void dump(const SoapNode& n, QStringList& out, int depth) {
    QString line = QString(depth, QLatin1Char(' ')) +
                   QStringLiteral("{%1}%2 %3:%4").arg(n.NamespaceUri, n.LocalName, n.TypeNamespace, n.TypeName);
    for (const auto& a : n.Attributes) line += QStringLiteral(" %1|%2=%3").arg(a.NamespaceUri, a.LocalName, a.Value);
    out << line << QStringLiteral("text[%1]").arg(n.Text.ToString());
    for (const auto& c : n.Children) dump(c, out, depth + 1);
}

// The tree (or the error) of a message read with and without direct runs.
QString readWith(const QByteArray& xml, qint64 directTextMin) {
    SoapReadLimits limits;
    limits.MaxTextSize = 4096;
    limits.DirectTextMin = directTextMin;
    try {
        const SoapEnvelope env = ReadEnvelope(xml, limits);
        QStringList out;
        for (const auto& h : env.Headers) dump(h, out, 0);
        dump(env.Body, out, 0);
        return out.join(QLatin1Char('\n'));
    } catch (const ESOAPEnvelopeError& e) {
        return QStringLiteral("error: ") + e.Message;
    }
}

// Elements whose text was taken straight from the bytes.
int directTexts(const SoapNode& n) {
    int k = n.Text.HasBase64Bytes() || n.Text.HasAsciiBytes() ? 1 : 0;
    for (const auto& c : n.Children) k += directTexts(c);
    return k;
}

int directTexts(const QByteArray& xml) {
    SoapReadLimits limits;
    limits.MaxTextSize = 4096;
    limits.DirectTextMin = 1;
    try {
        return directTexts(ReadEnvelope(xml, limits).Body);
    } catch (const ESOAPEnvelopeError&) {
        return -1;
    }
}

struct TextCase {
    const char* name;
    QByteArray xml;
    int direct = 0; // elements whose text is read straight from the bytes; -1: rejected
};

std::vector<TextCase> textCases() {
    const QByteArray b64 = sampleBytes(200).toBase64();
    return {
        {"base64", kOpen + "<F i:type=\"x:base64Binary\">" + b64 + "</F>" + kClose, 1},
        {"base64BadPaddingAndBits", kOpen + "<F>QUJD=</F><G>QUI=QUI=</G><H>QUJ=</H><J>QR==</J>" + kClose, 4},
        {"lineBreaks",
         kOpen + "<F>\r\n" + b64.left(76) + "\r\n" + b64.mid(76) + "\r\n</F><T>a\rb\r\n\r\nc\n</T>" + kClose, 2},
        {"mixedContent", kOpen + "<T>antes<V>dentro</V>entre<W/>después</T>" + kClose, 1},
        {"commentsAndCdata", kOpen + "<T>uno<!-- <falso> & --> dos<![CDATA[ <tres> & ]]>cuatro</T>" + kClose, 0},
        {"processingInstruction", kOpen + "<T>a<?pi <b> ?>c</T>" + kClose, 0},
        {"quotedGreaterThan", kOpen + "<T a=\"x>y\" b='\"&lt;'>texto > con mayor</T>" + kClose, 1},
        {"references", kOpen + "<T>a &amp; b &#65; &lt;c&gt;</T>" + kClose, 0},
        {"nonAscii", kOpen + "<T>ñandú 😀 — fin</T>" + kClose, 0},
        {"structuralWhitespace", kOpen + "\n  <T>x</T>\n  <U>\n  </U>\n" + kClose, 2},
        {"markerLookAlike", kOpen + "<T>KGTX0_0</T>" + kClose, 1},
        // Latin-1 reads non-ASCII bytes differently from UTF-8: left to the XML reader.
        {"latin1Declaration", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kOpen + "<T>" + b64 + "</T>" + kClose,
         0},
        {"latin1BomBytesInText",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kOpen + "<T>\xEF\xBB\xBF" + b64 + "</T>" + kClose, 0},
        {"utf8Bom", "\xEF\xBB\xBF" + kOpen + "<T>" + b64 + "</T>" + kClose, 1},
        {"tooLongForTheLimit", kOpen + "<T>" + QByteArray(5000, 'A') + "</T>" + kClose, -1},
        {"tooLongInPieces", kOpen + "<T>" + QByteArray(3000, 'A') + "<V/>" + QByteArray(3000, 'B') + "</T>" + kClose,
         -1},
        // Malformed messages: the same diagnosis, with the position in the message as it came.
        {"controlCharacter",
         kOpen +
             "<T>\n\nabc\x01"
             "def</T>" +
             kClose,
         -1},
        {"cdataEndInText", kOpen + "<T>abc]]>def</T>" + kClose, -1},
        {"notACharacter",
         kOpen +
             "<T>abc\xEF\xBF\xBF"
             "def</T>" +
             kClose,
         -1},
        {"mismatchedTag", kOpen + "<T>" + b64 + "\n" + b64 + "</U>" + kClose, -1},
        {"badAttributeAfterText", kOpen + "<T>" + b64 + "</T><U a=b>x</U>" + kClose, -1},
        {"textAfterRoot", kOpen + "<T>x</T>" + kClose + "texto", -1},
        {"truncated", kOpen + "<T>" + b64, -1},
        {"doctypeInside", kOpen + "<T>x</T><!DOCTYPE x>" + kClose, -1},
    };
}

TEST(SoapDirectText, ReadsAsTheXmlReaderDoes) {
    for (const TextCase& c : textCases()) {
        SCOPED_TRACE(c.name);
        const QString reader = readWith(c.xml, 0);
        EXPECT_EQ(readWith(c.xml, 1), reader);
        EXPECT_EQ(readWith(c.xml, 64), reader);
        EXPECT_EQ(directTexts(c.xml), c.direct);
    }
}

TEST(SoapDirectText, LargeBase64IsKeptAsItsBytes) {
    for (const int size : {100000, 100001, 100002}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = sampleBytes(size);
        SoapNode body(QStringLiteral("urn:m"), QStringLiteral("R"));
        body.AddChild(*MakeValueElement(QStringLiteral("urn:m"), QStringLiteral("F"), Variant::FromBytes(bytes)));
        const SoapEnvelope env = ReadEnvelope(WriteEnvelope({}, body));
        const SoapNode& f = *env.Payload()->Child(QStringLiteral("F"));
        EXPECT_FALSE(f.HasBinary); // inline base64 stays text
        EXPECT_TRUE(f.Text.HasBase64Bytes());
        EXPECT_FALSE(f.Text.IsString());
        EXPECT_EQ(f.AsBytes(), bytes);
        EXPECT_EQ(NodeToVariant(f).toBytes(), bytes);
        EXPECT_EQ(f.Text.size(), (size + 2) / 3 * 4);
        EXPECT_FALSE(f.Text.IsString());
        // Written back without making the text, and the same text when asked.
        const SoapEnvelope again = ReadEnvelope(WriteEnvelope({}, *env.Payload()));
        EXPECT_EQ(again.Payload()->Child(QStringLiteral("F"))->AsBytes(), bytes);
        EXPECT_EQ(f.Text, QString::fromLatin1(bytes.toBase64()));
        EXPECT_TRUE(f.Text.IsString());
    }
}

TEST(SoapDirectText, LongTextThatIsNotCanonicalBase64) {
    const QByteArray bytes = sampleBytes(60000);
    QByteArray wrapped;
    const QByteArray b64 = bytes.toBase64();
    for (qsizetype i = 0; i < b64.size(); i += 76) wrapped += b64.mid(i, 76) + "\r\n";
    const QByteArray plain = QByteArray(30000, 'x') + " > y";
    const SoapEnvelope env = ReadEnvelope(kOpen + "<F>" + wrapped + "</F><T>" + plain + "</T>" + kClose);
    const SoapNode& f = *env.Payload()->Child(QStringLiteral("F"));
    EXPECT_TRUE(f.Text.HasAsciiBytes());
    EXPECT_EQ(f.AsBytes(), bytes);
    QString expected = QString::fromLatin1(wrapped);
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    EXPECT_EQ(f.Text.size(), expected.size());
    EXPECT_EQ(f.Text, expected);
    const SoapNode& t = *env.Payload()->Child(QStringLiteral("T"));
    EXPECT_EQ(t.Text, QString::fromLatin1(plain));
    EXPECT_THROW(t.AsBytes(), EConvertError);
    // Through the writer again: the same text.
    const SoapEnvelope again = ReadEnvelope(WriteEnvelope({}, *env.Payload()));
    EXPECT_EQ(again.Payload()->Child(QStringLiteral("T"))->Text, QString::fromLatin1(plain));
    EXPECT_EQ(again.Payload()->Child(QStringLiteral("F"))->AsBytes(), bytes);
}

TEST(SoapDirectText, XopBytesGetTheirTextOnlyWhenAsked) {
    const QByteArray bytes = sampleBytes(70000);
    SoapNode body(QStringLiteral("urn:m"), QStringLiteral("R"));
    body.AddChild(QStringLiteral("urn:m"), QStringLiteral("F")).SetBinary(bytes);
    const MtomMessage m = WriteMtomEnvelope({}, body);
    const SoapEnvelope env = ReadSoapMessage(m.ContentType, m.Body);
    const SoapNode& f = *env.Payload()->Child(QStringLiteral("F"));
    EXPECT_TRUE(f.HasBinary);
    EXPECT_FALSE(f.Text.IsString());
    EXPECT_EQ(f.AsBytes(), bytes);
    EXPECT_FALSE(f.Text.isEmpty());
    EXPECT_EQ(f.Text, QString::fromLatin1(bytes.toBase64()));
}

TEST(SoapDirectText, Base64OfEveryPaddingLength) {
    for (int n = 0; n <= 7; ++n) {
        SCOPED_TRACE(n);
        const QByteArray bytes = sampleBytes(n);
        SoapNode body(QStringLiteral("urn:m"), QStringLiteral("R"));
        body.AddChild(QStringLiteral("urn:m"), QStringLiteral("F")).SetBinary(bytes);
        const QByteArray xml = WriteEnvelope({}, body);
        EXPECT_TRUE(xml.contains("<F>" + bytes.toBase64() + "</F>") || (n == 0 && xml.contains("<F></F>")))
            << xml.toStdString();
        SoapReadLimits direct;
        direct.DirectTextMin = 1;
        EXPECT_EQ(ReadEnvelope(xml, direct).Payload()->Child(QStringLiteral("F"))->AsBytes(), bytes);
        const SoapText t = SoapText::Base64Of(bytes);
        EXPECT_EQ(t.size(), bytes.toBase64().size());
        EXPECT_EQ(t, QString::fromLatin1(bytes.toBase64()));
    }
}

// SoapText reads and changes as the QString it stands for.
TEST(SoapText, BehavesAsItsString) {
    const QByteArray bytes = sampleBytes(10);
    const QString b64 = QString::fromLatin1(bytes.toBase64());
    SoapText t = SoapText::Base64Of(bytes);
    const SoapText copy = t;
    EXPECT_EQ(copy, b64);
    EXPECT_TRUE(b64 == t);
    EXPECT_EQ(t.left(4), b64.left(4));
    EXPECT_EQ(QStringLiteral("%1-%2").arg(t, QStringLiteral("x")), b64 + QStringLiteral("-x"));
    t += QStringLiteral("!");
    EXPECT_FALSE(t.HasBase64Bytes()); // changed: no longer the base64 of the bytes
    EXPECT_EQ(t, b64 + QStringLiteral("!"));
    EXPECT_TRUE(copy.HasBase64Bytes());
    t = QStringLiteral("nuevo");
    EXPECT_EQ(t.size(), 5);
    t.clear();
    EXPECT_TRUE(t.isEmpty());
    EXPECT_TRUE(t.isNull());
    SoapText ascii = SoapText::FromAscii("a\r\nb\rc");
    EXPECT_EQ(ascii.size(), 5);
    EXPECT_EQ(ascii, QStringLiteral("a\nb\nc"));
    EXPECT_TRUE(SoapText::FromAscii(" \t\r\n").IsBlank());
    EXPECT_FALSE(SoapText::FromAscii(" x ").IsBlank());
    SoapNode n(QString(), QStringLiteral("n"));
    n.Text = SoapText::FromAscii(" 42 ");
    EXPECT_EQ(n.AsInt(), 42);
}

// Text held as bytes writes exactly as the same text held as a QString.
TEST(SoapText, WritesAsItsString) {
    const QByteArray bytes = sampleBytes(1000);
    const std::pair<SoapText, QString> cases[] = {
        {SoapText::Base64Of(bytes), QString::fromLatin1(bytes.toBase64())},
        {SoapText::FromAscii("plain text\tand more\n"), QStringLiteral("plain text\tand more\n")},
        {SoapText::FromAscii("a > b \"c\" ]]"), QStringLiteral("a > b \"c\" ]]")},
        {SoapText::FromAscii("line\r\nend\r"), QStringLiteral("line\nend\n")},
    };
    for (const auto& [text, string] : cases) {
        SCOPED_TRACE(string.left(20).toStdString());
        SoapNode a(QStringLiteral("urn:m"), QStringLiteral("T"));
        a.Text = text;
        const SoapNode b(QStringLiteral("urn:m"), QStringLiteral("T"), string);
        EXPECT_EQ(WriteNode(a), WriteNode(b));
    }
}

TEST(SoapText, ThreadsReadingOneTextSeeTheSameString) {
    const QByteArray bytes = sampleBytes(300000);
    const QString expected = QString::fromLatin1(bytes.toBase64());
    for (int round = 0; round < 5; ++round) {
        const SoapText t = SoapText::Base64Of(bytes);
        std::vector<std::thread> threads;
        std::vector<int> same(4, 0);
        for (int k = 0; k < 4; ++k) threads.emplace_back([&, k] { same[size_t(k)] = t.ToString() == expected; });
        for (auto& th : threads) th.join();
        for (int k = 0; k < 4; ++k) EXPECT_TRUE(same[size_t(k)]);
    }
}

} // namespace
