// The SMTP client against a real server on loopback: each kind of security
// delivering, each TLS failure stopping before AUTH, credentials never traced.
#include "platform/mail/SmtpClient.h"
#include "tests/platform/mail/SmtpTestServer.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mail;
using smtptest::SmtpTestServer;
using smtptest::TestCertificates;

namespace {

// The same user and password are given to the client and to the server script, so a login succeeds
// only when the client sends them unaltered. The user also serves as the From address.
const QString kUser = QStringLiteral("buzon@lunderhal.example");
const QString kPassword = QStringLiteral("Clave-Secreta-9");

class MailTest : public testing::Test {
protected:
    // The certificates are made once for the suite, because each one costs one or two runs of
    // openssl. The tests only read them.
    static void SetUpTestSuite() {
        certs = new TestCertificates;
        ASSERT_TRUE(certs->Make());
    }
    static void TearDownTestSuite() {
        // Deleting the object also removes its temporary directory, so no path from CaFile, Cert
        // or Key may be used after this.
        delete certs;
        certs = nullptr;
    }
    // The subject, sender name and body carry accented letters, so a wrong charset or encoding
    // shows up in what Parsed returns. The recipients mix the "Name <address>" form with a bare
    // address, and the session logs expect two bare RCPT addresses from them.
    MailMessage Message() const {
        MailMessage m;
        m.Subject = QStringLiteral("Falla de integración");
        m.FromAddress = kUser;
        m.FromName = QStringLiteral("Administración Núñez");
        m.Recipients = QStringLiteral("Soporte <soporte@lunderhal.example>, otro@lunderhal.example");
        m.Body = {QString(), QStringLiteral("3: Revisar el envío"), QString()};
        return m;
    }
    // The host is a numeric address, so under TLS the server certificate has to name the IP
    // 127.0.0.1. CaFile points at the suite's own CA, the one that did not sign "desconocido".
    SmtpSettings Settings(int port, SmtpSecurity security, bool auth = true) const {
        SmtpSettings s;
        s.Host = QStringLiteral("127.0.0.1");
        s.Port = port;
        s.Security = security;
        s.Authenticate = auth;
        s.UserName = kUser;
        s.Password = kPassword;
        s.CaFile = certs->CaFile();
        s.ConnectTimeoutMs = 20000;
        s.TimeoutMs = 60000;
        return s;
    }
    static TestCertificates* certs;
};
TestCertificates* MailTest::certs = nullptr;

// Compares the server's whole session log, in order, so a missing, extra or early command fails
// the case. With STARTTLS there are two EHLO lines, one with tls=N and another with tls=S once the
// channel is encrypted, and AUTH comes after the second.
TEST_F(MailTest, EachSecurityDeliversWithItsSession) {
    struct Case {
        const char* mode;
        SmtpSecurity security;
        bool auth;
        QStringList session;
    };
    const Case cases[] = {
        {"implicit",
         SmtpSecurity::ImplicitTls,
         true,
         {"CONNECT", "EHLO tls=S", "AUTH PLAIN buzon@lunderhal.example ok tls=S", "MAIL buzon@lunderhal.example",
          "RCPT soporte@lunderhal.example", "RCPT otro@lunderhal.example", "DATA 1"}},
        {"starttls",
         SmtpSecurity::StartTls,
         true,
         {"CONNECT", "EHLO tls=N", "EHLO tls=S", "AUTH PLAIN buzon@lunderhal.example ok tls=S",
          "MAIL buzon@lunderhal.example", "RCPT soporte@lunderhal.example", "RCPT otro@lunderhal.example", "DATA 1"}},
        // A relay that trusts the network: no AUTH at all.
        {"plain",
         SmtpSecurity::Plain,
         false,
         {"CONNECT", "EHLO tls=N", "MAIL buzon@lunderhal.example", "RCPT soporte@lunderhal.example",
          "RCPT otro@lunderhal.example", "DATA 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        SmtpTestServer server;
        ASSERT_TRUE(server.Start(QLatin1String(c.mode), certs, QStringLiteral("servidor"), kUser, kPassword));
        SmtpClient client;
        client.Settings = Settings(server.Port(), c.security, c.auth);
        QStringList trace;
        client.OnLog = [&](const QString& l) { trace << l; };
        // Connect followed by Send must leave a single CONNECT in the session. Other tests call
        // Send alone, so the explicit Connect is not a precondition.
        client.Connect();
        client.Send(Message());
        // Both lists are joined into one string, so that a mismatch prints the complete dialogue
        // instead of a single element.
        EXPECT_EQ(server.Session().join('|').toStdString(), c.session.join('|').toStdString());
        const QStringList parsed = server.Parsed();
        // value() gives an empty string when the index is out of range, so a message that never
        // arrived fails the comparison instead of crashing the test.
        EXPECT_EQ(parsed.value(0), QStringLiteral("SUBJECT Falla de integración"));
        EXPECT_EQ(parsed.value(1), QStringLiteral("FROM Administración Núñez <buzon@lunderhal.example>"));
        EXPECT_TRUE(parsed.contains(QStringLiteral("BODY 3: Revisar el envío"))) << parsed.join('\n').toStdString();
        // Without this check an empty trace would satisfy the checks for absent credentials below.
        EXPECT_FALSE(trace.isEmpty());
        const QString all = trace.join(QLatin1Char('\n'));
        EXPECT_FALSE(all.contains(kPassword));
        // Base64 is a plain encoding, not encryption, so the encoded password counts as a leak
        // just as the clear one does.
        EXPECT_FALSE(all.contains(QString::fromLatin1(kPassword.toUtf8().toBase64())));
        EXPECT_FALSE(all.contains(QString::fromLatin1(("\0" + kUser.toUtf8() + "\0" + kPassword.toUtf8()).toBase64())));
    }
}

// AUTH LOGIN sends user and password as answers to the server's challenges:
// both answers are masked in the trace.
TEST_F(MailTest, LoginChallengesAreMaskedInTheTrace) {
    SmtpTestServer server;
    // The last argument starts the script with --only-login, which makes the client answer
    // challenges with LOGIN instead of the PLAIN seen in the previous test.
    ASSERT_TRUE(server.Start(QStringLiteral("implicit"), certs, QStringLiteral("servidor"), kUser, kPassword, true));
    SmtpClient client;
    client.Settings = Settings(server.Port(), SmtpSecurity::ImplicitTls);
    QStringList trace;
    client.OnLog = [&](const QString& l) { trace << l; };
    client.Send(Message());
    EXPECT_TRUE(server.Session().contains(QStringLiteral("AUTH LOGIN buzon@lunderhal.example ok tls=S")))
        << server.Session().join('\n').toStdString();
    const QString all = trace.join(QLatin1Char('\n'));
    // The command itself must remain visible in the trace. Only the answers that follow it are
    // hidden, and those are the base64 forms of the user and the password checked below.
    EXPECT_TRUE(all.contains(QStringLiteral("C: AUTH LOGIN"))) << all.toStdString();
    EXPECT_FALSE(all.contains(kPassword));
    EXPECT_FALSE(all.contains(QString::fromLatin1(kPassword.toUtf8().toBase64())));
    EXPECT_FALSE(all.contains(QString::fromLatin1(kUser.toUtf8().toBase64())));
}

TEST_F(MailTest, TlsFailuresStopBeforeAuthAndSendNothing) {
    // Each case names the server mode and certificate that provoke the failure, and a fragment
    // that the error text must contain.
    struct Case {
        const char* name;
        const char* mode;
        const char* cert;
        SmtpSecurity security;
        QString caFile; // empty: the suite's CA
        QString contains;
    };
    // Each bad certificate has a single defect: "desconocido" names the right host but comes from
    // the other CA, while "otronombre" comes from the trusted CA but names another host. A client
    // that skipped either check would therefore fail its own rows. Both run with implicit TLS and
    // with STARTTLS, since the handshake happens at a different point in each.
    const Case cases[] = {
        {"sin STARTTLS", "nostarttls", "servidor", SmtpSecurity::StartTls, {}, QStringLiteral("STARTTLS")},
        {"CA desconocida", "implicit", "desconocido", SmtpSecurity::ImplicitTls, {}, QStringLiteral("certificado")},
        {"CA desconocida con STARTTLS",
         "starttls",
         "desconocido",
         SmtpSecurity::StartTls,
         {},
         QStringLiteral("certificado")},
        {"otro nombre", "implicit", "otronombre", SmtpSecurity::ImplicitTls, {}, QStringLiteral("certificado")},
        {"otro nombre con STARTTLS",
         "starttls",
         "otronombre",
         SmtpSecurity::StartTls,
         {},
         QStringLiteral("certificado")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTestServer server;
        ASSERT_TRUE(server.Start(QLatin1String(c.mode), certs, QLatin1String(c.cert), kUser, kPassword));
        SmtpClient client;
        client.Settings = Settings(server.Port(), c.security);
        QStringList trace;
        client.OnLog = [&](const QString& l) { trace << l; };
        // Connect stands outside the try block, so an exception here would fail the test. The TLS
        // failure is expected from Send.
        client.Connect();
        try {
            client.Send(Message());
            // Reached only if Send returns normally, which means the message went out over a
            // channel that had to be refused.
            ADD_FAILURE() << "se envió";
        } catch (const ESmtpConnectError& e) {
            EXPECT_TRUE(e.Message.contains(c.contains)) << e.Message.toStdString();
        }
        // CONNECT and EHLO may legitimately appear here, so the log is searched for the two
        // forbidden commands instead of being required to be empty.
        for (const QString& l : server.Session()) {
            EXPECT_FALSE(l.startsWith(QLatin1String("AUTH"))) << l.toStdString();
            EXPECT_FALSE(l.startsWith(QLatin1String("MAIL"))) << l.toStdString();
        }
        // The client's own trace is checked as well, because it would show an AUTH that was
        // written but that the server never logged.
        for (const QString& l : trace) EXPECT_FALSE(l.startsWith(QLatin1String("C: AUTH"))) << l.toStdString();
        EXPECT_TRUE(server.Message().isEmpty());
    }
}

// Authentication combined with Plain security is refused by both entry points. The session must be
// empty, without even the CONNECT that starts the logs of successful deliveries, so the refusal
// comes before a connection is opened.
TEST_F(MailTest, NoCredentialsOverAPlainConnection) {
    SmtpTestServer server;
    ASSERT_TRUE(server.Start(QStringLiteral("nostarttls"), certs, QStringLiteral("servidor"), kUser, kPassword));
    SmtpClient client;
    client.Settings = Settings(server.Port(), SmtpSecurity::Plain, true);
    EXPECT_THROW(client.Connect(), ESmtpConnectError);
    EXPECT_THROW(client.Send(Message()), ESmtpConnectError);
    EXPECT_TRUE(server.Session().isEmpty());
}

TEST_F(MailTest, AttachmentsGoAsPartsWithTheirNames) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("traza.txt"));
    const QString b = dir.filePath(QStringLiteral("informe año.pdf"));
    // The QFile is local to the loop body, so each file is flushed and closed before Send reads
    // it. The second name has a space and an accented letter, which a mail header cannot carry as
    // raw text.
    for (const auto& [path, size] : {std::pair{a, 120}, std::pair{b, 5000}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    SmtpTestServer server;
    ASSERT_TRUE(server.Start(QStringLiteral("implicit"), certs, QStringLiteral("servidor"), kUser, kPassword));
    SmtpClient client;
    client.Settings = Settings(server.Port(), SmtpSecurity::ImplicitTls);
    MailMessage m = Message();
    m.Attachments = {a, b};
    client.Send(m);
    const QStringList parsed = server.Parsed();
    // The number is the length after Python has decoded the part, so 120 and 5000 prove that no
    // content was lost or added in transfer.
    EXPECT_TRUE(parsed.contains(QStringLiteral("FILE traza.txt 120"))) << parsed.join('\n').toStdString();
    EXPECT_TRUE(parsed.contains(QStringLiteral("FILE informe año.pdf 5000"))) << parsed.join('\n').toStdString();
}

TEST(MailMessage, AddressesAndHeaders) {
    struct Case {
        QString list;
        QStringList addresses;
    };
    // Commas and semicolons both separate entries, surrounding blanks are trimmed and empty pieces
    // are dropped. In the second row the final comma adds no fourth address, and " , ; " gives an
    // empty list.
    const Case cases[] = {
        {QStringLiteral("a@x.org"), {QStringLiteral("a@x.org")}},
        {QStringLiteral(" a@x.org , Nombre <b@y.org>;c@z.org,"),
         {QStringLiteral("a@x.org"), QStringLiteral("b@y.org"), QStringLiteral("c@z.org")}},
        {QStringLiteral(""), {}},
        {QStringLiteral(" , ; "), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseAddressList(c.list), c.addresses) << c.list.toStdString();

    // IsValidAddress takes a bare address, so the angle-bracket form is refused although
    // ParseAddressList accepts it. The row with CR LF matters most: let through, it would add a
    // Bcc line to the message.
    for (const auto& [a, ok] :
         {std::pair{"a@x.org", true}, std::pair{"a b@x.org", false}, std::pair{"a@x.org\r\nBcc: z@q", false},
          std::pair{"<a@x.org>", false}, std::pair{"sin-arroba", false}})
        EXPECT_EQ(IsValidAddress(QString::fromLatin1(a)), ok) << a;

    MailMessage m;
    // A line break inside the subject would start a new header. Each element of HeaderLines must
    // therefore be free of CR and LF.
    m.Subject = QStringLiteral("Tema\r\nBcc: intruso@x.org");
    m.FromAddress = QStringLiteral("a@x.org");
    m.FromName = QStringLiteral("Nombre");
    for (const QString& h : m.HeaderLines()) {
        EXPECT_FALSE(h.contains(QLatin1Char('\r')));
        EXPECT_FALSE(h.contains(QLatin1Char('\n')));
    }
    // "Sí" is the three UTF-8 bytes 53 C3 AD, which base64 turns into the four characters U8Ot,
    // without padding.
    EXPECT_EQ(EncodeHeaderText(QStringLiteral("Sí")), QStringLiteral("=?UTF-8?B?U8Ot?="));
}

TEST(SmtpClient, RefusesBadSettingsAndMessagesBeforeConnecting) {
    SmtpClient client;
    // A host name with slashes is rejected by Connect itself, before the port or the message play
    // a part.
    client.Settings.Host = QStringLiteral("servidor/../x");
    client.Settings.Security = SmtpSecurity::ImplicitTls;
    EXPECT_THROW(client.Connect(), ESmtpConnectError);
    client.Settings.Host = QStringLiteral("127.0.0.1");
    client.Settings.Port = 9; // nobody is asked: the message is refused first
    // The message has a sender but no recipients, so Send must stop at its check of the message.
    MailMessage m;
    m.FromAddress = QStringLiteral("a@x.org");
    try {
        client.Send(m);
        ADD_FAILURE();
    } catch (const ESmtpConnectError&) {
        ADD_FAILURE() << "no debía conectar";
    } catch (const ESmtpError& e) {
        EXPECT_EQ(e.Message, QStringLiteral("El mensaje no tiene destinatarios"));
    }
}

} // namespace
