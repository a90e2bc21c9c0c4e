#pragma once
// "Información del Proceso": progress window of a record-by-record process, with
// the current item and counter, the process message, the last error and the
// error count, the last item's time, the elapsed time and a gauge that turns
// from green through yellow to red. The worker reads FContinuarProceso before
// each item; "Detener Proceso" clears it.
#include "module/dialogs/Progreso.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <functional>

class TFrmInfoP50 : public TForm {
    KG_DECLARE_CLASS(TFrmInfoP50, TForm)
    explicit TFrmInfoP50(TComponent* owner = nullptr);
    ~TFrmInfoP50() override;

    void Inicializar(int pCantidadDeRegistros, bool pResetAll);
    void NombreItemActual(const QString& Value);
    // The counter becomes pInRegActu instead of growing by one.
    void NombreItemActual(const QString& Value, int pInRegActu);
    void MensajeDelProceso(const QString& Value);
    void UltimoError(const QString& Value);
    void ItemActualTerminado();
    void EmpleadoActual(const QString& pNombre, double pIdentificacion);
    void EmpleadoActual(const QString& pNombre, int pInRegActu, double pIdentificacion);
    void EmpleadoActualTerminado(int pInRegActu);
    void EmpleadoActualTerminado();
    void Finalizar();

    void BtnDetenerClick(TObject* Sender);
    void BtnSalirClick(TObject* Sender);
    void BtnVerDetallesClick(TObject* Sender);

    int FItemsAProcesar = 0;
    int FItemActual = 0;
    int FNumeroDeErroresProducidos = 0;
    bool FContinuarProceso = true;
    bool FVerDetalles = true;
    TDateTime FHoraDeInicioTrans = 0;
    bool FHoraDeInicioTransAsignada = false;
    TDateTime FHoraDeInicioItem = 0;
    double FColorRojo = 0;
    double FColorVerde = 255;
    double FPasosDeColor = 0;
    // The clock the form reads (Now unless a test sets another).
    std::function<TDateTime()> Reloj;

    TLabel* LNombreItemActual = nullptr;
    TLabel* LItemActual = nullptr;
    TPanel* PnlMensaje = nullptr;
    TLabel* LMensajeDelProceso = nullptr;
    TLabel* LUltimoError = nullptr;
    TLabel* LNumeroDeErroresProducidos = nullptr;
    TGroupBox* GrpEstadisticas = nullptr;
    TPanel* PnlTiempos = nullptr;
    TLabel* LUltimoTiempo = nullptr;
    TLabel* LTiempoTranscurrido = nullptr;
    TGauge* GBarraDeAvance = nullptr;
    TButton* BtnDetener = nullptr;
    TButton* BtnSalir = nullptr;
    TButton* BtnVerDetalles = nullptr;

    // The colour the gauge shows now.
    TColor ColorBarra() const { return GBarraDeAvance->ForeColor(); }
    // An item's duration: minutes "m:" seconds "s:" milliseconds "ms", no padding.
    static QString TextoDuracionItem(TDateTime pDtDuracion);

    static void RegistrarClases();

private:
    void terminarItem(int progreso);
    void mostrarTranscurrido();
};
