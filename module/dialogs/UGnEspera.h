#pragma once
// "Procesando": the wait form shown during exports, with a text set by the
// caller, a running clock and a marquee bar. The caller shows it (not modally),
// lets the message loop run while it works and frees it at the end.
#include "module/dialogs/Progreso.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Components.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <functional>

class TFrmEspera : public TForm {
    KG_DECLARE_CLASS(TFrmEspera, TForm)
    explicit TFrmEspera(TComponent* owner = nullptr);
    ~TFrmEspera() override;

    TLabel* Label1 = nullptr;
    TLabel* LblTimeEllapsed = nullptr;
    TProgressBar* ProgressBar1 = nullptr;
    TTimer* Timer1 = nullptr;
    TDateTime gDtHorInic = 0;
    // The clock the form reads (Now unless a test sets another).
    std::function<TDateTime()> Reloj;

    // An elapsed time as the clock shows it: h"h":nn"m":ss"s".
    static QString TextoTranscurrido(TDateTime pDtTranscurrido);

    void FormShow(TObject* Sender);
    void Timer1Timer(TObject* Sender);

    static void RegistrarClases();
};
