#pragma once
// Copies the rows of a dataset into a worksheet: through the spreadsheet
// automation when it can be started, else into an .xlsx of text cells
// through the ACE provider.
#include "platform/data/DB.h"
#include "platform/rtl/Classes.h"
#include "platform/rtl/Exceptions.h"

#include <memory>

class TExcelApplication;
class TExcelWorkbook;
class TExcelWorksheet;

KG_DECLARE_EXCEPTION(EMaxColumnsReached, Exception)

struct RecRestriccionesExcel {
    int MaxNumRows = 1048576;
    int MaxNumCols = 16384;
};

class TscExcelExport : public TComponent {
    KG_DECLARE_CLASS(TscExcelExport, TComponent)
    explicit TscExcelExport(TComponent* owner = nullptr);
    ~TscExcelExport() override;

    TDataSet* Dataset = nullptr;
    bool ExcelVisible = false;
    QString FileName;
    QString WorkSheetTitle;
    bool ShowExcelAfterExport = true;

    TStringList* Campos() const { return m_campos.get(); }
    void SetCampos(const TStringList* value);

    void ExportDataSet();

    // Helpers with the rules of the export, public for their callers.
    static QString LocalizeNumberFormat(const QString& format);
    QString ExcelDateFormat(const QString& format) const;
    QString ColumnLetter(int n) const;
    void DetectExcelVersion();
    static bool EsCodigoOIdentificacion(TField* field);

    int FIntExcelVersion = 99;
    RecRestriccionesExcel FRecExcelRestrictions;
    bool gBoExcelInstalled = false;
    // The last automation session, kept after the export for checks.
    TExcelApplication* UltimaAplicacion() const { return FExcelApplication.get(); }
    TExcelWorksheet* UltimaHoja() const { return m_ultimaHoja; }

private:
    void StartExcel();
    void WriteHeaders();
    QString NumberFormatFor(TField* field, bool plain) const;
    void TransferData();
    void FinishExcel();
    void ExportWithoutExcel();
    QString FallbackText(TField* field) const;

    std::unique_ptr<TStringList> m_campos;
    std::unique_ptr<TExcelApplication> FExcelApplication;
    TExcelWorkbook* FExcelWorkbook = nullptr;
    TExcelWorksheet* FExcelWorksheet = nullptr;
    TExcelWorksheet* m_ultimaHoja = nullptr;
    int fLCID = 1024;
    Variant lVrDatos;
    TDataSetNotifyEvent FDataSetBeforeScroll, FDataSetAfterScroll;
};
