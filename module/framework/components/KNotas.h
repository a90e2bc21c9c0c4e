#pragma once
// Record notes button: a flat 28 x 28 speed button whose picture tells whether
// notes exist ("NOTAS" none, "NOTASB" some). It follows the current record of a
// dataset through its AfterScroll and AfterPost (chained to the handlers that
// were there) and opens the notes dialog on click.
#include "module/connection/USDCOMConnection.h"
#include "platform/data/DB.h"
#include "platform/ui/StdCtrls.h"

class TKNotas : public TSpeedButton {
    KG_DECLARE_CLASS(TKNotas, TSpeedButton)
    explicit TKNotas(TComponent* owner = nullptr);
    ~TKNotas() override;

    TDataSet* DataSet() const { return FDataSet; }
    void SetDataSet(TDataSet* value);
    QString TituloForma() const { return FTituloForma; }
    void SetTituloForma(const QString& v) { FTituloForma = v; }
    QString Forma() const { return FForma; }
    void SetForma(const QString& v) { FForma = v; }
    QString Campo() const { return FCampo; }
    void SetCampo(const QString& v) { FCampo = v; }
    QString Usuario() const { return FUsuario; }
    void SetUsuario(const QString& v) { FUsuario = v; }
    SDCOMConnection* Servidor() const { return FServidor; }
    void SetServidor(SDCOMConnection* v);

    void Click() override;
    // Form-level notes of the user exist.
    bool ExistenNotas();
    // "NOTASB" when `existen`, else "NOTAS".
    void MostrarGlifo(bool existen);

    // Text of a key value: integers in decimal, floats and date-times by the
    // default conversions, strings unchanged, anything else empty.
    static QString TextoValorClave(const TField* pField);

    static void Register();

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void afterScroll(TDataSet* ds);
    void afterPost(TDataSet* ds);
    void seguirRegistro();

    TDataSet* FDataSet = nullptr;
    QString FTituloForma, FForma, FCampo, FUsuario;
    SDCOMConnection* FServidor = nullptr;
    TDataSetNotifyEvent FAfterScroll, FAfterPost;
};
