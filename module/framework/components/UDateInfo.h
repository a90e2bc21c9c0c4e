#pragma once
// Calendar dialog of the date buttons.
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

class TVextorDate : public TForm {
    KG_DECLARE_CLASS(TVextorDate, TForm)
    explicit TVextorDate(TComponent* owner = nullptr);

    TMonthCalendar* MnthClndrVextor = nullptr;
    TButton* BtnCerrar = nullptr;  // "X"
    TButton* BtnAceptar = nullptr; // "&Aceptar"
    TImage* ImgFondo = nullptr;

    // Shows the calendar on `text` (a date in the short date format; today when it
    // is none) and returns the chosen date as short date text, or "Unknown".
    QString GetDate(const QString& text);

    void FormShow(TObject* sender);
    void MnthClndrVextorDblClick(TObject* sender);
    static void Register();

private:
    void roundCorners(int rx, int ry);
    QString m_text;
};
