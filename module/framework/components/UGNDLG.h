#pragma once
// Query-by-example dialog: one row per offered field where the user writes a
// condition, a sort list and the saved queries of the form.
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QString>
#include <QStringList>
#include <array>
#include <memory>
#include <vector>

class QMenu;
class TituloEsquina;
class TPopupMenu;

// One offered field: SQL reference, label, type letter ("S", "D", "I") and the
// condition last written for it.
struct TCampoQbe {
    QString CAMPO;
    QString DESCRIPCION;
    QString TIPO;
    QString EXPRESION;
};

// Personnel filters: status letters, the 28 values (the 20 contract rows, then
// the 8 employee rows) and the two switches.
constexpr int kFilasContratos = 20;
constexpr int kFilasBiodata = 8;
struct TFiltroPersonal {
    QString Estados;
    std::array<QString, kFilasContratos + kFilasBiodata> Valores;
    bool Contratos = false;
    bool Empleados = false;
};

// A row of the personnel filters: its description and the column it filters.
struct TFilaFiltro {
    const char* Descripcion;
    const char* Columna;
};
// "Contratos" rows (NM_CONTR) and "Biodata" rows (BI_EMPLE), in grid order.
const std::array<TFilaFiltro, kFilasContratos>& FilasContratos();
const std::array<TFilaFiltro, kFilasBiodata>& FilasBiodata();

class TKQBE : public TForm {
    KG_DECLARE_CLASS(TKQBE, TForm)
    explicit TKQBE(TComponent* owner = nullptr);
    ~TKQBE() override;

    // Shows the dialog; 1 when the user accepted (the condition text is added to
    // pStConsulta and the conditions are written back into pLsCampos), 0 when not.
    int FboGn_LlamarQBE(bool pBoBiEmple, bool pBoNmContr, const QString& pStFormatoFecha, bool pBoPregTodo,
                        bool pBoRestingir, bool pBoWhere, int pInCantCampos, std::vector<TCampoQbe>& pLsCampos,
                        TFiltroPersonal& pFiltro, const QString& pStTabEmpr, bool pBoPermiteFiltro,
                        QString& pStConsulta);
    // The condition text of the grid rows and the sort list.
    QString AsignarSQL(std::vector<TCampoQbe>& nombres1, bool clauswhere, int CantCampos);
    QString FormatoFechaQBE() const { return FStFormatoFecha; }
    void SetFormatoFechaQBE(const QString& f) { FStFormatoFecha = f; }
    // "Formato Fecha": the dialog's date format; date rows still showing the old
    // placeholder show the new one.
    void PCambiarFormatoFecha(const QString& pStFormato);

    // Fills the grid from the entries (what the dialog does before it shows).
    void PCargarGrilla(const std::vector<TCampoQbe>& pLsCampos);

    // Editing aids.
    static const QStringList& Operadores();      // box items
    static const QStringList& CodigosOperador(); // code inserted per item
    void PAplicarOperador(int pInIndice);        // operator box: replaces the cell
    void PAgregarOperador(int pInIndice);        // operator menu: appends to the cell
    void PAgregarCampo(int pInFila);             // double click on the condition column
    void PAsignarFecha(int pInFila, const QString& pStFecha);
    void PBuscar(const QString& pStTexto);
    void PLimpiar();

    // Sort list.
    void POrdenar();                     // "Ordenar"
    void PCambiarDireccion(bool pBoAsc); // "Asc" / "Desc" with an entry selected
    void PAumentarPrioridad();
    void PDisminuirPrioridad();
    void PEliminarElemento();

    // Saved queries ("Historial Consultas").
    QString CarpetaConsultas() const;
    QString ArchivoConsulta(const QString& pStNombre) const;
    void PListarConsultas();
    void PNuevaConsulta();
    void PCargarConsulta(int pInIndice);
    void PAnteriorConsulta();
    void PSiguienteConsulta();
    void PBorrarConsulta();
    bool PRenombrarConsulta(int pInIndice, const QString& pStNombre);
    // "Renombrar": opens the editor on the item's caption; the file takes the new
    // caption when the editor closes.
    void PEditarNombreConsulta(int pInIndice);
    int NumeroConsultas() const { return FInNumero; }
    int ConsultaActual() const { return FInActual; }
    // The name of the owner form's class (names the folder of the saved queries).
    void SetFormaDueno(const QString& pStClase) { FStForma = pStClase; }

    // Closing checks and accepting; pBoAceptar: "Aceptar" (not Return).
    bool PAceptar(bool pBoAceptar);

    // Personnel filter page.
    // Shows, hides and trims the page by the statement's tables and fields.
    void PArreglarPaginaFiltros(bool pBoPermiteFiltro, bool pBoBiEmple, bool pBoNmContr, bool pBoCodEmpl);
    // Status boxes, switches and values from the kept state, and back.
    void PCargarFiltros(const TFiltroPersonal& pFiltro);
    void PLeerFiltros(TFiltroPersonal& pFiltro) const;
    // A switch: checked enables its grid, unchecked greys and empties it.
    void PCambiarInterruptor(TCheckBox* pChk);
    // The operator menu of a filter grid: appends the code to the selected value.
    void PAgregarOperadorFiltro(int pInIndice, TStringGrid* pGrilla);
    bool PaginaFiltrosVisible() const;
    // Whether a status box or a filter switch is checked.
    bool FiltroMarcado() const;

    TPageControl* PgCtrlQbe = nullptr;
    TTabSheet* TbShtConsulta = nullptr;
    TTabSheet* TbShtFiltros = nullptr;
    TPageControl* PgCtrlFiltros = nullptr;
    TTabSheet* TbShtContratos = nullptr;
    TTabSheet* TbShtBiodata = nullptr;
    TCheckBox* ChkContratos = nullptr;
    TCheckBox* ChkBiodata = nullptr;
    TStringGrid* StrGrdContratos = nullptr;
    TStringGrid* StrGrdBiodata = nullptr;
    TGroupBox* GrpEstados = nullptr;
    // "Activos", "Inactivos", "Pensionados", "Jubilados", "Beneficiarios".
    std::array<TCheckBox*, 5> ChkEstados{};
    TLabel* LblNota1 = nullptr;
    TLabel* LblNota2 = nullptr;
    TPopupMenu* PpOperadoresFiltro = nullptr;
    static const QString& LetrasEstado(); // "AIPJB", in box order

    TEdit* EdtBuscar = nullptr;
    TStringGrid* StrGrdQBE = nullptr;
    TComboBox* CmbOperador = nullptr;
    TListBox* LstOrden = nullptr;
    TRadioGroup* RgOrden = nullptr;
    TButton* BtnOrdenar = nullptr;
    TButton* BtnAumentar = nullptr;
    TButton* BtnDisminuir = nullptr;
    TButton* BtnEliminar = nullptr;
    TListBox* LstHistorial = nullptr;
    TButton* BtnNueva = nullptr;
    TButton* BtnAnterior = nullptr;
    TButton* BtnSiguiente = nullptr;
    TButton* BtnBorrar = nullptr;
    TButton* BtnLimpiar = nullptr;
    TButton* BtnAceptar = nullptr;
    TButton* BtnCancelar = nullptr;
    // Operator menu of the grid (right button), with the "Formato Fecha" submenu.
    QMenu* MnuOperador = nullptr;

    bool DoKeyDown(std::uint16_t& key, TShiftState shift) override;

private:
    void construir();
    void construirFiltros();
    QString placeholder(int fila) const;
    bool esPlaceholder(int fila, const QString& texto) const;
    void fijarEncabezados();
    void confirmarEdicion();
    bool esFecha(int fila) const;
    QString referencia(const QString& campo) const;
    bool todoVacio(bool placeholderLleno) const;

    std::vector<TCampoQbe> FCampos;
    QString FStFormatoFecha;
    QString FStPrefijo;
    QString FStForma;
    bool FBoRestingir = false;
    bool FBoPregTodo = true;
    int FInNumero = 0;
    int FInActual = -1;
    bool FBoBuscando = false;
    bool FBoRenombrando = false;
    int FInRenombrada = -1;
    QString FStNombreNuevo;
    int FAnchoDescripcion = 180;
    TituloEsquina* FEsquina = nullptr;
    std::unique_ptr<QMenu> FMnuOperador;
};
