/*
 * A button that opens the notes dialog and shows by its glyph whether notes exist. With FCampo
 * set, the notes belong to the value of that field in the current record; without it, to the form
 * alone. SetDataSet hooks the dataset's AfterScroll and AfterPost, and both lead to
 * seguirRegistro, which asks TFrmNotas again and updates the glyph. Click makes the same query
 * once the dialog call has returned.
 */
#include "module/framework/components/KNotas.h"

#include "module/framework/components/UNotas.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <memory>

void TKNotas::Register() {
    static const bool done = [] {
        // The class may have been registered elsewhere already; the properties are added in either
        // case.
        if (!IsComponentClassRegistered(QStringLiteral("TKNotas")))
            RegisterComponentClass<TKNotas>(QStringLiteral("TSpeedButton"));
        RegisterStringProperty<TKNotas>(QStringLiteral("TituloForma"), &TKNotas::SetTituloForma);
        RegisterStringProperty<TKNotas>(QStringLiteral("Forma"), &TKNotas::SetForma);
        RegisterStringProperty<TKNotas>(QStringLiteral("Campo"), &TKNotas::SetCampo);
        RegisterStringProperty<TKNotas>(QStringLiteral("Usuario"), &TKNotas::SetUsuario);
        RegisterRefProperty<TKNotas, TDataSet>(QStringLiteral("DataSet"), &TKNotas::SetDataSet);
        RegisterRefProperty<TKNotas, SDCOMConnection>(QStringLiteral("Servidor"), &TKNotas::SetServidor);
        return true;
    }();
    (void)done;
}

namespace {
// Registers the class during static initialization, before any instance has been constructed.
const bool kRegistrado = [] {
    TKNotas::Register();
    return true;
}();
} // namespace

TKNotas::TKNotas(TComponent* owner) : TSpeedButton(owner) {
    Register();
    SetFlat(true);
    SetBounds(Left(), Top(), 28, 28);
    SetGlyphResource(QStringLiteral("NOTAS"), 1);
}

TKNotas::~TKNotas() {
    // The handlers installed by SetDataSet capture this button, so a dataset that lives on gets
    // its own back.
    if (FDataSet && !FDataSet->Destroying()) {
        FDataSet->RemoveFreeNotification(this);
        FDataSet->AfterScroll = FAfterScroll;
        FDataSet->AfterPost = FAfterPost;
    }
    if (FServidor) FServidor->RemoveFreeNotification(this);
}

void TKNotas::Notification(TComponent* component, TOperation operation) {
    TSpeedButton::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == FDataSet) FDataSet = nullptr;
    if (component == FServidor) FServidor = nullptr;
}

void TKNotas::SetServidor(SDCOMConnection* v) {
    if (FServidor == v) return;
    if (FServidor) FServidor->RemoveFreeNotification(this);
    FServidor = v;
    if (v) v->FreeNotification(this);
}

void TKNotas::SetDataSet(TDataSet* value) {
    if (value == FDataSet) return;
    if (FDataSet) {
        // The dataset left behind gets its own handlers back.
        FDataSet->RemoveFreeNotification(this);
        FDataSet->AfterScroll = FAfterScroll;
        FDataSet->AfterPost = FAfterPost;
    }
    // Cleared because the code below copies only handlers that are set; those of the previous
    // dataset must not be called for the new one.
    FAfterScroll = nullptr;
    FAfterPost = nullptr;
    FDataSet = value;
    if (!value) return;
    value->FreeNotification(this);
    if (value->AfterScroll) FAfterScroll = value->AfterScroll;
    value->AfterScroll = [this](TDataSet* ds) { afterScroll(ds); };
    if (value->AfterPost) FAfterPost = value->AfterPost;
    value->AfterPost = [this](TDataSet* ds) { afterPost(ds); };
}

// Turns a key value into the text that identifies its notes, so an integer 42 becomes "42". A null
// pointer or a type not listed gives an empty text.
QString TKNotas::TextoValorClave(const TField* f) {
    if (!f) return QString();
    switch (f->DataType()) {
    case ftInteger:
    case ftSmallint: return QString::number(f->AsInteger());
    case ftFloat: return FloatToStr(f->AsFloat());
    case ftDateTime: return DateTimeToStr(f->AsDateTime());
    case ftString: return f->AsString();
    default: return QString();
    }
}

void TKNotas::MostrarGlifo(bool existen) {
    SetGlyphResource(existen ? QStringLiteral("NOTASB") : QStringLiteral("NOTAS"), NumGlyphs());
}

void TKNotas::Click() {
    TSpeedButton::Click();
    // One dialog per click, freed also when a step fails.
    std::unique_ptr<TFrmNotas> dlg(new TFrmNotas(Owner()));
    // Declared outside the branch because the query at the end needs it too; it stays empty when
    // there is no key field.
    QString tema;
    if (!FCampo.isEmpty()) {
        // A click with a key field but no dataset is an error, whereas seguirRegistro returns
        // quietly in the same situation.
        if (!FDataSet) throw Exception(QStringLiteral("La propiedad DataSet no ha sido asiganda."));
        TField* f = FDataSet->FieldByName(FCampo);
        const QString titulo = f->DisplayLabel();
        tema = f->IsNull() ? QString() : TextoValorClave(f);
        dlg->PGenerarNotas(this, FServidor, FUsuario, FForma, FTituloForma, FCampo, titulo, tema);
    } else {
        dlg->PGenerarNotas(this, FServidor, FUsuario, FForma, FTituloForma, QString(), QString(), QString());
    }
    // Notes may have been added or removed in the dialog, so the glyph is determined afresh.
    MostrarGlifo(dlg->PExistenNotas(this, FServidor, FUsuario, FForma, FCampo, tema, tema));
}

bool TKNotas::ExistenNotas() {
    std::unique_ptr<TFrmNotas> dlg(new TFrmNotas(Owner()));
    return dlg->PExistenNotas(this, FServidor, FUsuario, FForma, QString(), QString(), QString());
}

// Without a dataset, key field or key value there is nothing to ask for, and the glyph stays as it
// is. FindField returns null for a missing field, where FieldByName in Click raises an exception.
void TKNotas::seguirRegistro() {
    if (!FDataSet || FCampo.isEmpty()) return;
    TField* f = FDataSet->FindField(FCampo);
    if (!f || f->IsNull()) return;
    const QString tema = TextoValorClave(f);
    std::unique_ptr<TFrmNotas> dlg(new TFrmNotas(Owner()));
    MostrarGlifo(dlg->PExistenNotas(this, FServidor, FUsuario, FForma, FCampo, tema, tema));
}

void TKNotas::afterScroll(TDataSet* ds) {
    // The earlier handler goes first; if it throws, the glyph is not updated.
    if (FAfterScroll) FAfterScroll(ds);
    seguirRegistro();
}

// Posting can change the key value or give a new record its first one, without any scroll, so the
// glyph is checked here as well.
void TKNotas::afterPost(TDataSet* ds) {
    if (FAfterPost) FAfterPost(ds);
    seguirRegistro();
}
