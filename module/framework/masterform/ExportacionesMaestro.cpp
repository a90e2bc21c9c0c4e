/*
 * Exports the master dataset to Excel, Access, tab-separated text or XML, and totals one of its
 * columns with a SUM query. The form's handlers collect the dataset, session values and dialog
 * answers, then mostly hand them to free functions that take everything as arguments. The Excel
 * handler does more when the form has its own export query: it runs that query in CdsTmpExpExcel,
 * first for the structure and then for the rows, borrowing the master's condition, order and
 * parameters. Local guards put back cursor, position and controls when an export fails halfway.
 */
#include "module/framework/masterform/ExportacionesMaestro.h"

#include "module/dialogs/DGnArbol.h"
#include "module/exports/UGnExcex.h"
#include "module/host/SesionModulo.h"
#include "module/framework/masterform/Ugnnorma.h"
#include "module/framework/masterform/UFiltros.h"
#include "module/connection/USClientDataSet.h"
#include "platform/ui/DBGrids.h"
#include "module/framework/components/KDBQBE.h"
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacket.h"
#include "platform/ui/Components.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/rtl/Exceptions.h"
#include "platform/ui/Menus.h"
#include "platform/rtl/TextEncoding.h"

#include <QFile>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <vector>

// These texts are component names looked up at run time, so renaming a component on a form without
// changing it here takes it out of the printing right. The button and the menu entry of one
// command are listed separately.
QStringList ComandosImpresionExportacion() {
    return {QStringLiteral("spbReporte"), QStringLiteral("spbPreview"), QStringLiteral("SpdBttnGraph"),
            QStringLiteral("SpdBttnReportes"), QStringLiteral("SpExportaExcel"), QStringLiteral("spAccessExport"),
            QStringLiteral("Imprimir3"), QStringLiteral("PrepararPgina1"), QStringLiteral("Imprimir1"),
            QStringLiteral("GenerarReportes1"),
            // The tools menu's entries of the same commands.
            QStringLiteral("ExportaraExcel1"), QStringLiteral("ExportaraMSAccess1"), QStringLiteral("Reportes1"),
            QStringLiteral("Graficas1")};
}

void PAplicarDerechoImpresion(TComponent* form, bool pBoPermitido) {
    for (const QString& name : ComandosImpresionExportacion()) {
        // A form need not have every command: a name that is not found gives null, both casts fail
        // and the loop goes on. Buttons and menu items need separate casts because each class has
        // its own SetEnabled.
        TComponent* c = form->FindComponent(name);
        if (auto* control = dynamic_cast<TControl*>(c))
            control->SetEnabled(pBoPermitido);
        else if (auto* item = dynamic_cast<TMenuItem*>(c))
            item->SetEnabled(pBoPermitido);
    }
}

// Needs an open dataset with at least one record; null, closed or empty all end in the same
// message before the chooser form is created.
void PExportarExcel(TDataSet* pDtsMaestro, const QString& pStTipoUsuario) {
    if (!pDtsMaestro || !pDtsMaestro->Active() || pDtsMaestro->IsEmpty())
        throw Exception(QStringLiteral("No ha seleccionado registros para Exportar."));
    auto chooser = std::make_unique<TFrmExcelex>(nullptr);
    chooser->PStGn_CamposExp(pDtsMaestro, pStTipoUsuario);
}

namespace {
// The save dialog `Exportar` with its extension and filter; false when the user cancels.
bool pedirArchivo(const QString& ext, const QString& filtro, QString& archivo) {
    TSaveDialog Exportar;
    Exportar.SetDefaultExt(ext);
    Exportar.SetFilter(filtro);
    // On cancel `archivo` keeps the value the caller gave it; it is written only after the dialog
    // is accepted.
    if (!Exportar.Execute()) return false;
    archivo = Exportar.FileName();
    return true;
}
} // namespace

namespace {
// ProcessMessages lets the new cursor show before a long step, but it also handles other pending
// events, so other handlers may run before this returns.
void CursorEspera() {
    Screen()->SetCursor(crSQLWait);
    Application()->ProcessMessages();
}
void CursorNormal() {
    Screen()->SetCursor(crDefault);
    Application()->ProcessMessages();
}
} // namespace

// Splits at the first WHERE and the first ORDER BY, in any letter case, and keeps both keywords in
// their parts. "SELECT * FROM T WHERE A=1 ORDER BY B" gives "WHERE A=1" and "ORDER BY B". Without
// ORDER BY the order is empty and the condition runs to the end; an empty text gives two empty
// parts.
void PPartirConsultaMaestra(const QString& pStSql, QString& pStCondicion, QString& pStOrden) {
    const int orden = pStSql.indexOf(QLatin1String("ORDER BY"), 0, Qt::CaseInsensitive);
    pStOrden = orden >= 0 ? pStSql.mid(orden).trimmed() : QString();
    const int donde = qMax(0, pStSql.indexOf(QLatin1String("WHERE"), 0, Qt::CaseInsensitive));
    pStCondicion = (orden >= 0 ? pStSql.mid(donde, orden - donde) : pStSql.mid(donde)).trimmed();
}

void TfrmFormaMaestro::SpBExcelClick(TObject*) {
    TDataSet* maestro = DataSetMaestro();
    // Without an export query of its own the form sends the master dataset as it is. A missing,
    // closed or empty master takes the same way, so that PExportarExcel raises its usual message.
    if (gStSqlExcel.trimmed().isEmpty() || !maestro || !maestro->Active() || maestro->IsEmpty()) {
        PExportarExcel(maestro, Sesion().gStTipUsua);
        return;
    }
    SClientDataSet* ds = CdsTmpExpExcel;
    auto* cdsMaestro = dynamic_cast<TCustomClientDataSet*>(maestro);
    // Declared outside the try, so the dataset is closed and the cursor reset on success and also
    // when the catch below throws again.
    struct Cerrar {
        SClientDataSet* ds;
        ~Cerrar() {
            ds->Close();
            Screen()->SetCursor(crDefault);
        }
    } cerrar{ds};
    try {
        // 1.
        CursorEspera();
        // Fields, definitions and the calculation handler of an earlier export must go first, or
        // they would mix with the columns of this query.
        ds->Close();
        ds->SetName(Sesion().gStNomProg);
        ds->OnCalcFields = nullptr;
        ds->Fields().Clear();
        ds->FieldDefs().Clear();
        // 2. and 3.
        QString condicion, orden;
        PPartirConsultaMaestra(cdsMaestro ? cdsMaestro->CommandText() : QString(), condicion, orden);
        // The condition AND 1=0 asks for the columns without fetching rows. It goes between
        // condition and order because SQL accepts no condition after ORDER BY.
        const QString consulta =
            gStSqlExcel + QStringLiteral(" ") + condicion + QStringLiteral("\r\n AND 1=0 ") + orden;
        ds->SetCommandText(consulta);
        ds->Params().Clear();
        // Parameters are built from the query text and then filled by position: number i takes the
        // type and value of the master's number i, up to the shorter of the two lists. The export
        // query must therefore use them in the master's order.
        ds->Params().ParseSQL(consulta, true);
        if (cdsMaestro) {
            for (int i = 0; i < ds->Params().Count() && i < cdsMaestro->Params().Count(); ++i) {
                const Variant v = cdsMaestro->Params().Items(i)->Value();
                TParam* p = ds->Params().Items(i);
                p->DataType = cdsMaestro->Params().Items(i)->DataType;
                // Date values are rebuilt as date-time variants; any other type is passed on as it
                // is.
                p->SetValue((v.VarType() & varTypeMask) == varDate ? Variant::FromDateTime(v.toDateTime()) : v);
            }
        }
        // 4.
        ds->Open();
        // The class name must match exactly, so a field of a derived class with another name is
        // not stopped here. The check runs on the structure alone, before any row is fetched.
        for (TField* f : ds->Fields())
            if (f->ClassName().toUpper() == QLatin1String("TBLOBFIELD"))
                throw Exception(QStringLiteral("La consulta tiene campos Binarios los cuales no pueden ser exportados "
                                               "a MS Excel.\rValide por favor."));
        // 5.
        ds->Close();
        // The definitions read by the first opening remain after Close. Creating the fields from
        // them by hand allows calculated fields to be added beside them, which has to happen while
        // the dataset is closed.
        ds->Fields().Clear();
        for (int i = 0; i < ds->FieldDefs().Count(); ++i) ds->FieldDefs().Items(i)->CreateField(ds);
        int niveles = 0;
        // Missing levels are skipped without ending the loop, so the count reaches 7 only when
        // COD_NIV1 to COD_NIV7 are all present. With levels 1 to 3 only, three name fields are
        // added and `niveles` is 3.
        for (int n = 1; n <= 7; ++n) {
            if (!ds->FindField(QStringLiteral("COD_NIV%1").arg(n))) continue;
            ++niveles;
            // Adds a calculated text field unless the query already brings one of that name. The
            // component name starts with the dataset's name, which was set to the program's name
            // above.
            auto calculado = [ds](const QString& nombre, const QString& etiqueta, int ancho) {
                if (ds->FindField(nombre)) return;
                auto* f = new TStringField(ds);
                f->SetName(ds->Name() + nombre);
                f->SetFieldName(nombre);
                f->SetDisplayLabel(etiqueta);
                f->SetDisplayWidth(ancho);
                f->SetSize(ancho);
                f->SetFieldKind(fkCalculated);
                f->SetDataSet(ds);
            };
            calculado(QStringLiteral("DtfNmbNiv%1").arg(n), QStringLiteral("Nombre Nivel %1").arg(n), 90);
            if (n == 7) calculado(QStringLiteral("DtfCodNiveles"), QStringLiteral("Códigos de Nivel"), 20);
        }
        // 6.
        if (niveles == 7) ds->OnCalcFields = [this](TDataSet* d) { ExpExcelOnCalcFields(d); };
        // 7.
        for (TField* f : ds->Fields()) {
            // Calculated fields were added here and need no partner in the master, so only data
            // fields are compared.
            if (f->FieldKind() != fkData) continue;
            // Every column of the export query must also exist in the master under the same name;
            // the first one missing stops the export. The reverse is not checked, so the master
            // may have more columns.
            TField* m = maestro->FindField(f->FieldName());
            if (!m)
                throw Exception(QStringLiteral("La estructura de Dataset de exportación no es igual al Dataset "
                                               "principal. Valide por favor."));
            f->SetDisplayLabel(m->DisplayLabel());
            f->SetVisible(m->Visible());
            if (f->DataType() == ftFloat) {
                // A blank format in the master leaves the export field's own format in place.
                if (!m->DisplayFormat().trimmed().isEmpty()) f->SetDisplayFormat(m->DisplayFormat());
                f->SetCurrency(m->Currency());
            }
        }
        // 8.
        CursorNormal();
        auto chooser = std::make_unique<TFrmExcelex>(nullptr);
        CursorEspera();
        // Drops the AND 1=0 to fetch the real rows. Only the text after gStSqlExcel and its blank
        // is searched, so the same words inside the form's own query survive.
        ds->SetCommandText(consulta.left(gStSqlExcel.size() + 1) +
                           consulta.mid(gStSqlExcel.size() + 1).remove(QStringLiteral("AND 1=0"), Qt::CaseInsensitive));
        ds->Open();
        if (ds->IsEmpty()) throw Exception(QStringLiteral("No se han encontrado registros para exportar."));
        chooser->PStGn_CamposExp(ds, Sesion().gStTipUsua);
        // The chooser is destroyed while the dataset it worked on is still open; the guard closes
        // that dataset later.
        chooser.reset();
        CursorNormal();
    } catch (const Exception& e) {
        // Errors thrown above, including this method's own messages, leave with the prefix and as
        // a plain Exception, so callers cannot tell them apart by type.
        throw Exception(QStringLiteral("Error al Exportar a Excel: ") + e.Message);
    }
}

// Same conditions and message as PExportarExcel; only the method called on the chooser differs.
void PExportarAccess(TDataSet* pDtsMaestro, const QString& pStTipoUsuario) {
    if (!pDtsMaestro || !pDtsMaestro->Active() || pDtsMaestro->IsEmpty())
        throw Exception(QStringLiteral("No ha seleccionado registros para Exportar."));
    auto chooser = std::make_unique<TFrmExcelex>(nullptr);
    chooser->AccessExport(pDtsMaestro, pStTipoUsuario);
}

void TfrmFormaMaestro::spAccessExportClick(TObject*) { PExportarAccess(DataSetMaestro(), Sesion().gStTipUsua); }

void TfrmFormaMaestro::Texto1Click(TObject*) {
    TDataSet* ds = DataSetMaestro();
    QString archivo;
    // The dataset is tested first, so no dialog appears when there is nothing to export. The
    // upper-case setting of DBQbe1 decides how the audit columns are spelled; without that
    // component they are lower case.
    if (!ds || !pedirArchivo(QStringLiteral("txt"), QStringLiteral("*.txt|Texto"), archivo)) return;
    PExportarTexto(ds, archivo, ModoAuditor(), DBQbe1 && DBQbe1->SQLUpperCase());
}

void TfrmFormaMaestro::MnuIExportXMLClick(TObject*) {
    // SaveToFile belongs to client datasets, so with any other kind of master the command ends
    // without a dialog.
    auto* cds = dynamic_cast<TCustomClientDataSet*>(DataSetMaestro());
    QString archivo;
    if (!cds || !pedirArchivo(QStringLiteral("xml"), QStringLiteral("*.xml|Archivos XML"), archivo)) return;
    cds->SaveToFile(archivo);
}

void TfrmFormaMaestro::SumatoriaColumna1Click(TObject*) {
    auto* maestro = dynamic_cast<TClientDataSet*>(DataSetMaestro());
    if (!maestro) return;
    // Without a grid the field is null, and PSumatoriaColumna returns without a message.
    TField* campo = DBGFrm ? DBGFrm->SelectedField() : nullptr;
    const auto* s = dynamic_cast<SClientDataSet*>(maestro);
    const QString alias = TFiltrosMaestro::AliasTablaPrincipal(maestro->CommandText(), s ? s->SMainTable() : QString());
    PSumatoriaColumna(CdsTemporal, maestro, campo, alias);
}

// Runs for each record whose calculated fields are needed. The connection is set before the names
// are filled in, so the lookup uses the form's current one.
void TfrmFormaMaestro::ExpExcelOnCalcFields(TDataSet* DataSet) {
    if (DtmArbolNomina) DtmArbolNomina->SetConexion(DCOMCnction);
    PGnLlenarNombresNiveles(DtmArbolNomina, DataSet, Sesion().gSmCodEmpr());
}

// Writes one line per record, without a header: columns separated by tabs, each line ended by CR
// LF, in Windows-1252. The dataset must be open; an empty one leaves an empty file.
void PExportarTexto(TDataSet* pDtsMaestro, const QString& pStArchivo, bool pBoAuditor, bool pBoMayusculas) {
    QStringList auditoria = {QStringLiteral("act_usua"), QStringLiteral("act_hora"), QStringLiteral("act_esta")};
    // The search in this list is case-sensitive, so the names must have the same letter case as
    // the dataset's fields or the audit columns would be exported to everyone.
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
    // Opened before the dataset is touched, so a path that cannot be created leaves position and
    // controls alone. An existing file is emptied.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("No se puede crear el archivo %1.").arg(pStArchivo));
    pDtsMaestro->DisableControls();
    // Must be read before First moves the record; the guard below uses it.
    const int posicion = pDtsMaestro->RecNo();
    struct Restaurar {
        TDataSet* ds;
        int pos;
        ~Restaurar() {
            // The record goes back before the controls are enabled, so they do not show the last
            // one read. A position of zero or less means there was no record to return to.
            if (pos > 0) ds->SetRecNo(pos);
            ds->EnableControls();
        }
    } restaurar{pDtsMaestro, posicion};
    // Lines gather in one buffer written out by the megabyte; ASCII goes
    // straight in, anything else through the Windows-1252 table.
    std::string buffer;
    // The extra 4096 bytes leave room for the row that crosses the megabyte, since the size is
    // checked only after a whole row; a longer row just makes the buffer grow.
    buffer.reserve((1 << 20) + 4096);
    auto escribir = [&] {
        // A short write counts as a failure, so a full disk raises an error and does not go
        // unnoticed.
        if (file.write(buffer.data(), qint64(buffer.size())) != qint64(buffer.size()))
            throw EInOutError(QStringLiteral("No se puede escribir el archivo %1.").arg(pStArchivo));
        buffer.clear();
    };
    auto agregar = [&buffer](const QString& texto) {
        const std::size_t at = buffer.size();
        buffer.resize(at + std::size_t(texto.size())); // one byte per character
        char* out = buffer.data() + at;
        for (const QChar c : texto)
            *out++ = c.unicode() < 0x80 ? char(c.unicode()) : StringToWindows1252(QString(c)).at(0);
    };
    // On a client dataset the stored row is read directly for the common
    // types, with the same texts as the field's AsString; any other field
    // (or another dataset) goes through AsString.
    enum class Lectura { Campo, Entero, Real, Texto, Fecha, FechaHora };
    auto* cds = dynamic_cast<TCustomClientDataSet*>(pDtsMaestro);
    std::vector<Lectura> lecturas(campos.size(), Lectura::Campo);
    // Chooses the reading method of each column once, from the first record, so the row loop need
    // not repeat these checks. A column starts as Campo and changes only when field type, layout
    // type and storage kind all agree; any doubt falls back to AsString.
    auto elegirLecturas = [&] {
        const TRowView fila = cds ? cds->RecordView(cds->ActiveRecordIndex()) : TRowView();
        for (size_t i = 0; i < campos.size(); ++i) {
            lecturas[i] = Lectura::Campo;
            const TField* f = campos[i];
            // Field numbers start at 1 and row columns at 0, so field 3 is column 2. A field
            // without a number gives a negative column and is refused by the range check below.
            const int col = f->FieldNo() - 1;
            if (!fila.IsValid() || f->FieldKind() != fkData || col < 0 || col >= fila.Layout()->FieldCount() ||
                fila.Layout()->Type(col) != f->DataType())
                continue;
            const TStorageKind k = fila.Layout()->Kind(col);
            switch (f->DataType()) {
            case ftSmallint:
            case ftInteger:
            case ftLargeint:
            case ftAutoInc:
                if (k == TStorageKind::Int16 || k == TStorageKind::Int32 || k == TStorageKind::Int64)
                    lecturas[i] = Lectura::Entero;
                break;
            case ftFloat:
                if (k == TStorageKind::Float64) lecturas[i] = Lectura::Real;
                break;
            case ftString:
                if (k == TStorageKind::Text) lecturas[i] = Lectura::Texto;
                break;
            case ftDate:
                if (k == TStorageKind::Float64) lecturas[i] = Lectura::Fecha;
                break;
            case ftDateTime:
                if (k == TStorageKind::Float64) lecturas[i] = Lectura::FechaHora;
                break;
            default: break;
            }
        }
    };
    pDtsMaestro->First();
    if (!pDtsMaestro->Eof()) elegirLecturas();
    while (!pDtsMaestro->Eof()) {
        // The row is fetched anew for every record. Outside browse state the view stays empty, and
        // every column of that record goes through AsString.
        const TRowView fila = cds && pDtsMaestro->State() == dsBrowse
                                  ? cds->RecordView(cds->ActiveRecordIndex())
                                  : TRowView();
        for (size_t i = 0; i < campos.size(); ++i) {
            // The tab goes before every column but the first, so a null in the middle keeps its
            // place: A, null, C is written as A, two tabs, C.
            if (i > 0) buffer.push_back('\t');
            const int col = campos[i]->FieldNo() - 1;
            if (lecturas[i] == Lectura::Campo || !fila.IsValid()) {
                agregar(campos[i]->AsString());
            } else if (fila.IsNull(col)) {
                // a null writes nothing
            } else if (lecturas[i] == Lectura::Entero) {
                // A signed 64-bit number takes at most 20 characters, sign included. to_chars
                // writes no closing zero, so the length comes from the returned pointer.
                char digitos[24];
                const auto r = std::to_chars(digitos, digitos + sizeof digitos, fila.AsInt64(col));
                buffer.append(digitos, std::size_t(r.ptr - digitos));
            } else if (lecturas[i] == Lectura::Real) {
                agregar(FloatToStr(fila.AsDouble(col)));
            } else if (lecturas[i] == Lectura::Fecha || lecturas[i] == Lectura::FechaHora) {
                // outside the calendar's days the field's text is empty
                const double v = fila.AsDouble(col);
                // The upper limit is excluded, so a time within the last day still passes:
                // 2958465.5 is written and 2958466.0 is not. The finite check comes first and
                // keeps out NaN and infinities.
                if (std::isfinite(v) && v >= -693593.0 && v < 2958466.0)
                    agregar(lecturas[i] == Lectura::Fecha ? DateToStr(v) : DateTimeToStr(v));
            } else {
                std::uint32_t len = 0;
                const char* d = fila.VarData(col, len);
                // Bytes below 0x80 are the same in UTF-8 and Windows-1252 and can be copied as
                // they are. Otherwise the text is decoded first: "ñ" takes two bytes in UTF-8 and
                // one in the file.
                const bool ascii = std::all_of(d, d + len, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
                if (ascii)
                    buffer.append(d, len);
                else
                    agregar(QString::fromUtf8(d, qsizetype(len)));
            }
        }
        buffer.append("\r\n", 2);
        if (buffer.size() >= std::size_t(1 << 20)) escribir();
        pDtsMaestro->Next();
    }
    // Writes what is left below the megabyte; without it the last rows, or a whole small export,
    // would be lost.
    escribir();
}

// Sums the column over all records the master's query selects, not just those loaded, by reusing
// its FROM, its conditions and its parameters in a query on pCdsTemporal. That dataset loses its
// previous query and parameters.
void PSumatoriaColumna(TClientDataSet* pCdsTemporal, TClientDataSet* pCdsMaestro, TField* pField,
                       const QString& pStAlias) {
    if (!pCdsMaestro || !pCdsMaestro->Active() || pCdsMaestro->IsEmpty() || !pField) return;
    const QString prefijo = pStAlias.trimmed().isEmpty() ? QString() : pStAlias.trimmed().toUpper() + QLatin1Char('.');
    const TFieldType t = pField->DataType();
    // Only small integer, integer and float fields stored as data are accepted; calculated and
    // lookup fields do not exist as columns in the SQL.
    if ((t != ftSmallint && t != ftInteger && t != ftFloat) || pField->FieldKind() != fkData)
        throw Exception(QStringLiteral("Funcionalidad No Aplica Para Este Tipo de Dato!!!"));
    QString sql = pCdsMaestro->CommandText().trimmed().toUpper();
    // The order is cut off first because a single total needs none, then everything before the
    // first FROM. "SELECT A.X FROM T A WHERE A.Y=1 ORDER BY A.X" leaves "FROM T A WHERE A.Y=1 ",
    // and with alias "a" the sum is taken over A.X.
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
        // Values are matched by name, and a parameter is created when the new text did not bring
        // it.
        TParam* destino = pCdsTemporal->Params().FindParam(p->Name);
        if (!destino) destino = pCdsTemporal->Params().CreateParam(p->DataType, p->Name, ptInput);
        destino->SetValue(p->Value());
    }
    pCdsTemporal->Open();
    // The value is copied out before Close, since the field has no record to read afterwards.
    const Variant suma = pCdsTemporal->Fields().Fields(0)->Value();
    pCdsTemporal->Close();
    // SUM over no rows, or over nulls only, gives null; in that case no message is shown.
    if (suma.IsClear()) return;
    MessageBox(pField->DisplayLabel() + QStringLiteral(" : ") +
                   FormatFloat(QStringLiteral("#,###.##"), suma.toDouble()),
               Application()->Title(), MB_ICONINFORMATION);
}
