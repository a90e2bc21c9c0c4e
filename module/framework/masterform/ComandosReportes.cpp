// Dynamic report commands of the master form.
#include "module/exports/UDRepor.h"
#include "module/exports/UEditarDRepo.h"
#include "module/exports/UEliminarDRepo.h"
#include "module/framework/masterform/ComandosMaestro.h"
#include "module/framework/masterform/Ugnnorma.h"
#include "module/host/SesionModulo.h"
#include "platform/rtl/ScopeExit.h"

#include <memory>

namespace {

// Controls off and the first record current while a report is built or run;
// the remembered record and the controls come back in every case.
class TPosicionMaestra {
public:
    // Controls are disabled even when the dataset is closed, so the destructor can enable them
    // without asking. The bookmark is taken only on an open dataset, and before First moves away
    // from the user's record. Left empty, it tells the destructor there is nowhere to return to.
    explicit TPosicionMaestra(TDataSet* ds) : m_ds(ds) {
        if (!m_ds) return;
        m_ds->DisableControls();
        if (!m_ds->Active()) return;
        m_marca = m_ds->GetBookmark();
        m_ds->First();
    }
    // The move back comes before EnableControls, so bound controls wake up on the restored record
    // and not on the first one. The dataset may have been closed or its records changed meanwhile,
    // hence the checks on Active and BookmarkValid.
    ~TPosicionMaestra() {
        if (!m_ds) return;
        if (m_ds->Active() && !m_marca.isEmpty() && m_ds->BookmarkValid(m_marca)) m_ds->GotoBookmark(m_marca);
        m_marca.clear();
        m_ds->EnableControls();
    }
    TPosicionMaestra(const TPosicionMaestra&) = delete;
    TPosicionMaestra& operator=(const TPosicionMaestra&) = delete;

private:
    TDataSet* m_ds;
    TBookmark m_marca;
};

} // namespace

// Locals are destroyed in reverse order: the form goes first, then the record position comes back,
// then the cursor. The form must stay declared after posicion because it works on ds until it is
// gone.
void TfrmFormaMaestro::SpdBttnReportesClick(TObject*) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    TDataSet* ds = DataSetMaestro();
    TPosicionMaestra posicion(ds);
    std::unique_ptr<TFrmUDRepor> forma(new TFrmUDRepor(Application()));
    forma->IniciarReporteDinamico(DCOMCnction, std::int16_t(Application()->Tag()), ds, ModoAuditor(),
                                  NotasVextor->TituloForma(), NotasVextor->Forma(), Sesion().gStCodUsua,
                                  Sesion().gStNomProg);
    forma->CargarCampos(ds);
    forma->ShowModal();
    // The flag is read after ShowModal returns and before the form is destroyed; the menu is
    // rebuilt only when a report was created.
    if (forma->gBoCreoReporte) PConstruirMenuReportes();
}

void TfrmFormaMaestro::ClickReporteDinamico(TObject* Sender) {
    Screen()->SetCursor(crSQLWait);
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    // A sender that is no menu item ends the command here, and the guard above still resets the
    // wait cursor.
    auto* item = dynamic_cast<TMenuItem*>(Sender);
    if (!item) return;
    TDataSet* ds = DataSetMaestro();
    TPosicionMaestra posicion(ds);
    std::unique_ptr<TFrmUDRepor> forma(new TFrmUDRepor(this));
    forma->IniciarReporteDinamico(DCOMCnction, std::int16_t(Application()->Tag()), ds, ModoAuditor(),
                                  NotasVextor->TituloForma(), NotasVextor->Forma(), Sesion().gStCodUsua,
                                  Sesion().gStNomProg);
    // The entry's caption carries the report number: "&12 Ventas" gives "12" and so 12. A caption
    // without a leading integer throws EConvertError, which leaves this handler once the guards
    // have restored position and cursor.
    forma->AbrirReporteDinamico(NumeroEntradaMenu(item->Caption()));
}

void TfrmFormaMaestro::EditarReporteDinamicos1Click(TObject*) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    std::unique_ptr<TFrmEditarDRepo> forma(new TFrmEditarDRepo(this));
    forma->EditarReporteDinamico(DCOMCnction, DataSetMaestro(), NotasVextor->TituloForma(), Name(), Sesion().gStCodUsua,
                                 Sesion().gStNomProg, std::int16_t(Application()->Tag()));
    // Nothing here tells whether a report was changed, so the menu is rebuilt after every edit
    // that returns without an exception.
    PConstruirMenuReportes();
}

void TfrmFormaMaestro::EliminarReportesDinamicos1Click(TObject*) {
    auto cursor = ScopeExit([] { Screen()->SetCursor(crDefault); });
    std::unique_ptr<TFrmEliminarDRepo> forma(new TFrmEliminarDRepo(this));
    // Starts as false, so the menu is rebuilt only if the call reports a deletion through it.
    bool elimino = false;
    forma->EliminarReporteDinamico(DCOMCnction, std::int16_t(Application()->Tag()), elimino, NotasVextor->TituloForma(),
                                   NotasVextor->Forma(), Sesion().gStClave, Sesion().gStCodUsua, Sesion().gStNomProg);
    if (elimino) PConstruirMenuReportes();
}
