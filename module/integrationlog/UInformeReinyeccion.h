#pragma once
// Report of a bulk re-injection: one line per row (GUID, file, previous answer,
// outcome, new sequence, message), saved as .xlsx through the Excel export or
// as an aligned text file.
#include "module/integrationlog/KReinyeccion.h"
#include "platform/ui/Forms.h"

#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTableWidget;
class TClientDataSet;

class TFrmInformeReinyeccion : public TForm {
    KG_DECLARE_CLASS(TFrmInformeReinyeccion, TForm)
    explicit TFrmInformeReinyeccion(std::vector<reinyeccion::TFilaInforme> pInforme, TComponent* owner = nullptr);
    ~TFrmInformeReinyeccion() override;

    const std::vector<reinyeccion::TFilaInforme>& Informe() const { return FInforme; }
    // The report as a dataset, one record per row: what the Excel export copies.
    TClientDataSet* Datos() const { return FDatos.get(); }
    // "n fila(s): ..." with the count of each outcome.
    QString Resumen() const;
    // The aligned text the text file holds.
    static QString Texto(const std::vector<reinyeccion::TFilaInforme>& pInforme);

    // The buttons: ask for the file, then save; false when cancelled or failed
    // (the failure is shown).
    bool GuardarExcel();
    bool GuardarTexto();
    // Save to the file given; raise Exception on failure.
    void GuardarExcelEn(const QString& pArchivo);
    void GuardarTextoEn(const QString& pArchivo);

    QLabel* LblResumen = nullptr;
    QTableWidget* Tabla = nullptr;
    QPushButton* BtnExcel = nullptr;
    QPushButton* BtnTexto = nullptr;
    QPushButton* BtnCerrar = nullptr;

private:
    void construir();
    void llenarDatos();
    bool pedirArchivo(const QString& pFiltro, const QString& pExtension, QString& pArchivo);

    std::vector<reinyeccion::TFilaInforme> FInforme;
    std::unique_ptr<TClientDataSet> FDatos;
};
