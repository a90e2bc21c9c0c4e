/*
 * Shows how far a loop over items has got and lets the user ask it to stop. The worker calls
 * Inicializar, then for each item a naming call (NombreItemActual or EmpleadoActual), UltimoError
 * if it failed, and one of the Terminado calls; Finalizar closes the run. The naming call sets the
 * counter and starts the item's clock, which the finishing call reads before it moves the gauge.
 * Stopping only clears FContinuarProceso, so the worker must test it, and the ProcessMessages
 * calls made here let the click arrive while the loop is running.
 */
#include "module/dialogs/UINFOP50.h"

#include "module/dialogs/UGnEspera.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <algorithm>
#include <cmath>

void TFrmInfoP50::RegistrarClases() {
    static const bool done = [] {
        TGauge::Register();
        RegisterFormClass(QStringLiteral("TFrmInfoP50"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TFrmInfoP50, BtnDetenerClick);
        KG_REGISTER_HANDLER(TFrmInfoP50, BtnSalirClick);
        KG_REGISTER_HANDLER(TFrmInfoP50, BtnVerDetallesClick);
        return true;
    }();
    (void)done;
}

TFrmInfoP50::TFrmInfoP50(TComponent* owner) : TForm(owner), Reloj([] { return Now(); }) {
    RegistrarClases();
    InitForm();
    LNombreItemActual = HallarComponente<TLabel>(this, "LNombreItemActual");
    LItemActual = HallarComponente<TLabel>(this, "LItemActual");
    PnlMensaje = HallarComponente<TPanel>(this, "PnlMensaje");
    LMensajeDelProceso = HallarComponente<TLabel>(this, "LMensajeDelProceso");
    LUltimoError = HallarComponente<TLabel>(this, "LUltimoError");
    LNumeroDeErroresProducidos = HallarComponente<TLabel>(this, "LNumeroDeErroresProducidos");
    GrpEstadisticas = HallarComponente<TGroupBox>(this, "GrpEstadisticas");
    PnlTiempos = HallarComponente<TPanel>(this, "PnlTiempos");
    LUltimoTiempo = HallarComponente<TLabel>(this, "LUltimoTiempo");
    LTiempoTranscurrido = HallarComponente<TLabel>(this, "LTiempoTranscurrido");
    GBarraDeAvance = HallarComponente<TGauge>(this, "GBarraDeAvance");
    BtnDetener = HallarComponente<TButton>(this, "BtnDetener");
    BtnSalir = HallarComponente<TButton>(this, "BtnSalir");
    BtnVerDetalles = HallarComponente<TButton>(this, "BtnVerDetalles");
}

TFrmInfoP50::~TFrmInfoP50() { DoDestroy(); }

// Hours are folded into the minutes: 1 h 2 min 3 s 4 ms reads "62m:3s:4ms". A negative span, as
// after the clock is set back, counts as zero.
QString TFrmInfoP50::TextoDuracionItem(TDateTime d) {
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(std::max(0.0, d), h, m, s, ms);
    return QStringLiteral("%1m:%2s:%3ms").arg(h * 60 + m).arg(s).arg(ms);
}

void TFrmInfoP50::Inicializar(int pCantidadDeRegistros, bool pResetAll) {
    // This call raises FItemActual by one, so the counter is zeroed after it; the first real item
    // then becomes number 1.
    NombreItemActual(QString());
    FItemsAProcesar = pCantidadDeRegistros;
    FItemActual = 0;
    // Without pResetAll a further phase keeps the error count, the start of the total time and a
    // stop already asked for; the counter, message and gauge start again either way.
    if (pResetAll) {
        FNumeroDeErroresProducidos = 0;
        LNumeroDeErroresProducidos->SetCaption(QStringLiteral("0"));
        LUltimoError->SetCaption(QString());
        LUltimoTiempo->SetCaption(QStringLiteral("00m:00s:00ms"));
        LTiempoTranscurrido->SetCaption(QStringLiteral("0h:00m:00s"));
        BtnSalir->SetEnabled(false);
        BtnDetener->SetEnabled(true);
        // The next naming call takes the start time, so waiting before the first item is not
        // counted.
        FHoraDeInicioTransAsignada = false;
        FContinuarProceso = true;
    }
    LMensajeDelProceso->SetCaption(QString());
    GBarraDeAvance->SetMaxValue(pCantidadDeRegistros);
    GBarraDeAvance->SetProgress(0);
    FColorRojo = 0;
    FColorVerde = 255;
    // Half the items take red up, the other half take green down.
    FPasosDeColor = pCantidadDeRegistros > 0 ? 255.0 / (pCantidadDeRegistros / 2.0) : 255.0;
    GBarraDeAvance->SetForeColor(RGB(int(FColorRojo), int(FColorVerde), 0));
    Show();
    Application()->ProcessMessages();
}

void TFrmInfoP50::NombreItemActual(const QString& Value) { NombreItemActual(Value, FItemActual + 1); }

void TFrmInfoP50::NombreItemActual(const QString& Value, int pInRegActu) {
    LNombreItemActual->SetCaption(Value);
    FItemActual = pInRegActu;
    LItemActual->SetCaption(QStringLiteral("%1 de %2").arg(FItemActual).arg(FItemsAProcesar));
    const TDateTime ahora = Reloj();
    if (!FHoraDeInicioTransAsignada) {
        FHoraDeInicioTrans = ahora;
        FHoraDeInicioTransAsignada = true;
    }
    FHoraDeInicioItem = ahora;
    Application()->ProcessMessages();
}

void TFrmInfoP50::EmpleadoActual(const QString& pNombre, double pIdentificacion) {
    NombreItemActual(FormatFloat(QStringLiteral("0"), pIdentificacion) + QStringLiteral("   ") + pNombre);
}

void TFrmInfoP50::EmpleadoActual(const QString& pNombre, int pInRegActu, double pIdentificacion) {
    NombreItemActual(FormatFloat(QStringLiteral("0"), pIdentificacion) + QStringLiteral("   ") + pNombre, pInRegActu);
}

void TFrmInfoP50::MensajeDelProceso(const QString& Value) {
    // Once a stop is asked for, messages from the worker are dropped, so "DETENIENDO EL
    // PROCESO..." stays until Finalizar writes the label directly.
    if (FContinuarProceso) LMensajeDelProceso->SetCaption(Value);
}

void TFrmInfoP50::UltimoError(const QString& Value) {
    // An empty text wipes the last error and is not counted.
    if (Value.isEmpty()) {
        LUltimoError->SetCaption(QString());
        return;
    }
    // The prefix is the item named last, so an error must be reported before the next item is
    // named.
    LUltimoError->SetCaption(LNombreItemActual->Caption() + QStringLiteral(": ") + Value);
    ++FNumeroDeErroresProducidos;
    LNumeroDeErroresProducidos->SetCaption(QString::number(FNumeroDeErroresProducidos));
}

void TFrmInfoP50::mostrarTranscurrido() {
    LTiempoTranscurrido->SetCaption(TFrmEspera::TextoTranscurrido(Reloj() - FHoraDeInicioTrans));
}

// Shared end of an item: progreso is the absolute gauge position, not an increment. The duration
// runs from the last naming call, so an item finished without one is timed from an earlier item.
void TFrmInfoP50::terminarItem(int progreso) {
    LUltimoTiempo->SetCaption(TextoDuracionItem(Reloj() - FHoraDeInicioItem));
    mostrarTranscurrido();
    GBarraDeAvance->SetProgress(progreso);
    const int maximo = GBarraDeAvance->MaxValue();
    // With 10 items the step is 51: items 1 to 5 take red from 0 to 255, items 6 to 10 take green
    // from 255 to 0. Each call is one step however far progreso jumps, and the limits keep both
    // values within 0..255 when the steps do not fit evenly.
    if (maximo > 0) {
        if (double(GBarraDeAvance->Progress()) / maximo <= 0.5)
            FColorRojo = std::min(255.0, FColorRojo + FPasosDeColor);
        else
            FColorVerde = std::max(0.0, FColorVerde - FPasosDeColor);
    }
    GBarraDeAvance->SetForeColor(RGB(int(std::trunc(FColorRojo)), int(std::trunc(FColorVerde)), 0));
    Application()->ProcessMessages();
}

void TFrmInfoP50::ItemActualTerminado() { terminarItem(GBarraDeAvance->Progress() + 1); }
void TFrmInfoP50::EmpleadoActualTerminado(int pInRegActu) { terminarItem(pInRegActu); }
void TFrmInfoP50::EmpleadoActualTerminado() { ItemActualTerminado(); }

void TFrmInfoP50::Finalizar() {
    mostrarTranscurrido();
    LMensajeDelProceso->SetCaption(QStringLiteral("PROCESO TERMINADO"));
    BtnSalir->SetEnabled(true);
    BtnDetener->SetEnabled(false);
    GBarraDeAvance->SetForeColor(clBlue);
    Application()->ProcessMessages();
}

void TFrmInfoP50::BtnDetenerClick(TObject*) {
    LMensajeDelProceso->SetCaption(QStringLiteral("DETENIENDO EL PROCESO..."));
    FContinuarProceso = false;
}

void TFrmInfoP50::BtnSalirClick(TObject*) { Close(); }

void TFrmInfoP50::BtnVerDetallesClick(TObject*) {
    // The heights are read before the panels change. With panels of 40 and 30, hiding the details
    // moves the gauge up 30, shrinks the group by 30 and the window by 70; showing them again adds
    // the same amounts back.
    const int mensaje = PnlMensaje->Height();
    const int tiempos = PnlTiempos->Height();
    FVerDetalles = !FVerDetalles;
    const int signo = FVerDetalles ? 1 : -1;
    PnlMensaje->SetVisible(FVerDetalles);
    PnlTiempos->SetVisible(FVerDetalles);
    GBarraDeAvance->SetTop(GBarraDeAvance->Top() + signo * tiempos);
    GrpEstadisticas->SetHeight(GrpEstadisticas->Height() + signo * tiempos);
    SetClientHeight(ClientHeight() + signo * (mensaje + tiempos));
}
