/*
 * Maps field types to their names and back, to the way their values are stored, and to a few type
 * groups. All of it is stateless lookup: StorageKindOf decides how a value is kept, and
 * FixedSlotSize turns that kind into the number of bytes its slot takes.
 */
#include "platform/data/FieldTypes.h"

namespace {
// The position in this table is the enum value, so the order must match TFieldType exactly. A name
// inserted in only one of the two shifts every name after it.
const char* const kNames[kFieldTypeCount] = {
    "ftUnknown",    "ftString",          "ftSmallint",      "ftInteger",     "ftWord",         "ftBoolean",
    "ftFloat",      "ftCurrency",        "ftBCD",           "ftDate",        "ftTime",         "ftDateTime",
    "ftBytes",      "ftVarBytes",        "ftAutoInc",       "ftBlob",        "ftMemo",         "ftGraphic",
    "ftFmtMemo",    "ftParadoxOle",      "ftDBaseOle",      "ftTypedBinary", "ftCursor",       "ftFixedChar",
    "ftWideString", "ftLargeint",        "ftADT",           "ftArray",       "ftReference",    "ftDataSet",
    "ftOraBlob",    "ftOraClob",         "ftVariant",       "ftInterface",   "ftIDispatch",    "ftGuid",
    "ftTimeStamp",  "ftFMTBcd",          "ftFixedWideChar", "ftWideMemo",    "ftOraTimeStamp", "ftOraInterval",
    "ftLongWord",   "ftShortint",        "ftByte",          "ftExtended",    "ftConnection",   "ftParams",
    "ftStream",     "ftTimeStampOffset", "ftObject",        "ftSingle"};
}

QString FieldTypeName(TFieldType type) {
    int i = int(type);
    // TFieldType is one byte wide, so a cast value can lie past the last type (51). Such a value
    // gets entry 0, "ftUnknown", instead of reading beyond the table.
    if (i < 0 || i >= kFieldTypeCount) i = 0;
    return QString::fromLatin1(kNames[i]);
}

TFieldType FieldTypeFromName(const QString& name) {
    for (int i = 0; i < kFieldTypeCount; ++i)
        if (name.compare(QLatin1String(kNames[i]), Qt::CaseInsensitive) == 0) return TFieldType(i);
    return ftUnknown;
}

TStorageKind StorageKindOf(TFieldType type) {
    switch (type) {
    case ftBoolean:
    case ftShortint:
    case ftByte: return TStorageKind::Int8;
    case ftSmallint:
    case ftWord: return TStorageKind::Int16;
    case ftInteger:
    case ftAutoInc:
    case ftLongWord: return TStorageKind::Int32;
    case ftLargeint: return TStorageKind::Int64;
    case ftSingle: return TStorageKind::Float32;
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
    case ftExtended:
    case ftDate:
    case ftTime:
    case ftDateTime:
    case ftTimeStamp:
    case ftOraTimeStamp:
    case ftTimeStampOffset:
    // Intervals are stored like dates, but IsDateTimeType leaves them out, so code that tests both
    // treats them as plain numbers.
    case ftOraInterval: return TStorageKind::Float64;
    case ftString:
    case ftWideString:
    case ftFixedChar:
    case ftFixedWideChar:
    case ftMemo:
    case ftWideMemo:
    case ftFmtMemo:
    case ftGuid:
    case ftOraClob: return TStorageKind::Text;
    case ftVariant: return TStorageKind::Variant;
    // Types with no case of their own, ftUnknown included, are kept as raw bytes.
    default: return TStorageKind::Bytes;
    }
}

int FixedSlotSize(TStorageKind kind) {
    switch (kind) {
    case TStorageKind::Int8: return 1;
    case TStorageKind::Int16: return 2;
    case TStorageKind::Int32: return 4;
    case TStorageKind::Int64: return 8;
    case TStorageKind::Float32: return 4;
    case TStorageKind::Float64: return 8;
    // Text, bytes and variants hold a 4-byte end offset here; the data itself is in the row's
    // variable area.
    default: return 4;
    }
}

bool IsDateTimeType(TFieldType t) {
    return t == ftDate || t == ftTime || t == ftDateTime || t == ftTimeStamp || t == ftOraTimeStamp ||
           t == ftTimeStampOffset;
}

bool IsUnsignedType(TFieldType t) { return t == ftWord || t == ftByte || t == ftLongWord; }

// Covers both storage kinds: memos are Text while ftBlob and ftGraphic are Bytes. Callers that
// need the encoding must check StorageKindOf as well.
bool IsBlobType(TFieldType t) {
    return t == ftBlob || t == ftMemo || t == ftGraphic || t == ftFmtMemo || t == ftParadoxOle || t == ftDBaseOle ||
           t == ftTypedBinary || t == ftOraBlob || t == ftOraClob || t == ftWideMemo;
}
