// Fields, field and index definitions, parameters.
#include "platform/data/DB.h"
#include "platform/rtl/SysUtils.h"

#include <QFile>
#include <cmath>
#include <limits>

// Always throws, prefixing the message with the component's name when it has one. Callers such as
// FieldByName rely on this and go on to use their pointer without another check.
[[noreturn]] void DatabaseError(const QString& message, const TComponent* component) {
    if (component && !component->Name().isEmpty())
        throw EDatabaseError(component->Name() + QStringLiteral(": ") + message);
    throw EDatabaseError(message);
}

// ---------------------------------------------------------------- TField

TField::TField(TComponent* owner) : TComponent(owner) {}

// Sets defaults that follow from the type: numbers align right, while booleans, dates, text and
// bytes keep the default alignment. A GUID gets size 38, the length of its text form with braces
// and hyphens.
TField::TField(TComponent* owner, TFieldType type) : TComponent(owner), m_dataType(type) {
    switch (StorageKindOf(type)) {
    case TStorageKind::Int8:
        if (type == ftBoolean) break;
        [[fallthrough]];
    case TStorageKind::Int16:
    case TStorageKind::Int32:
    case TStorageKind::Int64:
    case TStorageKind::Float32: m_alignment = taRightJustify; break;
    case TStorageKind::Float64:
        if (!IsDateTimeType(type)) m_alignment = taRightJustify;
        break;
    default: break;
    }
    if (type == ftCurrency) m_currency = true;
    if (type == ftGuid) m_size = 38;
}

TField::~TField() {
    // m_dataSet is null when TFields::Clear deletes the field, because the list has already
    // dropped it by then. Otherwise the field must take itself out, or the dataset would keep a
    // dangling pointer.
    if (m_dataSet) m_dataSet->m_fields.Remove(this);
}

// Moves the field between datasets; null only detaches it. The list in TFields and the field's
// m_dataSet pointer must change together, since the destructor uses the one to clean up the other.
void TField::SetDataSet(TDataSet* dataSet) {
    if (dataSet == m_dataSet) return;
    // A dataset in dsOpening does not count as open, so fields can still be attached while it is
    // opening.
    auto open = [](const TDataSet* ds) { return ds && ds->State() != dsInactive && ds->State() != dsOpening; };
    if (open(m_dataSet) || open(dataSet))
        DatabaseError(QStringLiteral("No se puede realizar esta operación en un conjunto de datos abierto"),
                      dataSet ? dataSet : m_dataSet);
    if (m_dataSet) m_dataSet->m_fields.Remove(this);
    m_dataSet = nullptr;
    if (dataSet) {
        // Names are compared before the field joins the list, so the field needs its final name
        // before this call. TFieldDef::CreateField sets the name first for this reason.
        if (dataSet->FindField(m_fieldName))
            DatabaseError(QStringLiteral("Nombre de campo duplicado '%1'").arg(m_fieldName), dataSet);
        dataSet->m_fields.Add(this);
        m_dataSet = dataSet;
    }
}

void TField::SetLookupDataSet(TDataSet* ds) {
    if (ds == m_lookupDataSet) return;
    // The notification is moved along with the pointer: it ends for the old dataset and starts for
    // the new one, so that Notification can clear the pointer when the lookup dataset is
    // destroyed.
    if (m_lookupDataSet) RemoveFreeNotification(m_lookupDataSet);
    m_lookupDataSet = ds;
    if (m_lookupDataSet) FreeNotification(m_lookupDataSet);
}

void TField::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == m_lookupDataSet) m_lookupDataSet = nullptr;
}

int TField::DisplayWidth() const {
    // A negative width means none was set, and the width then follows from the type. A string of
    // size 30 gives 30 and one without a size gives 20; 11 for 32-bit integers fits "-2147483648".
    if (m_displayWidth >= 0) return m_displayWidth;
    switch (StorageKindOf(m_dataType)) {
    case TStorageKind::Text: return IsBlobType(m_dataType) ? 10 : (m_size > 0 ? m_size : 20);
    case TStorageKind::Int8: return m_dataType == ftBoolean ? 5 : 4;
    case TStorageKind::Int16: return 6;
    case TStorageKind::Int32: return 11;
    case TStorageKind::Int64: return 15;
    case TStorageKind::Float64: return IsDateTimeType(m_dataType) ? 18 : 10;
    default: return 10;
    }
}

void TField::SetVisible(bool v) {
    if (m_visible == v) return;
    m_visible = v;
    if (m_dataSet) m_dataSet->DataEvent(deLayoutChange);
}

int TField::Index() const { return m_dataSet ? m_dataSet->m_fields.IndexOf(this) : -1; }

// Moves the field to a position counted in the finished list, with out-of-range positions clamped
// to the ends. Does nothing when the field has no dataset.
void TField::SetIndex(int index) {
    if (!m_dataSet) return;
    auto& list = m_dataSet->m_fields.m_list;
    const int cur = Index();
    if (index < 0) index = 0;
    if (index >= int(list.size())) index = int(list.size()) - 1;
    if (cur < 0 || cur == index) return;
    // Erasing first makes the index refer to the final order. Moving A to 2 in A B C D leaves B C
    // D and then gives B C A D.
    list.erase(list.begin() + cur);
    list.insert(list.begin() + index, this);
    m_dataSet->InvalidateCalcCache();
    if (m_dataSet->Active()) {
        // Calculated values are rebuilt before the layout event goes out, so whoever reacts to the
        // event reads current values.
        m_dataSet->CalculateFields();
        m_dataSet->DataEvent(deLayoutChange);
    }
}

// A field holds no value itself: reads and writes go through its dataset, so both fail with an
// exception when the field is not attached. OldValue answers Null in that case instead.
Variant TField::Value() const {
    if (!m_dataSet) DatabaseError(QStringLiteral("El campo '%1' no tiene conjunto de datos").arg(DisplayName()));
    return m_dataSet->GetFieldValue(this);
}

void TField::SetValue(const Variant& v) {
    if (!m_dataSet) DatabaseError(QStringLiteral("El campo '%1' no tiene conjunto de datos").arg(DisplayName()));
    m_dataSet->SetFieldValue(this, v);
}

Variant TField::OldValue() const {
    if (!m_dataSet) return Variant::Null();
    return m_dataSet->GetFieldOldValue(this);
}

namespace {

// Plain conversion to text, without display or edit formats. AsString uses it, and FormatValue
// falls back on it for bytes.
QString valueAsString(TFieldType type, const Variant& v) {
    if (v.IsClear()) return QString();
    switch (StorageKindOf(type)) {
    case TStorageKind::Int8:
        if (type == ftBoolean) return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        return QString::number(v.toInt64());
    case TStorageKind::Int16:
    case TStorageKind::Int32:
    case TStorageKind::Int64: return QString::number(v.toInt64());
    case TStorageKind::Float32:
    case TStorageKind::Float64:
        if (IsDateTimeType(type)) {
            const double d = v.toDateTime();
            // Dates count days from 30 December 1899. The upper bound is exclusive because 2958465
            // is 31 December 9999 and its times of day lie between that number and 2958466. Values
            // outside give empty text.
            if (!std::isfinite(d) || d < -693593.0 || d >= 2958466.0) return QString();
        } else if (!std::isfinite(v.toDouble())) {
            return std::isnan(v.toDouble()) ? QStringLiteral("NAN")
                                            : (v.toDouble() > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
        }
        switch (type) {
        case ftDate: return DateToStr(v.toDateTime());
        case ftTime: return TimeToStr(v.toDateTime());
        case ftDateTime:
        case ftTimeStamp:
        case ftOraTimeStamp:
        case ftTimeStampOffset: return DateTimeToStr(v.toDateTime());
        default: return FloatToStr(v.toDouble());
        }
    case TStorageKind::Bytes:
        if (v.IsBytes()) return QString::fromUtf8(v.toBytes());
        return VarToStr(v);
    default: return v.IsArray() ? QString() : VarToStr(v);
    }
}

std::int64_t parseInteger(const QString& text, const TField* f) {
    std::int64_t r;
    if (TryStrToInt64(text, r)) return r;
    throw EConvertError(
        QStringLiteral("'%1' no es un valor entero válido para el campo '%2'").arg(text, f->DisplayName()));
}

// Throws when the integer does not fit the field's type. The starting limits are those of a signed
// 32-bit integer and serve ftInteger and ftAutoInc through the default case; ftLargeint needs no
// check, as the argument already has 64 bits.
void checkRange(const TField* f, std::int64_t v) {
    std::int64_t lo = std::numeric_limits<std::int32_t>::min(), hi = std::numeric_limits<std::int32_t>::max();
    switch (f->DataType()) {
    case ftSmallint:
        lo = -32768;
        hi = 32767;
        break;
    case ftWord:
        lo = 0;
        hi = 65535;
        break;
    case ftShortint:
        lo = -128;
        hi = 127;
        break;
    case ftByte:
        lo = 0;
        hi = 255;
        break;
    case ftLongWord:
        lo = 0;
        hi = 4294967295LL;
        break;
    case ftLargeint: return;
    default: break;
    }
    if (v < lo || v > hi)
        throw EDatabaseError(
            QStringLiteral("%1 no es un valor válido para el campo '%2'. El rango permitido es de %3 a %4")
                .arg(v)
                .arg(f->DisplayName())
                .arg(lo)
                .arg(hi));
}

} // namespace

// Converts a value to the variant type that belongs to the field's data type, or throws. It reads
// only the field's own settings, so it also works on a field without a dataset.
Variant TField::CoerceValue(const Variant& v) const {
    if (v.IsClear()) return Variant::Null();
    const TFieldType t = m_dataType;
    switch (StorageKindOf(t)) {
    case TStorageKind::Int8:
        if (t == ftBoolean) {
            if (v.IsString()) {
                const QString s = v.toString().trimmed();
                const QStringList dv = m_displayValues.split(QLatin1Char(';'));
                // The field's own display words are tried before the general boolean words. With
                // "Alta;Baja", "baja" gives False. The check for empty text keeps a blank display
                // word from matching blank input.
                if (!dv.isEmpty() && dv[0].compare(s, Qt::CaseInsensitive) == 0 && !s.isEmpty()) return Variant(true);
                if (dv.size() > 1 && dv[1].compare(s, Qt::CaseInsensitive) == 0 && !s.isEmpty()) return Variant(false);
                bool b;
                if (TryStrToBool(s, b)) return Variant(b);
                throw EConvertError(
                    QStringLiteral("'%1' no es un valor lógico válido para el campo '%2'").arg(s, DisplayName()));
            }
            return Variant(v.toBool());
        }
        [[fallthrough]];
    case TStorageKind::Int16:
    case TStorageKind::Int32:
    case TStorageKind::Int64: {
        std::int64_t i;
        if (v.IsString()) {
            const QString s = v.toString();
            // Blank text means no value for a number, so it becomes Null and not zero.
            if (s.trimmed().isEmpty()) return Variant::Null();
            i = parseInteger(s, this);
        } else if (v.IsOrdinal()) {
            // Ordinals are read directly as 64-bit integers. Passing them through a double would
            // lose digits above 2^53.
            i = v.toInt64();
        } else {
            const double d = v.toDouble();
            // The limit lies just under 2^63, about 9.223e18, so that llround below has a result
            // that fits. NaN and infinities are refused here too.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                throw EDatabaseError(
                    QStringLiteral("%1 no es un valor válido para el campo '%2'").arg(d).arg(DisplayName()));
            // Halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
            i = std::int64_t(std::llround(d));
        }
        // The range must be checked before the narrowing casts below. Without it, 70000 in an
        // ftWord field would silently become 4464.
        checkRange(this, i);
        switch (t) {
        case ftSmallint: return Variant(std::int16_t(i));
        case ftWord: return Variant::FromWord(std::uint16_t(i));
        case ftShortint: return Variant::FromShortInt(std::int8_t(i));
        case ftByte: return Variant::FromByte(std::uint8_t(i));
        case ftLongWord: return Variant::FromLongWord(std::uint32_t(i));
        case ftLargeint: return Variant(i);
        default: return Variant(int(i));
        }
    }
    case TStorageKind::Float32:
    case TStorageKind::Float64: {
        if (v.IsString()) {
            const QString s = v.toString();
            if (s.trimmed().isEmpty()) return Variant::Null();
            // ParseText comes back to this method for plain numbers, but with a double in place of
            // the text, so the two calls cannot loop.
            return ParseText(s);
        }
        if (IsDateTimeType(t)) return Variant::FromDateTime(v.toDateTime());
        if (t == ftCurrency) return Variant::FromCurrency(v.toDouble());
        if (t == ftSingle) return Variant::FromSingle(float(v.toDouble()));
        return Variant(v.toDouble());
    }
    case TStorageKind::Text: {
        QString s = v.IsBytes() ? QString::fromUtf8(v.toBytes()) : v.toString();
        // Text that is too long is cut without an error: with size 5, "ABCDEFG" is kept as
        // "ABCDE". The size counts QString's UTF-16 units, not UTF-8 bytes, and 0 means no limit.
        // Memos and GUIDs are not cut.
        if ((t == ftString || t == ftWideString || t == ftFixedChar || t == ftFixedWideChar) && m_size > 0 &&
            s.size() > m_size)
            s.truncate(m_size);
        return Variant(s);
    }
    case TStorageKind::Bytes:
        if (v.IsBytes()) return v;
        // Other values are stored as their text in UTF-8, so the number 12 becomes the two
        // characters "12" and not a binary integer.
        return Variant::FromBytes(v.toString().toUtf8());
    case TStorageKind::Variant: return v;
    }
    return v;
}

// Turns typed text into a value of the field's type. Dates and numbers are parsed here; integers,
// booleans and variants are handed to CoerceValue as text.
Variant TField::ParseText(const QString& text) const {
    const TFieldType t = m_dataType;
    const TStorageKind k = StorageKindOf(t);
    // Text and bytes are handled before the blank test, so an empty or all-space entry stays a
    // value for them. For the remaining types it becomes Null.
    if (k == TStorageKind::Text) return CoerceValue(Variant(text));
    if (k == TStorageKind::Bytes) return Variant::FromBytes(text.toUtf8());
    if (text.trimmed().isEmpty()) return Variant::Null();
    if (k == TStorageKind::Float32 || k == TStorageKind::Float64) {
        TDateTime d;
        switch (t) {
        case ftDate:
            if (TryStrToDate(text, d)) return Variant::FromDateTime(d);
            throw EConvertError(QStringLiteral("'%1' no es una fecha válida").arg(text));
        case ftTime:
            if (TryStrToTime(text, d)) return Variant::FromDateTime(d);
            throw EConvertError(QStringLiteral("'%1' no es una hora válida").arg(text));
        case ftDateTime:
        case ftTimeStamp:
        case ftOraTimeStamp:
        case ftTimeStampOffset:
            if (TryStrToDateTime(text, d)) return Variant::FromDateTime(d);
            throw EConvertError(QStringLiteral("'%1' no es una fecha y hora válida").arg(text));
        default: {
            double f;
            if (!TryStrToFloat(text, f))
                throw EConvertError(
                    QStringLiteral("'%1' no es un valor numérico válido para el campo '%2'").arg(text, DisplayName()));
            // The parsed double still goes through CoerceValue, which wraps it as currency or
            // single where the type asks for that.
            return CoerceValue(Variant(f));
        }
        }
    }
    return CoerceValue(Variant(text));
}

QString TField::AsString() const { return valueAsString(m_dataType, Value()); }

// Parsing comes first, so text that cannot be converted throws before the dataset is touched and
// the old value stays.
void TField::SetAsString(const QString& v) { SetValue(ParseText(v)); }

// Like the other typed getters, it reads a Null as the type's zero value. Callers that must tell
// Null from 0 have to look at Value itself.
int TField::AsInteger() const {
    const Variant v = Value();
    if (v.IsClear()) return 0;
    if (v.IsString()) return int(parseInteger(v.toString(), this));
    return v.toInt();
}

std::int64_t TField::AsLargeInt() const {
    const Variant v = Value();
    if (v.IsClear()) return 0;
    if (v.IsString()) return parseInteger(v.toString(), this);
    return v.toInt64();
}

double TField::AsFloat() const {
    const Variant v = Value();
    if (v.IsClear()) return 0;
    if (v.IsString()) return StrToFloat(v.toString());
    return v.toDouble();
}

bool TField::AsBoolean() const {
    const Variant v = Value();
    if (v.IsClear()) return false;
    // Text goes through CoerceValue so that a boolean field also accepts its own display words.
    if (v.IsString()) return CoerceValue(v).toBool();
    return v.toBool();
}

TDateTime TField::AsDateTime() const {
    const Variant v = Value();
    if (v.IsClear()) return 0;
    if (v.IsString()) {
        // The field may be a text field, whose own ParseText would only return the text. A
        // temporary ftDateTime field without owner or dataset lends its date parsing instead.
        TField probe(nullptr, ftDateTime);
        return probe.ParseText(v.toString()).toDateTime();
    }
    return v.toDateTime();
}

QByteArray TField::AsBytes() const {
    const Variant v = Value();
    if (v.IsClear()) return QByteArray();
    if (v.IsBytes()) return v.toBytes();
    // Text is given as UTF-8, which is what SaveToFile writes for memos.
    return v.toString().toUtf8();
}

// Builds the text for a value, either for showing (displayText true) or for editing. The value is
// passed in, so it need not be the field's current one.
QString TField::FormatValue(const Variant& value, bool displayText) const {
    if (value.IsClear()) {
        // Lower case marks an empty blob or graphic; the upper-case forms further down mark one
        // that has data. Null values of other types show as empty text.
        if (displayText && (m_dataType == ftBlob || m_dataType == ftGraphic))
            return m_dataType == ftBlob ? QStringLiteral("(blob)") : QStringLiteral("(graphic)");
        return QString();
    }
    const TFieldType t = m_dataType;
    const QString& fmt = (!displayText && !m_editFormat.isEmpty()) ? m_editFormat : m_displayFormat;
    // Without an edit format, fmt above still refers to the display format, and this flag keeps it
    // from being used for editing. With a display format of "0.00" and no edit format, 1234.5
    // shows two decimals but is edited with one.
    const bool useFmt = displayText || !m_editFormat.isEmpty();
    switch (StorageKindOf(t)) {
    case TStorageKind::Int8:
        if (t == ftBoolean) {
            const QStringList dv = m_displayValues.split(QLatin1Char(';'));
            const bool b = value.toBool();
            // The display words are "true;false" by position. QStringList::value returns an empty
            // string when a word is missing, so a list with one word shows False as blank.
            if (b) return dv.value(0);
            return dv.value(1);
        }
        [[fallthrough]];
    case TStorageKind::Int16:
    case TStorageKind::Int32:
    case TStorageKind::Int64:
        if (useFmt && !fmt.isEmpty()) return FormatFloat(fmt, double(value.toInt64()));
        return QString::number(value.toInt64());
    case TStorageKind::Float32:
    case TStorageKind::Float64: {
        if (IsDateTimeType(t)) {
            const TDateTime d = value.toDateTime();
            // Outside 0001-01-01 .. 9999-12-31 there is no date to show.
            if (!std::isfinite(d) || d < -693593.0 || d >= 2958466.0) return QString();
            if (useFmt && !fmt.isEmpty()) return FormatDateTime(fmt, d);
            if (t == ftDate) return DateToStr(d);
            if (t == ftTime) return TimeToStr(d);
            return DateTimeToStr(d);
        }
        const double d = value.toDouble();
        // NaN and infinities are answered before any format is applied, as a number format has no
        // digits to show for them.
        if (std::isnan(d)) return QStringLiteral("NAN");
        if (std::isinf(d)) return d > 0 ? QStringLiteral("INF") : QStringLiteral("-INF");
        if (useFmt && !fmt.isEmpty()) return FormatFloat(fmt, d);
        // Only shown text gets the currency form, and an explicit display format has already won
        // by this point. Editing falls through to the plain number below.
        if (m_currency && displayText) return FloatToStrF(d, ffCurrency, 15, FormatSettings().CurrencyDecimals);
        // A single carries about 7 significant digits. Asking for 15 would show its binary
        // rounding: 0.1 would appear as 0.100000001490116.
        if (t == ftSingle) return FloatToStrF(d, ffGeneral, 7, 0);
        // A precision outside 1 to 15 counts as unset and gives 15 digits, which a double can hold
        // reliably.
        return FloatToStrF(d, ffGeneral, m_precision > 0 && m_precision <= 15 ? m_precision : 15, 0);
    }
    case TStorageKind::Bytes:
        if (displayText) {
            if (t == ftBlob) return QStringLiteral("(BLOB)");
            if (t == ftGraphic) return QStringLiteral("(GRAPHIC)");
        }
        return valueAsString(t, value);
    default:
        if (value.IsArray()) return QStringLiteral("(Array)");
        return VarToStr(value);
    }
}

QString TField::getText(bool displayText) const {
    // A handler replaces the default text completely. The text starts empty, so a handler that
    // leaves it alone shows nothing; it can call FormatValue itself to get the usual form.
    if (OnGetText) {
        QString text;
        OnGetText(const_cast<TField*>(this), text, displayText);
        return text;
    }
    return FormatValue(Value(), displayText);
}

void TField::SetText(const QString& text) {
    // With a handler set, the text is not parsed or stored here; the handler has to assign the
    // value.
    if (OnSetText) {
        OnSetText(this, text);
        return;
    }
    SetAsString(text);
}

bool TField::CanModify() const {
    if (m_readOnly || !m_dataSet || m_fieldKind == fkLookup) return false;
    // Calculated fields can be written only while the dataset is computing them, whatever the
    // dataset's own CanModify says. Lookup fields are refused above in every state.
    if (m_fieldKind == fkCalculated || m_fieldKind == fkInternalCalc) return m_dataSet->State() == dsCalcFields;
    return m_dataSet->CanModify();
}

void TField::FocusControl() {
    // The field's address travels as the event's integer argument, and receivers cast it back to
    // TField*.
    if (m_dataSet && m_dataSet->Active()) m_dataSet->DataEvent(deFocusControl, reinterpret_cast<std::intptr_t>(this));
}

void TBlobField::LoadFromFile(const QString& fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        throw EInOutError(QStringLiteral("No se puede abrir el archivo %1").arg(fileName));
    const QByteArray bytes = f.readAll();
    // Memo types take the file as UTF-8 text, the others take the bytes unchanged. The whole file
    // is held in memory, and SaveToFile writes the matching form.
    if (StorageKindOf(DataType()) == TStorageKind::Text)
        SetAsString(QString::fromUtf8(bytes));
    else
        SetAsBytes(bytes);
}

void TBlobField::SaveToFile(const QString& fileName) const {
    QFile f(fileName);
    // Opening with WriteOnly empties an existing file first, so saving a Null field leaves an
    // empty file.
    if (!f.open(QIODevice::WriteOnly) || f.write(AsBytes()) < 0)
        throw EInOutError(QStringLiteral("No se puede escribir el archivo %1").arg(fileName));
}

// Must name the same class that CreateFieldOfType builds for each type, including TBlobField for
// types without a case. Change the two switches together.
QString FieldClassName(TFieldType type) {
    switch (type) {
    case ftString:
    case ftFixedChar: return QStringLiteral("TStringField");
    case ftWideString:
    case ftFixedWideChar: return QStringLiteral("TWideStringField");
    case ftSmallint: return QStringLiteral("TSmallintField");
    case ftInteger: return QStringLiteral("TIntegerField");
    case ftWord: return QStringLiteral("TWordField");
    case ftBoolean: return QStringLiteral("TBooleanField");
    case ftFloat: return QStringLiteral("TFloatField");
    case ftCurrency: return QStringLiteral("TCurrencyField");
    case ftBCD: return QStringLiteral("TBCDField");
    case ftDate: return QStringLiteral("TDateField");
    case ftTime: return QStringLiteral("TTimeField");
    case ftDateTime: return QStringLiteral("TDateTimeField");
    case ftBytes: return QStringLiteral("TBytesField");
    case ftVarBytes: return QStringLiteral("TVarBytesField");
    case ftAutoInc: return QStringLiteral("TAutoIncField");
    case ftBlob:
    case ftTypedBinary:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftOraBlob: return QStringLiteral("TBlobField");
    case ftMemo:
    case ftFmtMemo:
    case ftOraClob: return QStringLiteral("TMemoField");
    case ftWideMemo: return QStringLiteral("TWideMemoField");
    case ftGraphic: return QStringLiteral("TGraphicField");
    case ftLargeint: return QStringLiteral("TLargeintField");
    case ftGuid: return QStringLiteral("TGuidField");
    case ftTimeStamp:
    case ftOraTimeStamp:
    case ftTimeStampOffset: return QStringLiteral("TSQLTimeStampField");
    case ftFMTBcd: return QStringLiteral("TFMTBCDField");
    case ftLongWord: return QStringLiteral("TLongWordField");
    case ftShortint: return QStringLiteral("TShortintField");
    case ftByte: return QStringLiteral("TByteField");
    case ftExtended: return QStringLiteral("TExtendedField");
    case ftSingle: return QStringLiteral("TSingleField");
    case ftVariant: return QStringLiteral("TVariantField");
    default: return QStringLiteral("TBlobField");
    }
}

namespace {
// Field classes for a type whose own class stands for several types.
template <class F>
TField* withType(TComponent* owner, TFieldType type) {
    // Only the data type is changed after F's constructor has run. Alignment, size and other
    // defaults remain those F chose for its own type.
    struct Typed : F {
        Typed(TComponent* o, TFieldType t) : F(o) { this->m_dataType = t; }
    };
    return new Typed(owner, type);
}
} // namespace

// A class that stands for one type is created directly; where several types share a class,
// withType records the requested one. The result goes through the given owner, if there is one.
TField* CreateFieldOfType(TFieldType type, TComponent* owner) {
    switch (type) {
    case ftString: return new TStringField(owner);
    case ftFixedChar: return withType<TStringField>(owner, type);
    case ftWideString: return new TWideStringField(owner);
    case ftFixedWideChar: return withType<TWideStringField>(owner, type);
    case ftSmallint: return new TSmallintField(owner);
    case ftInteger: return new TIntegerField(owner);
    case ftWord: return new TWordField(owner);
    case ftBoolean: return new TBooleanField(owner);
    case ftFloat: return new TFloatField(owner);
    case ftCurrency: return new TCurrencyField(owner);
    case ftBCD: return new TBCDField(owner);
    case ftDate: return new TDateField(owner);
    case ftTime: return new TTimeField(owner);
    case ftDateTime: return new TDateTimeField(owner);
    case ftBytes: return new TBytesField(owner);
    case ftVarBytes: return new TVarBytesField(owner);
    case ftAutoInc: return new TAutoIncField(owner);
    case ftBlob: return new TBlobField(owner);
    case ftMemo: return new TMemoField(owner);
    case ftFmtMemo:
    case ftOraClob: return withType<TMemoField>(owner, type);
    case ftWideMemo: return new TWideMemoField(owner);
    case ftGraphic: return new TGraphicField(owner);
    case ftLargeint: return new TLargeintField(owner);
    case ftGuid: return new TGuidField(owner);
    case ftTimeStamp: return new TSQLTimeStampField(owner);
    case ftOraTimeStamp:
    case ftTimeStampOffset: return withType<TSQLTimeStampField>(owner, type);
    case ftFMTBcd: return new TFMTBCDField(owner);
    case ftLongWord: return new TLongWordField(owner);
    case ftShortint: return new TShortintField(owner);
    case ftByte: return new TByteField(owner);
    case ftExtended: return new TExtendedField(owner);
    case ftSingle: return new TSingleField(owner);
    case ftVariant: return new TVariantField(owner);
    default: return withType<TBlobField>(owner, type);
    }
}

// ---------------------------------------------------------------- TFields

TField* TFields::Fields(int index) const {
    if (index < 0 || index >= int(m_list.size()))
        throw EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
    return m_list[std::size_t(index)];
}

// Ignores case and returns null when nothing matches, for callers that treat a missing field as
// normal. FieldByName throws instead.
TField* TFields::FindField(const QString& name) const {
    for (TField* f : m_list)
        if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0) return f;
    return nullptr;
}

TField* TFields::FieldByName(const QString& name) const {
    TField* f = FindField(name);
    if (!f) DatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(name), m_dataSet);
    return f;
}

int TFields::IndexOf(const TField* field) const {
    for (int i = 0; i < int(m_list.size()); ++i)
        if (m_list[std::size_t(i)] == field) return i;
    return -1;
}

void TFields::Clear() {
    while (!m_list.empty()) {
        TField* f = m_list.back();
        m_list.pop_back();
        // The field is already off the list, and clearing its dataset pointer keeps its destructor
        // from calling back into the list. Going from the back avoids shifting the remaining
        // entries.
        f->m_dataSet = nullptr;
        delete f;
    }
}

void TFields::Add(TField* field) { m_list.push_back(field); }

void TFields::Remove(TField* field) {
    const int i = IndexOf(field);
    // A field that is not in the list is ignored.
    if (i >= 0) m_list.erase(m_list.begin() + i);
}

// ---------------------------------------------------------------- definitions

TFieldDef::TFieldDef(TFieldDefs* owner, const QString& name, TFieldType type, int size, bool required)
    : Name(name), DataType(type), Size(size), Required(required), m_owner(owner) {}

// Field numbers start at 1 and follow the definition's current position; 0 means the definition is
// not in its owner's list.
int TFieldDef::FieldNo() const {
    for (int i = 0; i < m_owner->Count(); ++i)
        if (m_owner->Items(i) == this) return i + 1;
    return 0;
}

// Builds a field from the definition and attaches it to the owner's dataset when there is one. The
// Extra pairs are matched by name without regard to case, and unknown names are skipped.
TField* TFieldDef::CreateField(TComponent* owner) {
    TField* f = CreateFieldOfType(DataType, owner);
    f->SetFieldName(Name);
    // Ordinary strings take the size even when it is 0, meaning no limit. Other types take only a
    // positive size, so a GUID definition without one does not overwrite the field's default of
    // 38.
    if ((StorageKindOf(DataType) == TStorageKind::Text && !IsBlobType(DataType) && DataType != ftGuid) || Size > 0)
        f->SetSize(Size);
    if (Precision > 0) f->SetPrecision(Precision);
    f->SetRequired(Required);
    f->SetReadOnly((Attributes & faReadonly) != 0);
    f->SetProviderFlags(ProviderFlags);
    if (Attributes & faHiddenCol) f->SetVisible(false);
    for (const auto& a : Extra) {
        if (a.first.compare(QLatin1String("DisplayLabel"), Qt::CaseInsensitive) == 0)
            f->SetDisplayLabel(a.second);
        else if (a.first.compare(QLatin1String("DisplayFormat"), Qt::CaseInsensitive) == 0)
            f->SetDisplayFormat(a.second);
        else if (a.first.compare(QLatin1String("EditFormat"), Qt::CaseInsensitive) == 0)
            f->SetEditFormat(a.second);
        else if (a.first.compare(QLatin1String("DisplayWidth"), Qt::CaseInsensitive) == 0)
            f->SetDisplayWidth(a.second.toInt());
        else if (a.first.compare(QLatin1String("Origin"), Qt::CaseInsensitive) == 0)
            f->SetOrigin(a.second);
    }
    // Attaching comes last: the duplicate check needs the name, and setting properties such as
    // Visible beforehand sends no layout events to the dataset.
    if (m_owner && m_owner->DataSet()) f->SetDataSet(m_owner->DataSet());
    return f;
}

TFieldDef* TFieldDefs::Items(int index) const {
    if (index < 0 || index >= int(m_items.size()))
        throw EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
    return m_items[std::size_t(index)].get();
}

TFieldDef* TFieldDefs::AddFieldDef() {
    // The new definition has no name or type, and no duplicate check is made; the caller fills it
    // in. The returned pointer stays valid as the list grows, because the list stores owning
    // pointers.
    m_items.push_back(std::make_unique<TFieldDef>(this, QString(), ftUnknown, 0, false));
    return m_items.back().get();
}

TFieldDef* TFieldDefs::Add(const QString& name, TFieldType type, int size, bool required) {
    if (IndexOf(name) >= 0) DatabaseError(QStringLiteral("Nombre de campo duplicado '%1'").arg(name), m_dataSet);
    m_items.push_back(std::make_unique<TFieldDef>(this, name, type, size, required));
    return m_items.back().get();
}

int TFieldDefs::IndexOf(const QString& name) const {
    for (int i = 0; i < int(m_items.size()); ++i)
        if (m_items[std::size_t(i)]->Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TFieldDef* TFieldDefs::Find(const QString& name) const {
    const int i = IndexOf(name);
    if (i < 0) DatabaseError(QStringLiteral("Campo '%1' no encontrado").arg(name), m_dataSet);
    return m_items[std::size_t(i)].get();
}

TIndexDef* TIndexDefs::Items(int index) {
    if (index < 0 || index >= int(m_items.size()))
        throw EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
    return m_items[std::size_t(index)].get();
}

// Shares the bounds check of the other overload; the cast is harmless because that overload only
// reads, and the result is const again.
const TIndexDef* TIndexDefs::Items(int index) const { return const_cast<TIndexDefs*>(this)->Items(index); }

TIndexDef* TIndexDefs::Add(const QString& name, const QString& fields, TIndexOptions options) {
    auto d = std::make_unique<TIndexDef>();
    d->Name = name;
    d->Fields = fields;
    d->Options = options;
    m_items.push_back(std::move(d));
    return m_items.back().get();
}

// Ignores case and returns the first match. Add does not check for duplicates, so an equal name
// added later is not reached by name.
int TIndexDefs::IndexOf(const QString& name) const {
    for (int i = 0; i < int(m_items.size()); ++i)
        if (m_items[std::size_t(i)]->Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TIndexDef* TIndexDefs::Find(const QString& name) {
    const int i = IndexOf(name);
    if (i < 0) DatabaseError(QStringLiteral("Índice '%1' no encontrado").arg(name));
    return m_items[std::size_t(i)].get();
}

// ---------------------------------------------------------------- parameters

namespace {
// Picks a field type for a parameter that was given a value but no type. Null and kinds not listed
// give ftUnknown.
TFieldType typeOfVariant(const Variant& v) {
    // Tested first because the mask below drops the array flag and leaves only the element type.
    if (v.IsBytes()) return ftBlob;
    switch (v.VarType() & varTypeMask) {
    case varSmallint: return ftSmallint;
    case varInteger: return ftInteger;
    case varSingle: return ftSingle;
    case varDouble: return ftFloat;
    case varCurrency: return ftCurrency;
    case varDate: return ftDateTime;
    case varBoolean: return ftBoolean;
    case varShortInt: return ftShortint;
    case varByte: return ftByte;
    case varWord: return ftWord;
    case varLongWord: return ftLongWord;
    case varInt64:
    case varUInt64: return ftLargeint;
    case varOleStr:
    case varString:
    case varUString: return ftWideString;
    default: return ftUnknown;
    }
}
} // namespace

void TParam::SetValue(const Variant& v) {
    m_value = v;
    // The first value with a known type fixes the parameter's type; later values do not change it.
    // Setting 5 and then a text keeps ftInteger. A Null leaves the type open for the next value.
    if (DataType == ftUnknown) DataType = typeOfVariant(v);
    Bound = true;
}

void TParam::setTyped(const Variant& v, TFieldType type) {
    m_value = v;
    DataType = type;
    Bound = true;
}

// Copies member by member. AddParam, AssignValues and the copying of TParams all depend on it, so
// a new member of TParam has to be added here too.
void TParam::Assign(const TParam& other) {
    Name = other.Name;
    DataType = other.DataType;
    ParamType = other.ParamType;
    Size = other.Size;
    Precision = other.Precision;
    NumericScale = other.NumericScale;
    m_value = other.m_value;
    Bound = other.Bound;
}

TParams::TParams(const TParams& other) { Assign(other); }

TParams& TParams::operator=(const TParams& other) {
    // Assign empties the list before it reads the source, so assigning a list to itself would lose
    // every parameter.
    if (this != &other) Assign(other);
    return *this;
}

void TParams::Assign(const TParams& source) {
    m_items.clear();
    // Each parameter is copied into a new object. Pointers obtained from this list before the call
    // are no longer valid.
    for (const auto& p : source.m_items) AddParam(*p);
}

TParam* TParams::Items(int index) const {
    if (index < 0 || index >= int(m_items.size()))
        throw EListError(QStringLiteral("Índice de lista fuera de límites (%1)").arg(index));
    return m_items[std::size_t(index)].get();
}

TParam* TParams::FindParam(const QString& name) const {
    for (const auto& p : m_items)
        if (p->Name.compare(name, Qt::CaseInsensitive) == 0) return p.get();
    return nullptr;
}

TParam* TParams::ParamByName(const QString& name) const {
    TParam* p = FindParam(name);
    if (!p) DatabaseError(QStringLiteral("Parámetro '%1' no encontrado").arg(name));
    return p;
}

TParam* TParams::CreateParam(TFieldType type, const QString& name, TParamType paramType) {
    auto p = std::make_unique<TParam>(this, paramType);
    p->Name = name;
    p->DataType = type;
    m_items.push_back(std::move(p));
    return m_items.back().get();
}

TParam* TParams::AddParam(const TParam& param) {
    TParam* p = CreateParam(param.DataType, param.Name, param.ParamType);
    p->Assign(param);
    return p;
}

// Finds the parameter by address and destroys it, so the caller's pointer is dead afterwards. One
// that is not in the list is ignored.
void TParams::RemoveParam(TParam* param) {
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it->get() == param) {
            m_items.erase(it);
            // The erase has made the iterator invalid, so the loop must not go on.
            return;
        }
}

// Compares position by position, so the same parameters in another order are not equal. Names must
// match in case here, unlike in FindParam; size, precision and bound state are not compared.
bool TParams::IsEqual(const TParams& other) const {
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TParam* a = Items(i);
        const TParam* b = other.Items(i);
        if (a->Name != b->Name || a->DataType != b->DataType || a->ParamType != b->ParamType ||
            !(a->Value() == b->Value()))
            return false;
    }
    return true;
}

void TParams::AssignValues(const TParams& source) {
    // Matches by name and copies the whole parameter, type and direction included, not just its
    // value. Parameters found in only one of the lists are left as they are.
    for (const auto& s : source.m_items)
        if (TParam* p = FindParam(s->Name)) p->Assign(*s);
}

// Returns the SQL with each named parameter replaced by "?", adding the names to this list when
// doCreate is set. For example "x=:id, y" becomes "x=?, y" and adds "id".
QString TParams::ParseSQL(const QString& sql, bool doCreate) {
    QString out;
    out.reserve(sql.size());
    const int n = int(sql.size());
    // Holds the quote character while inside a quoted part and is null outside.
    QChar quote;
    for (int i = 0; i < n; ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            out += c;
            // A doubled quote inside a string closes it here and the next character reopens it, so
            // a colon in 'it''s :x' is still copied as text.
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        if (c == QLatin1Char(':')) {
            // A double colon stands for one literal colon: "a::b" comes out as "a:b" and makes no
            // parameter.
            if (i + 1 < n && sql[i + 1] == QLatin1Char(':')) {
                out += QLatin1Char(':');
                ++i;
                continue;
            }
            int j = i + 1;
            QString name;
            // A name in double quotes or brackets may contain spaces, as in :[start date]. If the
            // closing mark is absent, the name runs to the end of the text.
            if (j < n && (sql[j] == QLatin1Char('"') || sql[j] == QLatin1Char('['))) {
                const QChar close = sql[j] == QLatin1Char('[') ? QLatin1Char(']') : QLatin1Char('"');
                int k = j + 1;
                while (k < n && sql[k] != close) ++k;
                name = sql.mid(j + 1, k - j - 1);
                j = k < n ? k + 1 : k;
            } else {
                while (j < n && (sql[j].isLetterOrNumber() || sql[j] == QLatin1Char('_'))) ++j;
                name = sql.mid(i + 1, j - i - 1);
            }
            // A colon with no name after it is ordinary text.
            if (name.isEmpty()) {
                out += c;
                continue;
            }
            // Existing parameters keep their type and value. A name used twice adds one parameter,
            // while each use writes its own "?".
            if (doCreate && !FindParam(name)) CreateParam(ftUnknown, name, ptInput);
            out += QLatin1Char('?');
            // j is the first character after the name, and the loop's own increment lands on it.
            // For ":id," at position 2, j is 5 and i becomes 4.
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

Variant TParams::ParamValues(const QString& names) const {
    const QStringList list = names.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // A single name gives the value itself; several names separated by semicolons give an array in
    // the order of the names. An unknown name throws.
    if (list.size() == 1) return ParamByName(list[0].trimmed())->Value();
    std::vector<Variant> values;
    for (const QString& n : list) values.push_back(ParamByName(n.trimmed())->Value());
    return VarArrayOf(values);
}

void TParams::SetParamValues(const QString& names, const Variant& values) {
    const QStringList list = names.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    if (list.size() == 1) {
        ParamByName(list[0].trimmed())->SetValue(values);
        return;
    }
    // Counting from the array's low bound lets it start at 0 or at 1. The array needs an element
    // for each name, in the same order.
    for (int i = 0; i < list.size(); ++i) ParamByName(list[i].trimmed())->SetValue(values[values.ArrayLowBound() + i]);
}
