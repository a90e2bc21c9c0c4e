#pragma once
// Session of the host program: what the user logged in with and what is handed
// to a module's load function.
#include <QString>
#include <QStringList>

struct THostSession {
    QString Usuario;  // user code
    QString Clave;    // password
    QString Empresa;  // company code (decimal)
    QString Servidor; // application-server computer
    QString TipoConexion = QStringLiteral("DCOM");
    QString DatoSesion; // host login value, handed unchanged
    QString Permisos;   // company-and-rights string; built from the company when empty
    QString FiltroInicial;
    QString VersionCliente = QStringLiteral("1.0.0");

    bool Completa() const { return !Usuario.trimmed().isEmpty() && !Empresa.trimmed().isEmpty(); }
    // Argument 7: the company code, the user-type letter and the rights flags.
    QString CadenaPermisos() const;
    // Argument 9: "<version>;<date and time>".
    QString VersionYFecha() const;
};

struct THostOptions {
    THostSession Sesion;
    QString RutaModulo;         // path of libKGnLgqib.so; empty = beside the program
    bool UsarExportW = false;   // call VtxLoadDllW instead of VtxLoadDll
    bool AbrirPrograma = false; // open the program right after start
    QString Aviso;              // warning to print (for instance --password in use)
    QString Salida;             // --help or --version: text to print before ending with status 0
};

// Parses the command line of tervane-host. Raises std::runtime_error with a
// Spanish message on bad input. `env` gives TERVANE_PASSWORD when set. --help
// and --version only fill Salida.
THostOptions ParseHostArguments(const QStringList& arguments, const QString& envPassword);

// The module library to load when no path was given.
QString DefaultModulePath(const QString& programDir);
