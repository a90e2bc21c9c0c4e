/*
 * Keeps a wait window alive while its caller works. FormShow records the start time and starts the
 * timer, and each tick writes the time elapsed since then. Both handlers pump pending messages, so
 * other events can be handled inside them.
 */
#include "module/dialogs/UGnEspera.h"

#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

void TFrmEspera::RegistrarClases() {
    static const bool done = [] {
        // The bar's class must be known before InitForm reads a form that contains one.
        TProgressBar::Register();
        RegisterFormClass(QStringLiteral("TFrmEspera"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TFrmEspera, FormShow);
        KG_REGISTER_HANDLER(TFrmEspera, Timer1Timer);
        return true;
    }();
    (void)done;
}

TFrmEspera::TFrmEspera(TComponent* owner) : TForm(owner), Reloj([] { return Now(); }) {
    RegistrarClases();
    InitForm();
    Label1 = dynamic_cast<TLabel*>(FindComponent(QStringLiteral("Label1")));
    LblTimeEllapsed = dynamic_cast<TLabel*>(FindComponent(QStringLiteral("LblTimeEllapsed")));
    ProgressBar1 = dynamic_cast<TProgressBar*>(FindComponent(QStringLiteral("ProgressBar1")));
    Timer1 = dynamic_cast<TTimer*>(FindComponent(QStringLiteral("Timer1")));
    // Failing here lets the handlers use these pointers without checks.
    if (!Label1 || !LblTimeEllapsed || !ProgressBar1 || !Timer1)
        throw EComponentError(QStringLiteral("La forma TFrmEspera está incompleta"));
}

TFrmEspera::~TFrmEspera() {
    // Stopped first so that no tick reaches a form being torn down.
    if (Timer1) Timer1->SetEnabled(false);
    DoDestroy();
}

QString TFrmEspera::TextoTranscurrido(TDateTime pDtTranscurrido) {
    // 3725 seconds read 1h:02m:05s; whole days are not shown.
    return FormatDateTime(QStringLiteral("h\"h\":nn\"m\":ss\"s\""), pDtTranscurrido);
}

void TFrmEspera::FormShow(TObject*) {
    Application()->ProcessMessages();
    // Set before the timer starts, because each tick subtracts it.
    gDtHorInic = Reloj();
    Timer1->SetEnabled(true);
    ProgressBar1->StepIt();
    Application()->ProcessMessages();
}

void TFrmEspera::Timer1Timer(TObject*) {
    LblTimeEllapsed->SetCaption(TextoTranscurrido(Reloj() - gDtHorInic));
    LblTimeEllapsed->Repaint();
    Application()->ProcessMessages();
}
