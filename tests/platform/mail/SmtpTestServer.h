/*
 * Runs a Python SMTP server as a child process and lets a test read back what it received.
 * TestCertificates creates keys and certificates in a temporary directory, and
 * SmtpTestServer::Start passes their paths to the script, so Make has to succeed first and the
 * certificates must outlive the start. Start returns once the script has printed its port. From
 * then on data comes back through files in the server's own directory: Session reads the log,
 * while Message and Parsed read a numbered message, and each call reads the disk afresh.
 */
#pragma once
// A real SMTP server for the tests: tests/platform/mail/smtp_server.py
// (python3-aiosmtpd) on 127.0.0.1 and an ephemeral port, and a CA of the
// test's own with server certificates made by the openssl program.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace smtptest {

// Runs a program to its end, waiting at most 60 seconds, with dir as working directory so that
// relative file names land there. A failure is recorded here together with the command and its
// error output, so callers need only pass the false on.
inline bool run(const QString& program, const QStringList& args, const QString& dir) {
    QProcess p;
    p.setWorkingDirectory(dir);
    p.start(program, args);
    // The order matters: the exit status is known once the process has finished, and the exit code
    // means something only after a normal exit. A program that cannot be started fails at the
    // first test.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << args.join(' ').toStdString() << ": "
                      << p.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

// Two CAs (the one the client trusts and an unknown one) and three server
// certificates: for localhost/127.0.0.1 from the trusted CA, for another name
// from the trusted CA, and for localhost/127.0.0.1 from the unknown CA.
class TestCertificates {
public:
    // The CAs come first because the server certificates are signed with their .pem and .key
    // files. The && chain stops at the first failure, so later steps never run on missing files.
    bool Make() {
        const QString d = m_dir.path();
        // With -x509 openssl writes a self-signed certificate instead of a request, and -nodes
        // leaves the key unencrypted, so nothing waits for a passphrase.
        auto ca = [&](const QString& name) {
            return run(QStringLiteral("openssl"),
                       {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", name + ".key", "-out", name + ".pem", "-days", "2", "-subj", "/CN=" + name},
                       d);
        };
        // Takes two steps, a key with its signing request and then the signature by the named CA.
        // The alternative names go in through an extension file at signing time, since they are
        // not part of the request.
        auto server = [&](const QString& name, const QString& caName, const QString& san) {
            QFile ext(m_dir.filePath(name + ".ext"));
            if (!ext.open(QIODevice::WriteOnly)) return false;
            ext.write(
                ("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n").toUtf8());
            // Closing flushes the buffered text to disk before openssl opens the file.
            ext.close();
            return run(QStringLiteral("openssl"),
                       {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                        name + ".key", "-out", name + ".csr", "-subj", "/CN=" + name},
                       d) &&
                   run(QStringLiteral("openssl"),
                       {"x509", "-req", "-in", name + ".csr", "-CA", caName + ".pem", "-CAkey", caName + ".key",
                        "-CAcreateserial", "-out", name + ".pem", "-days", "2", "-extfile", name + ".ext"},
                       d);
        };
        return ca(QStringLiteral("ca")) && ca(QStringLiteral("otraca")) &&
               server(QStringLiteral("servidor"), QStringLiteral("ca"), QStringLiteral("DNS:localhost,IP:127.0.0.1")) &&
               server(QStringLiteral("otronombre"), QStringLiteral("ca"), QStringLiteral("DNS:otro.example")) &&
               server(QStringLiteral("desconocido"), QStringLiteral("otraca"),
                      QStringLiteral("DNS:localhost,IP:127.0.0.1"));
    }
    // This is the trusted CA. The certificate of "otraca" is never offered through this method,
    // which is what makes it unknown to the client.
    QString CaFile() const { return m_dir.filePath(QStringLiteral("ca.pem")); }
    QString Cert(const QString& name) const { return m_dir.filePath(name + ".pem"); }
    QString Key(const QString& name) const { return m_dir.filePath(name + ".key"); }

private:
    QTemporaryDir m_dir;
};

class SmtpTestServer {
public:
    // mode: "plain", "starttls", "implicit" or "nostarttls"; cert: a name of
    // TestCertificates (ignored in plain mode).
    bool Start(const QString& mode, const TestCertificates* certs = nullptr,
               const QString& cert = QStringLiteral("servidor"), const QString& user = QString(),
               const QString& password = QString(), bool onlyLogin = false) {
        QStringList args{QStringLiteral(KG_SMTP_SERVER_SCRIPT), "--mode", mode, "--out", m_dir.path()};
        if (onlyLogin) args << "--only-login";
        // Plain mode needs no certificate, so the paths are left out even when the caller passes
        // certs, as the delivery test does for all its cases.
        if (certs && mode != QLatin1String("plain"))
            args << "--cert" << certs->Cert(cert) << "--key" << certs->Key(cert);
        if (!user.isEmpty()) args << "--user" << user << "--password" << password;
        m_proc = std::make_unique<QProcess>();
        // Standard output has to carry just the port line that is parsed below, while error output
        // is kept apart for the failure message.
        m_proc->setProcessChannelMode(QProcess::SeparateChannels);
        // The Debian interpreter, where python3-aiosmtpd lives.
        m_proc->start(QStringLiteral("/usr/bin/python3"), args);
        if (!m_proc->waitForStarted(20000)) return false;
        QByteArray line;
        // The line can arrive in pieces, such as "PORT 40" and then "123\n", so output is gathered
        // until the newline. The 20 seconds apply to each wait, not to the whole loop.
        while (!line.contains('\n')) {
            if (!m_proc->waitForReadyRead(20000)) {
                ADD_FAILURE() << "el servidor SMTP no arrancó: " << m_proc->readAllStandardError().toStdString();
                return false;
            }
            line += m_proc->readAllStandardOutput();
        }
        if (!line.startsWith("PORT ")) return false;
        // "PORT 40123\n" loses its five leading characters and the newline and gives 40123. toInt
        // returns 0 for text that is not a number, which the next line turns into a failed start.
        m_port = line.mid(5).trimmed().toInt();
        return m_port > 0;
    }
    // Closes the child's input and allows it 10 seconds to leave by itself before it is killed.
    // Without a call to Start there is no process to end.
    ~SmtpTestServer() {
        if (!m_proc) return;
        m_proc->closeWriteChannel();
        if (!m_proc->waitForFinished(10000)) {
            m_proc->kill();
            m_proc->waitForFinished(5000);
        }
    }
    int Port() const { return m_port; }
    // A log that does not exist yet gives an empty list, the same as a log without lines.
    QStringList Session() const {
        QFile f(m_dir.filePath(QStringLiteral("session.log")));
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Messages are numbered from 1. A message that was never stored gives an empty array, which
    // tests use as proof that nothing was delivered.
    QByteArray Message(int n = 1) const {
        QFile f(m_dir.filePath(QStringLiteral("msg-%1.eml").arg(n)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Subject, body lines and attachments of a received message, as Python's
    // email package reads it.
    QStringList Parsed(int n = 1) const {
        const QString file = m_dir.filePath(QStringLiteral("msg-%1.eml").arg(n));
        QProcess p;
        p.start(
            QStringLiteral("/usr/bin/python3"),
            {"-c",
             "import email,sys\n"
             "from email import policy\n"
             "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=policy.default)\n"
             "print('SUBJECT', m['subject'])\n"
             "print('FROM', m['from'])\n"
             "print('TO', m['to'])\n"
             "b=m.get_body(preferencelist=('plain',))\n"
             "for l in b.get_content().split('\\r\\n' if '\\r\\n' in b.get_content() else '\\n'): print('BODY', l)\n"
             "for a in m.iter_attachments(): print('FILE', a.get_filename(), len(a.get_content()))\n",
             file});
        if (!p.waitForFinished(30000)) return {};
        QString out = QString::fromUtf8(p.readAllStandardOutput());
        // Removing the last newline keeps split from adding an empty element at the end. When the
        // script prints nothing, for example because the message file is missing, the result is
        // one empty string and not an empty list.
        if (out.endsWith(QLatin1Char('\n'))) out.chop(1);
        return out.split(QLatin1Char('\n'));
    }

private:
    // Declared before m_proc and so destroyed after it: the directory is removed when the process
    // object is already gone.
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_proc;
    int m_port = 0;
};

} // namespace smtptest
