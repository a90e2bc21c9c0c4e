/*
 * Converts the positional login answer into named fields and the login request into a positional
 * array, so the element order here must match the server's.
 */
#include "module/framework/masterform/RespuestaLogin.h"

#include "module/connection/UCliAncestro.h"

#include <QHostAddress>
#include <QHostInfo>

TRespuestaLogin TRespuestaLogin::Leer(const Variant& answer) {
    const auto element = [&](int i) { return TFrmCliAncestro::ValOfVarArray(answer, i, Variant()); };
    // An empty element counts as false instead of being converted.
    const auto flag = [&](int i) {
        const Variant v = element(i);
        return !v.IsClear() && v.toBool();
    };
    // The -1 for an answer that is no array keeps the checks for elements 14 and 15 from passing.
    const int high = VarIsArray(answer) ? VarArrayHighBound(answer, 1) : -1;
    TRespuestaLogin r;
    r.Motor = VarToStr(element(0));
    r.BaseDatos = VarToStr(element(1));
    r.ServidorBD = VarToStr(element(2));
    r.MensajeBloqueo = VarToStr(element(3));
    r.AccesoBloqueado = flag(4);
    r.Lectura = flag(5);
    r.TieneEmpresas = flag(6);
    r.CodigosEmpresas = VarToStr(element(7));
    r.NombresEmpresas = VarToStr(element(8));
    r.VersionServidor = VarToStr(element(9));
    r.FechaServidor = VarToStr(element(10));
    r.Permisos = VarToStr(element(11));
    if (const Variant v = element(12); !v.IsClear()) r.EnteroServidor = v.toInt();
    r.FormatoFecha = VarToStr(element(13));
    if (high >= 14)
        if (const Variant v = element(14); !v.IsClear()) r.CantHilos = std::int16_t(v.toInt());
    // Applied after the read, so a transmitted 0 and a missing element both end as 1.
    if (r.CantHilos == 0) r.CantHilos = 1;
    r.Traza = high >= 15 && flag(15);
    return r;
}

Variant TSolicitudLogin::Arreglo() const {
    // The server reads by position: a new field must not shift these eight.
    return VarArrayOf({Variant(DatoSesion), Variant(CodUsua), Variant(Clave), Variant(TipUsua), Variant(CodEmpr),
                       Variant(NomProg), Variant(DireccionMaquina), Variant(TipoConexion)});
}

QString PDireccionMaquina() {
    // The lookup blocks the calling thread until the name resolves or fails.
    const QHostInfo info = QHostInfo::fromName(QHostInfo::localHostName());
    for (const QHostAddress& a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol) return a.toString();
    return QString();
}
