/*
 * Finds the codes and names of the levels above a tree node and writes them into a dataset's
 * display fields. FboHallarNiveles looks in its cache, then in the tree loaded by PCargarArbol,
 * and last asks the server through CdsGnAnive, one query per level. FNodos owns the nodes; the
 * roots, the level indexes and the links between nodes are plain pointers into it. SetConexion
 * gives both datasets the same server.
 */
#include "module/dialogs/DGnArbol.h"

#include "module/connection/USDCOMConnection.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/FormReader.h"

#include <functional>

namespace {

// Reuses a parameter that the dataset already has and creates it otherwise; the type is set before
// the value in both cases.
void asignar(TClientDataSet* cds, const QString& nombre, TFieldType tipo, const Variant& valor) {
    TParam* p = cds->Params().FindParam(nombre);
    if (!p) p = cds->Params().CreateParam(tipo, nombre, ptInput);
    p->DataType = tipo;
    p->SetValue(valor);
}

// The name of a node: its caption after the first "]".
QString nombreDeCaption(const QString& caption) {
    // The first bracket ends the code, so "[01] Ventas" gives "Ventas", and a later "]" stays in
    // the name. A caption without one is returned whole.
    const qsizetype c = caption.indexOf(QLatin1Char(']'));
    return Trim(c >= 0 ? caption.mid(c + 1) : caption);
}

} // namespace

void TDtmGnArbol::RegistrarClases() {
    static const bool done = [] {
        RegisterAppServerClasses();
        RegisterFormClass(QStringLiteral("TDtmGnArbol"), QStringLiteral("TDataModule"));
        return true;
    }();
    (void)done;
}

TDtmGnArbol::TDtmGnArbol(TComponent* owner) : TDataModule(owner) {
    // The classes must be known to the reader before InitDataModule reads the definition that
    // creates the datasets.
    RegistrarClases();
    InitDataModule();
    CdsGnAnive = dynamic_cast<TClientDataSet*>(FindComponent(QStringLiteral("CdsGnAnive")));
    CdsArbol = dynamic_cast<TClientDataSet*>(FindComponent(QStringLiteral("CdsArbol")));
    if (!CdsGnAnive || !CdsArbol) throw EComponentError(QStringLiteral("El módulo TDtmGnArbol está incompleto"));
}

TDtmGnArbol::~TDtmGnArbol() { DoDestroy(); }

void TDtmGnArbol::SetConexion(TCustomRemoteServer* pConexion) {
    CdsGnAnive->SetRemoteServer(pConexion);
    CdsArbol->SetRemoteServer(pConexion);
}

void TDtmGnArbol::PLimpiarArbol() {
    // The plain pointers go first, before FNodos frees the nodes they point to.
    FRaices.clear();
    for (auto& i : FIndices) i.clear();
    FNodos.clear();
}

TNodoArbol* TDtmGnArbol::PAgregarNodo(int pInLlave, int pInPadre, int pInNivel, const QString& pStCodigo,
                                      const QString& pStCaption) {
    auto nodo = std::make_unique<TNodoArbol>();
    nodo->Llave = pInLlave;
    nodo->Nivel = pInNivel;
    nodo->Codigo = pStCodigo;
    nodo->Caption = pStCaption;
    // Key 0 means no parent. A parent that has not been added yet is not found either, and the
    // node then becomes a root, which is why parents must be added first.
    nodo->Padre = pInPadre ? BuscarNodo(pInPadre) : nullptr;
    TNodoArbol* n = nodo.get();
    (n->Padre ? n->Padre->Hijos : FRaices).push_back(n);
    // A node with a level outside 1 to kNivelesArbol stays out of the indexes; BuscarNodo can
    // still reach it by walking the tree.
    if (pInNivel >= 1 && pInNivel <= kNivelesArbol) FIndices[size_t(pInNivel)].insert(pInLlave, n);
    // Moving the owner does not move the node, so n and the pointers stored above stay valid.
    FNodos.push_back(std::move(nodo));
    return n;
}

void TDtmGnArbol::PCargarArbol(int pSmCodEmpr) {
    PLimpiarArbol();
    CdsArbol->Close();
    // The company code is sent as 16 bits, so it must lie between -32768 and 32767.
    asignar(CdsArbol, QStringLiteral("PSM_COD_EMPR"), ftSmallint, Variant(std::int16_t(pSmCodEmpr)));
    CdsArbol->Open();
    // Parents come before their children: the rows are ordered by level.
    for (CdsArbol->First(); !CdsArbol->Eof(); CdsArbol->Next()) {
        const QString codigo = Trim(CdsArbol->FieldByName(QStringLiteral("COD_NIVE"))->AsString());
        // The caption joins code and name, "01" and "Ventas" becoming "[01] Ventas";
        // nombreDeCaption relies on this form to get the name back.
        PAgregarNodo(CdsArbol->FieldByName(QStringLiteral("RMT_ANIV"))->AsInteger(),
                     CdsArbol->FieldByName(QStringLiteral("RMT_ANTE"))->AsInteger(),
                     CdsArbol->FieldByName(QStringLiteral("NUM_NIVE"))->AsInteger(), codigo,
                     QStringLiteral("[") + codigo + QStringLiteral("] ") +
                         Trim(CdsArbol->FieldByName(QStringLiteral("NOM_NIVE"))->AsString()));
    }
    CdsArbol->Close();
}

TNodoArbol* TDtmGnArbol::BuscarNodo(int pInLlave) const {
    for (int i = 1; i <= kNivelesArbol; ++i)
        if (TNodoArbol* n = FIndices[size_t(i)].value(pInLlave, nullptr)) return n;
    // Not indexed: walk depth first from the roots. A std::function is used because the lambda has
    // to call itself.
    std::function<TNodoArbol*(const std::vector<TNodoArbol*>&)> recorrer =
        [&](const std::vector<TNodoArbol*>& nodos) -> TNodoArbol* {
        for (TNodoArbol* n : nodos) {
            if (n->Llave == pInLlave) return n;
            if (TNodoArbol* h = recorrer(n->Hijos)) return h;
        }
        return nullptr;
    };
    return recorrer(FRaices);
}

bool TDtmGnArbol::desdeArbol(int llave, TNiveles& n) const {
    const TNodoArbol* nodo = BuscarNodo(llave);
    // On false n is left untouched, and FboHallarNiveles goes on to the database.
    if (!nodo || nodo->Nivel < 1 || nodo->Nivel > kNivelesArbol) return false;
    n = TNiveles{};
    n.Llave = llave;
    n.Nivel = nodo->Nivel;
    // Level and parent link go up together: a node of level 3 fills entry 3 with itself, 2 with
    // its parent and 1 with its grandparent. If the chain ends early, the remaining entries stay
    // empty.
    for (int nivel = nodo->Nivel; nivel >= 1 && nodo; --nivel, nodo = nodo->Padre) {
        n.Ancestro[size_t(nivel)] = nodo->Llave;
        n.Codigo[size_t(nivel)] = nodo->Codigo;
        n.Nombre[size_t(nivel)] = nombreDeCaption(nodo->Caption);
    }
    return true;
}

bool TDtmGnArbol::desdeBaseDatos(int llave, int empresa, TNiveles& n) {
    n = TNiveles{};
    n.Llave = llave;
    // The step limit also ends the loop if the parent keys form a circle; a parent key of 0 ends
    // it sooner.
    int actual = llave;
    // One step per level, from the node up to level 1.
    for (int paso = 0; paso < kNivelesArbol && actual; ++paso) {
        CdsGnAnive->Close();
        asignar(CdsGnAnive, QStringLiteral("PSM_COD_EMPR"), ftSmallint, Variant(std::int16_t(empresa)));
        asignar(CdsGnAnive, QStringLiteral("PIN_RMT_ANIV"), ftInteger, Variant(actual));
        ++FInConsultas;
        CdsGnAnive->Open();
        // If the first row is missing, Nivel stays 0 and the result is false. If a later one is
        // missing, the levels found so far are kept and the result is true.
        if (CdsGnAnive->IsEmpty()) break;
        const int nivel = CdsGnAnive->FieldByName(QStringLiteral("NUM_NIVE"))->AsInteger();
        if (nivel < 1 || nivel > kNivelesArbol) break;
        // The first row is the requested node, so it alone sets the level of the result.
        if (paso == 0) n.Nivel = nivel;
        n.Ancestro[size_t(nivel)] = actual;
        n.Codigo[size_t(nivel)] = Trim(CdsGnAnive->FieldByName(QStringLiteral("COD_NIVE"))->AsString());
        n.Nombre[size_t(nivel)] = Trim(CdsGnAnive->FieldByName(QStringLiteral("NOM_NIVE"))->AsString());
        if (nivel == 1) break;
        actual = CdsGnAnive->FieldByName(QStringLiteral("RMT_ANTE"))->AsInteger();
    }
    CdsGnAnive->Close();
    return n.Nivel > 0;
}

bool TDtmGnArbol::FboHallarNiveles(int pInLlave, int pSmCodEmpr, TNiveles& pNiveles) {
    // The keys are the company's own.
    if (FInEmpresaCache != pSmCodEmpr) {
        FCache.clear();
        FInEmpresaCache = pSmCodEmpr;
    }
    if (const auto c = FCache.find(pInLlave); c != FCache.end()) {
        pNiveles = c->second;
        return true;
    }
    TNiveles n;
    // The database is asked just when the tree has no answer. A key found in neither is not
    // cached, so the next call searches again, and pNiveles keeps its old content.
    if (!desdeArbol(pInLlave, n) && !desdeBaseDatos(pInLlave, pSmCodEmpr, n)) return false;
    FCache[pInLlave] = n;
    pNiveles = n;
    return true;
}

QString TDtmGnArbol::CodigoNiveles(const TNiveles& n) {
    QString out;
    for (int i = 2; i <= kNivelesArbol; ++i) {
        // Levels 3, 6 and 7 take three characters and the others two; level 1 is left out. At
        // level 2 "5" becomes "05", at level 3 "12" becomes "012" and "1234" is cut to "123". An
        // empty code becomes zeros, so the positions stay fixed.
        const int ancho = (i == 3 || i == 6 || i == 7) ? 3 : 2;
        const QString c = Trim(n.Codigo[size_t(i)]);
        out += c.size() > ancho ? c.left(ancho) : c.rightJustified(ancho, QLatin1Char('0'));
    }
    return out;
}

void TDtmGnArbol::PLlenarNombresNiveles(TDataSet* ds, int pSmCodEmpr) {
    TField* primero = ds->FindField(QStringLiteral("DtfNmbNiv1"));
    // A name at level 1 marks the row as already filled, which saves the search.
    if (primero && !primero->AsString().isEmpty()) return;
    // 1.
    for (int i = 1; i <= kNivelesArbol; ++i)
        if (TField* f = ds->FindField(QStringLiteral("DtfNmbNiv%1").arg(i))) f->SetAsString(QString());
    // 2.
    TField* llave = ds->FindField(QStringLiteral("RMT_NIVE"));
    // The names were blanked above, so a row without a key, or with one that is not found, does
    // not show names from before.
    if (!llave || llave->IsNull()) return;
    TNiveles n;
    if (!FboHallarNiveles(llave->AsInteger(), pSmCodEmpr, n)) return;
    // 3.
    for (int i = 1; i <= kNivelesArbol; ++i) {
        TField* f = ds->FindField(QStringLiteral("DtfNmbNiv%1").arg(i));
        if (!f) continue;
        const TField* codigo = ds->FindField(QStringLiteral("COD_NIV%1").arg(i));
        // The name is shown if the row's own code agrees with the one found, blanks aside: "01 "
        // matches "01", while "02" leaves the name empty. A dataset without the code field gets an
        // empty name too.
        const bool igual = codigo && Trim(codigo->AsString()) == Trim(n.Codigo[size_t(i)]);
        f->SetAsString(igual ? Trim(n.Nombre[size_t(i)]) : QString());
    }
    // 4.
    if (TField* f = ds->FindField(QStringLiteral("DtfCodNiveles"))) f->SetAsString(CodigoNiveles(n));
}

void PGnLlenarNombresNiveles(TDtmGnArbol* pDtmArbol, TDataSet* pDataSet, int pSmCodEmpr) {
    // Raises a readable message when the tree module was never assigned; pDataSet is used directly
    // and must not be null.
    if (!pDtmArbol)
        throw Exception(QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor."));
    pDtmArbol->PLlenarNombresNiveles(pDataSet, pSmCodEmpr);
}
