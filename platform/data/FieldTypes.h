#pragma once
// Field types, provider flags and the storage kind of each type. Shared by the
// datasets and the data packet codec (which the application server uses alone).
#include <QString>
#include <cstdint>

enum TFieldType : std::uint8_t {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd,
    ftFixedWideChar,
    ftWideMemo,
    ftOraTimeStamp,
    ftOraInterval,
    ftLongWord,
    ftShortint,
    ftByte,
    ftExtended,
    ftConnection,
    ftParams,
    ftStream,
    ftTimeStampOffset,
    ftObject,
    ftSingle
};
constexpr int kFieldTypeCount = int(ftSingle) + 1;

// "ftString", "ftInteger", ...; "ftUnknown" for a value out of range.
QString FieldTypeName(TFieldType type);
// Inverse of FieldTypeName (case-insensitive); ftUnknown when not a type name.
TFieldType FieldTypeFromName(const QString& name);

enum TProviderFlag : std::uint8_t { pfInUpdate = 1, pfInWhere = 2, pfInKey = 4, pfHidden = 8 };
using TProviderFlags = std::uint8_t;

// How a value of a field type is kept in a row: fixed-size slot, or text/bytes in
// the row's variable area.
enum class TStorageKind : std::uint8_t {
    Int8,    // ftBoolean, ftShortint, ftByte
    Int16,   // ftSmallint, ftWord (unsigned)
    Int32,   // ftInteger, ftAutoInc, ftLongWord (unsigned)
    Int64,   // ftLargeint
    Float32, // ftSingle
    Float64, // ftFloat, ftCurrency, ftBCD, ftFMTBcd, ftExtended, dates and times
    Text,    // UTF-8: strings, memos, GUIDs
    Bytes,   // blobs, byte strings, anything else
    Variant, // ftVariant: an encoded variant
};

TStorageKind StorageKindOf(TFieldType type);
// Size of the fixed slot of a kind (text, bytes and variants keep an end offset).
int FixedSlotSize(TStorageKind kind);
bool IsDateTimeType(TFieldType type); // ftDate, ftTime, ftDateTime, ftTimeStamp, ftOraTimeStamp
bool IsUnsignedType(TFieldType type); // ftWord, ftByte, ftLongWord
bool IsBlobType(TFieldType type);     // blobs and memos
