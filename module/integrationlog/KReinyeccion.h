#pragma once
// Re-injection of one failed log row: fetch the attachment, hand it to the
// integration service, look up and mark the log rows of its GUID. Returns what
// happened; showing it is left to the caller (the form, the bulk run, the
// command line).
#include "module/integrationlog/DGnLgqib.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <semaphore>
#include <vector>

namespace reinyeccion {

enum class TResultado {
    Aceptado,      // the service accepted the file; NuevoSecuencial holds its RMT_LOGE
    YaAceptado,    // an accepted attempt already existed: rows marked, nothing sent
    Rechazado,     // the service answered with a code other than 0 (Codigo, Mensaje)
    ServicioCaido, // the integration service could not be reached; nothing was sent
    Desconocido,   // the file went out and no answer came back in time
    SinAnexo,      // no attachment row for the GUID; nothing was sent
    SinArchivo,    // the attachment store gave no bytes (Mensaje says why); nothing was sent
    EnCurso,       // a re-injection of the same GUID is running in this process
    YaProcesada,   // the bulk run found the row already handled; nothing was sent
};

// Short Spanish name of an outcome, as the reports and the command line print it.
QString NombreResultado(TResultado r);

// The values of one log row the re-injection needs.
struct TFilaReinyeccion {
    int CodEmpr = 0;
    QString AdjGuid;
    int RmtLoge = 0;
    QString NomFile;
    QString CodUsua;
    double CodEmpl = 0;
    QString NomEmpl;
    QString ApeEmpl;
    int CodSedc = 0, CodSudc = 0, CodDepa = 0, CodDocu = 0;

    // From the current row of a dataset with the log's columns.
    static TFilaReinyeccion DesdeDataSet(TDataSet* ds);
};

struct TOpciones {
    QString URLService; // attachment store
    QString URLHTTPRIO; // integration service
    bool UsaProxy = false;
    // Time allowed for the integration service's answer once the file is sent.
    int TiempoEsperaMs = 120000;
    // While the services are called, the user interface keeps painting (input
    // is held back) when called on the thread of a running application.
    bool AtenderInterfaz = true;
    // Transfers a bulk run keeps in flight at once.
    int Concurrencia = 4;
};

// Settings of the product file (vextor.ini), section [REINYECCION]:
//   Concurrencia    transfers of a bulk run in flight at once (4)
//   EsperaSegundos  time allowed for the integration service's answer (120);
//                   KG_REINYECCION_ESPERA_S, when set, goes first
struct TAjustes {
    int Concurrencia = 4;
    int TiempoEsperaMs = 120000;
};
TAjustes LeerAjustes();

struct TSalida {
    TResultado Resultado = TResultado::SinAnexo;
    int NuevoSecuencial = 0; // Aceptado, YaAceptado
    bool Marcado = false;    // accepted and the rows of the GUID linked to NuevoSecuencial
    int Codigo = 0;          // the service's code, -1 for a failed call
    QString Mensaje;         // the service's message or the failure's text
    // The GUID had a 409 answer: its rows were marked and MensajeTransferido
    // holds that answer's MEN_RESP.
    bool YaTransferido = false;
    QString MensajeTransferido;
    bool Enviado() const { return Resultado == TResultado::Aceptado || Resultado == TResultado::Rechazado; }
};

// True while a re-injection of the GUID runs in this process.
bool EnCurso(const QString& pGuid);

// Holds the GUID as in flight for the life of the object; Tomado() is false
// when another re-injection already holds it.
class TReservaGuid {
public:
    explicit TReservaGuid(const QString& pGuid);
    ~TReservaGuid();
    TReservaGuid(const TReservaGuid&) = delete;
    TReservaGuid& operator=(const TReservaGuid&) = delete;
    bool Tomado() const { return FTomado; }

private:
    QString FClave;
    bool FTomado = false;
};

// One transfer between its preparation and its conclusion: the GUID held, what
// the store and the service need, and what they answered.
struct TEnvio {
    TFilaReinyeccion Fila;
    std::unique_ptr<TReservaGuid> Reserva;
    int Empresa = 0, Actual = 0, Llave = 0; // the attachment in the store
    QString NomFile;
    // Filled by Transferir.
    bool SinArchivo = false;
    QString ErrorArchivo;
    int Codigo = -1;
    QString Mensaje;
    bool NoConecto = false;    // nothing reached the service
    bool SinRespuesta = false; // sent, and no answer came back
};

// Places for transfers in flight at once, shared by the workers of a run.
using TCuposEnvio = std::counting_semaphore<32>;

class KReinyeccion {
public:
    KReinyeccion(TDtmGnLgqib& pDtm, TOpciones pOpciones) : FDtm(pDtm), FOpciones(std::move(pOpciones)) {}

    // Runs the whole re-injection of the row. Dataset errors of the look-ups
    // propagate; every service failure is an outcome. With pEnvios the
    // transfer first waits for a place there (the transfers a bulk run lets
    // its workers have in flight at once).
    TSalida Reinyectar(const TFilaReinyeccion& pFila, TCuposEnvio* pEnvios = nullptr);

    // The same in three steps, for a caller that keeps several transfers in
    // flight. Preparar and Concluir use the data module (the calling thread);
    // Transferir only calls the services and may run on any thread.
    // Preparar gives null when the outcome is known without a transfer.
    std::unique_ptr<TEnvio> Preparar(const TFilaReinyeccion& pFila, TSalida& pSalida);
    static void Transferir(const TOpciones& pOpciones, TEnvio& pEnvio) noexcept;
    TSalida Concluir(TEnvio& pEnvio);

    const TOpciones& Opciones() const { return FOpciones; }

private:
    void marcarAceptado(const TFilaReinyeccion& pFila, int pNuevo);
    void marcarRechazado(const QString& pGuid, TSalida& pSalida);

    TDtmGnLgqib& FDtm;
    TOpciones FOpciones;
};

// A session of the application server of its own (connection, login and a
// data module on it) for one worker of a bulk run.
class TSesionTrabajo {
public:
    virtual ~TSesionTrabajo() = default;
    virtual TDtmGnLgqib& Dtm() = 0;
};

// Opens one more session on the server of pModelo (same computer and class)
// logged in with pSolicitud, the values of ProgramLogin's request. A connection
// kind other than DCOM first tells the server where its application server is,
// as the form does at its login. Raises Exception when the server cannot be
// reached or refuses the login.
std::unique_ptr<TSesionTrabajo> AbrirSesionComo(const SDCOMConnection& pModelo, const Variant& pSolicitud,
                                                const QString& pTipoConexion = QStringLiteral("DCOM"),
                                                const QString& pServidor = QString());

// One row of a bulk run's report.
struct TFilaInforme {
    QString Guid;
    QString Archivo;
    int RmtLoge = 0;
    QString RespuestaAnterior; // COD_RESP (or the failed call) before the run
    TResultado Resultado = TResultado::YaProcesada;
    int NuevoSecuencial = 0;
    QString Mensaje;
    bool Aceptada() const { return Resultado == TResultado::Aceptado || Resultado == TResultado::YaAceptado; }
};

// Re-injects a list of rows through KReinyeccion, up to Concurrencia transfers
// at once; the rows start in list order and a row waits while its GUID is in
// flight in the run. The callbacks run on the calling thread.
// Each row is read again first: a row another run already handled is reported,
// not sent, so an interrupted run is resumed by running it again.
class KReinyeccionMasiva {
public:
    KReinyeccionMasiva(TDtmGnLgqib& pDtm, TOpciones pOpciones) : FDtm(pDtm), FMotor(pDtm, std::move(pOpciones)) {}

    std::function<void(int pIndice, const TFilaReinyeccion& pFila)> AlEmpezarFila;
    // In the order the rows end.
    std::function<void(const TFilaInforme& pInforme)> AlTerminarFila;
    // Asked before each row starts; false starts no more rows (those in flight
    // end and are reported).
    std::function<bool()> Continuar;
    // Opens a session of the module's own for a worker. When set and the run
    // has more than one transfer in flight, the run opens one per worker at its
    // start (two workers per transfer in flight, 32 at most) and closes them at
    // its end; each worker reads, sends and marks its rows on its session, and
    // no more than Concurrencia of them send at once. Without it (or when no session opens) the rows are
    // read and marked on the module's connection and only the transfers overlap.
    std::function<std::unique_ptr<TSesionTrabajo>()> AbrirSesion;

    // The report of the rows started, in list order.
    std::vector<TFilaInforme> Ejecutar(const std::vector<TFilaReinyeccion>& pFilas);

private:
    // The row read again: false when it goes no further (pInforme says why).
    static bool revisar(TDtmGnLgqib& pDtm, const TFilaReinyeccion& pFila, TFilaInforme& pInforme);
    std::vector<TFilaInforme> ejecutarConSesiones(const std::vector<TFilaReinyeccion>& pFilas,
                                                  std::vector<std::unique_ptr<TSesionTrabajo>>& pSesiones);
    static void completar(TFilaInforme& pInforme, const TSalida& pSalida);

    TDtmGnLgqib& FDtm;
    KReinyeccion FMotor;
};

} // namespace reinyeccion
