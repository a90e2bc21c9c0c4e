// Word combination commands of the master form.
#include "module/exports/UCrearWord.h"
#include "module/exports/UEditarWord.h"
#include "module/exports/UEliminarWord.h"
#include "module/framework/masterform/ComandosMaestro.h"
#include "module/framework/masterform/Ugnnorma.h"
#include "module/host/SesionModulo.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <memory>

namespace {

// The caught message is appended directly to these prefixes, so each ends with a colon and a
// blank.
const QString kErrorCreacion =
    QStringLiteral("Se produjo un error durante la creación de la combinación de correspondencia: ");
const QString kErrorApertura =
    QStringLiteral("Se produjo un error durante la apertura de la combinación de correspondencia: ");
const QString kErrorEliminacion =
    QStringLiteral("Se produjo un error durante la eliminación de la combinación de correspondencia: ");

// Opens the saved combinations of the current program. The dataset is closed first so that Open
// runs the query again with the new value, and the parameter is created if the dataset does not
// have it yet.
void abrirCombinaciones(SClientDataSet* cds) {
    cds->Close();
    TParam* p = cds->Params().FindParam(QStringLiteral("FORCWOR"));
    if (!p) p = cds->Params().CreateParam(ftString, QStringLiteral("FORCWOR"), ptInput);
    p->SetValue(Variant(Sesion().gStNomProg));
    cds->Open();
}

// One list entry per saved combination: its name, and its number as the code.
void llenarLista(TKsListCodigo* lista, SClientDataSet* cds) {
    // Items and Codigos grow together, one entry each per record, so index i means the same
    // combination in both. EliminarCombinacionWord1Click relies on this to turn a selected line
    // into its number. Adding to, sorting or filtering just one list would break the pairing.
    lista->Items().Clear();
    lista->Codigos().Clear();
    abrirCombinaciones(cds);
    for (cds->First(); !cds->Eof(); cds->Next()) {
        lista->Items().Add(cds->FieldByName(QStringLiteral("NOM_CWOR"))->AsString());
        lista->Codigos().Add(cds->FieldByName(QStringLiteral("RMT_CWOR"))->AsString());
    }
}

// The create form with the master form's session and dataset, not yet shown.
std::unique_ptr<TFrmCrearWord> crearForma(TfrmFormaMaestro* maestro) {
    // The caller owns the form through the unique_ptr. Every field below is filled before
    // AbrirCombinaciones runs, so that call already sees the session, the dataset and the cleared
    // result flags.
    std::unique_ptr<TFrmCrearWord> f(new TFrmCrearWord(maestro, maestro->DCOMCnction));
    f->gSmCodiEmpr = std::int16_t(Application()->Tag());
    f->gStCodiUsua = Sesion().gStCodUsua;
    f->gStNombProg = Sesion().gStNomProg;
    f->gBoUsuaAudi = maestro->ModoAuditor();
    f->gStForma = maestro->Name();
    f->gQrPrinc = maestro->DataSetMaestro();
    f->gBoCreoReporte = false;
    f->gBoGeneroReporte = false;
    f->AbrirCombinaciones();
    return f;
}
} // namespace

void TfrmFormaMaestro::SpBAyudaClick(TObject*) {
    try {
        std::unique_ptr<TFrmCrearWord> f = crearForma(this);
        f->CargarCampos();
        f->SetCaption(QStringLiteral("Vextor - ") + Application()->Title());
        f->ShowModal();
        // crearForma set this flag to false, so a true value here comes from the work done with
        // this form.
        if (f->gBoCreoReporte) PConstruirMenuWord();
    } catch (const Exception& e) {
        throw Exception(kErrorCreacion + e.Message);
    }
}

void TfrmFormaMaestro::ClickCombinacionWord(TObject* Sender) {
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!item) return;
    try {
        // The number is read inside the try, so a caption without one is reported with the opening
        // prefix like other failures. The form is never shown on this path; the combination runs
        // directly.
        const int numero = NumeroEntradaMenu(item->Caption());
        std::unique_ptr<TFrmCrearWord> f = crearForma(this);
        f->EjecutarCombinacion(numero);
    } catch (const Exception& e) {
        throw Exception(kErrorApertura + e.Message);
    }
}

void TfrmFormaMaestro::EditarCombinacionWord1Click(TObject*) {
    try {
        std::unique_ptr<TFrmEditarWord> f(new TFrmEditarWord(this, DCOMCnction));
        // Stays false while the texts are cleared and the list is loaded, and turns true only just
        // before the form is shown.
        f->gBoEnabled = false;
        for (TEdit* e : {f->EdtNomRepo, f->EdtFileDatos, f->EdtFilePlantilla}) e->SetCaption(QString());
        for (TLabel* l : {f->LblDireDatos, f->LblDirePlantilla}) l->SetCaption(QString());
        f->SetCaption(QStringLiteral("Vextor - ") + Application()->Title());
        llenarLista(f->KLC, f->CdsCWord);
        f->gBoEnabled = true;
        f->ShowModal();
        // The result of ShowModal is not looked at, so the menu is rebuilt however the user leaves
        // the dialog.
        PConstruirMenuWord();
    } catch (const Exception& e) {
        throw Exception(kErrorApertura + e.Message);
    }
}

void TfrmFormaMaestro::EliminarCombinacionWord1Click(TObject*) {
    try {
        std::unique_ptr<TFrmEliminarWord> f(new TFrmEliminarWord(Application(), DCOMCnction));
        f->SetCaption(QStringLiteral("Vextor - ") + Application()->Title());
        llenarLista(f->KLC, f->CdsCWord);
        // Both conditions are needed: the dialog must be accepted and the form must have set its
        // own flag. Otherwise files and records stay as they are.
        if (f->ShowModal() == mrOk && f->gBoEliminoPlantilla) {
            SClientDataSet* cds = f->CdsCWord;
            for (int i = 0; i < f->KLC->Items().Count(); ++i) {
                if (!f->KLC->Selected(i)) continue;
                // The record is found by number and not by list position, because the deletions
                // below shift the dataset while the list keeps its lines. Code "15" at line i
                // becomes 15 and is searched in RMT_CWOR; a number no longer there is skipped.
                if (!cds->Locate(QStringLiteral("RMT_CWOR"), Variant(StrToInt(f->KLC->Codigos().Strings(i))))) continue;
                for (const char* columna : {"RUT_PLAN", "RUT_DATA"}) {
                    // Both file names must be read before Delete, after which the fields belong to
                    // another record. A blank name or a file that does not exist is passed over.
                    const QString archivo = Trim(cds->FieldByName(QLatin1String(columna))->AsString());
                    if (!archivo.isEmpty() && QFile::exists(archivo)) QFile::remove(archivo);
                }
                cds->Delete();
            }
        }
        PConstruirMenuWord();
    } catch (const Exception& e) {
        throw Exception(kErrorEliminacion + e.Message);
    }
}
