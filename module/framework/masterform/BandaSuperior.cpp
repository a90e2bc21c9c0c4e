#include "module/framework/masterform/BandaSuperior.h"

#include "module/framework/masterform/Ugnnorma.h"
#include "platform/ui/Dispatch.h"

#include <QEvent>
#include <algorithm>

namespace {
// Widths of the top band: the logo column as designed and at least, the company
// selector as designed and at least, the margin at the band's right edge.
constexpr int kLogoDisenio = 185, kLogoMinimo = 70, kEmpresaDisenio = 400, kEmpresaMinimo = 120, kMargenBanda = 4;

// Lays the band out again when a control that follows the selector is shown or hidden.
class TVigiaBanda : public QObject {
public:
    explicit TVigiaBanda(TfrmFormaMaestro* form) : m_form(form) {}
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent)
            kg::ui::CallHandler(m_form, [this] { m_form->PAjustarBandaSuperior(); });
        return false;
    }

private:
    TfrmFormaMaestro* m_form;
};
} // namespace

TBandaSuperior::TBandaSuperior(TfrmFormaMaestro* form) : F(form), FVigia(std::make_unique<TVigiaBanda>(form)) {
    int derecha = F->cmbEmpresa->Left() + F->cmbEmpresa->Width();
    for (TControl* c : {static_cast<TControl*>(F->PnlFiltQbe), static_cast<TControl*>(F->SpFiltroFecha),
                        static_cast<TControl*>(F->PnlFecFilt)}) {
        if (!c) continue;
        FSeguidoresEmpresa.emplace_back(c, c->Left() - derecha);
        derecha = c->Left() + c->Width();
        c->Widget()->installEventFilter(FVigia.get());
    }
    TNotifyEvent previoGrid = F->GridPanel1->OnResize;
    F->GridPanel1->OnResize = [this, previoGrid](TObject* s) {
        ajustarColumnaLogo();
        if (previoGrid) previoGrid(s);
    };
    TNotifyEvent previoMenu = F->PnlMenu->OnResize;
    F->PnlMenu->OnResize = [this, previoMenu](TObject* s) {
        ajustarSelectorEmpresa();
        if (previoMenu) previoMenu(s);
    };
}

TBandaSuperior::~TBandaSuperior() = default;

// A follower takes room in the band while it is shown there: the date panel opens
// over the grid's panel instead.
bool TBandaSuperior::enBanda(TControl* c) const { return c->Visible() && c->Parent() == F->PnlMenu; }

void TBandaSuperior::PAjustar() {
    ajustarColumnaLogo();
    F->GridPanel1->LayoutCells();
    ajustarSelectorEmpresa();
}

void TBandaSuperior::ajustarColumnaLogo() {
    TGridPanel* banda = F->GridPanel1;
    if (banda->ColumnCollection.size() < 2) return;
    int necesario = F->cmbEmpresa->Left() + kEmpresaDisenio + kMargenBanda;
    for (const auto& [c, hueco] : FSeguidoresEmpresa)
        if (enBanda(c)) necesario += hueco + c->Width();
    banda->ColumnCollection[1].Value = std::clamp(banda->ClientWidth() - necesario, kLogoMinimo, kLogoDisenio);
}

void TBandaSuperior::ajustarSelectorEmpresa() {
    TKsCmbCodigo* empresa = F->cmbEmpresa;
    int seguidores = 0;
    for (const auto& [c, hueco] : FSeguidoresEmpresa)
        if (enBanda(c)) seguidores += hueco + c->Width();
    const int disponible = F->PnlMenu->ClientWidth() - kMargenBanda - empresa->Left() - seguidores;
    empresa->SetWidth(std::clamp(disponible, kEmpresaMinimo, kEmpresaDisenio));
    int x = empresa->Left() + empresa->Width();
    for (const auto& [c, hueco] : FSeguidoresEmpresa) {
        if (!enBanda(c)) continue;
        x += hueco;
        c->SetLeft(x);
        x += c->Width();
    }
}
