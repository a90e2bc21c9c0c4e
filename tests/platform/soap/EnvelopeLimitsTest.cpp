// The envelope reader's counts: attributes per element, namespace declarations
// in scope, elements and tree memory, refused before the XML reader builds
// anything; and the typed reads' messages with their accents.
#include "platform/soap/SoapEnvelope.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

namespace {

// Feeds ReadEnvelope generated messages whose attributes, declarations and elements are known
// exactly, and checks which are read and which are refused with what text. The builders make only
// the body; this wrapper adds Envelope and Body, which count towards the limits along with the one
// namespace they declare. Some tests set small SoapReadLimits to hit a boundary exactly, others
// rely on the defaults. The last test needs no envelope: it calls the typed reads on a SoapNode
// built directly.
QByteArray envelope(const QByteArray& body) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + body +
           "</s:Body></s:Envelope>";
}

// The element ends up with n + 1 attributes, since xmlns is one of them. Each value holds a '>',
// which is legal inside quotes, so a count that ended the tag at the first '>' would come out
// short.
QByteArray withAttributes(int n, const QByteArray& name = "a") {
    QByteArray e = "<Op xmlns=\"urn:x\"";
    for (int i = 0; i < n; ++i) e += ' ' + name + QByteArray::number(i) + "=\"v>" + QByteArray::number(i) + "\"";
    return e + "/>";
}

// Nested elements, each declaring `perLevel` prefixes.
QByteArray nestedDeclarations(int levels, int perLevel) {
    QByteArray open, close;
    // Runs on across the levels so that no prefix repeats: 3 levels of 2 declare p0 to p5.
    int k = 0;
    for (int l = 0; l < levels; ++l) {
        open += "<d";
        for (int i = 0; i < perLevel; ++i, ++k)
            open += " xmlns:p" + QByteArray::number(k) + "=\"urn:" + QByteArray::number(k) + "\"";
        open += '>';
        close.prepend("</d>");
    }
    // All the opening tags come before the first closing one, so at the innermost element every
    // declaration is in scope at once.
    return open + close;
}

// Makes n + 1 elements, counting Op; inside the envelope that is n + 3.
QByteArray siblings(int n) {
    QByteArray b = "<Op xmlns=\"urn:x\">";
    for (int i = 0; i < n; ++i) b += "<i/>";
    return b + "</Op>";
}

TEST(EnvelopeLimits, CountsAreRefusedAtTheirLimitAndNotBelow) {
    SoapReadLimits small;
    small.MaxAttributes = 8;
    small.MaxNamespaceDeclarations = 6; // the envelope's own declaration is one
    small.MaxElements = 20;
    struct Case {
        const char* what;
        QByteArray xml;
        const char* refusal; // nullptr: read
    };
    // Boundary sums: 7 attributes plus xmlns make 8, which is read. Five nested declarations plus
    // the envelope's make 6, which is read; three levels of two make 7, refused. The sibling case
    // declares 14 in all, but at most 1 + 1 + 4 = 6 are in scope together. 17 siblings plus
    // Envelope, Body and Op make 20. The row with nine declarations on one element breaks both the
    // attribute and the declaration limit, and the attribute refusal is the one expected.
    const Case cases[] = {
        {"attributes at the limit", envelope(withAttributes(8 - 1)), nullptr}, // xmlns counts too
        {"one attribute over", envelope(withAttributes(8)), "más de 8 atributos"},
        {"namespace declarations count as attributes",
         envelope("<Op xmlns=\"urn:x\" xmlns:a=\"urn:a\" xmlns:b=\"urn:b\" "
                  "xmlns:c=\"urn:c\" xmlns:d=\"urn:d\" xmlns:e=\"urn:e\" "
                  "xmlns:f=\"urn:f\" xmlns:g=\"urn:g\" xmlns:h=\"urn:h\"/>"),
         "más de 8 atributos"},
        {"declarations in scope at the limit", envelope(nestedDeclarations(5, 1)), nullptr},
        {"one declaration in scope over", envelope(nestedDeclarations(3, 2)), "más de 6 declaraciones"},
        {"declarations of siblings are not in scope together",
         envelope("<Op xmlns=\"urn:x\">" + nestedDeclarations(1, 4) + nestedDeclarations(1, 4) +
                  nestedDeclarations(1, 4) + "</Op>"),
         nullptr},
        {"elements at the limit", envelope(siblings(17)), nullptr}, // Envelope, Body and Op count
        {"one element over", envelope(siblings(18)), "número máximo de elementos"},
        {"markup in comments, CDATA and values is not counted",
         envelope("<!-- <a b='1' c='2' d='3' e='4' f='5' g='6' h='7' i='8' j='9'/> --><Op xmlns=\"urn:x\" "
                  "q=\"x a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8'>\"><![CDATA[<z a='1' b='2' c='3' d='4' "
                  "e='5' f='6' g='7' h='8' i='9'/>]]><?pi <y a='1' b='2' c='3' d='4' e='5' f='6' g='7' h='8' i='9'?>"
                  "</Op>"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same verdict whether long texts are taken from the bytes or not.
        for (const qint64 direct : {qint64(0), qint64(1)}) {
            SoapReadLimits limits = small;
            limits.DirectTextMin = direct;
            try {
                const SoapEnvelope env = ReadEnvelope(c.xml, limits);
                EXPECT_EQ(c.refusal, nullptr) << "read";
                EXPECT_NE(env.Payload(), nullptr);
            } catch (const ESOAPEnvelopeError& e) {
                // Must stop the test here: a null refusal would turn into an empty string below,
                // which every message contains, so an unexpected refusal would pass that check.
                ASSERT_NE(c.refusal, nullptr) << e.Message.toStdString();
                EXPECT_TRUE(e.Message.startsWith(QStringLiteral("Envelope SOAP no válido: ")))
                    << e.Message.toStdString();
                EXPECT_TRUE(e.Message.contains(QString::fromUtf8(c.refusal))) << e.Message.toStdString();
            }
        }
    }
}

TEST(EnvelopeLimits, UtfSixteenMessagesAreCountedToo) {
    // In UTF-16 each ASCII character of the markup takes two bytes, one of them zero, so a count
    // that looked for single-byte markup would go wrong. The byte order mark tells the reader the
    // encoding.
    QStringEncoder toUtf16(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray over = toUtf16(QString::fromUtf8(envelope(withAttributes(100))));
    EXPECT_THROW(ReadEnvelope(over), ESOAPEnvelopeError);
    const QByteArray fine = toUtf16(QString::fromUtf8(envelope(withAttributes(10))));
    // Ten, not eleven: xmlns counts towards the attribute limit but is not listed among the
    // payload's attributes.
    EXPECT_EQ(ReadEnvelope(fine).Payload()->Attributes.size(), 10u);
}

TEST(EnvelopeLimits, TheFloodsOfTheProbeAreRefusedByTheDefaults) {
    struct Case {
        const char* what;
        QByteArray xml;
        const char* refusal;
    };
    QByteArray manyElements = "<Op xmlns=\"urn:x\">";
    // Each "<a/>" is 4 bytes; the extra 64 cover the surrounding tags, so the loop does not
    // reallocate.
    manyElements.reserve(4 * 1000000 + 64);
    for (int i = 0; i < 1000000; ++i) manyElements += "<a/>";
    manyElements += "</Op>";
    const Case cases[] = {
        {"100,000 attributes on one element", envelope(withAttributes(100000)), "atributos"},
        {"a million empty elements", envelope(manyElements), "número máximo de elementos"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            // No limits are passed, so this checks that the defaults alone stop both messages.
            ReadEnvelope(c.xml);
            ADD_FAILURE() << "read";
        } catch (const ESOAPEnvelopeError& e) {
            EXPECT_TRUE(e.Message.contains(QString::fromUtf8(c.refusal))) << e.Message.toStdString();
        }
    }
}

TEST(EnvelopeLimits, TreeMemoryIsBounded) {
    SoapReadLimits limits;
    limits.MaxNodeBytes = 256 * 1024;
    // Few elements, but each with long attribute values.
    QByteArray body = "<Op xmlns=\"urn:x\">";
    const QByteArray value(1000, 'v');
    // 200 elements with two values of 1,000 characters hold 400,000 characters, more than the
    // 262,144 bytes allowed above even at one byte each.
    for (int i = 0; i < 200; ++i) body += "<i a=\"" + value + "\" b=\"" + value + "\"/>";
    body += "</Op>";
    try {
        ReadEnvelope(envelope(body), limits);
        FAIL() << "read";
    } catch (const ESOAPEnvelopeError& e) {
        EXPECT_TRUE(e.Message.contains(QStringLiteral("más memoria de la permitida"))) << e.Message.toStdString();
    }
    limits.MaxNodeBytes = 4 * 1024 * 1024;
    // The same body is read once the memory limit is raised, which shows that the refusal came
    // from memory and not from the number of elements or attributes.
    EXPECT_EQ(ReadEnvelope(envelope(body), limits).Payload()->Children.size(), 200u);
}

TEST(TypedReads, MessagesKeepTheirAccents) {
    // The callable picks the typed read, so one loop covers the number, boolean, date and integer
    // messages.
    struct Case {
        const char* text;
        std::function<void(const SoapNode&)> read;
        const char* message;
    };
    const Case cases[] = {
        {"abc", [](const SoapNode& n) { n.AsDouble(); }, "Valor numérico no válido en el elemento Importe: 'abc'"},
        {"quizá", [](const SoapNode& n) { n.AsBool(); }, "Valor lógico no válido en el elemento Importe: 'quizá'"},
        {"ayer", [](const SoapNode& n) { n.AsDateTime(); },
         "Valor de fecha y hora no válido en el elemento Importe: 'ayer'"},
        {"ñ", [](const SoapNode& n) { n.AsInt(); }, "Valor entero no válido en el elemento Importe: 'ñ'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The error text is built from this node: it names the element, Importe, and quotes the
        // text as it was given.
        const SoapNode n(QStringLiteral("urn:x"), QStringLiteral("Importe"), QString::fromUtf8(c.text));
        try {
            c.read(n);
            ADD_FAILURE() << "read";
        } catch (const EConvertError& e) {
            // Compared whole after decoding from UTF-8, so an accent lost in the fixed wording
            // ("numérico") or in the quoted value ('quizá', 'ñ') fails.
            EXPECT_EQ(e.Message, QString::fromUtf8(c.message));
        }
    }
}

} // namespace
