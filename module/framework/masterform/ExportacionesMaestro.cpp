#include "module/framework/masterform/ExportacionesMaestro.h"

#include "module/exports/UGnExcex.h"
#include "module/host/SesionModulo.h"
#include "module/framework/masterform/MenusMaestro.h"
#include "module/framework/masterform/Ugnnorma.h"
#include "module/framework/masterform/UFiltros.h"
#include "module/connection/USClientDataSet.h"
#include "platform/ui/DBGrids.h"
#include "module/framework/components/KDBQBE.h"
#include "platform/data/ClientDataSet.h"
#include "platform/ui/Components.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Menus.h"

#include <QFile>
#include <QStringEncoder>

#include <vector>

QStringList ComandosImpresionExportacion() {
    return {QStringLiteral("spbReporte"),      QStringLiteral("spbPreview"),     QStringLiteral("SpdBttnGraph"),
            QStringLiteral("SpdBttnReportes"), QStringLiteral("SpExportaExcel"), QStringLiteral("spAccessExport"),
            QStringLiteral("Imprimir3"),       QStringLiteral("PrepararPgina1"), QStringLiteral("Imprimir1"),
            QStringLiteral("GenerarReportes1")};
}

void PAplicarDerechoImpresion(TComponent* form, bool pBoPermitido) {
    for (const QString& name : ComandosImpresionExportacion()) {
        TComponent* c = form->FindComponent(name);
        if (auto* control = dynamic_cast<TControl*>(c))
            control->SetEnabled(pBoPermitido);
        else if (auto* item = dynamic_cast<TMenuItem*>(c))
            item->SetEnabled(pBoPermitido);
    }
}

void PExportarExcel(TDataSet* pDtsMaestro, const QString& pStTipoUsuario) {
    if (!pDtsMaestro || !pDtsMaestro->Active() || pDtsMaestro->IsEmpty())
        throw Exception(QStringLiteral("No ha seleccionado registros para Exportar."));
    auto chooser = std::make_unique<TFrmExcelex>(nullptr);
    chooser->PStGn_CamposExp(pDtsMaestro, pStTipoUsuario);
}

void TfrmFormaMaestro::PConstruirMenus() {
    if (auto* b = dynamic_cast<TControl*>(FindComponent(QStringLiteral("SpExportaExcel"))))
        b->OnClick = [this](TObject* s) { SpBExcelClick(s); };
    if (auto* b = dynamic_cast<TControl*>(FindComponent(QStringLiteral("spAccessExport"))))
        b->OnClick = [this](TObject* s) { spAccessExportClick(s); };
    if (auto* item = dynamic_cast<TMenuItem*>(FindComponent(QStringLiteral("Texto1"))))
        item->OnClick = [this](TObject* s) { Texto1Click(s); };
    if (auto* item = dynamic_cast<TMenuItem*>(FindComponent(QStringLiteral("MnuIExportXML"))))
        item->OnClick = [this](TObject* s) { MnuIExportXMLClick(s); };
    PConstruirMenuHerramientas(this);
}

namespace {
// The save dialog `Exportar` with its extension and filter; false when the user cancels.
bool pedirArchivo(const QString& ext, const QString& filtro, QString& archivo) {
    TSaveDialog Exportar;
    Exportar.SetDefaultExt(ext);
    Exportar.SetFilter(filtro);
    if (!Exportar.Execute()) return false;
    archivo = Exportar.FileName();
    return true;
}
} // namespace

void TfrmFormaMaestro::SpBExcelClick(TObject*) { PExportarExcel(DataSetMaestro(), Sesion().gStTipUsua); }

void TfrmFormaMaestro::spAccessExportClick(TObject*) {
    throw Exception(QStringLiteral("La exportación a MS Access aún no está disponible."));
}

void TfrmFormaMaestro::Texto1Click(TObject*) {
    TDataSet* ds = DataSetMaestro();
    QString archivo;
    if (!ds || !pedirArchivo(QStringLiteral("txt"), QStringLiteral("*.txt|Texto"), archivo)) return;
    PExportarTexto(ds, archivo, ModoAuditor(), DBQbe1 && DBQbe1->SQLUpperCase());
}

void TfrmFormaMaestro::MnuIExportXMLClick(TObject*) {
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSetMaestro());
    QString archivo;
    if (!cds || !pedirArchivo(QStringLiteral("xml"), QStringLiteral("*.xml|Archivos XML"), archivo)) return;
    cds->SaveToFile(archivo);
}

void TfrmFormaMaestro::SumatoriaColumna1Click(TObject*) {
    auto* maestro = dynamic_cast<TClientDataSet*>(DataSetMaestro());
    if (!maestro) return;
    TField* campo = DBGFrm ? DBGFrm->SelectedField() : nullptr;
    const auto* s = dynamic_cast<SClientDataSet*>(maestro);
    const QString alias = TFiltrosMaestro::AliasTablaPrincipal(maestro->CommandText(), s ? s->SMainTable() : QString());
    PSumatoriaColumna(CdsTemporal, maestro, campo, alias);
}

void TfrmFormaMaestro::ExpExcelOnCalcFields(TDataSet*) {
    throw Exception(QStringLiteral("El DataModule del Árbol de Nómina no ha sido asignado. Valide por favor."));
}

void PExportarTexto(TDataSet* pDtsMaestro, const QString& pStArchivo, bool pBoAuditor, bool pBoMayusculas) {
    QStringList auditoria = {QStringLiteral("act_usua"), QStringLiteral("act_hora"), QStringLiteral("act_esta")};
    if (pBoMayusculas)
        for (QString& a : auditoria) a = a.toUpper();
    std::vector<TField*> campos;
    for (int i = 0; i < pDtsMaestro->FieldCount(); ++i) {
        TField* f = pDtsMaestro->Fields().Fields(i);
        if (f->FieldKind() == fkCalculated || f->FieldKind() == fkLookup) continue;
        if (!pBoAuditor && auditoria.contains(f->FieldName())) continue;
        campos.push_back(f);
    }
    QFile file(pStArchivo);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("No se puede crear el archivo %1.").arg(pStArchivo));
    QStringEncoder latin1(QStringEncoder::Latin1);
    pDtsMaestro->DisableControls();
    const int posicion = pDtsMaestro->RecNo();
    struct Restaurar {
        TDataSet* ds;
        int pos;
        ~Restaurar() {
            if (pos > 0) ds->SetRecNo(pos);
            ds->EnableControls();
        }
    } restaurar{pDtsMaestro, posicion};
    pDtsMaestro->First();
    while (!pDtsMaestro->Eof()) {
        QStringList valores;
        for (TField* f : campos) valores << f->AsString();
        const QByteArray linea = latin1.encode(valores.join(QLatin1Char('\t')) + QStringLiteral("\r\n"));
        if (file.write(linea) != linea.size())
            throw EInOutError(QStringLiteral("No se puede escribir el archivo %1.").arg(pStArchivo));
        pDtsMaestro->Next();
    }
}

void PSumatoriaColumna(TClientDataSet* pCdsTemporal, TClientDataSet* pCdsMaestro, TField* pField,
                       const QString& pStAlias) {
    if (!pCdsMaestro || !pCdsMaestro->Active() || pCdsMaestro->IsEmpty() || !pField) return;
    const QString prefijo = pStAlias.trimmed().isEmpty() ? QString() : pStAlias.trimmed().toUpper() + QLatin1Char('.');
    const TFieldType t = pField->DataType();
    if ((t != ftSmallint && t != ftInteger && t != ftFloat) || pField->FieldKind() != fkData)
        throw Exception(QStringLiteral("Funcionalidad No Aplica Para Este Tipo de Dato!!!"));
    QString sql = pCdsMaestro->CommandText().trimmed().toUpper();
    const int orden = sql.indexOf(QLatin1String("ORDER BY"));
    if (orden >= 0) sql = sql.left(orden);
    const int desde = sql.indexOf(QLatin1String("FROM"));
    if (desde >= 0) sql = sql.mid(desde);
    pCdsTemporal->Close();
    pCdsTemporal->Params().Clear();
    pCdsTemporal->SetCommandText(QStringLiteral(" SELECT SUM(") + prefijo + pField->FieldName().toUpper() +
                                 QStringLiteral(")\r\n") + sql);
    for (int i = 0; i < pCdsMaestro->Params().Count(); ++i) {
        const TParam* p = pCdsMaestro->Params().Items(i);
        TParam* destino = pCdsTemporal->Params().FindParam(p->Name);
        if (!destino) destino = pCdsTemporal->Params().CreateParam(p->DataType, p->Name, ptInput);
        destino->SetValue(p->Value());
    }
    pCdsTemporal->Open();
    const Variant suma = pCdsTemporal->Fields().Fields(0)->Value();
    pCdsTemporal->Close();
    if (suma.IsClear()) return;
    MessageBox(pField->DisplayLabel() + QStringLiteral(" : ") +
                   FormatFloat(QStringLiteral("#,###.##"), suma.toDouble()),
               Application()->Title(), MB_ICONINFORMATION);
}
