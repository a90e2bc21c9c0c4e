#include "module/integrationlog/KReinyeccion.h"

#include "module/services/MTOMClientLibrary.h"
#include "module/services/SHTTPRIOServiceManager.h"
#include "platform/soap/SoapClient.h"
#include "platform/soap/SoapFault.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace reinyeccion {

namespace {

std::mutex g_mutexEnCurso;
std::set<QString> g_enCurso;

QString claveGuid(const QString& pGuid) { return pGuid.trimmed().toUpper(); }

// Holds the GUID as in flight for the life of the object; Tomado() is false
// when another re-injection already holds it.
class TReservaGuid {
public:
    explicit TReservaGuid(const QString& pGuid) : FClave(claveGuid(pGuid)) {
        std::lock_guard<std::mutex> l(g_mutexEnCurso);
        FTomado = g_enCurso.insert(FClave).second;
    }
    ~TReservaGuid() {
        if (!FTomado) return;
        std::lock_guard<std::mutex> l(g_mutexEnCurso);
        g_enCurso.erase(FClave);
    }
    TReservaGuid(const TReservaGuid&) = delete;
    TReservaGuid& operator=(const TReservaGuid&) = delete;
    bool Tomado() const { return FTomado; }

private:
    QString FClave;
    bool FTomado = false;
};

// Row of the scratch dataset with the highest RMT_LOGE (the newest attempt).
void irAlUltimoIntento(TDataSet* ds) {
    int mejor = -1;
    TBookmark marca;
    for (ds->First(); !ds->Eof(); ds->Next()) {
        const int r = ds->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();
        if (r > mejor) {
            mejor = r;
            marca = ds->GetBookmark();
        }
    }
    if (mejor >= 0) ds->GotoBookmark(marca);
}

// Runs fn on a worker thread. On the thread of a running application the
// windows keep painting meanwhile; user input waits until the call is over.
template <class F>
void enSegundoPlano(bool pAtender, F&& fn) {
    const bool atender =
        pAtender && QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    if (!atender) {
        fn();
        return;
    }
    std::atomic<bool> listo{false};
    std::thread t([&] {
        fn();
        listo = true;
    });
    while (!listo) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    t.join();
}

struct TRespuestaServicio {
    int Codigo = -1;
    QString Mensaje;
    bool NoConecto = false;    // nothing reached the service
    bool SinRespuesta = false; // sent, and no answer came back
};

TRespuestaServicio enviarAlServicio(const TOpciones& o, const Shttprioservicemanager::T_KEY_QUIBO& key,
                                    const QByteArray& bytes) noexcept {
    TRespuestaServicio r;
    try {
        auto http = std::make_shared<SoapHttpClient>();
        if (!o.UsaProxy) http->Proxy = SoapProxySettings();
        // The whole call is bounded: connecting, then the time allowed for the answer.
        http->ConnectTimeoutMs = std::min(10000, o.TiempoEsperaMs);
        http->SendTimeoutMs = 0;
        http->ReceiveTimeoutMs = o.TiempoEsperaMs;
        auto service = Shttprioservicemanager::GetIHTTPRIOServiceManager(false, o.URLHTTPRIO, http);
        service->SendHeaders(key.HeaderElements());
        const auto salida = service->LoadInIntegrationServer(bytes);
        r.Codigo = salida.CODIGO_SALIDA();
        r.Mensaje = salida.DESCRIPCION_SALIDA();
    } catch (const ESOAPHTTPException& e) {
        r.Mensaje = e.Message;
        if (e.StatusCode == 0) {
            r.SinRespuesta = e.TimedOut;
            r.NoConecto = !e.TimedOut;
        }
    } catch (const Exception& e) {
        r.Mensaje = e.Message;
    } catch (const std::exception& e) {
        r.Mensaje = QString::fromLocal8Bit(e.what());
    } catch (...) {
        r.Mensaje = QStringLiteral("Error desconocido llamando al servicio de integración");
    }
    return r;
}

} // namespace

QString NombreResultado(TResultado r) {
    switch (r) {
    case TResultado::Aceptado: return QStringLiteral("aceptado");
    case TResultado::YaAceptado: return QStringLiteral("ya aceptado");
    case TResultado::Rechazado: return QStringLiteral("rechazado");
    case TResultado::ServicioCaido: return QStringLiteral("servicio caído");
    case TResultado::Desconocido: return QStringLiteral("desconocido");
    case TResultado::SinAnexo: return QStringLiteral("sin anexo");
    case TResultado::SinArchivo: return QStringLiteral("sin archivo");
    case TResultado::EnCurso: return QStringLiteral("en curso");
    case TResultado::YaProcesada: return QStringLiteral("ya procesada");
    }
    return QString();
}

bool EnCurso(const QString& pGuid) {
    std::lock_guard<std::mutex> l(g_mutexEnCurso);
    return g_enCurso.count(claveGuid(pGuid)) > 0;
}

TFilaReinyeccion TFilaReinyeccion::DesdeDataSet(TDataSet* ds) {
    auto text = [ds](const char* n) { return ds->FieldByName(QLatin1String(n))->AsString().trimmed(); };
    auto entero = [ds](const char* n) { return ds->FieldByName(QLatin1String(n))->AsInteger(); };
    TFilaReinyeccion f;
    f.CodEmpr = entero("COD_EMPR");
    f.AdjGuid = text("ADJ_GUID");
    f.RmtLoge = entero("RMT_LOGE");
    f.NomFile = text("NOM_FILE");
    f.CodUsua = text("COD_USUA");
    f.CodEmpl = ds->FieldByName(QStringLiteral("COD_EMPL"))->AsFloat();
    f.NomEmpl = text("NOM_EMPL");
    f.ApeEmpl = text("APE_EMPL");
    f.CodSedc = entero("COD_SEDC");
    f.CodSudc = entero("COD_SUDC");
    f.CodDepa = entero("COD_DEPA");
    f.CodDocu = entero("COD_DOCU");
    return f;
}

void KReinyeccion::marcarAceptado(const TFilaReinyeccion& pFila, int pNuevo) {
    FDtm.UpdateStatusGuidOnDetailTable(pFila.AdjGuid);
    FDtm.UpdateIndicadorWIthResponse(pFila.AdjGuid);
    FDtm.UpdateIndicadorDetailFailed(pFila.AdjGuid);
    FDtm.UpdateSecuencialReinyeccion(pFila.AdjGuid, pFila.RmtLoge, pNuevo);
}

void KReinyeccion::marcarRechazado(const QString& pGuid, TSalida& pSalida) {
    if (!FDtm.GetSecuencialReinyectado(pGuid)) return;
    SClientDataSet* tmp = FDtm.SClntDtSTemporal;
    irAlUltimoIntento(tmp);
    pSalida.YaTransferido = true;
    pSalida.MensajeTransferido = tmp->FieldByName(QStringLiteral("MEN_RESP"))->AsString();
    FDtm.UpdateStatusGuidOnDetailTable(pGuid);
    FDtm.UpdateIndicadorWIthResponse(pGuid);
    FDtm.UpdateIndicadorDetailFailed(pGuid);
}

TSalida KReinyeccion::Reinyectar(const TFilaReinyeccion& pFila) {
    TSalida salida;
    TReservaGuid reserva(pFila.AdjGuid);
    if (!reserva.Tomado()) {
        salida.Resultado = TResultado::EnCurso;
        salida.Mensaje = QStringLiteral("Ya hay una reinyección en curso de %1").arg(pFila.AdjGuid);
        return salida;
    }

    SClientDataSet* adj = FDtm.SClntDtStReinyeccion;
    if (adj->Active()) adj->Close();
    adj->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsSmallInt(pFila.CodEmpr);
    adj->Params().ParamByName(QStringLiteral("P_ADJ_GUID"))->SetAsString(pFila.AdjGuid);
    adj->Open();
    if (adj->IsEmpty()) {
        salida.Resultado = TResultado::SinAnexo;
        salida.Mensaje = QStringLiteral("No hay anexo para %1").arg(pFila.AdjGuid);
        return salida;
    }

    // An earlier call may have been accepted after the module stopped waiting:
    // the attempts say so, and then the file is not sent again.
    if (FDtm.GetSecuencialConsumo(pFila.AdjGuid)) {
        irAlUltimoIntento(FDtm.SClntDtSTemporal);
        salida.NuevoSecuencial = FDtm.SClntDtSTemporal->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();
        salida.Resultado = TResultado::YaAceptado;
        salida.Codigo = 0;
        salida.Marcado = true;
        marcarAceptado(pFila, salida.NuevoSecuencial);
        return salida;
    }

    Mtomclientlibrary::TMTOMDBStoreNativeObject almacen;
    almacen.URL = FOpciones.URLService;
    almacen.INFO.EMPRESA = adj->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger();
    almacen.INFO.CURRENT = adj->FieldByName(QStringLiteral("ADJ_CONT"))->AsInteger();
    almacen.INFO.KEY = adj->FieldByName(QStringLiteral("RAD_CONT"))->AsInteger();
    QByteArray bytes;
    enSegundoPlano(FOpciones.AtenderInterfaz, [&] { bytes = almacen.GetFileFromNativeStorage(); });
    if (bytes.isEmpty()) {
        salida.Resultado = TResultado::SinArchivo;
        salida.Mensaje = almacen.ErrorArchivo.isEmpty()
                             ? QStringLiteral("el almacén no devolvió el archivo %1").arg(pFila.NomFile)
                             : almacen.ErrorArchivo;
        return salida;
    }

    Shttprioservicemanager::T_KEY_QUIBO key;
    key.Flujo = 0;
    key.Empresa = pFila.CodEmpr;
    key.GUID = pFila.AdjGuid;
    key.FileName = pFila.NomFile;
    key.Usuario = pFila.CodUsua;
    key.Identificacion = pFila.CodEmpl;
    key.Nombre = pFila.NomEmpl;
    key.Apellido = pFila.ApeEmpl;
    key.Serie = pFila.CodSedc;
    key.SubSerie = pFila.CodSudc;
    key.Departamento = pFila.CodDepa;
    key.Tipo = pFila.CodDocu;

    TRespuestaServicio r;
    enSegundoPlano(FOpciones.AtenderInterfaz, [&] { r = enviarAlServicio(FOpciones, key, bytes); });
    salida.Codigo = r.Codigo;
    salida.Mensaje = r.Mensaje;

    if (r.Codigo == 0) {
        if (!FDtm.GetSecuencialConsumo(pFila.AdjGuid)) {
            // Accepted, and the service wrote no row: nothing to link.
            salida.Resultado = TResultado::Aceptado;
            return salida;
        }
        irAlUltimoIntento(FDtm.SClntDtSTemporal);
        salida.NuevoSecuencial = FDtm.SClntDtSTemporal->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger();
        salida.Resultado = TResultado::Aceptado;
        salida.Marcado = true;
        marcarAceptado(pFila, salida.NuevoSecuencial);
        return salida;
    }
    if (r.SinRespuesta)
        salida.Resultado = TResultado::Desconocido;
    else if (r.NoConecto)
        salida.Resultado = TResultado::ServicioCaido;
    else
        salida.Resultado = TResultado::Rechazado;
    marcarRechazado(pFila.AdjGuid, salida);
    return salida;
}

std::vector<TFilaInforme> KReinyeccionMasiva::Ejecutar(const std::vector<TFilaReinyeccion>& pFilas) {
    std::vector<TFilaInforme> informe;
    for (size_t i = 0; i < pFilas.size(); ++i) {
        if (Continuar && !Continuar()) break;
        const TFilaReinyeccion& f = pFilas[i];
        if (AlEmpezarFila) AlEmpezarFila(int(i), f);
        TFilaInforme r;
        r.Guid = f.AdjGuid;
        r.Archivo = f.NomFile;
        r.RmtLoge = f.RmtLoge;
        const TDtmGnLgqib::TEstadoFila estado = FDtm.LeerEstadoFila(f.AdjGuid, f.RmtLoge);
        r.RespuestaAnterior =
            estado.Existe ? (estado.CodReto == -1 ? QStringLiteral("-1") : QString::number(estado.CodResp)) : QString();
        // A row handled since it was listed goes to the engine only when it is
        // not linked yet and its GUID has an accepted attempt (the engine then
        // just links it).
        if (!estado.Reinyectable() && (estado.Enlazada || !FDtm.GetSecuencialConsumo(f.AdjGuid))) {
            r.Resultado = TResultado::YaProcesada;
            r.Mensaje =
                estado.Existe ? QStringLiteral("La fila ya fue reinyectada") : QStringLiteral("La fila ya no existe");
        } else {
            const TSalida s = FMotor.Reinyectar(f);
            r.Resultado = s.Resultado;
            r.NuevoSecuencial = s.NuevoSecuencial;
            r.Mensaje =
                s.YaTransferido ? QStringLiteral("Anexo ya transferido a Quibo:") + s.MensajeTransferido : s.Mensaje;
        }
        informe.push_back(r);
        if (AlTerminarFila) AlTerminarFila(r);
    }
    return informe;
}

} // namespace reinyeccion
