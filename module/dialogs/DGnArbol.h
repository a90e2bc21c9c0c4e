#pragma once
// Organisation tree of the payroll ("Árbol de Nómina") and the level cache: for
// a node key, its level and, for each level up to the first, the ancestor's key,
// level code and name. Export datasets take the level names and the compound
// level code from here in their calculated-fields event.
#include "platform/data/ClientDataSet.h"
#include "platform/data/Provider.h"
#include "platform/ui/Forms.h"

#include <QHash>
#include <QString>
#include <array>
#include <map>
#include <memory>
#include <vector>

constexpr int kNivelesArbol = 7;

struct TNiveles {
    int Llave = 0; // RMT_ANIV of the node
    int Nivel = 0; // 1 to 7
    // Index 1 to 7 (0 unused): ancestor key, level code and name of each level.
    std::array<int, kNivelesArbol + 1> Ancestro{};
    std::array<QString, kNivelesArbol + 1> Codigo;
    std::array<QString, kNivelesArbol + 1> Nombre;
};

// A node of the tree loaded in memory; its caption is "[code] name".
struct TNodoArbol {
    int Llave = 0;
    int Nivel = 0;
    QString Codigo;
    QString Caption;
    TNodoArbol* Padre = nullptr;
    std::vector<TNodoArbol*> Hijos;
};

class TDtmGnArbol : public TDataModule {
    KG_DECLARE_CLASS(TDtmGnArbol, TDataModule)
    explicit TDtmGnArbol(TComponent* owner = nullptr);
    ~TDtmGnArbol() override;

    // One node with the name of its level (PSM_COD_EMPR, PIN_RMT_ANIV).
    TClientDataSet* CdsGnAnive = nullptr;
    // Every node of a company (PSM_COD_EMPR).
    TClientDataSet* CdsArbol = nullptr;

    void SetConexion(TCustomRemoteServer* pConexion);

    // The tree in memory.
    void PCargarArbol(int pSmCodEmpr);
    // Adds a node under `pInPadre` (0 = a root); the parent must be there already.
    TNodoArbol* PAgregarNodo(int pInLlave, int pInPadre, int pInNivel, const QString& pStCodigo,
                             const QString& pStCaption);
    void PLimpiarArbol();
    bool ArbolCargado() const { return !FNodos.empty(); }
    // Through the per-level indexes, else by walking the tree; nullptr when absent.
    TNodoArbol* BuscarNodo(int pInLlave) const;

    // The levels of a node from the cache, the tree or the database; false when
    // the node cannot be found.
    bool FboHallarNiveles(int pInLlave, int pSmCodEmpr, TNiveles& pNiveles);
    // DtfNmbNiv1..7 and DtfCodNiveles of the current record from its RMT_NIVE.
    void PLlenarNombresNiveles(TDataSet* pDataSet, int pSmCodEmpr);
    // Level codes 2 to 7 joined: levels 3, 6 and 7 take three digits, 2, 4 and 5 two.
    static QString CodigoNiveles(const TNiveles& pNiveles);

    int CantidadEnCache() const { return int(FCache.size()); }
    // Queries of single nodes sent to the server so far.
    int ConsultasNodo() const { return FInConsultas; }

    static void RegistrarClases();

private:
    bool desdeArbol(int llave, TNiveles& n) const;
    bool desdeBaseDatos(int llave, int empresa, TNiveles& n);

    std::vector<std::unique_ptr<TNodoArbol>> FNodos;
    std::vector<TNodoArbol*> FRaices;
    std::array<QHash<int, TNodoArbol*>, kNivelesArbol + 1> FIndices;
    std::map<int, TNiveles> FCache;
    int FInEmpresaCache = -1;
    int FInConsultas = 0;
};

// Fills the level names of the current record of `pDataSet`; raises when no
// organisation data module is assigned.
void PGnLlenarNombresNiveles(TDtmGnArbol* pDtmArbol, TDataSet* pDataSet, int pSmCodEmpr);
