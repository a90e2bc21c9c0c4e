#include "module/integrationlog/KReinyeccion.h"

#include "module/dialogs/AjustesProducto.h"
#include "module/services/MTOMClientLibrary.h"
#include "module/services/SHTTPRIOServiceManager.h"
#include "platform/soap/SoapClient.h"
#include "platform/rtl/IniFiles.h"
#include "platform/soap/SoapFault.h"

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace reinyeccion {

namespace {

std::mutex g_mutexEnCurso;
std::set<QString> g_enCurso;

QString claveGuid(const QString& pGuid) { return pGuid.trimmed().toUpper(); }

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

void enviarAlServicio(const TOpciones& o, const Shttprioservicemanager::T_KEY_QUIBO& key, const QByteArray& bytes,
                      TEnvio& r) {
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
    }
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

TReservaGuid::TReservaGuid(const QString& pGuid) : FClave(claveGuid(pGuid)) {
    std::lock_guard<std::mutex> l(g_mutexEnCurso);
    FTomado = g_enCurso.insert(FClave).second;
}

TReservaGuid::~TReservaGuid() {
    if (!FTomado) return;
    std::lock_guard<std::mutex> l(g_mutexEnCurso);
    g_enCurso.erase(FClave);
}

TAjustes LeerAjustes() {
    TIniFile ini(ArchivoAjustesProducto());
    const QString s = QStringLiteral("REINYECCION");
    TAjustes a;
    a.Concurrencia = std::clamp(ini.ReadInteger(s, QStringLiteral("Concurrencia"), 4), 1, 32);
    bool ok = false;
    int espera = qEnvironmentVariableIntValue("KG_REINYECCION_ESPERA_S", &ok);
    if (!ok || espera <= 0) espera = ini.ReadInteger(s, QStringLiteral("EsperaSegundos"), 120);
    a.TiempoEsperaMs = (espera > 0 ? std::min(espera, 3600) : 120) * 1000;
    return a;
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

TSalida KReinyeccion::Reinyectar(const TFilaReinyeccion& pFila, TCuposEnvio* pEnvios) {
    TSalida salida;
    std::unique_ptr<TEnvio> envio = Preparar(pFila, salida);
    if (!envio) return salida;
    enSegundoPlano(FOpciones.AtenderInterfaz, [&] {
        if (pEnvios) pEnvios->acquire();
        Transferir(FOpciones, *envio);
        if (pEnvios) pEnvios->release();
    });
    return Concluir(*envio);
}

std::unique_ptr<TEnvio> KReinyeccion::Preparar(const TFilaReinyeccion& pFila, TSalida& salida) {
    salida = TSalida();
    auto reserva = std::make_unique<TReservaGuid>(pFila.AdjGuid);
    if (!reserva->Tomado()) {
        salida.Resultado = TResultado::EnCurso;
        salida.Mensaje = QStringLiteral("Ya hay una reinyección en curso de %1").arg(pFila.AdjGuid);
        return nullptr;
    }

    SClientDataSet* adj = FDtm.SClntDtStReinyeccion;
    if (adj->Active()) adj->Close();
    adj->Params().ParamByName(QStringLiteral("P_COD_EMPR"))->SetAsSmallInt(pFila.CodEmpr);
    adj->Params().ParamByName(QStringLiteral("P_ADJ_GUID"))->SetAsString(pFila.AdjGuid);
    adj->Open();
    if (adj->IsEmpty()) {
        salida.Resultado = TResultado::SinAnexo;
        salida.Mensaje = QStringLiteral("No hay anexo para %1").arg(pFila.AdjGuid);
        return nullptr;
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
        return nullptr;
    }

    auto envio = std::make_unique<TEnvio>();
    envio->Fila = pFila;
    envio->Reserva = std::move(reserva);
    envio->Empresa = adj->FieldByName(QStringLiteral("COD_EMPR"))->AsInteger();
    envio->Actual = adj->FieldByName(QStringLiteral("ADJ_CONT"))->AsInteger();
    envio->Llave = adj->FieldByName(QStringLiteral("RAD_CONT"))->AsInteger();
    return envio;
}

void KReinyeccion::Transferir(const TOpciones& pOpciones, TEnvio& e) noexcept {
    try {
        QByteArray bytes;
        {
            Mtomclientlibrary::TMTOMDBStoreNativeObject almacen;
            almacen.URL = pOpciones.URLService;
            almacen.INFO.EMPRESA = e.Empresa;
            almacen.INFO.CURRENT = e.Actual;
            almacen.INFO.KEY = e.Llave;
            bytes = almacen.GetFileFromNativeStorage();
            if (bytes.isEmpty()) {
                e.SinArchivo = true;
                e.ErrorArchivo = almacen.ErrorArchivo;
                return;
            }
        }
        const TFilaReinyeccion& f = e.Fila;
        Shttprioservicemanager::T_KEY_QUIBO key;
        key.Flujo = 0;
        key.Empresa = f.CodEmpr;
        key.GUID = f.AdjGuid;
        key.FileName = f.NomFile;
        key.Usuario = f.CodUsua;
        key.Identificacion = f.CodEmpl;
        key.Nombre = f.NomEmpl;
        key.Apellido = f.ApeEmpl;
        key.Serie = f.CodSedc;
        key.SubSerie = f.CodSudc;
        key.Departamento = f.CodDepa;
        key.Tipo = f.CodDocu;
        enviarAlServicio(pOpciones, key, bytes, e);
    } catch (...) {
        e.Codigo = -1;
        e.Mensaje = QStringLiteral("Error desconocido llamando al servicio de integración");
    }
}

TSalida KReinyeccion::Concluir(TEnvio& e) {
    TSalida salida;
    const TFilaReinyeccion& pFila = e.Fila;
    if (e.SinArchivo) {
        salida.Resultado = TResultado::SinArchivo;
        salida.Mensaje = e.ErrorArchivo.isEmpty()
                             ? QStringLiteral("el almacén no devolvió el archivo %1").arg(pFila.NomFile)
                             : e.ErrorArchivo;
        return salida;
    }
    salida.Codigo = e.Codigo;
    salida.Mensaje = e.Mensaje;

    if (e.Codigo == 0) {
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
    if (e.SinRespuesta)
        salida.Resultado = TResultado::Desconocido;
    else if (e.NoConecto)
        salida.Resultado = TResultado::ServicioCaido;
    else
        salida.Resultado = TResultado::Rechazado;
    marcarRechazado(pFila.AdjGuid, salida);
    return salida;
}

bool KReinyeccionMasiva::revisar(TDtmGnLgqib& pDtm, const TFilaReinyeccion& f, TFilaInforme& r) {
    r.Guid = f.AdjGuid;
    r.Archivo = f.NomFile;
    r.RmtLoge = f.RmtLoge;
    const TDtmGnLgqib::TEstadoFila estado = pDtm.LeerEstadoFila(f.AdjGuid, f.RmtLoge);
    r.RespuestaAnterior =
        estado.Existe ? (estado.CodReto == -1 ? QStringLiteral("-1") : QString::number(estado.CodResp)) : QString();
    // A row handled since it was listed goes to the engine only when it is
    // not linked yet and its GUID has an accepted attempt (the engine then
    // just links it).
    if (!estado.Reinyectable() && (estado.Enlazada || !pDtm.GetSecuencialConsumo(f.AdjGuid))) {
        r.Resultado = TResultado::YaProcesada;
        r.Mensaje =
            estado.Existe ? QStringLiteral("La fila ya fue reinyectada") : QStringLiteral("La fila ya no existe");
        return false;
    }
    return true;
}

void KReinyeccionMasiva::completar(TFilaInforme& r, const TSalida& s) {
    r.Resultado = s.Resultado;
    r.NuevoSecuencial = s.NuevoSecuencial;
    r.Mensaje = s.YaTransferido ? QStringLiteral("Anexo ya transferido a Quibo:") + s.MensajeTransferido : s.Mensaje;
}

namespace {

// The transfers of a bulk run in flight, each on a thread of its own. Whatever
// way the run ends, every thread is joined before its transfer goes.
class TVuelos {
public:
    struct TVuelo {
        size_t Indice = 0;
        std::unique_ptr<TEnvio> Envio;
        TFilaInforme Informe;
        size_t Sesion = 0;
        std::exception_ptr Error;
        std::thread Hilo;
    };
    ~TVuelos() {
        for (auto& [i, v] : FVuelos)
            if (v.Hilo.joinable()) v.Hilo.join();
    }
    size_t Cantidad() const { return FVuelos.size(); }
    void Lanzar(size_t pIndice, const TOpciones& pOpciones, std::unique_ptr<TEnvio> pEnvio, TFilaInforme pInforme) {
        TVuelo& v = nuevo(pIndice);
        v.Envio = std::move(pEnvio);
        v.Informe = std::move(pInforme);
        TEnvio* e = v.Envio.get();
        arrancar(v, [pOpciones, e](TVuelo&) { KReinyeccion::Transferir(pOpciones, *e); });
    }
    // The whole row on a worker: pTrabajo fills the flight's report; what it
    // raises is kept in Error for the calling thread.
    void LanzarFila(size_t pIndice, size_t pSesion, std::function<void(TFilaInforme&)> pTrabajo) {
        TVuelo& v = nuevo(pIndice);
        v.Sesion = pSesion;
        arrancar(v, [trabajo = std::move(pTrabajo)](TVuelo& w) {
            try {
                trabajo(w.Informe);
            } catch (...) {
                w.Error = std::current_exception();
            }
        });
    }
    // Waits for a transfer to end and hands it over. pAtender: the windows
    // (the stop button too) are served meanwhile.
    TVuelo Esperar(bool pAtender) {
        size_t i = 0;
        for (;;) {
            {
                std::unique_lock<std::mutex> l(FMutex);
                if (FListos.empty()) FAviso.wait_for(l, std::chrono::milliseconds(pAtender ? 10 : 1000));
                if (!FListos.empty()) {
                    i = FListos.front();
                    FListos.pop_front();
                    break;
                }
            }
            if (pAtender) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        auto nodo = FVuelos.extract(i);
        nodo.mapped().Hilo.join();
        return std::move(nodo.mapped());
    }

private:
    TVuelo& nuevo(size_t pIndice) {
        TVuelo& v = FVuelos[pIndice];
        v.Indice = pIndice;
        return v;
    }
    template <class F>
    void arrancar(TVuelo& v, F fn) {
        TVuelo* p = &v;
        const size_t i = v.Indice;
        v.Hilo = std::thread([this, p, i, fn = std::move(fn)]() mutable {
            fn(*p);
            std::lock_guard<std::mutex> l(FMutex);
            FListos.push_back(i);
            FAviso.notify_one();
        });
    }

    std::map<size_t, TVuelo> FVuelos;
    std::mutex FMutex;
    std::condition_variable FAviso;
    std::deque<size_t> FListos;
};

// The rows of a run waiting to start, in list order: the next one starts when
// its GUID is not in flight in the run (a later row of a GUID waits for it and is
// then just linked) and the run has not been asked to stop.
class TCola {
public:
    explicit TCola(const std::vector<TFilaReinyeccion>& pFilas) : FFilas(pFilas) {}
    // The index of the row that starts now, announced to pAlEmpezar; none when
    // the list is done, the next row waits or pContinuar says stop (then none
    // start any more).
    std::optional<size_t> Empezar(const std::function<bool()>& pContinuar,
                                  const std::function<void(int, const TFilaReinyeccion&)>& pAlEmpezar) {
        if (FParar || FSiguiente >= FFilas.size()) return std::nullopt;
        const TFilaReinyeccion& f = FFilas[FSiguiente];
        if (FEnVuelo.count(claveGuid(f.AdjGuid))) return std::nullopt;
        if (pContinuar && !pContinuar()) {
            FParar = true;
            return std::nullopt;
        }
        const size_t i = FSiguiente++;
        if (pAlEmpezar) pAlEmpezar(int(i), f);
        return i;
    }
    void Despegar(size_t pIndice) { FEnVuelo.insert(claveGuid(FFilas[pIndice].AdjGuid)); }
    void Aterrizar(size_t pIndice) { FEnVuelo.erase(claveGuid(FFilas[pIndice].AdjGuid)); }

private:
    const std::vector<TFilaReinyeccion>& FFilas;
    std::set<QString> FEnVuelo;
    size_t FSiguiente = 0;
    bool FParar = false;
};

// A run on sessions of its own keeps this many rows going per transfer in
// flight: while some rows wait for the services, others are read and marked on
// the application server (a row spends about as long there as on its transfer),
// so the transfers never wait for the bookkeeping. The sessions are bounded.
constexpr size_t kFilasPorTransferencia = 2;
constexpr size_t kSesionesMaximas = 32;

// Whether waiting for the workers serves the windows: only on the application's thread.
bool atenderInterfaz(const TOpciones& pOpciones) {
    return pOpciones.AtenderInterfaz && QCoreApplication::instance() &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The report of the rows started, in list order.
std::vector<TFilaInforme> enOrden(std::vector<std::optional<TFilaInforme>>& pHechas) {
    std::vector<TFilaInforme> informe;
    for (auto& h : pHechas)
        if (h) informe.push_back(std::move(*h));
    return informe;
}

} // namespace

std::vector<TFilaInforme> KReinyeccionMasiva::Ejecutar(const std::vector<TFilaReinyeccion>& pFilas) {
    const TOpciones& opciones = FMotor.Opciones();
    const size_t maximo = size_t(std::max(1, opciones.Concurrencia));
    if (AbrirSesion && maximo > 1 && pFilas.size() > 1) {
        // A session per worker (kFilasPorTransferencia per transfer in
        // flight), opened here and closed when the run ends; a refused one
        // leaves the run with those already open.
        std::vector<std::unique_ptr<TSesionTrabajo>> sesiones;
        const size_t cuantas = std::min({maximo * kFilasPorTransferencia, kSesionesMaximas, pFilas.size()});
        while (sesiones.size() < cuantas) {
            std::unique_ptr<TSesionTrabajo> s;
            try {
                s = AbrirSesion();
            } catch (const Exception&) {
            } catch (const std::exception&) {
            }
            if (!s) break;
            sesiones.push_back(std::move(s));
        }
        if (!sesiones.empty()) return ejecutarConSesiones(pFilas, sesiones);
    }
    const bool atender = atenderInterfaz(opciones);
    std::vector<std::optional<TFilaInforme>> hechas(pFilas.size());
    auto terminar = [&](size_t i, const TFilaInforme& r) {
        hechas[i] = r;
        if (AlTerminarFila) AlTerminarFila(r);
    };
    TCola cola(pFilas);
    TVuelos vuelos;
    for (;;) {
        while (vuelos.Cantidad() < maximo) {
            const std::optional<size_t> siguiente = cola.Empezar(Continuar, AlEmpezarFila);
            if (!siguiente) break;
            const size_t i = *siguiente;
            const TFilaReinyeccion& f = pFilas[i];
            TFilaInforme r;
            if (!revisar(FDtm, f, r)) {
                terminar(i, r);
                continue;
            }
            TSalida s;
            std::unique_ptr<TEnvio> envio = FMotor.Preparar(f, s);
            if (!envio) {
                completar(r, s);
                terminar(i, r);
                continue;
            }
            cola.Despegar(i);
            vuelos.Lanzar(i, opciones, std::move(envio), std::move(r));
        }
        if (vuelos.Cantidad() == 0) break;
        TVuelos::TVuelo v = vuelos.Esperar(atender);
        cola.Aterrizar(v.Indice);
        const TSalida s = FMotor.Concluir(*v.Envio);
        v.Envio.reset();
        completar(v.Informe, s);
        terminar(v.Indice, v.Informe);
    }
    return enOrden(hechas);
}

std::vector<TFilaInforme>
KReinyeccionMasiva::ejecutarConSesiones(const std::vector<TFilaReinyeccion>& pFilas,
                                        std::vector<std::unique_ptr<TSesionTrabajo>>& pSesiones) {
    // Each worker runs the engine whole on its session; waiting for the
    // services is the worker's, so the engine does not serve the windows.
    TOpciones opciones = FMotor.Opciones();
    opciones.AtenderInterfaz = false;
    const bool atender = atenderInterfaz(FMotor.Opciones());
    std::vector<std::optional<TFilaInforme>> hechas(pFilas.size());
    std::vector<size_t> libres;
    for (size_t k = pSesiones.size(); k-- > 0;) libres.push_back(k);
    TCuposEnvio envios(std::clamp<std::ptrdiff_t>(opciones.Concurrencia, 1, TCuposEnvio::max()));
    TCola cola(pFilas);
    TVuelos vuelos;
    for (;;) {
        while (!libres.empty()) {
            const std::optional<size_t> siguiente = cola.Empezar(Continuar, AlEmpezarFila);
            if (!siguiente) break;
            const size_t i = *siguiente;
            const TFilaReinyeccion& f = pFilas[i];
            const size_t k = libres.back();
            libres.pop_back();
            cola.Despegar(i);
            TDtmGnLgqib* dtm = &pSesiones[k]->Dtm();
            vuelos.LanzarFila(i, k, [dtm, &f, &opciones, &envios](TFilaInforme& r) {
                if (!revisar(*dtm, f, r)) return;
                completar(r, KReinyeccion(*dtm, opciones).Reinyectar(f, &envios));
            });
        }
        if (vuelos.Cantidad() == 0) break;
        TVuelos::TVuelo v = vuelos.Esperar(atender);
        cola.Aterrizar(v.Indice);
        libres.push_back(v.Sesion);
        // The rest in flight end before the error leaves the run.
        if (v.Error) std::rethrow_exception(v.Error);
        hechas[v.Indice] = v.Informe;
        if (AlTerminarFila) AlTerminarFila(v.Informe);
    }
    return enOrden(hechas);
}

namespace {

class TSesionPropia : public TSesionTrabajo {
public:
    ~TSesionPropia() override {
        // The session ends on the server with the run, as the program's own does
        // when it closes (the server does not read the program code).
        if (!Conectada) return;
        try {
            Conexion->AppServerClient()->ActualizarSalidas(QString());
        } catch (...) {
            // A server already gone lets the session expire on its own.
        }
    }
    TComponent Dueno;
    SDCOMConnection* Conexion = nullptr;
    TDtmGnLgqib* Modulo = nullptr;
    bool Conectada = false;
    TDtmGnLgqib& Dtm() override { return *Modulo; }
};

} // namespace

std::unique_ptr<TSesionTrabajo> AbrirSesionComo(const SDCOMConnection& pModelo, const Variant& pSolicitud,
                                                const QString& pTipoConexion, const QString& pServidor) {
    auto s = std::make_unique<TSesionPropia>();
    s->Conexion = new SDCOMConnection(&s->Dueno);
    s->Conexion->SetName(pModelo.Name());
    s->Conexion->SetComputerName(pModelo.ComputerName());
    s->Conexion->SetServerGUID(pModelo.ServerGUID());
    s->Conexion->SetServerName(pModelo.ServerName());
    if (pTipoConexion != QLatin1String("DCOM")) s->Conexion->AppServerClient()->Set_Appserver(pTipoConexion, pServidor);
    Variant in = pSolicitud, resp, err;
    const Variant r = s->Conexion->GetAppServer()->Invoke(QStringLiteral("ProgramLogin"), {&in, &resp, &err});
    if (r.IsClear() || r.toInt() != 0) throw Exception(QStringLiteral("Error al iniciar sesión: ") + VarToStr(err));
    s->Conectada = true;
    // The data module of the last load stays the module's own.
    TDtmGnLgqib* anterior = DtmGnLgqib;
    s->Modulo = new TDtmGnLgqib(&s->Dueno);
    DtmGnLgqib = anterior;
    s->Modulo->AsignarConexion(s->Conexion);
    return s;
}

} // namespace reinyeccion
