#pragma once
// Data packets: the binary format in which rows, deltas and apply errors travel
// between client datasets and providers. One codec for both sides; no dataset needed.
//
// Layout (little-endian):
//   "KGDP" magic, uint16 version, uint8 kind (0 data, 1 delta, 2 errors), uint8 0,
//   uint32 field count, fields (name, type, size, precision, scale, flags,
//   provider flags, attribute pairs), uint32 row count, rows, [uint32 error count,
//   errors]. Texts are uint32 length + UTF-8.
//   A row is uint32 length + body; the body is a null bitmap (one bit per field),
//   the fixed slots of every field in order (integers and floats by size; text,
//   bytes and variants keep the end offset of their data in the variable area), then
//   the variable area. A delta entry is uint8 update kind followed by the original
//   row (modify, delete) and, for modify and insert, a changed-field bitmap (modify
//   only) and the new row.
#include "platform/data/FieldTypes.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/Variant.h"

#include <QByteArray>
#include <QPair>
#include <QString>
#include <cstdint>
#include <cstring>
#include <vector>

enum TUpdateKind : std::uint8_t { ukModify, ukInsert, ukDelete };

enum class TPacketKind : std::uint8_t { Data = 0, Delta = 1, Errors = 2 };

constexpr std::uint16_t kDataPacketVersion = 1;

// Header flags. Error packets: the provider undid every change of the call.
enum : std::uint8_t { pkfRolledBack = 1 };

// Field metadata as it travels.
struct TPacketField {
    QString Name;
    TFieldType DataType = ftString;
    int Size = 0;
    int Precision = 0;
    int Scale = 0;
    bool Required = false;
    bool ReadOnly = false;
    bool Hidden = false;
    TProviderFlags ProviderFlags = pfInUpdate | pfInWhere;
    QList<QPair<QString, QString>> Attributes{}; // e.g. DisplayLabel, DisplayFormat

    QString Attribute(const QString& name) const;
};

// One apply error: the delta entry it belongs to, a code and the message.
struct TPacketError {
    int RowIndex = 0;
    TUpdateKind UpdateKind = ukModify;
    int ErrorCode = 0;
    QString Message;
};

// Offsets of the fields inside a row body.
class TRowLayout {
public:
    TRowLayout() = default;
    explicit TRowLayout(const std::vector<TFieldType>& types);

    int FieldCount() const { return int(m_fields.size()); }
    int BitmapBytes() const { return m_bitmapBytes; }
    int FixedBytes() const { return m_bitmapBytes + m_fixedSize; } // bitmap + slots
    TStorageKind Kind(int f) const { return m_fields[f].kind; }
    TFieldType Type(int f) const { return m_fields[f].type; }
    int SlotOffset(int f) const { return m_fields[f].offset; }
    int PrevVarSlot(int f) const { return m_fields[f].prevVarSlot; }
    bool IsVar(int f) const { return m_fields[f].isVar; }
    int LastVarSlot() const { return m_lastVarSlot; }

    // Checks a row body; false when it is inconsistent.
    bool Validate(const std::uint8_t* body, std::uint32_t len) const;

private:
    struct Slot {
        TFieldType type;
        TStorageKind kind;
        bool isVar;
        int offset;      // of the slot, from the start of the body
        int prevVarSlot; // slot of the previous variable field, -1 when first
    };
    std::vector<Slot> m_fields;
    int m_bitmapBytes = 0;
    int m_fixedSize = 0;
    int m_lastVarSlot = -1;
};

// Read-only view of one encoded row (no copy). Valid while its bytes live.
class TRowView {
public:
    TRowView() = default;
    TRowView(const TRowLayout* layout, const std::uint8_t* body, std::uint32_t len)
        : m_layout(layout), m_body(body), m_len(len) {}

    bool IsValid() const { return m_body != nullptr; }
    bool IsNull(int f) const { return (m_body[f >> 3] >> (f & 7)) & 1; }
    std::int64_t AsInt64(int f) const; // integer kinds; 0 when null
    double AsDouble(int f) const;      // numeric kinds
    // Text/bytes/variant data of a variable field.
    const char* VarData(int f, std::uint32_t& len) const;
    QString AsText(int f) const;
    QByteArray AsBytes(int f) const;
    // The value as a Variant of the field's type; Null when null.
    Variant Value(int f) const;
    const std::uint8_t* Body() const { return m_body; }
    std::uint32_t Length() const { return m_len; }
    const TRowLayout* Layout() const { return m_layout; }

private:
    template <typename T>
    T slot(int f) const {
        T v;
        std::memcpy(&v, m_body + m_layout->SlotOffset(f), sizeof(T));
        return v;
    }
    const TRowLayout* m_layout = nullptr;
    const std::uint8_t* m_body = nullptr;
    std::uint32_t m_len = 0;
};

// Builds one row body value by value, in field order.
class TRowEncoder {
public:
    explicit TRowEncoder(const TRowLayout* layout) : m_layout(layout) {}
    void Begin();
    void AppendNull();
    void AppendInt(std::int64_t v);
    void AppendFloat(double v);
    void AppendBool(bool v) { AppendInt(v ? 1 : 0); }
    void AppendDateTime(double v) { AppendFloat(v); }
    void AppendText(const QString& v);
    void AppendUtf8(const char* data, std::uint32_t len);
    void AppendBytes(const QByteArray& v);
    // Converts with the field's type (Null/Unassigned give null). Raises
    // EVariantError/EConvertError for a value that does not convert.
    void AppendValue(const Variant& v);
    void AppendRow(const TRowView& row); // copies all values of a compatible row
    // The finished body; valid until the next Begin().
    const QByteArray& End();
    int Position() const { return m_field; }

private:
    void checkField();
    void appendVar(const char* data, std::uint32_t len);
    const TRowLayout* m_layout;
    QByteArray m_fixed;
    QByteArray m_var;
    QByteArray m_body;
    int m_field = 0;
};

class DataPacketWriter {
public:
    explicit DataPacketWriter(TPacketKind kind = TPacketKind::Data);

    // Fields first, then rows.
    int AddField(const TPacketField& field);
    int AddField(const QString& name, TFieldType type, int size = 0, bool required = false);
    const std::vector<TPacketField>& Fields() const { return m_fields; }
    const TRowLayout& Layout();

    // Data packets: value by value...
    void BeginRow();
    void AppendNull() { m_enc.AppendNull(); }
    void AppendInt(std::int64_t v) { m_enc.AppendInt(v); }
    void AppendFloat(double v) { m_enc.AppendFloat(v); }
    void AppendBool(bool v) { m_enc.AppendBool(v); }
    void AppendDateTime(double v) { m_enc.AppendDateTime(v); }
    void AppendText(const QString& v) { m_enc.AppendText(v); }
    void AppendUtf8(const char* data, std::uint32_t len) { m_enc.AppendUtf8(data, len); }
    void AppendBytes(const QByteArray& v) { m_enc.AppendBytes(v); }
    void AppendValue(const Variant& v) { m_enc.AppendValue(v); }
    void EndRow();
    // ...or whole rows.
    void AppendRow(const std::vector<Variant>& values);
    void AppendEncodedRow(const std::uint8_t* body, std::uint32_t len);
    // Data packets: the rows from `row` on move, in order, to the end of `to`
    // (a writer of the same fields); this packet keeps the ones before.
    void MoveRowsFrom(int row, DataPacketWriter& to);

    // Delta packets: `oldRow` for modify and delete, `newRow` for modify and insert,
    // `changed` (one flag per field) for modify.
    void AppendDelta(TUpdateKind kind, const TRowView& oldRow, const TRowView& newRow,
                     const std::vector<bool>& changed);
    void AppendDelta(TUpdateKind kind, const std::vector<Variant>& oldValues, const std::vector<Variant>& newValues,
                     const std::vector<bool>& changed);

    // Error packets.
    void AddError(const TPacketError& error);

    int RowCount() const { return m_rowCount; }
    qsizetype RowBytes() const { return m_rows.size(); } // of the rows written so far
    std::uint8_t Flags = 0;
    QByteArray Finish();

private:
    void startRows();
    void writeRow(const std::uint8_t* body, std::uint32_t len);
    TPacketKind m_kind;
    std::vector<TPacketField> m_fields;
    TRowLayout m_layout;
    bool m_layoutReady = false;
    TRowEncoder m_enc{nullptr};
    QByteArray m_rows;
    int m_rowCount = 0;
    std::vector<TPacketError> m_errors;
};

// Reads and validates a whole packet up front: afterwards every access is in bounds.
// A malformed packet raises EDatabaseError("Paquete de datos dañado: ...").
class DataPacketReader {
public:
    DataPacketReader() = default;
    explicit DataPacketReader(const QByteArray& packet);
    explicit DataPacketReader(const Variant& packet); // byte-array variant

    TPacketKind Kind() const { return m_kind; }
    std::uint8_t Flags() const { return m_flags; }
    const std::vector<TPacketField>& Fields() const { return m_fields; }
    int FieldCount() const { return int(m_fields.size()); }
    int IndexOfField(const QString& name) const; // case-insensitive, -1 if none
    const TRowLayout& Layout() const { return m_layout; }
    int RowCount() const { return int(m_entries.size()); }

    // Data packets.
    TRowView Row(int i) const { return NewRow(i); }
    // Delta packets.
    TUpdateKind UpdateKind(int i) const { return m_entries[i].kind; }
    TRowView OldRow(int i) const;         // invalid view for inserts
    TRowView NewRow(int i) const;         // invalid view for deletes
    bool Changed(int i, int field) const; // modify: field was changed
    // Value after the change (modify: the new value when changed, else the old one).
    Variant CurrentValue(int i, int field) const;

    const std::vector<TPacketError>& Errors() const { return m_errors; }
    const QByteArray& Bytes() const { return m_bytes; }

private:
    void parse();
    struct Entry {
        TUpdateKind kind;
        std::uint32_t oldOff, oldLen;
        std::uint32_t newOff, newLen;
        std::uint32_t changedOff;
    };
    QByteArray m_bytes;
    TPacketKind m_kind = TPacketKind::Data;
    std::uint8_t m_flags = 0;
    std::vector<TPacketField> m_fields;
    TRowLayout m_layout;
    std::vector<Entry> m_entries;
    std::vector<TPacketError> m_errors;
};

// Raises EDatabaseError("Paquete de datos dañado: " + detail).
[[noreturn]] void RaiseBadPacket(const QString& detail);

// Variant <-> bytes (scalars, texts, byte arrays and arrays of those), bounds-checked.
QByteArray EncodeVariant(const Variant& v);
Variant DecodeVariant(const char* data, std::uint32_t len); // raises as above

// A packet as the byte-array variant that travels between client and provider.
inline Variant PacketToVariant(const QByteArray& packet) { return Variant::FromBytes(packet); }
QByteArray VariantToPacket(const Variant& v); // raises when not bytes
