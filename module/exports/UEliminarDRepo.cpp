/*
 * Lists the dynamic reports of one program in a grid and deletes the selected ones after a
 * confirmation. EliminarReporteDinamico opens the list and runs the form; accepting turns the grid
 * selection into record numbers and deletes those records from CdsDRepo. The outcome is kept in
 * gBoEliminoReporte and copied to the caller's flag when the run ends.
 */
#include "module/exports/UEliminarDRepo.h"

#include "module/connection/USDCOMConnection.h"
#include "module/exports/UDRepor.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/ui/FormReader.h"

#include <QItemSelectionModel>
#include <QTableView>
#include <algorithm>

void TFrmEliminarDRepo::RegistrarClases() {
    static const bool done = [] {
        RegisterAppServerClasses();
        RegisterFormClass(QStringLiteral("TFrmEliminarDRepo"), QStringLiteral("TForm"));
        KG_REGISTER_HANDLER(TFrmEliminarDRepo, BtnAceptarClick);
        KG_REGISTER_HANDLER(TFrmEliminarDRepo, BtnCancelarClick);
        return true;
    }();
    (void)done;
}

TFrmEliminarDRepo::TFrmEliminarDRepo(TComponent* owner) : TForm(owner) {
    RegistrarClases();
    InitForm();
    CdsDRepo = HallarComponente<SClientDataSet>(this, "CdsDRepo");
    DtsDRepo = HallarComponente<TDataSource>(this, "DtsDRepo");
    DBGrdReportes = HallarComponente<TDBGrid>(this, "DBGrdReportes");
    BtnAceptar = HallarComponente<TButton>(this, "BtnAceptar");
    BtnCancelar = HallarComponente<TButton>(this, "BtnCancelar");
    // The query text is the same for every program, so it is set once; each run changes only the
    // server and the FORDREP parameter.
    CdsDRepo->SetSQL(SqlReportesDinamicos());
}

TFrmEliminarDRepo::~TFrmEliminarDRepo() { DoDestroy(); }

void TFrmEliminarDRepo::EliminarReporteDinamico(TCustomRemoteServer* pDCServidor, std::int16_t, bool& pBoEliminoReporte,
                                                const QString& pStTituloForma, const QString&, const QString&,
                                                const QString&, const QString& pStNombProg) {
    gStTituloForma = pStTituloForma;
    gBoEliminoReporte = false;
    // Runs on every exit, so the caller's flag is written even when opening the list throws; it is
    // then false, as reset above.
    auto cerrar = ScopeExit([&] {
        CdsDRepo->Close();
        pBoEliminoReporte = gBoEliminoReporte;
    });
    CdsDRepo->Close();
    CdsDRepo->SetRemoteServer(pDCServidor);
    TParam* p = CdsDRepo->Params().FindParam(QStringLiteral("FORDREP"));
    if (!p) p = CdsDRepo->Params().CreateParam(ftString, QStringLiteral("FORDREP"), ptInput);
    p->SetValue(Variant(pStNombProg));
    CdsDRepo->Open();
    // Nothing is chosen until the user chooses.
    if (QItemSelectionModel* sel = DBGrdReportes->View()->selectionModel()) sel->clearSelection();
    ShowModal();
}

std::vector<int> TFrmEliminarDRepo::FilasSeleccionadas() const {
    std::vector<int> filas;
    if (QItemSelectionModel* sel = DBGrdReportes->View()->selectionModel())
        for (const QModelIndex& i : sel->selectedRows()) filas.push_back(i.row() + 1);
    // The selection model promises no order, and BtnAceptarClick needs ascending numbers to walk
    // them backwards.
    std::sort(filas.begin(), filas.end());
    return filas;
}

void TFrmEliminarDRepo::SeleccionarFila(int pInRecNo) {
    QTableView* v = DBGrdReportes->View();
    // The inverse of the conversion in FilasSeleccionadas: record 3 is grid row 2. The Select flag
    // adds the row and keeps those already selected.
    const QModelIndex i = v->model()->index(pInRecNo - 1, 0);
    v->selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void TFrmEliminarDRepo::BtnAceptarClick(TObject*) {
    const std::vector<int> filas = FilasSeleccionadas();
    if (!filas.empty() &&
        MessageDlgCaption(gStTituloForma,
                          QStringLiteral("Esta Seguro Desea Eliminar los Reportes Dinámicos Seleccionados?"),
                          mtConfirmation, mbYesNo) == mrYes) {
        // From the last row down, so that the numbers of the others stay valid.
        for (auto it = filas.rbegin(); it != filas.rend(); ++it) {
            // With records 2 and 5 selected, 5 is deleted first; starting with 2 would turn the
            // old 5 into 4.
            CdsDRepo->SetRecNo(*it);
            CdsDRepo->Delete();
        }
        gBoEliminoReporte = true;
    }
    // The form closes with mrOk even if nothing was selected or the question was refused, so only
    // gBoEliminoReporte tells whether records were deleted.
    SetModalResult(mrOk);
}

void TFrmEliminarDRepo::BtnCancelarClick(TObject*) { SetModalResult(mrCancel); }
