/*
 * Turns the command line into THostOptions and builds two of the strings that a module load
 * receives. ParseHostArguments ends early for help and version; otherwise it fills the session,
 * picks the password source and checks the company code. CadenaPermisos and VersionYFecha compute
 * their text on each call, so they follow later changes to the session, such as those of a login.
 * Errors leave as exceptions with UTF-8 text.
 */
#include "erp/host-app/HostSession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <stdexcept>

// A string that is not blank is returned as given, untrimmed. Otherwise company " 12 " gives
// "12CSSSSSSSSS".
QString THostSession::CadenaPermisos() const {
    if (!Permisos.trimmed().isEmpty()) return Permisos;
    // Full rights; the application server replaces the string at program login.
    return Empresa.trimmed() + QStringLiteral("CSSSSSSSSS");
}

// Reads the local clock at the time of the call, so two loads carry different stamps.
QString THostSession::VersionYFecha() const {
    return VersionCliente + QLatin1Char(';') +
           QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

static QString readPasswordFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("No se puede leer el archivo de clave \"%1\": %2").arg(path, f.errorString()).toStdString());
    // readLine keeps the line ending, so it is stripped here: "clave\r\n" loses both characters
    // and becomes "clave". Spaces stay part of the password, and an empty file gives an empty one.
    QByteArray line = f.readLine();
    while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
    return QString::fromUtf8(line);
}

THostOptions ParseHostArguments(const QStringList& arguments, const QString& envPassword) {
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Tervane: programa anfitrión de los módulos del ERP"));
    p.addHelpOption();
    p.addVersionOption();
    const QCommandLineOption user({QStringLiteral("u"), QStringLiteral("user")}, QStringLiteral("Código de usuario."),
                                  QStringLiteral("usuario"));
    const QCommandLineOption pwFile(QStringLiteral("password-file"),
                                    QStringLiteral("Archivo cuya primera línea es la clave."),
                                    QStringLiteral("archivo"));
    const QCommandLineOption pw(QStringLiteral("password"),
                                QStringLiteral("Clave en claro (solo para la demostración)."), QStringLiteral("clave"));
    const QCommandLineOption company({QStringLiteral("c"), QStringLiteral("company")},
                                     QStringLiteral("Código de empresa."), QStringLiteral("empresa"));
    const QCommandLineOption server(QStringLiteral("server"),
                                    QStringLiteral("Computador del servidor de aplicaciones."),
                                    QStringLiteral("computador"));
    const QCommandLineOption kind(QStringLiteral("connection-kind"), QStringLiteral("Tipo de conexión (DCOM u otro)."),
                                  QStringLiteral("tipo"), QStringLiteral("DCOM"));
    const QCommandLineOption rights(QStringLiteral("rights"),
                                    QStringLiteral("Cadena de empresa, tipo de usuario y permisos."),
                                    QStringLiteral("permisos"));
    const QCommandLineOption session(QStringLiteral("session-data"), QStringLiteral("Dato de sesión del anfitrión."),
                                     QStringLiteral("dato"));
    const QCommandLineOption filter(QStringLiteral("filter"), QStringLiteral("Filtro inicial."),
                                    QStringLiteral("filtro"));
    const QCommandLineOption module(QStringLiteral("module"), QStringLiteral("Ruta de la librería del módulo."),
                                    QStringLiteral("ruta"));
    const QCommandLineOption useW(QStringLiteral("use-w-exports"), QStringLiteral("Carga el módulo con VtxLoadDllW."));
    const QCommandLineOption open(QStringLiteral("open"), QStringLiteral("Abre el programa al iniciar."));
    p.addOptions({user, pwFile, pw, company, server, kind, rights, session, filter, module, useW, open});

    // parse() only reports a failure, where process() would print and end the program by itself;
    // the caller keeps control of output and exit.
    if (!p.parse(arguments)) throw std::runtime_error(p.errorText().toStdString());
    THostOptions o;
    // Handled before the session values, so asking for help neither reads the password file nor
    // checks the company. Help wins when both it and version are given.
    if (p.isSet(QStringLiteral("help"))) {
        o.Salida = p.helpText();
        return o;
    }
    if (p.isSet(QStringLiteral("version"))) {
        o.Salida = QCoreApplication::applicationName() + QLatin1Char(' ') + QCoreApplication::applicationVersion();
        return o;
    }

    THostSession& s = o.Sesion;
    s.Usuario = p.value(user);
    s.Empresa = p.value(company);
    s.Servidor = p.value(server);
    s.TipoConexion = p.value(kind);
    s.Permisos = p.value(rights);
    s.DatoSesion = p.value(session);
    s.FiltroInicial = p.value(filter);
    // The password file goes first, then --password, then the environment value. The warning is
    // set only when the clear-text option is the one used.
    if (p.isSet(pwFile)) {
        s.Clave = readPasswordFile(p.value(pwFile));
    } else if (p.isSet(pw)) {
        s.Clave = p.value(pw);
        o.Aviso = QStringLiteral("Aviso: --password deja la clave visible en la lista de procesos; "
                                 "úsela solo en la demostración (mejor --password-file o TERVANE_PASSWORD).");
    } else {
        s.Clave = envPassword;
    }
    const QString company_ = s.Empresa.trimmed();
    // An empty company passes, because openProgram asks for the login when it is missing. Other
    // text must fit a signed 16-bit number: "32767" passes, "32768" and "12a" raise the error.
    bool ok = true;
    if (!company_.isEmpty()) company_.toShort(&ok);
    if (!ok)
        throw std::runtime_error(
            QStringLiteral("El código de empresa \"%1\" no es un número válido.").arg(s.Empresa).toStdString());
    o.RutaModulo = p.value(module);
    o.UsarExportW = p.isSet(useW);
    o.AbrirPrograma = p.isSet(open);
    return o;
}

// Looks beside the program, then in the sibling lib directory: for "/opt/t/bin" that is
// "/opt/t/lib/libKGnLgqib.so". When neither exists the first path is returned, so that the load
// error names it.
QString DefaultModulePath(const QString& programDir) {
    const QDir dir(programDir);
    const QString beside = dir.filePath(QStringLiteral("libKGnLgqib.so"));
    if (QFileInfo::exists(beside)) return beside;
    const QString lib = QDir::cleanPath(dir.filePath(QStringLiteral("../lib/libKGnLgqib.so")));
    if (QFileInfo::exists(lib)) return lib;
    return beside;
}
