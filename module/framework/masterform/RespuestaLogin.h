#pragma once
// The program login on the application server: the request the master form
// sends and the answer it reads, element by element, once.
#include "platform/rtl/Variant.h"

#include <QString>
#include <cstdint>

// The answer of ProgramLogin (elements 14 and 15 are optional).
struct TRespuestaLogin {
    QString Motor;                // 0: "ORA", "MSSQL" or "PG"
    QString BaseDatos;            // 1
    QString ServidorBD;           // 2
    QString MensajeBloqueo;       // 3: shown when access is blocked
    bool AccesoBloqueado = false; // 4
    bool Lectura = false;         // 5: read, not used
    bool TieneEmpresas = false;   // 6
    QString CodigosEmpresas;      // 7: comma text
    QString NombresEmpresas;      // 8: comma text, same order as the codes
    QString VersionServidor;      // 9
    QString FechaServidor;        // 10: build date
    QString Permisos;             // 11: company-and-rights string that replaces the host's
    int EnteroServidor = 0;       // 12: kept, not used
    QString FormatoFecha;         // 13: the server's short date format
    std::int16_t CantHilos = 1;   // 14: 0 (or missing) becomes 1
    bool Traza = false;           // 15

    // Reads the answer array; a missing or empty element keeps its default.
    static TRespuestaLogin Leer(const Variant& pArRespuesta);
};

// The request of ProgramLogin: 8 elements in the order the server expects.
struct TSolicitudLogin {
    QString DatoSesion;
    QString CodUsua;
    QString Clave;
    QString TipUsua;
    int CodEmpr = 0;
    QString NomProg;
    QString DireccionMaquina;
    QString TipoConexion;

    Variant Arreglo() const;
};

// First IPv4 address of the host name (empty when it does not resolve).
QString PDireccionMaquina();
