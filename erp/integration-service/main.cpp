// quibo-integration-service: the Quibo integration service (IHTTPRIOServiceManager)
// on SOAP 1.1 over HTTP, writing its log rows into the application server's database.
#include "erp/common/ServiceCommandLine.h"
#include "erp/integration-service/IntegrationSoapService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>
#include <pthread.h>

using namespace kg::integration;

int main(int argc, char** argv) {
    // Signals are waited for below; the server's threads never see them.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quibo-integration-service"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Servicio de integración Quibo (contrato IHTTPRIOServiceManager, SOAP 1.1 sobre HTTP).\n"
        "Atiende LoadInIntegrationServer (escribe la fila de GN_LGQIB de cada intento y guarda el\n"
        "archivo aceptado), GetFileUploadByKey (devuelve el archivo guardado) e IsServiceOnline;\n"
        "las demás operaciones responden el fallo \"Operación no soportada: <operación>\".\n"
        "Dirección: http://<dirección>:<puerto>/SHTTPRIOServiceManager.svc  WSDL: ...?wsdl\n"
        "Control (solo desde la máquina local): operación SetNextOutcome del espacio de nombres\n"
        "urn:kg:quibo-integration-control con el elemento OUTCOME (mismo formato que --outcome;\n"
        "vacío vuelve a las respuestas normales).\n"
        "El contrato no lleva autenticación: quien llega al puerto carga documentos y lee los archivos\n"
        "guardados. Por omisión sólo atiende a esta máquina; para servir a otras, escuche en su\n"
        "dirección, use --cert/--key (HTTPS) y nombre con --allow las direcciones o redes de los clientes."));
    p.addHelpOption();
    const QCommandLineOption listen({QStringLiteral("l"), QStringLiteral("listen")},
                                    QStringLiteral("Dirección en la que escucha (por omisión 127.0.0.1)."),
                                    QStringLiteral("dirección"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Puerto TCP (por omisión 8733, el del extremo de desarrollo; "
                                                 "0 = cualquiera libre)."),
                                  QStringLiteral("puerto"), QStringLiteral("8733"));
    const QCommandLineOption database({QStringLiteral("d"), QStringLiteral("database")},
                                      QStringLiteral("Base de datos del servidor de aplicaciones: archivo SQLite (por "
                                                     "omisión vextor-appserver.db) o URL "
                                                     "postgresql://usuario[:clave]@servidor:puerto/base."),
                                      QStringLiteral("base"), QStringLiteral("vextor-appserver.db"));
    const QCommandLineOption files({QStringLiteral("f"), QStringLiteral("files")},
                                   QStringLiteral("Carpeta donde se guardan los archivos aceptados (por omisión "
                                                  "quibo-files)."),
                                   QStringLiteral("carpeta"), QStringLiteral("quibo-files"));
    const QCommandLineOption outcome(
        QStringLiteral("outcome"),
        QStringLiteral("Respuesta de los próximos intentos: CODIGO[:MENSAJE][@INTENTOS]. 200 acepta, -1 registra "
                       "una llamada fallida (COD_RETO -1), otro código rechaza con ese COD_RESP; INTENTOS por "
                       "omisión 1, -1 = todos."),
        QStringLiteral("respuesta"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Hilos que atienden peticiones (por omisión 4)."),
                                     QStringLiteral("n"), QStringLiteral("4"));
    const QCommandLineOption maxRequest(QStringLiteral("max-request-size"),
                                        QStringLiteral("Tamaño máximo de una petición en MB (por omisión 64; "
                                                       "más grande responde HTTP 413)."),
                                        QStringLiteral("MB"), QStringLiteral("64"));
    p.addOptions({listen, port, database, files, outcome, threads, maxRequest});
    kg::erp::AddListenOptions(p);
    p.process(app);

    QTextStream err(stderr);
    IntegrationServiceOptions o;
    o.Server.Address = p.value(listen);
    bool ok = false;
    const uint portValue = p.value(port).toUInt(&ok);
    if (!ok || portValue > 65535) {
        err << "Puerto no válido: " << p.value(port) << "\n";
        return 2;
    }
    o.Server.Port = quint16(portValue);
    o.Server.ThreadPoolSize = qMax(1, p.value(threads).toInt());
    o.Server.MaxRequestSize = qint64(qMax(1, p.value(maxRequest).toInt())) * 1024 * 1024;
    o.Server.Limits.MaxTextSize = o.Server.MaxRequestSize;
    o.DatabaseFile = p.value(database);
    o.FileFolder = p.value(files);
    try {
        kg::erp::ReadListenOptions(p, o.Server, o.Allow, o.PublicUrl);
    } catch (const Exception& e) {
        err << "quibo-integration-service: " << e.Message << "\n";
        return 2;
    }
    if (p.isSet(outcome)) {
        QString error;
        o.Outcome = ParseForcedOutcome(p.value(outcome), &error);
        if (!o.Outcome) {
            err << error << "\n";
            return 2;
        }
    }

    try {
        IntegrationSoapService service(o);
        service.Start();
        QTextStream(stdout) << "quibo-integration-service escuchando en " << service.Url() << Qt::endl;
        int sig = 0;
        sigwait(&set, &sig);
        service.Stop();
    } catch (const Exception& e) {
        err << "quibo-integration-service: " << e.Message << "\n";
        return 1;
    }
    return 0;
}
