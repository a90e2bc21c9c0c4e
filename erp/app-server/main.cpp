// vextor-appserver: the ERP application server on the web-service contract.
#include "erp/app-server/DemoData.h"
#include "erp/app-server/Mailbox.h"
#include "erp/app-server/SoapService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <pthread.h>

using namespace kg::appserver;

int main(int argc, char** argv) {
    // With TZ set the C library reads the zone once instead of on every local-time conversion.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vextor-appserver"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KG_APPSERVER_VERSION));

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Servidor de aplicaciones del ERP: contrato IKWsPxWCF (SOAP 1.1) sobre HTTP(S).\n"
                       "La sesión viaja en la cabecera SOAP <KgSesion> que entrega ProgramLogin.\n"
                       "WSDL: GET <dirección>/KWsPxWCF?wsdl"));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption listen({QStringLiteral("l"), QStringLiteral("listen")},
                                    QStringLiteral("Dirección en la que escucha (por omisión 127.0.0.1)."),
                                    QStringLiteral("dirección"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Puerto TCP (por omisión 8211; 0 = cualquiera libre)."),
                                  QStringLiteral("puerto"), QStringLiteral("8211"));
    const QCommandLineOption database(
        {QStringLiteral("d"), QStringLiteral("database")},
        QStringLiteral("Base de datos: archivo SQLite (por omisión vextor-appserver.db) o "
                       "URL postgresql://usuario[:clave]@servidor:puerto/base."),
        QStringLiteral("base"), QStringLiteral("vextor-appserver.db"));
    const QCommandLineOption createSchema(QStringLiteral("create-schema"),
                                          QStringLiteral("Crea las tablas que falten antes de servir."));
    const QCommandLineOption demo(
        QStringLiteral("demo-data"),
        QStringLiteral("Crea las tablas y reemplaza su contenido por los datos de demostración "
                       "(usuarios ADMIN, CONSULTA, DIGITA, AUDITOR, BLOQUEO, SINEMPR)."));
    const QCommandLineOption demoPassword(
        QStringLiteral("demo-password"),
        QStringLiteral("Clave de los usuarios de demostración (o variable "
                       "VEXTOR_DEMO_PASSWORD); la demostración del README usa «vextor». "
                       "Se guarda como hash argon2id."),
        QStringLiteral("clave"));
    const QCommandLineOption demoIntegration(
        QStringLiteral("demo-integration-url"),
        QStringLiteral("Dirección del servicio de integración en Gn_WEBSE (filas \"G\")."), QStringLiteral("url"),
        QStringLiteral("http://127.0.0.1:8081/"));
    const QCommandLineOption demoAttachment(
        QStringLiteral("demo-attachment-url"),
        QStringLiteral("Dirección del almacén de anexos en Gn_WEBSE (filas \"M\")."), QStringLiteral("url"),
        QStringLiteral("http://127.0.0.1:8082/"));
    const QCommandLineOption initOnly(QStringLiteral("init-only"),
                                      QStringLiteral("Termina después de crear el esquema o los datos, sin servir."));
    const QCommandLineOption cert(QStringLiteral("cert"),
                                  QStringLiteral("Certificado TLS (PEM); con --key sirve HTTPS."),
                                  QStringLiteral("archivo"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Clave privada TLS (PEM)."),
                                 QStringLiteral("archivo"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Hilos que atienden peticiones (por omisión 8)."),
                                     QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption maxRequest(QStringLiteral("max-request-size"),
                                        QStringLiteral("Tamaño máximo de una petición en bytes (por omisión 67108864); "
                                                       "las mayores reciben HTTP 413."),
                                        QStringLiteral("bytes"), QStringLiteral("67108864"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Segundos de inactividad tras los que se cierra una conexión (por omisión 60)."),
        QStringLiteral("s"), QStringLiteral("60"));
    const QCommandLineOption ns(QStringLiteral("namespace"),
                                QStringLiteral("Espacio de nombres del servicio (por omisión http://tempuri.org/)."),
                                QStringLiteral("uri"), kDefaultServiceNamespace);
    const QCommandLineOption dateFormat(
        QStringLiteral("date-format"),
        QStringLiteral("Formato corto de fecha que entrega ProgramLogin (por omisión dd/MM/yyyy)."),
        QStringLiteral("formato"), QStringLiteral("dd/MM/yyyy"));
    const QCommandLineOption publicUrl(
        QStringLiteral("public-url"),
        QStringLiteral("Dirección del servicio que publica el WSDL (por omisión la de escucha)."),
        QStringLiteral("url"));
    p.addOptions({listen, port, database, createSchema, demo, demoPassword, demoIntegration, demoAttachment, initOnly,
                  cert, key, threads, maxRequest, timeout, ns, dateFormat, publicUrl});
    // Failed logins: growing waits, then a lock-out of the user (or of the address).
    const QCommandLineOption lockoutFailures(
        QStringLiteral("login-lockout-failures"),
        QStringLiteral("Inicios de sesión fallidos de un usuario que lo bloquean (por omisión 10; los de una "
                       "dirección, el triple)."),
        QStringLiteral("n"), QStringLiteral("10"));
    const QCommandLineOption lockoutMinutes(
        QStringLiteral("login-lockout-minutes"),
        QStringLiteral("Minutos que dura el bloqueo por inicios de sesión fallidos (por omisión 15)."),
        QStringLiteral("min"), QStringLiteral("15"));
    p.addOptions({lockoutFailures, lockoutMinutes});
    const QCommandLineOption mailboxKey(
        QStringLiteral("mailbox-key-file"),
        QStringLiteral("Archivo de la llave con que se guardan selladas las claves de buzón (PAS_MBOX); se crea si "
                       "falta. Sin él: VEXTOR_MAILBOX_KEY_FILE, o una llave nueva en cada arranque."),
        QStringLiteral("archivo"));
    p.addOption(mailboxKey);
    p.process(app);

    QTextStream out(stdout), err(stderr);
    try {
        if (p.isSet(mailboxKey)) LoadMailboxKeyFile(p.value(mailboxKey));
        Database db(DbConfig::Parse(p.value(database)));
        if (p.isSet(createSchema) || p.isSet(demo)) db.CreateSchema();
        if (p.isSet(demo)) {
            DemoOptions o;
            o.password = p.isSet(demoPassword) ? p.value(demoPassword) : qEnvironmentVariable("VEXTOR_DEMO_PASSWORD");
            if (o.password.isEmpty()) {
                err << "vextor-appserver: falta la clave de los usuarios de demostración (--demo-password o "
                       "VEXTOR_DEMO_PASSWORD)\n";
                return 2;
            }
            o.integrationUrl = p.value(demoIntegration);
            o.attachmentUrl = p.value(demoAttachment);
            SeedDemoData(db, o);
            SeedDemoNotes(db, o);
            out << "vextor-appserver: datos de demostración cargados en " << db.config().Describe() << "\n";
            out.flush();
        }
        if (p.isSet(initOnly)) return 0;

        ServerSettings settings;
        settings.version = QStringLiteral(KG_APPSERVER_VERSION);
        settings.shortDateFormat = p.value(dateFormat);
        settings.threadCount = std::max(1, p.value(threads).toInt());
        settings.loginThrottle.userLockoutFailures = std::max(1, p.value(lockoutFailures).toInt());
        settings.loginThrottle.addressLockoutFailures = 3 * settings.loginThrottle.userLockoutFailures;
        settings.loginThrottle.lockoutMs = std::max(1, p.value(lockoutMinutes).toInt()) * 60000;
        AppServer server(db, settings);
        KWsPxWCFService service(server, p.value(ns));

        SoapServerOptions so;
        so.Address = p.value(listen);
        so.Port = quint16(p.value(port).toUInt());
        so.ThreadPoolSize = settings.threadCount;
        so.ConnectionLimit = std::max(64, settings.threadCount * 16);
        so.ConnectionTimeoutSeconds = std::max(1, p.value(timeout).toInt());
        so.MaxRequestSize = std::max<qint64>(1024, p.value(maxRequest).toLongLong());
        so.CertFile = p.value(cert);
        so.KeyFile = p.value(key);
        if (so.CertFile.isEmpty() != so.KeyFile.isEmpty()) {
            err << "vextor-appserver: --cert y --key van juntos\n";
            return 2;
        }
        // Signals are waited for here; the server's threads never see them.
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);

        SoapHttpServer http(so);
        service.Serve(http, kServicePath, p.value(publicUrl));
        out << "vextor-appserver: escuchando en " << http.BaseUrl() << kServicePath << " (" << db.config().Describe()
            << ")\n";
        out.flush();
        int sig = 0;
        sigwait(&set, &sig);
        out << "vextor-appserver: deteniendo\n";
        out.flush();
        http.Stop();
        return 0;
    } catch (const Exception& e) {
        err << "vextor-appserver: " << e.Message << "\n";
        return 1;
    }
}
