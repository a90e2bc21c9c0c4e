#pragma once
// "Combinación con Word": the fields of the master dataset go to a
// tab-separated data file, and a template opens in the word processor, where
// the user builds the mail merge on that file. The definition is saved per
// program in GN_CWORD and can be run again later from the master form's menu.
#include "module/connection/USClientDataSet.h"
#include "module/connection/USDCOMConnection.h"
#include "module/framework/components/KsLsCod.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/DateTime.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <QString>
#include <cstdint>

class TFrmInfoP50;

class TFrmCrearWord : public TForm {
    KG_DECLARE_CLASS(TFrmCrearWord, TForm)
    TFrmCrearWord(TComponent* owner, SDCOMConnection* pConexion);
    ~TFrmCrearWord() override;

    // State set by the caller.
    TDataSet* gQrPrinc = nullptr;
    QString gStNombProg;
    QString gStCodiUsua;
    std::int16_t gSmCodiEmpr = 0;
    bool gBoUsuaAudi = false;
    QString gStForma;
    QString gStDirectorio;
    bool gBoGeneroReporte = false;
    bool gBoCreoReporte = false;
    // Fields remembered by CargarCampos.
    QString gStCampoEmpleado;
    QString gStCampoEmpresa;

    TKsListCodigo* KLCDisp = nullptr;
    TKsListCodigo* KLCSele = nullptr;
    TEdit* EdtNomRepo = nullptr;
    TLabel* LblDireDatos = nullptr;
    TLabel* LblDirePlantilla = nullptr;
    TSpeedButton* SBFileData = nullptr;
    TSpeedButton* SBFilePlantilla = nullptr;
    TEdit* EdtFileDatos = nullptr;
    TEdit* EdtFilePlantilla = nullptr;
    TButton* BtnGenerar = nullptr;
    TButton* BtnPlantilla = nullptr;
    TButton* BtnGuardar = nullptr;
    TButton* BtnSalir = nullptr;
    SClientDataSet* CdsCWord = nullptr;
    SClientDataSet* CdsTemporal = nullptr;
    // The progress form while a data file is being written; nullptr otherwise.
    TFrmInfoP50* FrmInfoP50 = nullptr;

    // Reopens CdsCWord with the program's rows.
    void AbrirCombinaciones();
    void CargarCampos();
    void GenerarListas(TStrings* pStlCodigos, TStrings* pStlTitulos, const QString& pStListaCampos);
    void GenerarArchivoPlano(const QString& pStArchivo, TStrings* pStlCodigos, TStrings* pStlTitulos);
    void AbrirAplicacionWord(const QString& pStArchivoPlantilla);
    void GuardarReporte();
    // Regenerates the data file of saved combination `pInNumero` from the current
    // rows and opens its template; nothing when there is no such row.
    void EjecutarCombinacion(int pInNumero);

    // The default name and files for the first free number (the show does this).
    void PrepararNuevo();
    int NumeroPredeterminado();
    // "CW_Data" / "CW_Plan" + two digits + "_" + form + ".txt" / ".docx".
    static QString ArchivoDatosPredeterminado(int pInNumero, const QString& pStForma);
    static QString ArchivoPlantillaPredeterminado(int pInNumero, const QString& pStForma);
    // The desktop folder + "Vextor Combinacion Word" with a trailing delimiter.
    static QString DirectorioPredeterminado();
    // Full paths from the folder labels and the file edits, trimmed.
    QString RutaDatos() const;
    QString RutaPlantilla() const;

    void FormShow(TObject* Sender);
    void BtnGenerarClick(TObject* Sender);
    void BtnPlantillaClick(TObject* Sender);
    void BtnGuardarClick(TObject* Sender);
    void SBFileDataClick(TObject* Sender);
    void SBFilePlantillaClick(TObject* Sender);
    void SpdBttnSelAlgunosClick(TObject* Sender);
    void SpdBttnSelTodosClick(TObject* Sender);
    void SpdBttnDisAlgunosClick(TObject* Sender);
    void SpdBttnDisTodosClick(TObject* Sender);
    void KLCDispDblClick(TObject* Sender);
    void KLCSeleDblClick(TObject* Sender);

    static void RegistrarClases();

private:
    void mover(bool haciaSeleccion, bool todos);
    TDateTime fechaServidor() const;
    SDCOMConnection* FConexion = nullptr;
};

// The word processor that "winword.exe" stands for: the setting [PROGRAMAS]
// winword.exe of the product INI file, else LibreOffice Writer found on the
// path; "" when there is none. A command line: program and its own arguments.
QString ProgramaWord();
// The blank template: one Letter page with margins 30 mm left and right and
// 25 mm top and bottom, written as DOCX. Raises when it cannot be written.
void CrearPlantillaWord(const QString& pStArchivo);
