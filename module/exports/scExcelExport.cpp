/*
 * Exports the fields named in Campos through Excel automation, or through ACE when Excel cannot be
 * started. ExportDataSet checks its input, shows a wait window and calls DetectExcelVersion first,
 * because ColumnLetter and TransferData depend on the limits it sets. WriteHeaders then formats
 * the columns and TransferData fills them in blocks; ExportWithoutExcel replaces both when
 * StartExcel has cleared gBoExcelInstalled. FinishExcel is called from a local destructor, so an
 * automation session is wound up after success and failure alike. Both paths take the columns in
 * Campos order and walk the dataset under a DataSetGuard.
 */
#include "module/exports/scExcelExport.h"

#include "module/dialogs/UGnEspera.h"
#include "platform/office/AceProvider.h"
#include "platform/office/Excel.h"
#include "platform/os/Registry.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Components.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"

#include <QFile>

#include <cmath>

namespace {
constexpr int kHeaderRow = 1;
constexpr int kFirstDataRow = 2;
// Rows sent to Excel per call. Each call crosses into another process, so one write of 20 rows
// costs far less than 20 single ones.
constexpr int kBlockRows = 20;

bool IsHeaderType(TFieldType t) {
    switch (t) {
    case ftString:
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftBoolean:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftMemo: return true;
    default: return false;
    }
}
bool IsNumericType(TFieldType t) {
    switch (t) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftLongWord:
    case ftShortint:
    case ftSingle: return true;
    default: return false;
    }
}
bool IsDecimalType(TFieldType t) {
    return t == ftFloat || t == ftCurrency || t == ftBCD || t == ftFMTBcd || t == ftSingle;
}
bool IsTextType(TFieldType t) { return t == ftString || t == ftMemo || t == ftWideString; }
bool IsMemoType(TFieldType t) { return t == ftMemo || t == ftWideMemo || t == ftFmtMemo; }

void Yield() {
    // Lets the wait window repaint during a long export. Application() may be null, and then this
    // does nothing.
    if (TApplication* app = Application()) app->ProcessMessages();
}

QString Zeros(int n) { return QString(qMax(0, n), QLatin1Char('0')); }

// Detaches the dataset's scroll handlers and controls; puts them back on the way out.
class DataSetGuard {
public:
    // The saved handlers live in the exporter's two members, passed by reference. Two guards must
    // not overlap on them: the second would read events already set to null and overwrite the
    // saved handlers. Without the detachment, each Next() of the walk would fire the scroll
    // handlers.
    DataSetGuard(TDataSet* ds, TDataSetNotifyEvent& before, TDataSetNotifyEvent& after)
        : m_ds(ds), m_before(before), m_after(after) {
        m_ds->DisableControls();
        m_after = m_ds->AfterScroll;
        m_before = m_ds->BeforeScroll;
        m_ds->AfterScroll = nullptr;
        m_ds->BeforeScroll = nullptr;
    }
    ~DataSetGuard() {
        m_ds->EnableControls();
        if (m_after) m_ds->AfterScroll = m_after;
        if (m_before) m_ds->BeforeScroll = m_before;
    }

private:
    TDataSet* m_ds;
    TDataSetNotifyEvent& m_before;
    TDataSetNotifyEvent& m_after;
};
} // namespace

TscExcelExport::TscExcelExport(TComponent* owner) : TComponent(owner), m_campos(std::make_unique<TStringList>()) {}

TscExcelExport::~TscExcelExport() = default;

void TscExcelExport::SetCampos(const TStringList* value) { m_campos->Assign(value); }

// Recognises numbers that are identifiers, by field name or by a label with or without the accent,
// so that 1234567 is shown as it is and not as 1,234,567.00.
bool TscExcelExport::EsCodigoOIdentificacion(TField* field) {
    const QString name = field->FieldName().toUpper();
    const QString label = field->DisplayLabel().toUpper();
    return name == QLatin1String("COD_EMPL") || name == QLatin1String("COD_RESP") ||
           name == QLatin1String("COD_FREP") || label.contains(QStringLiteral("IDENTIFICACIÓN")) ||
           label.contains(QLatin1String("IDENTIFICACION"));
}

QString TscExcelExport::LocalizeNumberFormat(const QString& format) {
    const TFormatSettings& fs = FormatSettings();
    QString out = format;
    // Each character is replaced once in a single pass, so swapped separators do not undo each
    // other: with ',' for decimals and '.' for thousands, "#,##0.00" becomes "#.##0,00".
    for (QChar& c : out) {
        if (c == '.')
            c = fs.DecimalSeparator;
        else if (c == ',')
            c = fs.ThousandSeparator;
    }
    return out;
}

// Translates a display format into the letters and separators the running Excel reports through
// International, so FExcelApplication must be alive when this is called.
QString TscExcelExport::ExcelDateFormat(const QString& format) const {
    QString text = format;
    QString marker;
    const QString upper = text.toUpper();
    // The marker is cut off before the letters are translated, because its M would be taken for
    // the month letter; it is put back at the end as AM/PM. Whatever follows the marker is dropped
    // with it: "hh:nn AMPM" goes on as "hh:nn".
    for (const QString& m : {QStringLiteral("AMPM"), QStringLiteral("AM/PM")}) {
        const int at = upper.indexOf(m);
        if (at >= 0) {
            text = text.left(at).trimmed();
            marker = m;
            break;
        }
    }
    auto code = [&](int i) { return FExcelApplication->International(i).toString(); };
    const TFormatSettings& fs = FormatSettings();
    const auto ci = Qt::CaseInsensitive;
    // The letter being replaced tells what each International index supplies. In these formats 'n'
    // stands for minutes and 'm' for months.
    text.replace(QStringLiteral("h"), code(22), ci);
    text.replace(QStringLiteral("n"), code(23), ci);
    text.replace(QStringLiteral("s"), code(24), ci);
    text.replace(QString(fs.DateSeparator), code(17), Qt::CaseSensitive);
    text.replace(QString(fs.TimeSeparator), code(18), Qt::CaseSensitive);
    text.replace(QStringLiteral("y"), code(19), ci);
    text.replace(QStringLiteral("m"), code(20), ci);
    text.replace(QStringLiteral("d"), code(21), ci);
    if (!marker.isEmpty()) text += QStringLiteral(" AM/PM");
    return text;
}

QString TscExcelExport::ColumnLetter(int n) const {
    // The limit comes from DetectExcelVersion: column 257 throws under the 256 columns of versions
    // 8 to 11 and is accepted under the larger limit.
    if (n > FRecExcelRestrictions.MaxNumCols)
        throw EMaxColumnsReached(QStringLiteral("El número máximo de columnas (%1) ha sido alcanzado.")
                                     .arg(FRecExcelRestrictions.MaxNumCols));
    return ExcelColumnName(n);
}

void TscExcelExport::DetectExcelVersion() {
    static const int versions[] = {16, 15, 14, 12, 11, 10, 9, 8};
    FIntExcelVersion = 99;
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    // Newest first, so the highest version with a key for this user wins. 99 stays when no key is
    // found, and then the larger sheet limits apply, as for 12 and later.
    for (int v : versions) {
        if (reg.OpenKeyReadOnly(QStringLiteral("\\Software\\Microsoft\\Office\\%1.0\\Excel").arg(v))) {
            FIntExcelVersion = v;
            break;
        }
    }
    reg.CloseKey();
    if (FIntExcelVersion >= 8 && FIntExcelVersion <= 11)
        FRecExcelRestrictions = {65536, 256};
    else
        FRecExcelRestrictions = {1048576, 16384};
}

void TscExcelExport::ExportDataSet() {
    // The checks come before the wait window and Excel, so bad input throws without starting
    // anything.
    if (!Dataset) throw Exception(QStringLiteral("Propiedad Dataset no ha sido asignada."));
    if (m_campos->Count() == 0) throw Exception(QStringLiteral("Los campos a Exportar no han sido asignados."));
    if (Dataset->IsEmpty()) throw Exception(QStringLiteral("La consulta no contiene registros para exportar."));
    bool memo = false, binary = false;
    for (int i = 0; i < m_campos->Count(); ++i) {
        TField* f = Dataset->FindField(m_campos->Strings(i));
        // Names the dataset does not know are passed over here. A blob counts as memo or binary
        // only to choose the message; either kind stops the export.
        if (!f || !f->IsBlob()) continue;
        (IsMemoType(f->DataType()) ? memo : binary) = true;
    }
    const QString tail = QStringLiteral(" los cuales no pueden ser exportados a MS Excel.\rValide por favor.");
    if (memo && binary) throw Exception(QStringLiteral("La consulta tiene campos Memo y campos Binarios") + tail);
    if (binary) throw Exception(QStringLiteral("La consulta tiene campos Binarios") + tail);
    if (memo) throw Exception(QStringLiteral("La consulta tiene campos Memo") + tail);

    auto espera = std::make_unique<TFrmEspera>(Owner());
    espera->Label1->SetCaption(QStringLiteral("Exportando a Excel, espere por favor."));
    espera->Show();
    Yield();
    // Drops the session kept from the last export. The raw pointers below were obtained from it,
    // so they are cleared with it.
    FExcelApplication.reset();
    FExcelWorkbook = nullptr;
    FExcelWorksheet = nullptr;
    m_ultimaHoja = nullptr;
    // Runs on return and on a throw alike, closing the wait window before Excel is saved or shown.
    // The catch matters because an exception that leaves a destructor ends the program.
    struct Finally {
        TscExcelExport* self;
        std::unique_ptr<TFrmEspera>& espera;
        ~Finally() {
            espera.reset();
            if (self->gBoExcelInstalled) {
                try {
                    self->FinishExcel();
                } catch (const Exception&) {
                    // The sheet is already filled; a failed save or show ends the session only.
                    self->FExcelWorksheet = nullptr;
                }
            }
        }
    } finally{this, espera};
    try {
        DetectExcelVersion();
        StartExcel();
        if (gBoExcelInstalled) {
            WriteHeaders();
            TransferData();
        } else {
            ExportWithoutExcel();
        }
    } catch (const Exception& e) {
        // The cause survives only as text: callers receive a plain Exception even when
        // EMaxColumnsReached was thrown.
        throw Exception(QStringLiteral("Se produjo un error durante la exportación: ") + e.Message);
    }
}

void TscExcelExport::StartExcel() {
    // Assumed true until a step fails. An Exception at any point of this block, even after the
    // application was created, selects the ACE path instead of reporting an error.
    gBoExcelInstalled = true;
    fLCID = 1024;
    try {
        FExcelApplication = CreateExcelApplication();
        FExcelApplication->ScreenUpdating = true;
        FExcelApplication->SetVisible(ExcelVisible);
        FExcelWorkbook = FExcelApplication->AddWorkbook(xlWBATWorksheet);
        FExcelWorksheet = FExcelWorkbook->Worksheets(1);
        // A second pointer to the sheet, still set for UltimaHoja after FinishExcel clears
        // FExcelWorksheet.
        m_ultimaHoja = FExcelWorksheet;
    } catch (const Exception&) {
        gBoExcelInstalled = false;
        FExcelApplication.reset();
        FExcelWorkbook = nullptr;
        FExcelWorksheet = nullptr;
    }
}

QString TscExcelExport::NumberFormatFor(TField* field, bool plain) const {
    const TFormatSettings& fs = FormatSettings();
    const QString display = field->DisplayFormat().trimmed();
    if (IsDecimalType(field->DataType()) && !EsCodigoOIdentificacion(field)) {
        // plain marks the second attempt, made by WriteHeaders when the first format is rejected:
        // no thousands grouping is added and a display format goes untranslated. With two currency
        // decimals, ',' for decimals and '.' for thousands, the default is "0,00" here and
        // "#.##0,00" in the first attempt.
        if (plain) {
            if (field->Currency())
                return fs.CurrencyString + QStringLiteral(" 0") + fs.DecimalSeparator + Zeros(fs.CurrencyDecimals);
            if (!display.isEmpty()) return display;
            return QStringLiteral("0") + fs.DecimalSeparator + Zeros(fs.CurrencyDecimals);
        }
        QString f;
        if (field->Currency())
            f = fs.CurrencyString + QStringLiteral(" #,##0.") + Zeros(fs.CurrencyDecimals);
        else if (!display.isEmpty())
            f = display;
        else
            f = QStringLiteral("#,##0.") + Zeros(fs.CurrencyDecimals);
        return LocalizeNumberFormat(f);
    }
    if (!display.isEmpty()) return plain ? display : LocalizeNumberFormat(display);
    return QStringLiteral("0");
}

// Every selected field has its column, in the order of Campos, so headers and
// formats stay over their data; fields outside the header types get a header
// and no format.
void TscExcelExport::WriteHeaders() {
    const TFormatSettings& fs = FormatSettings();
    QString title = WorkSheetTitle.trimmed();
    if (title.isEmpty()) title = QStringLiteral("Vextor - ") + Dataset->Name();
    FExcelWorksheet->SetName(title);
    const int records = Dataset->RecordCount();
    // Row 1 holds the header, so 45 records end at row 46. qMax keeps the range from running
    // backwards when the count is 0 or negative.
    const QString lastRow = QString::number(qMax(kFirstDataRow, records + 1));
    for (int i = 0; i < m_campos->Count(); ++i) {
        TField* field = Dataset->FieldByName(m_campos->Strings(i));
        const QString col = ColumnLetter(i + 1);
        FExcelWorksheet->Range(col + QString::number(kHeaderRow), col + QString::number(kHeaderRow))
            .SetValue2(Variant(field->DisplayName()));
        TExcelRange data = FExcelWorksheet->Range(col + QString::number(kFirstDataRow), col + lastRow);
        const TFieldType t = field->DataType();
        if (IsTextType(t)) {
            // Set before the data arrives: in a text column "00123" keeps its zeros instead of
            // becoming a number.
            data.SetNumberFormat(QStringLiteral("@"));
        } else if (IsNumericType(t)) {
            try {
                data.SetNumberFormat(NumberFormatFor(field, false));
            } catch (const Exception&) {
                data.SetNumberFormat(NumberFormatFor(field, true));
            }
        } else if (t == ftDate || t == ftTime || t == ftDateTime) {
            QString f = field->DisplayFormat().trimmed();
            if (f.isEmpty()) {
                if (t == ftDate)
                    f = fs.ShortDateFormat;
                else if (t == ftTime)
                    f = fs.ShortTimeFormat;
                else {
                    // The whole part is the day and the fraction the time. The value in the
                    // dataset's current record decides for the column: 45000.5 gives date and
                    // time, 45000 or null the date alone.
                    const double v = field->IsNull() ? 0 : field->AsDateTime();
                    f = (v - std::floor(v)) != 0 ? fs.ShortDateFormat + QStringLiteral(" ") + fs.ShortTimeFormat
                                                 : fs.ShortDateFormat;
                }
            }
            data.SetNumberFormat(ExcelDateFormat(f));
        }
        if (IsHeaderType(t) && field->Size() > 30) {
            TExcelRange widthRange = FExcelWorksheet->Range(col + QString::number(kFirstDataRow),
                                                            col + QString::number(qMax(kFirstDataRow, records)));
            // Excel refuses column widths above 255, so a field longer than that falls back to 30.
            try {
                widthRange.SetColumnWidth(field->Size());
            } catch (const Exception&) {
                widthRange.SetColumnWidth(30);
            }
        }
        Yield();
    }
}

void TscExcelExport::TransferData() {
    const int cols = m_campos->Count();
    lVrDatos = VarArrayCreate2(1, kBlockRows, 1, cols, varVariant);
    Variant block = VarArrayCreate2(1, kBlockRows, 1, cols, varVariant);
    int blockStart = kFirstDataRow, blockEnd = kFirstDataRow + kBlockRows - 1;
    const QString first = ColumnLetter(1), last = ColumnLetter(cols);
    std::vector<TField*> fields;
    for (int i = 0; i < cols; ++i) fields.push_back(Dataset->FieldByName(m_campos->Strings(i)));
    DataSetGuard guard(Dataset, FDataSetBeforeScroll, FDataSetAfterScroll);
    struct ClearArray {
        Variant& v;
        ~ClearArray() { v = Variant(); }
    } clear{block};
    int count = 0, rowInBlock = 0;
    Dataset->First();
    while (!Dataset->Eof()) {
        ++count;
        ++rowInBlock;
        if (count > FRecExcelRestrictions.MaxNumRows)
            throw Exception(
                QStringLiteral("Se ha sobrepasado la cantidad de registros permitidos para la versión de Excel."));
        for (int i = 0; i < cols; ++i) {
            TField* f = fields[i];
            Variant& cell = block.At(rowInBlock, i + 1);
            // Nulls must be written too: block is reused, and a skipped cell would repeat the
            // value from 20 rows earlier.
            if (f->IsNull()) {
                cell = Variant();
            } else {
                const Variant v = f->AsVariant();
                const TFieldType t = f->DataType();
                if (t == ftDate || t == ftTime || t == ftDateTime)
                    cell = Variant::FromDateTime(f->AsDateTime());
                else if (t == ftString || t == ftFixedChar)
                    cell = Variant(f->AsString().trimmed());
                else
                    cell = v;
            }
        }
        // A full block goes out and the target range moves down by 20. With 45 records, the full
        // blocks fill rows 2 to 21 and 22 to 41.
        if (count % kBlockRows == 0) {
            FExcelWorksheet->Range(first + QString::number(blockStart), last + QString::number(blockEnd))
                .SetValue2(block);
            blockStart += kBlockRows;
            blockEnd += kBlockRows;
            rowInBlock = 0;
        }
        Yield();
        Dataset->Next();
    }
    // Sends the remainder: of 45 records 5 are left, written to rows 42 to 46. Rows of the
    // previous block still lie below them in the array, but the shorter range keeps them out.
    if (rowInBlock > 0)
        FExcelWorksheet->Range(first + QString::number(blockStart), last + QString::number(blockStart + rowInBlock - 1))
            .SetValue2(block);
}

void TscExcelExport::FinishExcel() {
    // Null when no session began, for example when DetectExcelVersion threw while
    // gBoExcelInstalled was still true from an earlier export.
    if (!FExcelApplication) return;
    if (!FileName.trimmed().isEmpty() && FExcelWorksheet) FExcelWorksheet->SaveAs(FileName.trimmed());
    if (FileName.trimmed().isEmpty() || ShowExcelAfterExport) {
        FExcelApplication->SetVisible(true);
        FExcelApplication->DisplayAlerts = false;
    }
    FExcelWorksheet = nullptr;
    FExcelWorkbook = nullptr;
    if (!ShowExcelAfterExport) FExcelApplication->Quit();
    // Cuts the link but keeps the object, so UltimaAplicacion still returns it until the next
    // export resets it.
    FExcelApplication->Disconnect();
}

QString TscExcelExport::FallbackText(TField* field) const {
    const TFormatSettings& fs = FormatSettings();
    const TFieldType t = field->DataType();
    const QString display = field->DisplayFormat().trimmed();
    if (IsTextType(t)) return field->AsString().trimmed();
    if (IsDecimalType(t) && !EsCodigoOIdentificacion(field)) {
        QString f;
        if (field->Currency())
            f = fs.CurrencyString + QStringLiteral(" #,##0.") + Zeros(fs.CurrencyDecimals);
        else if (display.isEmpty())
            f = QStringLiteral("###0.") + Zeros(fs.CurrencyDecimals);
        else
            f = display;
        // FormatFloat reads '.' and ',' as the locale's separators itself.
        return FormatFloat(f, field->AsFloat());
    }
    if (IsNumericType(t)) return display.isEmpty() ? field->AsString() : FormatFloat(display, field->AsFloat());
    if (t == ftDate || t == ftTime || t == ftDateTime) {
        const double v = field->AsDateTime();
        // The value itself picks the default format: 0.75 has only a time, 45000 only a date,
        // 45000.75 both, and 0 gives empty text. Unlike in WriteHeaders, this is decided record by
        // record.
        const double d = std::floor(v), frac = v - d;
        QString f;
        if (d == 0 && frac > 0)
            f = display.isEmpty() ? fs.ShortTimeFormat : display;
        else if (d > 0 && frac == 0)
            f = display.isEmpty() ? fs.ShortDateFormat : display;
        else if (d > 0 && frac > 0)
            f = display.isEmpty() ? fs.ShortDateFormat + QStringLiteral(" ") + fs.ShortTimeFormat : display;
        else
            return QString();
        return FormatDateTime(f, v);
    }
    return QString();
}

void TscExcelExport::ExportWithoutExcel() {
    auto dialog = std::make_unique<TSaveDialog>(nullptr);
    DataSetGuard guard(Dataset, FDataSetBeforeScroll, FDataSetAfterScroll);
    // A cancelled dialog leaves FileName blank, and the export ends without a file or a message. A
    // chosen name stays in FileName, so the next export does not ask again.
    if (FileName.trimmed().isEmpty()) {
        dialog->SetFilter(QStringLiteral("Libro de Excel (*.xlsx)|*.xlsx"));
        dialog->SetDefaultExt(QStringLiteral("xlsx"));
        dialog->SetTitle(QStringLiteral("Guardar Como"));
        if (dialog->Execute()) {
            // The table is created in a new workbook, so the file the user agreed to replace is
            // removed first.
            if (QFile::exists(dialog->FileName())) QFile::remove(dialog->FileName());
            FileName = dialog->FileName();
        }
    }
    if (FileName.trimmed().isEmpty()) return;
    const QString q = QStringLiteral("\"");
    TAceWorkbookConnection connection(QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=") + q + FileName +
                                      q + QStringLiteral(";Extended Properties=") + q +
                                      QStringLiteral("Excel 12.0 xml;HDR=NO;") + q);
    std::vector<TAceColumn> columns;
    std::vector<TField*> fields;
    for (int i = 0; i < m_campos->Count(); ++i) {
        columns.push_back({m_campos->Strings(i).toUpper(), adVarWChar, 20});
        fields.push_back(Dataset->FieldByName(m_campos->Strings(i)));
    }
    connection.CreateTable(Dataset->Name(), columns);
    // The table was created under the dataset's name; ACE addresses an existing worksheet by its
    // name followed by '$'.
    connection.Open(QStringLiteral(" SELECT * FROM [") + Dataset->Name() + QStringLiteral("$]"));
    connection.Append();
    // HDR=NO makes the first row ordinary data, so the labels are appended as a record of their
    // own ahead of the rows.
    for (size_t i = 0; i < fields.size(); ++i) connection.SetText(int(i), fields[i]->DisplayLabel());
    connection.Post();
    Dataset->First();
    while (!Dataset->Eof()) {
        connection.Append();
        for (size_t i = 0; i < fields.size(); ++i)
            if (!fields[i]->IsNull()) connection.SetText(int(i), FallbackText(fields[i]));
        connection.Post();
        Yield();
        Dataset->Next();
    }
    connection.Close();
    MessageBox(QStringLiteral("Se ha generado el archivo Excel correctamente.\rValide por favor."), QString(),
               MB_ICONINFORMATION);
}
