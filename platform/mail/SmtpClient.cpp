/*
 * Sends one mail message per call through a libcurl easy handle. Connect only checks the settings;
 * Send validates the message, sets up the handle, and lets curl_easy_perform run the whole session
 * from connection to delivery. While it runs, onDebug receives the protocol traffic, passes masked
 * lines to OnLog and notes in Trace whether the server has replied. Send uses that note and
 * connectPhase to choose between ESmtpConnectError and ESmtpError, with describe supplying the
 * text.
 */
#include "platform/mail/SmtpClient.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace mail {
namespace {

// Send calls this each time; call_once makes the process-wide libcurl setup run a single time even
// when several threads send at once.
void globalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct MimeDeleter {
    void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// The host is pasted into the URL, so characters that would change the URL's meaning ("/", "@",
// "%", a bare ":") must not match. An IPv6 address is accepted only in brackets, as in "[::1]".
bool validHost(const QString& host) {
    static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9._-]+|\\[[0-9A-Fa-f:.]+\\])$"));
    return !host.isEmpty() && host.size() <= 253 && re.match(host).hasMatch();
}

// Whether a failure happened while the session was being opened.
bool connectPhase(CURLcode code) {
    switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_ENGINE_INITFAILED: return true;
    // A refused login lands here and so becomes a plain ESmtpError. A timeout does too, because
    // its code does not tell the phase; Send settles that case with Trace::sawReply.
    default: return false;
    }
}

// Known codes get a fixed Spanish text and the others libcurl's own. The detail from the error
// buffer follows in parentheses unless it is empty or repeats the text.
QString describe(CURLcode code, const char* detail) {
    QString text;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: text = QStringLiteral("No se encontró el servidor"); break;
    case CURLE_COULDNT_CONNECT: text = QStringLiteral("El servidor no acepta la conexión"); break;
    case CURLE_OPERATION_TIMEDOUT: text = QStringLiteral("El servidor no respondió a tiempo"); break;
    case CURLE_USE_SSL_FAILED:
        text = QStringLiteral("El servidor no ofrece STARTTLS: no se envía nada sin cifrar");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        text = QStringLiteral("El certificado del servidor no es válido para este nombre o no es de confianza");
        break;
    case CURLE_SSL_CONNECT_ERROR: text = QStringLiteral("Falló la negociación TLS con el servidor"); break;
    case CURLE_SSL_CACERT_BADFILE: text = QStringLiteral("No se puede leer el archivo de autoridades (CA)"); break;
    case CURLE_LOGIN_DENIED: text = QStringLiteral("El servidor rechazó el usuario o la clave"); break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: text = QStringLiteral("Se perdió la conexión con el servidor"); break;
    case CURLE_READ_ERROR: text = QStringLiteral("No se pudo leer un archivo adjunto"); break;
    default: text = QString::fromUtf8(curl_easy_strerror(code)); break;
    }
    const QString d = QString::fromUtf8(detail).trimmed();
    if (!d.isEmpty() && d != text) text += QStringLiteral(" (") + d + QLatin1Char(')');
    return text;
}

// Trace of one transfer: protocol lines only, credentials masked.
struct Trace {
    // Points at the client's OnLog, which may itself be empty; emitLine therefore tests both the
    // pointer and the function.
    const std::function<void(const QString&)>* log = nullptr;
    QStringList secrets; // texts that never reach a line
    // Set by a 334 reply and cleared by the next client line that is not an AUTH command.
    bool maskNextCommand = false;
    bool sawReply = false;

    QString mask(QString line) const {
        // An empty secret must be skipped: replacing an empty string would insert the asterisks
        // between all characters.
        for (const QString& s : secrets)
            if (!s.isEmpty()) line.replace(s, QStringLiteral("****"));
        return line;
    }
    // The log is called from here alone, so whatever onDebug emits goes through mask first.
    void emitLine(const QString& line) const {
        if (log && *log) (*log)(mask(line));
    }
};

int onDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    auto* t = static_cast<Trace*>(user);
    // Message content and raw TLS data arrive under other types and are dropped, which keeps mail
    // bodies and attachments out of the trace.
    if (type != CURLINFO_TEXT && type != CURLINFO_HEADER_IN && type != CURLINFO_HEADER_OUT) return 0;
    // libcurl does not end data with a null byte, so the size has to be passed.
    const QString chunk = QString::fromUtf8(data, qsizetype(size));
    for (QString line : chunk.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        if (type == CURLINFO_HEADER_IN) {
            t->sawReply = true;
            // 334: the server asks for a credential; the client's next line is one.
            if (line.startsWith(QLatin1String("334"))) t->maskNextCommand = true;
            t->emitLine(QStringLiteral("S: ") + line);
        } else if (type == CURLINFO_HEADER_OUT) {
            // The mechanism stays readable and an initial response is hidden: "AUTH PLAIN abc" is
            // logged as "C: AUTH PLAIN ****", while "AUTH LOGIN" has no third word and gets no
            // asterisks.
            if (line.startsWith(QLatin1String("AUTH "), Qt::CaseInsensitive)) {
                const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
                t->emitLine(QStringLiteral("C: AUTH ") + words.value(1) +
                            (words.size() > 2 ? QStringLiteral(" ****") : QString()));
            } else if (t->maskNextCommand) {
                // One 334 hides one line. AUTH LOGIN asks twice, for user and password, so the
                // flag is set again for the second answer.
                t->maskNextCommand = false;
                t->emitLine(QStringLiteral("C: ****"));
            } else {
                t->emitLine(QStringLiteral("C: ") + line);
            }
        } else {
            t->emitLine(QStringLiteral("* ") + line);
        }
    }
    // libcurl requires a debug callback to return 0.
    return 0;
}

// Stops the send when libcurl rejects an option; going on would silently leave that option at its
// default. The option name in the message tells which one failed.
void check(CURLcode code, const char* what) {
    if (code != CURLE_OK)
        throw ESmtpError(QStringLiteral("No se pudo preparar el envío (%1): %2")
                             .arg(QString::fromLatin1(what), QString::fromUtf8(curl_easy_strerror(code))));
}

} // namespace

int SmtpClient::EffectivePort() const {
    if (Settings.Port > 0) return Settings.Port;
    // StartTls without a port also gives 25; a server listening on 587 needs Settings.Port set.
    return Settings.Security == SmtpSecurity::ImplicitTls ? 465 : 25;
}

// Opens no network connection. The flag is cleared first, so a failed check leaves the client
// disconnected even if it was connected before.
void SmtpClient::Connect() {
    m_connected = false;
    if (!validHost(Settings.Host)) throw ESmtpConnectError(QStringLiteral("Nombre de servidor no válido"));
    if (Settings.Port < 0 || Settings.Port > 65535) throw ESmtpConnectError(QStringLiteral("Puerto no válido"));
    if (Settings.Authenticate && Settings.Security == SmtpSecurity::Plain)
        throw ESmtpConnectError(QStringLiteral(
            "La conexión no está cifrada: el usuario y la clave no se envían (active USEASSL o USETLS)"));
    m_connected = true;
}

// Calling Connect beforehand is optional, as a disconnected client has its settings checked here.
// The message is validated before any handle exists, so one bad address or unreadable attachment
// stops the whole message before the server is contacted. Each call creates its own handle and
// therefore its own session.
void SmtpClient::Send(const MailMessage& message) {
    if (!m_connected) Connect();
    globalInit();

    const QString from = message.FromAddress.trimmed();
    if (!IsValidAddress(from)) throw ESmtpError(QStringLiteral("Dirección del remitente no válida: ") + from);
    const QStringList to = message.RecipientAddresses();
    if (to.isEmpty()) throw ESmtpError(QStringLiteral("El mensaje no tiene destinatarios"));
    for (const QString& a : to)
        if (!IsValidAddress(a)) throw ESmtpError(QStringLiteral("Dirección de destino no válida: ") + a);
    for (const QString& f : message.Attachments) {
        const QFileInfo fi(f);
        if (!fi.isFile() || !fi.isReadable())
            throw ESmtpError(QStringLiteral("No se puede leer el archivo adjunto: ") + f);
    }

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw ESmtpError(QStringLiteral("No se pudo iniciar el cliente de correo"));
    CURL* c = curl.get();
    // Starts empty so that describe adds no detail when libcurl writes none.
    char errbuf[CURL_ERROR_SIZE] = {0};

    const bool implicit = Settings.Security == SmtpSecurity::ImplicitTls;
    // With smtps, TLS starts at the first byte; with smtp the session begins in clear and
    // CURLOPT_USE_SSL below decides about STARTTLS.
    const QByteArray url = QStringLiteral("%1://%2:%3")
                               .arg(implicit ? QStringLiteral("smtps") : QStringLiteral("smtp"), Settings.Host)
                               .arg(EffectivePort())
                               .toUtf8();
    check(curl_easy_setopt(c, CURLOPT_URL, url.constData()), "URL");
    check(curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps"), "PROTOCOLS");
    check(curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf), "ERRORBUFFER");
    // Keeps libcurl from using signals for its timeouts, which matters in a program with several
    // threads.
    check(curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L), "NOSIGNAL");
    // This limit covers opening the connection only, while CURLOPT_TIMEOUT_MS covers the whole
    // transfer, so large attachments on a slow line count against TimeoutMs.
    check(curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(Settings.ConnectTimeoutMs)), "CONNECTTIMEOUT");
    check(curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(Settings.TimeoutMs)), "TIMEOUT");
    // CURLUSESSL_ALL makes the transfer fail with CURLE_USE_SSL_FAILED when TLS cannot be had,
    // instead of continuing in clear.
    check(curl_easy_setopt(c, CURLOPT_USE_SSL,
                           long(Settings.Security == SmtpSecurity::Plain ? CURLUSESSL_NONE : CURLUSESSL_ALL)),
          "USE_SSL");
    check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L), "VERIFYPEER");
    // 2 demands that the certificate matches the host name; VERIFYPEER alone checks only the chain
    // up to a CA.
    check(curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L), "VERIFYHOST");
    check(curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2) | long(CURL_SSLVERSION_MAX_DEFAULT)),
          "SSLVERSION");
    const QByteArray ca = Settings.CaFile.toLocal8Bit();
    if (!ca.isEmpty()) check(curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData()), "CAINFO");

    const QByteArray user = Settings.UserName.toUtf8();
    const QByteArray password = Settings.Password.toUtf8();
    if (Settings.Authenticate) {
        check(curl_easy_setopt(c, CURLOPT_USERNAME, user.constData()), "USERNAME");
        check(curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData()), "PASSWORD");
    }

    Trace trace;
    trace.log = &OnLog;
    // Lists the password as it may appear on the wire: in clear, in base64 as AUTH LOGIN sends it,
    // and inside the two AUTH PLAIN forms, without and with an authorization identity. User "u"
    // with password "p" gives the bytes 00 75 00 70, that is "AHUAcA==".
    if (!Settings.Password.isEmpty()) {
        trace.secrets << Settings.Password << QString::fromLatin1(password.toBase64());
        const QByteArray plain = QByteArray(1, '\0') + user + QByteArray(1, '\0') + password;
        trace.secrets << QString::fromLatin1(plain.toBase64())
                      << QString::fromLatin1(
                             (user + QByteArray(1, '\0') + user + QByteArray(1, '\0') + password).toBase64());
    }
    check(curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, onDebug), "DEBUGFUNCTION");
    check(curl_easy_setopt(c, CURLOPT_DEBUGDATA, &trace), "DEBUGDATA");
    // Without VERBOSE libcurl never calls onDebug. It has to be on even when OnLog is empty,
    // because sawReply depends on it.
    check(curl_easy_setopt(c, CURLOPT_VERBOSE, 1L), "VERBOSE");

    const QByteArray mailFrom = QStringLiteral("<%1>").arg(from).toUtf8();
    check(curl_easy_setopt(c, CURLOPT_MAIL_FROM, mailFrom.constData()), "MAIL_FROM");
    std::unique_ptr<curl_slist, SlistDeleter> rcpt;
    for (const QString& a : to) {
        // Append returns the list's head, or null on failure with the old list still owned by
        // rcpt. On success rcpt must release before reset, or reset would free the very list that
        // next points to. The headers loop below works the same way.
        curl_slist* next = curl_slist_append(rcpt.get(), QStringLiteral("<%1>").arg(a).toUtf8().constData());
        if (!next) throw ESmtpError(QStringLiteral("Sin memoria para los destinatarios"));
        (void)rcpt.release();
        rcpt.reset(next);
    }
    check(curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get()), "MAIL_RCPT");

    std::unique_ptr<curl_slist, SlistDeleter> headers;
    QStringList lines = message.HeaderLines();
    // HeaderLines supplies no date, so the moment of sending is added here.
    lines << QStringLiteral("Date: ") + QDateTime::currentDateTime().toString(Qt::RFC2822Date);
    for (const QString& h : lines) {
        curl_slist* next = curl_slist_append(headers.get(), h.toUtf8().constData());
        if (!next) throw ESmtpError(QStringLiteral("Sin memoria para los encabezados"));
        (void)headers.release();
        headers.reset(next);
    }
    check(curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get()), "HEADERS");

    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(c));
    // The body must be added first, since parts go out in the order they are added and the
    // attachments follow it.
    curl_mimepart* body = curl_mime_addpart(mime.get());
    const QByteArray text = message.BodyText().toUtf8();
    curl_mime_data(body, text.constData(), size_t(text.size()));
    curl_mime_type(body, "text/plain; charset=UTF-8");
    curl_mime_encoder(body, "quoted-printable");
    QMimeDatabase types;
    for (const QString& f : message.Attachments) {
        curl_mimepart* part = curl_mime_addpart(mime.get());
        const QByteArray path = QFile::encodeName(f);
        if (curl_mime_filedata(part, path.constData()) != CURLE_OK)
            throw ESmtpError(QStringLiteral("No se puede leer el archivo adjunto: ") + f);
        // curl_mime_filedata has already set a file name from the path; this call has to come
        // after it to replace that name with the UTF-8 one.
        curl_mime_filename(part, QFileInfo(f).fileName().toUtf8().constData());
        curl_mime_type(part, types.mimeTypeForFile(f).name().toUtf8().constData());
        curl_mime_encoder(part, "base64");
    }
    check(curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get()), "MIMEPOST");

    const CURLcode rc = curl_easy_perform(c);
    if (rc == CURLE_OK) return;
    const QString why = describe(rc, errbuf);
    // A timeout before any server line counts as a failed connection; after the first reply it is
    // a failed send.
    if (connectPhase(rc) || (rc == CURLE_OPERATION_TIMEDOUT && !trace.sawReply)) throw ESmtpConnectError(why);
    throw ESmtpError(why);
}

} // namespace mail
