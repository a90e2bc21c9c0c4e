/*
 * Lets the user pick which dataset fields to export and in what order, then hands that list to the
 * Excel or the Access exporter. PStGn_CamposExp and AccessExport follow the same path: fill the
 * left list, show the form modally and, on mrOk, copy the right list into the exporter's Campos
 * before starting it. Each list control keeps two parallel lists, captions in Items and field
 * names in Codigos; both must change together because row i of one describes row i of the other.
 */
#include "module/exports/UGnExcex.h"

#include "platform/ui/FormReader.h"

#include <vector>

void TFrmExcelex::RegistrarClases() {
    // The static makes the lambda run once however many forms are created. The constructor calls
    // this before InitForm, so the class and its handlers are registered by the time the form is
    // set up.
    static const bool done = [] {
        TKsListCodigo::Register();
        RegisterFormClass(QStringLiteral("TFrmExcelex"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TFrmExcelex, SpdBttnAsociaUnoClick);
        KG_REGISTER_HANDLER(TFrmExcelex, SpdBttnAsociaTodoClick);
        KG_REGISTER_HANDLER(TFrmExcelex, SpdBttnDisponerUnoClick);
        KG_REGISTER_HANDLER(TFrmExcelex, SpdBttnDisponerTodoClick);
        KG_REGISTER_HANDLER(TFrmExcelex, LstCdgDatosDblClick);
        KG_REGISTER_HANDLER(TFrmExcelex, LstCdgSeleccionDblClick);
        return true;
    }();
    (void)done;
}

TFrmExcelex::TFrmExcelex(TComponent* owner) : TForm(owner) {
    RegistrarClases();
    InitForm();
    LstCdgDatos = dynamic_cast<TKsListCodigo*>(FindComponent(QStringLiteral("LstCdgDatos")));
    LstCdgSeleccion = dynamic_cast<TKsListCodigo*>(FindComponent(QStringLiteral("LstCdgSeleccion")));
    // The casts leave null for a control that is missing or of another type; stopping here lets
    // the other methods use both pointers without checking.
    if (!LstCdgDatos || !LstCdgSeleccion) throw EComponentError(QStringLiteral("La forma TFrmExcelex está incompleta"));
    scExcelExport1 = new TscExcelExport(this);
    scExcelExport1->SetName(QStringLiteral("scExcelExport1"));
    scExcelExport1->ShowExcelAfterExport = true;
    KAccessExport1 = new TKAccessExport(this);
    KAccessExport1->SetName(QStringLiteral("KAccessExport1"));
}

TFrmExcelex::~TFrmExcelex() { DoDestroy(); }

bool TFrmExcelex::PasaUsuario(TField* f) const {
    // Only the user types C and D are restricted: they lose the three ACT_ fields, and CAS_CONT
    // unless it is visible. Names are compared in upper case, so the case used by the dataset does
    // not matter.
    if (FUsuario != QLatin1String("C") && FUsuario != QLatin1String("D")) return true;
    const QString name = f->FieldName().toUpper();
    if (name == QLatin1String("ACT_USUA") || name == QLatin1String("ACT_HORA") || name == QLatin1String("ACT_ESTA"))
        return false;
    return name != QLatin1String("CAS_CONT") || f->Visible();
}

void TFrmExcelex::LlenarParaExcel(TDataSet* ds) {
    LstCdgDatos->Items().Clear();
    LstCdgDatos->Codigos().Clear();
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields().Fields(i);
        if (!f->Visible() || !PasaUsuario(f) || f->IsBlob()) continue;
        LstCdgDatos->Items().Add(f->DisplayLabel());
        LstCdgDatos->Codigos().Add(f->FieldName());
    }
}

void TFrmExcelex::LlenarParaAccess(TDataSet* ds) {
    LstCdgDatos->Items().Clear();
    LstCdgDatos->Codigos().Clear();
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField* f = ds->Fields().Fields(i);
        // Beyond the Excel rules, only fkData fields pass, so calculated and lookup fields are not
        // offered for Access.
        if (!f->Visible() || !PasaUsuario(f) || f->IsBlob() || f->FieldKind() != fkData) continue;
        LstCdgDatos->Items().Add(f->DisplayLabel());
        LstCdgDatos->Codigos().Add(f->FieldName());
    }
}

QStringList TFrmExcelex::Seleccion() const {
    QStringList out;
    for (int i = 0; i < LstCdgSeleccion->Codigos().Count(); ++i) out << LstCdgSeleccion->Codigos().Strings(i);
    return out;
}

void TFrmExcelex::PStGn_CamposExp(TDataSet* FDataset, const QString& pStTipoUsuario) {
    SetCaption(QStringLiteral("Vextor RUD - Exportar Excel"));
    FUsuario = pStTipoUsuario;
    LlenarParaExcel(FDataset);
    // Anything but mrOk leaves the exporter untouched. An mrOk with nothing chosen still goes on,
    // and ExportDataSet then throws because Campos is empty.
    if (ShowModal() != mrOk) return;
    scExcelExport1->Campos()->Assign(Seleccion());
    scExcelExport1->Dataset = FDataset;
    scExcelExport1->ExportDataSet();
}

void TFrmExcelex::AccessExport(TDataSet* FDataset, const QString& pStTipoUsuario) {
    SetCaption(QStringLiteral("Vextor RUD - Exportar MS Access"));
    FUsuario = pStTipoUsuario;
    LlenarParaAccess(FDataset);
    if (ShowModal() != mrOk) return;
    KAccessExport1->Campos()->Assign(Seleccion());
    KAccessExport1->Dataset = FDataset;
    KAccessExport1->ExportarDataSet();
}

void TFrmExcelex::Mover(TKsListCodigo* origen, TKsListCodigo* destino, bool todos) {
    // The selection is read before the first move: the list box drops it when its items change.
    std::vector<bool> marcados;
    for (int k = 0; k < origen->Items().Count(); ++k) marcados.push_back(todos || origen->Selected(k));
    int i = 0;
    while (i < origen->Items().Count()) {
        // After a move the next row slides into position i, so i stays and the flag is erased with
        // the row. With A, B, C flagged yes, no, yes: A leaves, B is passed at 0, C leaves at 1.
        if (marcados[i]) {
            destino->Items().Add(origen->Items().Strings(i));
            destino->Codigos().Add(origen->Codigos().Strings(i));
            origen->Items().Delete(i);
            origen->Codigos().Delete(i);
            marcados.erase(marcados.begin() + i);
        } else {
            ++i;
        }
    }
}

void TFrmExcelex::SpdBttnAsociaUnoClick(TObject*) { Mover(LstCdgDatos, LstCdgSeleccion, false); }
void TFrmExcelex::SpdBttnAsociaTodoClick(TObject*) { Mover(LstCdgDatos, LstCdgSeleccion, true); }
void TFrmExcelex::SpdBttnDisponerUnoClick(TObject*) { Mover(LstCdgSeleccion, LstCdgDatos, false); }
void TFrmExcelex::SpdBttnDisponerTodoClick(TObject*) { Mover(LstCdgSeleccion, LstCdgDatos, true); }
void TFrmExcelex::LstCdgDatosDblClick(TObject* Sender) { SpdBttnAsociaUnoClick(Sender); }
void TFrmExcelex::LstCdgSeleccionDblClick(TObject* Sender) { SpdBttnDisponerUnoClick(Sender); }
