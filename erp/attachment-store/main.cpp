// quibo-attachment-store: the attachment store (IMTOMServiceManager) on SOAP 1.1
// over HTTP, answering files in MTOM.
#include "erp/attachment-store/AttachmentSoapService.h"
#include "erp/common/ServiceCommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <pthread.h>

using namespace kg::attachments;

// Blocks the stop signals, reads the command line, stores the files given with --put and then
// serves until SIGINT or SIGTERM arrives. The order matters: the signal mask comes before any
// thread of the service, and the files go in before Start so that the first request can already
// find them. A rejected port, listen option or --put item ends with code 2, an exception from the
// service with code 1, and a stop by signal with 0.
int main(int argc, char** argv) {
    // Threads inherit the mask of the thread that creates them, so blocking here keeps both
    // signals pending for the sigwait below. Unblocked, their default action would end the process
    // without reaching Stop.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quibo-attachment-store"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Almacén de anexos (contrato IMTOMServiceManager, SOAP 1.1 sobre HTTP, respuestas MTOM).\n"
        "Atiende GetFileFromNativeStorage (encabezados EMPRESA, KEY = RAD_CONT y CURRENT = ADJ_CONT) e\n"
        "IsServiceOnline; las demás operaciones responden \"Operación no soportada: <operación>\".\n"
        "Los anexos se guardan en <carpeta>/<EMPRESA>/<RAD_CONT>/<ADJ_CONT>.\n"
        "Dirección: http://<dirección>:<puerto>/SMTOMServiceManager.svc  WSDL: ...?wsdl o ?singlewsdl\n"
        "El contrato no lleva autenticación: quien llega al puerto lee los anexos de cualquier empresa.\n"
        "Por omisión sólo atiende a esta máquina; para servir a otras, escuche en su dirección, use\n"
        "--cert/--key (HTTPS) y nombre con --allow las direcciones o redes de los clientes."));
    p.addHelpOption();
    const QCommandLineOption listen({QStringLiteral("l"), QStringLiteral("listen")},
                                    QStringLiteral("Dirección en la que escucha (por omisión 127.0.0.1)."),
                                    QStringLiteral("dirección"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port({QStringLiteral("p"), QStringLiteral("port")},
                                  QStringLiteral("Puerto TCP (por omisión 8734, el del extremo de desarrollo; "
                                                 "0 = cualquiera libre)."),
                                  QStringLiteral("puerto"), QStringLiteral("8734"));
    const QCommandLineOption database({QStringLiteral("d"), QStringLiteral("database")},
                                      QStringLiteral("Base de datos del servidor de aplicaciones (por omisión "
                                                     "vextor-appserver.db); ninguna operación atendida la lee hoy."),
                                      QStringLiteral("base"), QStringLiteral("vextor-appserver.db"));
    const QCommandLineOption files({QStringLiteral("f"), QStringLiteral("files")},
                                   QStringLiteral("Carpeta de los anexos (por omisión attachment-files)."),
                                   QStringLiteral("carpeta"), QStringLiteral("attachment-files"));
    const QCommandLineOption put(QStringLiteral("put"),
                                 QStringLiteral("Guarda un anexo antes de servir: EMPRESA:RAD_CONT:ADJ_CONT=archivo "
                                                "(se puede repetir)."),
                                 QStringLiteral("anexo"));
    const QCommandLineOption threads(QStringLiteral("threads"),
                                     QStringLiteral("Hilos que atienden peticiones (por omisión 4)."),
                                     QStringLiteral("n"), QStringLiteral("4"));
    p.addOptions({listen, port, database, files, put, threads});
    kg::erp::AddListenOptions(p);
    p.process(app);

    QTextStream err(stderr);
    AttachmentServiceOptions o;
    o.Server.Address = p.value(listen);
    bool ok = false;
    // toUInt clears ok for text and for negative numbers. The upper bound is needed because the
    // cast to quint16 wraps: 65536 would become 0, which means any free port.
    const uint portValue = p.value(port).toUInt(&ok);
    if (!ok || portValue > 65535) {
        err << "Puerto no válido: " << p.value(port) << "\n";
        return 2;
    }
    o.Server.Port = quint16(portValue);
    // Text that is not a number converts to 0 and is raised to 1, as is a negative value, so the
    // pool has at least one thread.
    o.Server.ThreadPoolSize = qMax(1, p.value(threads).toInt());
    o.FileFolder = p.value(files);
    o.DatabaseFile = p.value(database);

    try {
        kg::erp::ReadListenOptions(p, o.Server, o.Allow, o.PublicUrl);
    } catch (const Exception& e) {
        err << "quibo-attachment-store: " << e.Message << "\n";
        return 2;
    }

    try {
        AttachmentSoapService service(o);
        for (const QString& item : p.values(put)) {
            // The item is cut at its first '=' so that the path may contain others:
            // "1:250:3=/tmp/a=b.pdf" gives the target "1:250:3" and the path "/tmp/a=b.pdf".
            // Without any '=' the path is empty and the item is refused.
            const QString target = item.section(QLatin1Char('='), 0, 0);
            const QString path = item.section(QLatin1Char('='), 1);
            const QStringList parts = target.split(QLatin1Char(':'));
            bool a = false, b = false, c = false;
            // value() returns an empty text for a missing part, which fails the conversion and
            // leaves its flag false, so short targets need no bounds check. The size test below is
            // what refuses a fourth part.
            const int empresa = parts.value(0).toInt(&a);
            const qint64 key = parts.value(1).toLongLong(&b);
            const quint32 current = parts.value(2).toUInt(&c);
            QFile file(path);
            if (parts.size() != 3 || !a || !b || !c || path.isEmpty()) {
                err << "Anexo no válido (EMPRESA:RAD_CONT:ADJ_CONT=archivo): " << item << "\n";
                return 2;
            }
            if (!file.open(QIODevice::ReadOnly)) {
                err << "No se pudo leer el archivo " << path << "\n";
                return 2;
            }
            service.Files().put(empresa, key, current, file.readAll());
        }
        service.Start();
        // Printed after Start because port 0 is settled by listening. Qt::endl also flushes, so a
        // program reading the output through a pipe gets the line at once.
        QTextStream(stdout) << "quibo-attachment-store escuchando en " << service.Url() << Qt::endl;
        int sig = 0;
        // The main thread sleeps here and runs no Qt event loop.
        sigwait(&set, &sig);
        service.Stop();
    } catch (const Exception& e) {
        err << "quibo-attachment-store: " << e.Message << "\n";
        return 1;
    }
    return 0;
}
