// vextor-appserver: the ERP application server on the web-service contract.
#include "erp/app-server/DemoData.h"
#include "erp/app-server/Mailbox.h"
#include "erp/app-server/SecretBox.h"
#include "erp/app-server/SoapService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include <chrono>
#include <csignal>
#include <memory>
#include <pthread.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <thread>

using namespace kg::appserver;

namespace {
// Every connection is a descriptor: the soft limit up to what the server may hold.
void raiseFileLimit(rlim_t wanted) {
    rlimit l{};
    if (getrlimit(RLIMIT_NOFILE, &l) == 0 && l.rlim_cur < wanted) {
        l.rlim_cur = std::min(wanted, l.rlim_max);
        setrlimit(RLIMIT_NOFILE, &l);
    }
}

// Test aid for crash tests: KG_TEST_APPLY_PAUSE="<row>:<table>:<file>" stops an apply
// before its row <row>, writes to <file> how many rows <table> holds inside the open
// transaction, and waits there until the process is killed.
void installApplyPause(AppServer& server, Database& db) {
    const QString pausa = qEnvironmentVariable("KG_TEST_APPLY_PAUSE");
    if (pausa.isEmpty()) return;
    const QStringList parts = pausa.split(QLatin1Char(':'));
    bool ok = false;
    const int row = parts.value(0).toInt(&ok);
    const TableDef* table = parts.size() >= 3 ? FindTable(parts[1]) : nullptr;
    const QString file = parts.mid(2).join(QLatin1Char(':'));
    if (!ok || row < 0 || !table || file.isEmpty())
        throw Exception(QStringLiteral("KG_TEST_APPLY_PAUSE no válida: %1").arg(pausa));
    const QString count = QStringLiteral("SELECT COUNT(*) FROM %1").arg(table->name);
    server.BeforeApplyRow = [&db, row, count, file](int i) {
        if (i != row) return;
        QSaveFile out(file);
        if (out.open(QIODevice::WriteOnly)) {
            // On SQLite a client's writes go through the worker's client connection: the
            // count is read there, inside the open transaction.
            CallContext inside = CallContext::Internal();
            if (db.backend() == Backend::SQLite) inside.client = true;
            out.write(QByteArray::number(db.Select(count, {}, -1, nullptr, inside).rows.at(0).at(0).toInt()));
            out.commit();
        }
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    };
}
} // namespace

int main(int argc, char** argv) {
    // With TZ set the C library reads the zone once instead of on every local-time conversion.
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    // SQLite's memory statistics take one lock for the whole process on every
    // allocation, and preparing a statement allocates a lot: with them, the
    // data threads queue on that lock. Nothing here reads them (no heap limit is
    // set); the setting must come before SQLite is first used.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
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
    const QCommandLineOption ownerUrl(
        QStringLiteral("owner-url"),
        QStringLiteral("PostgreSQL: URL del rol dueño de las tablas (misma base y esquema que --database). Con ella el "
                       "servidor crea las tablas que falten y carga los datos de demostración como dueño, y da al rol "
                       "de --database sólo los permisos que necesita (lectura, escritura de las tablas que el módulo "
                       "modifica, ninguna columna secreta, seguridad por filas por empresa)."),
        QStringLiteral("url"));
    const QCommandLineOption allowSuperuser(
        QStringLiteral("allow-superuser"),
        QStringLiteral("PostgreSQL: sirve aunque el rol de --database sea superusuario, salte la seguridad por filas "
                       "o sea dueño de las tablas (sólo para pruebas; el servidor lo advierte)."));
    const QCommandLineOption statementTimeout(
        QStringLiteral("statement-timeout-ms"),
        QStringLiteral("Tiempo máximo de una consulta o sentencia de un cliente en milisegundos (por omisión 5000); "
                       "pasado ese tiempo se cancela."),
        QStringLiteral("ms"), QStringLiteral("5000"));
    const QCommandLineOption applyTimeout(
        QStringLiteral("apply-timeout-ms"),
        QStringLiteral("Tiempo máximo de cada sentencia al aplicar cambios (AS_ApplyUpdates) en milisegundos (por "
                       "omisión 60000)."),
        QStringLiteral("ms"), QStringLiteral("60000"));
    const QCommandLineOption secretKeyFile(
        QStringLiteral("secret-key-file"),
        QStringLiteral("Archivo con la clave del servidor (64 dígitos hexadecimales; o variable "
                       "VEXTOR_SECRET_KEY_FILE) con la que se guardan cifradas las claves de buzón PAS_MBOX."),
        QStringLiteral("archivo"));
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
    const QCommandLineOption demoWordFolder(
        QStringLiteral("demo-word-folder"),
        QStringLiteral("Carpeta de la plantilla y del archivo de datos de la combinación con Word de demostración "
                       "(por omisión, la carpeta \"Vextor Combinacion Word\" del escritorio de esta cuenta)."),
        QStringLiteral("carpeta"));
    const QCommandLineOption initOnly(QStringLiteral("init-only"),
                                      QStringLiteral("Termina después de crear el esquema o los datos, sin servir."));
    const QCommandLineOption cert(QStringLiteral("cert"),
                                  QStringLiteral("Certificado TLS (PEM); con --key sirve HTTPS."),
                                  QStringLiteral("archivo"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("Clave privada TLS (PEM)."),
                                 QStringLiteral("archivo"));
    auto number = [](const char* name, const char* text, const char* def) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(text), QStringLiteral("n"),
                                  QString::fromLatin1(def));
    };
    const QCommandLineOption threads =
        number("threads", "Hilos que atienden las peticiones de datos (por omisión 8).", "8");
    const QCommandLineOption loginThreads =
        number("login-threads", "Hilos que atienden ProgramLogin, aparte de los de datos (por omisión 2).", "2");
    const QCommandLineOption loginQueue = number(
        "login-queue",
        "Inicios de sesión que esperan turno (por omisión 128); los demás, y los que esperan más de 3 s, reciben "
        "«Servidor ocupado» al instante.",
        "128");
    const QCommandLineOption queue = number(
        "queue", "Peticiones de datos que esperan turno (por omisión 64); las demás reciben «Servidor ocupado».", "64");
    const QCommandLineOption ioThreads =
        number("io-threads", "Hilos que leen las peticiones y escriben las respuestas (por omisión 2).", "2");
    const QCommandLineOption maxConnections =
        number("max-connections", "Conexiones abiertas a la vez (por omisión 1000).", "1000");
    const QCommandLineOption perAddress = number(
        "max-connections-per-address", "Conexiones abiertas a la vez desde una dirección (por omisión 256).", "256");
    const QCommandLineOption maxRequest(QStringLiteral("max-request-size"),
                                        QStringLiteral("Tamaño máximo de una petición en bytes (por omisión 67108864); "
                                                       "las mayores reciben HTTP 413."),
                                        QStringLiteral("bytes"), QStringLiteral("67108864"));
    const QCommandLineOption timeout(
        QStringLiteral("timeout"),
        QStringLiteral("Segundos sin tráfico tras los que se cierra una conexión (por omisión 10)."),
        QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption headerTimeout(
        QStringLiteral("header-timeout"),
        QStringLiteral("Segundos para recibir las cabeceras de una petición (por omisión 5)."), QStringLiteral("s"),
        QStringLiteral("5"));
    const QCommandLineOption bodyTimeout(
        QStringLiteral("body-timeout"),
        QStringLiteral("Segundos para recibir el cuerpo de una petición, más uno por cada 64 KB (por omisión 10)."),
        QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption maxRows =
        number("max-result-rows", "Filas máximas de un resultado (por omisión 1000000; 0 = sin límite).", "1000000");
    const QCommandLineOption maxResultMb =
        number("max-result-mb", "Megabytes máximos de un resultado (por omisión 64; 0 = sin límite).", "64");
    const QCommandLineOption compress(
        QStringLiteral("compress"),
        QStringLiteral("Respuestas comprimidas con gzip a los clientes que lo piden: remotos (por omisión; los de "
                       "esta máquina las reciben sin comprimir), todos o ninguno."),
        QStringLiteral("remotos|todos|no"), QStringLiteral("remotos"));
    const QCommandLineOption compressMinKb =
        number("compress-min-kb", "Kilobytes desde los que se comprime una respuesta (por omisión 16).", "16");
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
    p.addOptions({listen,
                  port,
                  database,
                  ownerUrl,
                  allowSuperuser,
                  createSchema,
                  demo,
                  demoPassword,
                  demoIntegration,
                  demoAttachment,
                  demoWordFolder,
                  initOnly,
                  cert,
                  key,
                  threads,
                  loginThreads,
                  loginQueue,
                  queue,
                  ioThreads,
                  maxConnections,
                  perAddress,
                  maxRequest,
                  timeout,
                  headerTimeout,
                  bodyTimeout,
                  maxRows,
                  maxResultMb,
                  statementTimeout,
                  applyTimeout,
                  secretKeyFile,
                  ns,
                  dateFormat,
                  publicUrl});
    p.addOptions({compress, compressMinKb});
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
        DbConfig config = DbConfig::Parse(p.value(database));
        config.statementTimeoutMs = std::max(100, p.value(statementTimeout).toInt());
        config.applyTimeoutMs = std::max(100, p.value(applyTimeout).toInt());
        Database db(config);
        QByteArray secretKey;
        const QString keyFile =
            p.isSet(secretKeyFile) ? p.value(secretKeyFile) : qEnvironmentVariable("VEXTOR_SECRET_KEY_FILE");
        if (!keyFile.isEmpty()) secretKey = LoadSecretKey(keyFile);
        // One key seals the server's secrets; the mailbox key file is the same key
        // (created when missing). Without either, a key for this process only.
        if (p.isSet(mailboxKey)) {
            LoadMailboxKeyFile(p.value(mailboxKey));
            secretKey = MailboxKey();
        } else if (!secretKey.isEmpty()) {
            SetMailboxKey(secretKey);
        } else {
            secretKey = MailboxKey();
        }

        // The schema and the demo data: as the owner when there is one.
        std::unique_ptr<Database> owner;
        if (p.isSet(ownerUrl)) {
            DbConfig oc = DbConfig::Parse(p.value(ownerUrl));
            if (oc.backend != Backend::PostgreSQL || config.backend != Backend::PostgreSQL) {
                err << "vextor-appserver: --owner-url es para PostgreSQL\n";
                return 2;
            }
            if (oc.schema.isEmpty()) oc.schema = config.schema;
            owner = std::make_unique<Database>(oc);
            owner->CreateSchema();
            if (oc.user != config.user) owner->SetUpServingRole(config.user);
        } else if (p.isSet(createSchema) || p.isSet(demo)) {
            db.CreateSchema();
        }
        Database& setup = owner ? *owner : db;
        if (p.isSet(demo)) {
            DemoOptions o;
            o.secretKey = secretKey;
            o.password = p.isSet(demoPassword) ? p.value(demoPassword) : qEnvironmentVariable("VEXTOR_DEMO_PASSWORD");
            if (o.password.isEmpty()) {
                err << "vextor-appserver: falta la clave de los usuarios de demostración (--demo-password o "
                       "VEXTOR_DEMO_PASSWORD)\n";
                return 2;
            }
            o.integrationUrl = p.value(demoIntegration);
            o.attachmentUrl = p.value(demoAttachment);
            if (p.isSet(demoWordFolder))
                o.wordFolder = QDir::cleanPath(QDir(p.value(demoWordFolder)).absolutePath()) + QLatin1Char('/');
            SeedDemoData(setup, o);
            SeedDemoNotes(setup, o);
            out << "vextor-appserver: datos de demostración cargados en " << db.config().Describe() << "\n";
            out.flush();
        }
        owner.reset();
        if (p.isSet(initOnly)) return 0;
        // A serving role above the rules (superuser, row security bypassed, owner of the
        // tables) would let every client statement reach everything.
        const RoleCheck role = db.CheckServingRole();
        if (!role.safe()) {
            const QString why = role.superuser             ? QStringLiteral("es superusuario")
                                : role.bypassesRowSecurity ? QStringLiteral("salta la seguridad por filas (BYPASSRLS)")
                                                           : QStringLiteral("es dueño de las tablas");
            if (!p.isSet(allowSuperuser)) {
                err << "vextor-appserver: el rol " << role.role << " de la base de datos " << why
                    << "; use un rol de servicio (--owner-url crea el esquema con el dueño) o --allow-superuser\n";
                return 1;
            }
            err << "vextor-appserver: ATENCIÓN: el rol " << role.role << " " << why
                << ": los clientes no quedan limitados por los permisos de la base de datos\n";
            err.flush();
        }

        auto positive = [&](const QCommandLineOption& o) { return std::max(1, p.value(o).toInt()); };
        ServerSettings settings;
        settings.version = QStringLiteral(KG_APPSERVER_VERSION);
        settings.shortDateFormat = p.value(dateFormat);
        settings.threadCount = positive(threads);
        settings.maxResultRows = std::max(0, p.value(maxRows).toInt());
        settings.maxResultBytes = std::max<qint64>(0, p.value(maxResultMb).toLongLong()) * 1024 * 1024;
        settings.loginThrottle.userLockoutFailures = std::max(1, p.value(lockoutFailures).toInt());
        settings.loginThrottle.addressLockoutFailures = 3 * settings.loginThrottle.userLockoutFailures;
        settings.loginThrottle.lockoutMs = std::max(1, p.value(lockoutMinutes).toInt()) * 60000;
        AppServer server(db, settings);
        server.CallAbandoned = [] { return SoapHttpServer::CurrentCallAbandoned(); };
        installApplyPause(server, db);
        KWsPxWCFService service(server, p.value(ns));

        SoapServerOptions so;
        so.Address = p.value(listen);
        so.Port = quint16(p.value(port).toUInt());
        so.ThreadPoolSize = settings.threadCount;
        so.QueueLimit = std::max(0, p.value(queue).toInt());
        // Logins (a deliberately slow password hash) on workers of their own.
        SoapOperationClass login;
        login.Name = QStringLiteral("login");
        login.Operations = {QStringLiteral("ProgramLogin")};
        login.Workers = positive(loginThreads);
        login.QueueLimit = std::max(0, p.value(loginQueue).toInt());
        login.MaxWaitMs = 3000;
        so.OperationClasses.push_back(login);
        so.IoThreads = positive(ioThreads);
        so.ConnectionLimit = positive(maxConnections);
        so.PerAddressConnectionLimit = std::max(0, p.value(perAddress).toInt());
        so.ConnectionTimeoutSeconds = positive(timeout);
        so.HeaderTimeoutSeconds = positive(headerTimeout);
        so.BodyTimeoutSeconds = positive(bodyTimeout);
        so.MaxRequestSize = std::max<qint64>(1024, p.value(maxRequest).toLongLong());
        so.MaxBufferedRequestBytes = std::max<qint64>(so.MaxBufferedRequestBytes, 4 * so.MaxRequestSize);
        const QString gz = p.value(compress).trimmed().toLower();
        if (gz != QLatin1String("remotos") && gz != QLatin1String("todos") && gz != QLatin1String("no")) {
            err << "vextor-appserver: --compress admite remotos, todos o no\n";
            return 2;
        }
        so.CompressResponses = gz != QLatin1String("no");
        so.CompressLoopback = gz == QLatin1String("todos");
        so.CompressMinBytes = std::max<qint64>(0, p.value(compressMinKb).toLongLong()) * 1024;
        so.CertFile = p.value(cert);
        so.KeyFile = p.value(key);
        if (so.CertFile.isEmpty() != so.KeyFile.isEmpty()) {
            err << "vextor-appserver: --cert y --key van juntos\n";
            return 2;
        }
        raiseFileLimit(rlim_t(so.ConnectionLimit) + 256);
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
