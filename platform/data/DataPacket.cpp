/*
 * Packs typed rows into one binary packet and reads it back. A packet holds a header, field
 * descriptions, rows and, for the error kind, a list of errors. A layout computed from the field
 * types places each row's null bits, fixed slots and variable data, and both the row encoder and
 * the row view work from it. The writer takes fields first, then rows, because the first row
 * freezes the layout. The reader checks the whole packet on construction, keeps offsets into its
 * buffer, and decodes values on demand through views.
 */
#include "platform/data/DataPacket.h"

#include <QStringList>
#include <cstring>
#include <cmath>
#include <limits>

namespace {

const char kMagic[4] = {'K', 'G', 'D', 'P'};
// Bounds the recursion on nested arrays. The outermost value has depth 0, so depth 32 still passes
// and 33 raises; encoder and decoder apply the same test, so nesting that can be written can also
// be read.
constexpr int kMaxVariantDepth = 32;

// Copies the raw bytes of v in the machine's byte order, so the width of T is part of the format.
// Callers name T explicitly to keep an argument's own type from changing the number of bytes
// written.
template <typename T>
void put(QByteArray& out, T v) {
    out.append(reinterpret_cast<const char*>(&v), sizeof(T));
}

// The length prefix counts UTF-8 bytes, not characters: "añ" is written as 4 bytes of length
// holding 3, then 3 bytes.
void putStr(QByteArray& out, const QString& s) {
    const QByteArray u = s.toUtf8();
    put<std::uint32_t>(out, std::uint32_t(u.size()));
    out.append(u);
}

// Bounds-checked reader over a byte range.
struct Cursor {
    // Borrowed, not owned: the buffer must outlive the cursor and the pointers that take()
    // returns.
    const std::uint8_t* p;
    std::size_t size;
    std::size_t pos = 0;

    // Cannot wrap below zero, because pos moves only after need() has confirmed that the bytes
    // exist.
    std::size_t left() const { return size - pos; }
    void need(std::size_t n, const char* what) const {
        // Compares n with what is left instead of testing pos + n, so a huge length read from the
        // packet cannot overflow the sum. The text in what names the packet section in the error.
        if (n > left()) RaiseBadPacket(QStringLiteral("fin inesperado en %1").arg(QLatin1String(what)));
    }
    template <typename T>
    T get(const char* what) {
        need(sizeof(T), what);
        T v;
        // Copied with memcpy because values are packed without padding and pos may not be aligned
        // for T.
        std::memcpy(&v, p + pos, sizeof(T));
        pos += sizeof(T);
        return v;
    }
    const std::uint8_t* take(std::size_t n, const char* what) {
        need(n, what);
        const std::uint8_t* r = p + pos;
        pos += n;
        return r;
    }
    QString str(const char* what) {
        const std::uint32_t n = get<std::uint32_t>(what);
        const std::uint8_t* d = take(n, what);
        return QString::fromUtf8(reinterpret_cast<const char*>(d), qsizetype(n));
    }
};

// Writes a tag byte followed by the payload, calling itself for array elements. The string "ab"
// with tag 0x20 takes 1 + 4 + 2 = 7 bytes. Tags and payload widths must stay in step with
// decodeVariant.
void encodeVariant(QByteArray& out, const Variant& v, int depth) {
    if (depth > kMaxVariantDepth) RaiseBadPacket(QStringLiteral("valor anidado en exceso"));
    const TVarType t = v.VarType();
    // Tested before the general array case so that binary data goes out as one raw block instead
    // of one tagged element per byte.
    if (v.IsBytes()) {
        const QByteArray b = v.toBytes();
        put<std::uint8_t>(out, 0x21);
        put<std::uint32_t>(out, std::uint32_t(b.size()));
        out.append(b);
        return;
    }
    if (v.IsArray()) {
        if (v.ArrayDimCount() != 1)
            throw EDatabaseError(QStringLiteral("No se admiten matrices de varias dimensiones en un paquete de datos"));
        // The low bound is stored so the indexes survive the round trip. Bounds 1 to 3 give a
        // count of 3; an empty array, with hi equal to lo - 1, gives 0 and writes no elements.
        const int lo = v.ArrayLowBound(), hi = v.ArrayHighBound();
        put<std::uint8_t>(out, 0x22);
        put<std::int32_t>(out, lo);
        put<std::uint32_t>(out, std::uint32_t(hi - lo + 1));
        for (int i = lo; i <= hi; ++i) encodeVariant(out, v[i], depth + 1);
        return;
    }
    switch (t & varTypeMask) {
    case varEmpty: put<std::uint8_t>(out, 0x00); break;
    case varNull: put<std::uint8_t>(out, 0x01); break;
    case varSmallint:
        put<std::uint8_t>(out, 0x02);
        put<std::int16_t>(out, std::int16_t(v.toInt()));
        break;
    case varInteger:
        put<std::uint8_t>(out, 0x03);
        put<std::int32_t>(out, v.toInt());
        break;
    case varSingle:
        put<std::uint8_t>(out, 0x04);
        put<float>(out, float(v.toDouble()));
        break;
    case varDouble:
        put<std::uint8_t>(out, 0x05);
        put<double>(out, v.toDouble());
        break;
    case varCurrency:
        put<std::uint8_t>(out, 0x06);
        put<double>(out, v.toDouble());
        break;
    case varDate:
        put<std::uint8_t>(out, 0x07);
        put<double>(out, v.toDateTime());
        break;
    case varOleStr:
        put<std::uint8_t>(out, 0x08);
        putStr(out, v.toString());
        break;
    case varBoolean:
        put<std::uint8_t>(out, 0x0B);
        put<std::uint8_t>(out, v.toBool() ? 1 : 0);
        break;
    case varShortInt:
        put<std::uint8_t>(out, 0x10);
        put<std::int8_t>(out, std::int8_t(v.toInt()));
        break;
    case varByte:
        put<std::uint8_t>(out, 0x11);
        put<std::uint8_t>(out, std::uint8_t(v.toInt()));
        break;
    case varWord:
        put<std::uint8_t>(out, 0x12);
        put<std::uint16_t>(out, std::uint16_t(v.toInt()));
        break;
    case varLongWord:
        put<std::uint8_t>(out, 0x13);
        // Goes through 64 bits because the upper half of the unsigned range, such as 4000000000,
        // does not fit a signed 32-bit int.
        put<std::uint32_t>(out, std::uint32_t(v.toInt64()));
        break;
    case varInt64:
    // Shares its tag with varInt64, so the value is read back as a signed 64-bit integer.
    case varUInt64:
        put<std::uint8_t>(out, 0x14);
        put<std::int64_t>(out, v.toInt64());
        break;
    case varString:
    case varUString:
        put<std::uint8_t>(out, 0x20);
        putStr(out, v.toString());
        break;
    default:
        throw EDatabaseError(
            QStringLiteral("Tipo de valor no admitido en un paquete de datos: %1").arg(VarTypeAsText(t)));
    }
}

// Reads one tagged value and leaves the cursor just after it. It does not check for bytes beyond
// the value, since an array element is followed by its siblings; checkVariant and DecodeVariant
// make that check for the outermost value.
Variant decodeVariant(Cursor& c, int depth) {
    if (depth > kMaxVariantDepth) RaiseBadPacket(QStringLiteral("valor anidado en exceso"));
    const std::uint8_t tag = c.get<std::uint8_t>("valor");
    switch (tag) {
    case 0x00: return Variant();
    case 0x01: return Variant::Null();
    case 0x02: return Variant(c.get<std::int16_t>("valor"));
    case 0x03: return Variant(int(c.get<std::int32_t>("valor")));
    case 0x04: return Variant::FromSingle(c.get<float>("valor"));
    case 0x05: return Variant(c.get<double>("valor"));
    case 0x06: return Variant::FromCurrency(c.get<double>("valor"));
    case 0x07: return Variant::FromDateTime(c.get<double>("valor"));
    case 0x08: return Variant::FromOleStr(c.str("valor"));
    case 0x0B: return Variant(c.get<std::uint8_t>("valor") != 0);
    case 0x10: return Variant::FromShortInt(c.get<std::int8_t>("valor"));
    case 0x11: return Variant::FromByte(c.get<std::uint8_t>("valor"));
    case 0x12: return Variant::FromWord(c.get<std::uint16_t>("valor"));
    case 0x13: return Variant::FromLongWord(c.get<std::uint32_t>("valor"));
    case 0x14: return Variant(std::int64_t(c.get<std::int64_t>("valor")));
    case 0x20: return Variant(c.str("valor"));
    case 0x21: {
        const std::uint32_t n = c.get<std::uint32_t>("valor");
        const std::uint8_t* d = c.take(n, "valor");
        return Variant::FromBytes(QByteArray(reinterpret_cast<const char*>(d), qsizetype(n)));
    }
    case 0x22: {
        const std::int32_t lo = c.get<std::int32_t>("matriz");
        const std::uint32_t n = c.get<std::uint32_t>("matriz");
        // An element needs at least its tag byte, so a count above the remaining bytes cannot be
        // genuine and is refused before the array is allocated. The limits on lo leave room for
        // the upper bound computed next.
        if (n > c.left() || lo < -(1 << 30) || lo > (1 << 30))
            RaiseBadPacket(QStringLiteral("matriz de tamaño imposible"));
        // Elements are created as variants because each one carries its own tag and the types may
        // differ. The element type of the source array is not recorded in the packet.
        Variant a = VarArrayCreate(lo, lo + int(n) - 1, varVariant);
        for (std::uint32_t i = 0; i < n; ++i) a[lo + int(i)] = decodeVariant(c, depth + 1);
        return a;
    }
    default: RaiseBadPacket(QStringLiteral("tipo de valor desconocido %1").arg(tag));
    }
}

// Trial decode used by TRowLayout::Validate. It turns a decoding exception into false, and a value
// that ends before len also fails, matching the rule in DecodeVariant.
bool checkVariant(const std::uint8_t* data, std::uint32_t len) {
    try {
        Cursor c{data, len};
        decodeVariant(c, 0);
        return c.pos == len;
    } catch (const Exception&) {
        return false;
    }
}

} // namespace

// Does not return, which is why decodeVariant can end its default case with this call and no
// return statement.
[[noreturn]] void RaiseBadPacket(const QString& detail) {
    throw EDatabaseError(QStringLiteral("Paquete de datos dañado: ") + detail);
}

QByteArray EncodeVariant(const Variant& v) {
    QByteArray out;
    encodeVariant(out, v, 0);
    return out;
}

// The value must fill exactly len bytes. Leftover bytes raise an error, since they would mean that
// the length and the content disagree.
Variant DecodeVariant(const char* data, std::uint32_t len) {
    Cursor c{reinterpret_cast<const std::uint8_t*>(data), len};
    Variant v = decodeVariant(c, 0);
    if (c.pos != len) RaiseBadPacket(QStringLiteral("bytes sobrantes tras un valor"));
    return v;
}

QByteArray VariantToPacket(const Variant& v) {
    if (!v.IsBytes()) RaiseBadPacket(QStringLiteral("el valor no es una matriz de bytes"));
    return v.toBytes();
}

// Ignores case and returns the first match. A missing attribute gives an empty string, so the
// result alone does not tell it apart from one stored without text.
QString TPacketField::Attribute(const QString& name) const {
    for (const auto& a : Attributes)
        if (a.first.compare(name, Qt::CaseInsensitive) == 0) return a.second;
    return QString();
}

// ------------------------------------------------------------------ layout

TRowLayout::TRowLayout(const std::vector<TFieldType>& types) {
    // One null bit per field, rounded up to whole bytes: 8 fields need 1 byte, 9 need (9 + 7) / 8
    // = 2, and the first slot then starts at offset 2.
    m_bitmapBytes = int((types.size() + 7) / 8);
    int off = m_bitmapBytes;
    int prevVar = -1;
    for (TFieldType t : types) {
        Slot s;
        s.type = t;
        s.kind = StorageKindOf(t);
        // These kinds keep their data after the fixed part; their slot holds just a 4-byte end
        // offset into that variable area.
        s.isVar = s.kind == TStorageKind::Text || s.kind == TStorageKind::Bytes || s.kind == TStorageKind::Variant;
        s.offset = off;
        // Remembers the slot of the preceding variable field, whose end offset is where this
        // field's data starts. The value -1 marks the first variable field, which starts at 0.
        s.prevVarSlot = prevVar;
        if (s.isVar) prevVar = off;
        off += FixedSlotSize(s.kind);
        m_fields.push_back(s);
    }
    m_fixedSize = off - m_bitmapBytes;
    m_lastVarSlot = prevVar;
}

// Checks a row body before a view may read it. End offsets must not decrease or pass the variable
// area, and the last one must equal its length, so no byte is left unclaimed. With a variable area
// of 5 bytes, ends 3 and 5 pass, while 3 and 4 or 4 and 3 fail. A row without variable fields must
// have no extra bytes.
bool TRowLayout::Validate(const std::uint8_t* body, std::uint32_t len) const {
    const std::uint32_t fixed = std::uint32_t(FixedBytes());
    if (len < fixed) return false;
    const std::uint32_t varLen = len - fixed;
    std::uint32_t prev = 0;
    for (int f = 0; f < int(m_fields.size()); ++f) {
        const Slot& s = m_fields[f];
        if (!s.isVar) continue;
        std::uint32_t end;
        std::memcpy(&end, body + s.offset, 4);
        if (end < prev || end > varLen) return false;
        const bool isNull = (body[f >> 3] >> (f & 7)) & 1;
        // Variant content is decoded once here so that corruption shows up while parsing and not
        // later in a getter. A null field carries no tag to decode, but its end offset has still
        // been checked above.
        if (s.kind == TStorageKind::Variant && !isNull && !checkVariant(body + fixed + prev, end - prev)) return false;
        prev = end;
    }
    return prev == varLen;
}

// ------------------------------------------------------------------ row view

std::int64_t TRowView::AsInt64(int f) const {
    if (IsNull(f)) return 0;
    const TFieldType t = m_layout->Type(f);
    switch (m_layout->Kind(f)) {
    case TStorageKind::Int8:
        // The storage kind gives just the width; the field type decides the sign. The byte 0xC8
        // reads as 200 for ftByte and as -56 otherwise.
        return t == ftByte ? std::int64_t(slot<std::uint8_t>(f)) : std::int64_t(slot<std::int8_t>(f));
    case TStorageKind::Int16:
        return t == ftWord ? std::int64_t(slot<std::uint16_t>(f)) : std::int64_t(slot<std::int16_t>(f));
    case TStorageKind::Int32:
        return t == ftLongWord ? std::int64_t(slot<std::uint32_t>(f)) : std::int64_t(slot<std::int32_t>(f));
    case TStorageKind::Int64: return slot<std::int64_t>(f);
    case TStorageKind::Float32: {
        const double d = slot<float>(f);
        // Casting NaN, infinity or a value outside the 64-bit range to an integer is undefined in
        // C++, so these yield 0. The limit lies slightly below 2^63, about 9.223e18.
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? std::int64_t(d) : 0;
    }
    case TStorageKind::Float64: {
        const double d = slot<double>(f);
        return std::isfinite(d) && std::fabs(d) < 9.2e18 ? std::int64_t(d) : 0;
    }
    default: return Value(f).toInt64();
    }
}

double TRowView::AsDouble(int f) const {
    if (IsNull(f)) return 0;
    switch (m_layout->Kind(f)) {
    case TStorageKind::Float32: return slot<float>(f);
    case TStorageKind::Float64: return slot<double>(f);
    case TStorageKind::Text:
    case TStorageKind::Bytes:
    case TStorageKind::Variant: return Value(f).toDouble();
    default: return double(AsInt64(f));
    }
}

// Finds a field's data from two end offsets: its own and that of the previous variable field. If
// "abc" and "de" are stored, the ends are 3 and 5, so the second field starts at 3 with length 2.
// The offsets must already be in order, as Validate requires for parsed rows. The pointer refers
// to the row body, not to a copy.
const char* TRowView::VarData(int f, std::uint32_t& len) const {
    std::uint32_t end, start = 0;
    std::memcpy(&end, m_body + m_layout->SlotOffset(f), 4);
    const int prev = m_layout->PrevVarSlot(f);
    if (prev >= 0) std::memcpy(&start, m_body + prev, 4);
    len = end - start;
    return reinterpret_cast<const char*>(m_body + m_layout->FixedBytes() + start);
}

// Text and bytes are both read as UTF-8, while a variant is decoded first and then converted. Null
// and array values give an empty string.
QString TRowView::AsText(int f) const {
    if (IsNull(f)) return QString();
    if (!m_layout->IsVar(f)) return Value(f).toString();
    std::uint32_t len;
    const char* d = VarData(f, len);
    if (m_layout->Kind(f) == TStorageKind::Variant) {
        const Variant v = DecodeVariant(d, len);
        return v.IsArray() ? QString() : VarToStr(v);
    }
    return QString::fromUtf8(d, qsizetype(len));
}

// Returns a copy of the stored bytes without interpreting them: UTF-8 for text, and the tagged
// encoding for a variant field. Null and fixed-size fields give an empty array.
QByteArray TRowView::AsBytes(int f) const {
    if (IsNull(f) || !m_layout->IsVar(f)) return QByteArray();
    std::uint32_t len;
    const char* d = VarData(f, len);
    return QByteArray(d, qsizetype(len));
}

// Rebuilds a variant of the type the field declares, using the field type where several types
// share one storage kind. AppendRow and CurrentValue depend on this to carry values without
// knowing the layout.
Variant TRowView::Value(int f) const {
    if (IsNull(f)) return Variant::Null();
    const TFieldType t = m_layout->Type(f);
    switch (m_layout->Kind(f)) {
    case TStorageKind::Int8:
        if (t == ftBoolean) return Variant(slot<std::uint8_t>(f) != 0);
        if (t == ftByte) return Variant::FromByte(slot<std::uint8_t>(f));
        return Variant::FromShortInt(slot<std::int8_t>(f));
    case TStorageKind::Int16:
        if (t == ftWord) return Variant::FromWord(slot<std::uint16_t>(f));
        return Variant(slot<std::int16_t>(f));
    case TStorageKind::Int32:
        if (t == ftLongWord) return Variant::FromLongWord(slot<std::uint32_t>(f));
        return Variant(int(slot<std::int32_t>(f)));
    case TStorageKind::Int64: return Variant(std::int64_t(slot<std::int64_t>(f)));
    case TStorageKind::Float32: return Variant::FromSingle(slot<float>(f));
    case TStorageKind::Float64:
        if (IsDateTimeType(t)) return Variant::FromDateTime(slot<double>(f));
        if (t == ftCurrency) return Variant::FromCurrency(slot<double>(f));
        return Variant(slot<double>(f));
    case TStorageKind::Text: {
        std::uint32_t len;
        const char* d = VarData(f, len);
        return Variant(QString::fromUtf8(d, qsizetype(len)));
    }
    case TStorageKind::Bytes: {
        std::uint32_t len;
        const char* d = VarData(f, len);
        return Variant::FromBytes(QByteArray(d, qsizetype(len)));
    }
    case TStorageKind::Variant: {
        std::uint32_t len;
        const char* d = VarData(f, len);
        return DecodeVariant(d, len);
    }
    }
    return Variant::Null();
}

// ------------------------------------------------------------------ row encoder

void TRowEncoder::Begin() {
    m_fixed.fill('\0', m_layout->FixedBytes());
    m_var.clear();
    m_field = 0;
}

void TRowEncoder::checkField() {
    if (m_field >= m_layout->FieldCount())
        throw EDatabaseError(QStringLiteral("Demasiados valores para la fila del paquete de datos"));
}

// Marks the field in the bitmap: field 10 is bit 2 of byte 1. A variable field also records the
// current end of the variable data, which gives it length 0 and keeps the start of the next
// variable field correct.
void TRowEncoder::AppendNull() {
    checkField();
    m_fixed[m_field >> 3] = char(m_fixed[m_field >> 3] | (1 << (m_field & 7)));
    if (m_layout->IsVar(m_field)) {
        const std::uint32_t end = std::uint32_t(m_var.size());
        std::memcpy(m_fixed.data() + m_layout->SlotOffset(m_field), &end, 4);
    }
    ++m_field;
}

// Stores the integer in the form the current field needs and moves to the next field. Variable
// kinds return early because appendVar advances m_field itself; reaching the increment below as
// well would skip a field.
void TRowEncoder::AppendInt(std::int64_t v) {
    checkField();
    char* p = m_fixed.data() + m_layout->SlotOffset(m_field);
    switch (m_layout->Kind(m_field)) {
    case TStorageKind::Int8: {
        // Keeps the low 8 bits, which also serves unsigned fields: 200 is stored as 0xC8 and
        // AsInt64 reads it back as 200 for ftByte.
        std::int8_t x = std::int8_t(v);
        std::memcpy(p, &x, 1);
        break;
    }
    case TStorageKind::Int16: {
        std::int16_t x = std::int16_t(v);
        std::memcpy(p, &x, 2);
        break;
    }
    case TStorageKind::Int32: {
        std::int32_t x = std::int32_t(v);
        std::memcpy(p, &x, 4);
        break;
    }
    case TStorageKind::Int64: std::memcpy(p, &v, 8); break;
    case TStorageKind::Float32: {
        float x = float(v);
        std::memcpy(p, &x, 4);
        break;
    }
    case TStorageKind::Float64: {
        double x = double(v);
        std::memcpy(p, &x, 8);
        break;
    }
    case TStorageKind::Text: {
        const QByteArray s = QByteArray::number(qlonglong(v));
        appendVar(s.constData(), std::uint32_t(s.size()));
        return;
    }
    case TStorageKind::Bytes:
    case TStorageKind::Variant: {
        const QByteArray s = m_layout->Kind(m_field) == TStorageKind::Variant ? EncodeVariant(Variant(std::int64_t(v)))
                                                                              : QByteArray::number(qlonglong(v));
        appendVar(s.constData(), std::uint32_t(s.size()));
        return;
    }
    }
    ++m_field;
}

void TRowEncoder::AppendFloat(double v) {
    checkField();
    char* p = m_fixed.data() + m_layout->SlotOffset(m_field);
    switch (m_layout->Kind(m_field)) {
    case TStorageKind::Float32: {
        float x = float(v);
        std::memcpy(p, &x, 4);
        break;
    }
    case TStorageKind::Float64: std::memcpy(p, &v, 8); break;
    case TStorageKind::Text:
    case TStorageKind::Bytes: {
        // Seventeen significant digits are enough to recover the same double when the text is
        // parsed again.
        const QByteArray s = QByteArray::number(v, 'g', 17);
        appendVar(s.constData(), std::uint32_t(s.size()));
        return;
    }
    case TStorageKind::Variant: {
        const QByteArray s = EncodeVariant(Variant(v));
        appendVar(s.constData(), std::uint32_t(s.size()));
        return;
    }
    default: {
        // llround has no defined result for NaN, infinity or values beyond 64 bits, so these are
        // refused first. Otherwise halves round away from zero: 2.5 becomes 3 and -2.5 becomes -3.
        if (!std::isfinite(v) || std::fabs(v) > 9.2e18)
            throw EConvertError(QStringLiteral("El valor %1 no cabe en el campo").arg(v));
        AppendInt(std::int64_t(std::llround(v)));
        return;
    }
    }
    ++m_field;
}

// Adds the data and then records the new end, so the slot holds where the field stops, not how
// long it is. Calls must follow field order, since the previous end serves as this field's start.
// Advances m_field.
void TRowEncoder::appendVar(const char* data, std::uint32_t len) {
    m_var.append(data, qsizetype(len));
    const std::uint32_t end = std::uint32_t(m_var.size());
    std::memcpy(m_fixed.data() + m_layout->SlotOffset(m_field), &end, 4);
    ++m_field;
}

// Text and byte fields take the bytes as given, without a UTF-8 check, and length 0 stores an
// empty value, not null.
void TRowEncoder::AppendUtf8(const char* data, std::uint32_t len) {
    checkField();
    if (!m_layout->IsVar(m_field)) {
        // Numeric fields let AppendValue convert the text. This cannot loop back here, because
        // AppendValue returns to this method just for text fields, which are variable.
        AppendValue(Variant(QString::fromUtf8(data, qsizetype(len))));
        return;
    }
    if (m_layout->Kind(m_field) == TStorageKind::Variant) {
        const QByteArray s = EncodeVariant(Variant(QString::fromUtf8(data, qsizetype(len))));
        appendVar(s.constData(), std::uint32_t(s.size()));
        return;
    }
    appendVar(data, len);
}

void TRowEncoder::AppendText(const QString& v) {
    const QByteArray u = v.toUtf8();
    AppendUtf8(u.constData(), std::uint32_t(u.size()));
}

void TRowEncoder::AppendBytes(const QByteArray& v) {
    checkField();
    if (m_layout->Kind(m_field) == TStorageKind::Variant) {
        const QByteArray s = EncodeVariant(Variant::FromBytes(v));
        appendVar(s.constData(), std::uint32_t(s.size()));
        return;
    }
    if (!m_layout->IsVar(m_field))
        throw EConvertError(QStringLiteral("No se puede guardar un valor binario en un campo numérico"));
    appendVar(v.constData(), std::uint32_t(v.size()));
}

// Converts a variant to the current field's type and passes it to the matching append method,
// which advances the field. A clear value becomes a null bit even in a variant field.
void TRowEncoder::AppendValue(const Variant& v) {
    checkField();
    if (v.IsClear()) {
        AppendNull();
        return;
    }
    const TFieldType t = m_layout->Type(m_field);
    switch (m_layout->Kind(m_field)) {
    case TStorageKind::Int8:
        if (t == ftBoolean) {
            // Reduces the value to 0 or 1, so an integer such as 256 does not lose its truth when
            // cut to one byte.
            AppendInt(v.toBool() ? 1 : 0);
            return;
        }
        [[fallthrough]];
    case TStorageKind::Int16:
    case TStorageKind::Int32:
    case TStorageKind::Int64:
        // Strings and fractional types are converted through double and rounded, so "2.5" is
        // stored as 3. Integer types take the other branch and avoid the precision a double loses
        // above 2^53.
        if (v.IsString() || (v.VarType() & varTypeMask) == varDouble || (v.VarType() & varTypeMask) == varCurrency ||
            (v.VarType() & varTypeMask) == varSingle || (v.VarType() & varTypeMask) == varDate) {
            const double d = v.toDouble();
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
                throw EConvertError(QStringLiteral("El valor %1 no cabe en el campo").arg(VarToStr(v)));
            AppendInt(std::int64_t(std::llround(d)));
        } else {
            AppendInt(v.toInt64());
        }
        return;
    case TStorageKind::Float32:
    case TStorageKind::Float64: AppendFloat(IsDateTimeType(t) ? v.toDateTime() : v.toDouble()); return;
    case TStorageKind::Text: AppendText(v.toString()); return;
    case TStorageKind::Bytes:
        if (v.IsBytes())
            AppendBytes(v.toBytes());
        else
            AppendBytes(v.toString().toUtf8());
        return;
    case TStorageKind::Variant: {
        const QByteArray s = EncodeVariant(v);
        appendVar(s.constData(), std::uint32_t(s.size()));
        return;
    }
    }
}

// Copies through variants instead of raw bytes, so the source may use other field types. It must
// have at least as many fields as this layout, matched by position.
void TRowEncoder::AppendRow(const TRowView& row) {
    for (int f = 0; f < m_layout->FieldCount(); ++f) AppendValue(row.Value(f));
}

// Fields not supplied become null, so a short row is still complete. The returned reference points
// to m_body, which the next End() overwrites; copy it if it must last longer.
const QByteArray& TRowEncoder::End() {
    while (m_field < m_layout->FieldCount()) AppendNull();
    m_body.clear();
    m_body.reserve(m_fixed.size() + m_var.size());
    m_body.append(m_fixed);
    m_body.append(m_var);
    return m_body;
}

// ------------------------------------------------------------------ writer

DataPacketWriter::DataPacketWriter(TPacketKind kind) : m_kind(kind) {}

int DataPacketWriter::AddField(const TPacketField& field) {
    // Stored rows depend on the field list, so it is closed once the layout exists. Calling
    // Layout() or Finish() closes it too, even with no rows.
    if (m_layoutReady) throw EDatabaseError(QStringLiteral("No se pueden añadir campos a un paquete con filas"));
    m_fields.push_back(field);
    return int(m_fields.size()) - 1;
}

int DataPacketWriter::AddField(const QString& name, TFieldType type, int size, bool required) {
    TPacketField f;
    f.Name = name;
    f.DataType = type;
    f.Size = size;
    f.Required = required;
    return AddField(f);
}

const TRowLayout& DataPacketWriter::Layout() {
    startRows();
    return m_layout;
}

// Builds layout and encoder once; later calls do nothing. The encoder works through a pointer to
// m_layout, so that member has to stay in place while rows are encoded.
void DataPacketWriter::startRows() {
    if (m_layoutReady) return;
    std::vector<TFieldType> types;
    types.reserve(m_fields.size());
    for (const auto& f : m_fields) types.push_back(f.DataType);
    m_layout = TRowLayout(types);
    m_enc = TRowEncoder(&m_layout);
    m_layoutReady = true;
}

void DataPacketWriter::BeginRow() {
    startRows();
    m_enc.Begin();
}

// Adds the length prefix and the body but leaves m_rowCount alone, because one modified delta
// entry writes two bodies and counts once.
void DataPacketWriter::writeRow(const std::uint8_t* body, std::uint32_t len) {
    put<std::uint32_t>(m_rows, len);
    m_rows.append(reinterpret_cast<const char*>(body), qsizetype(len));
}

void DataPacketWriter::EndRow() {
    const QByteArray& b = m_enc.End();
    writeRow(reinterpret_cast<const std::uint8_t*>(b.constData()), std::uint32_t(b.size()));
    ++m_rowCount;
}

// Missing values become null and surplus ones throw. Since the row reaches m_rows in EndRow, a
// failed conversion leaves the rows already stored and their count unchanged.
void DataPacketWriter::AppendRow(const std::vector<Variant>& values) {
    BeginRow();
    for (const Variant& v : values) m_enc.AppendValue(v);
    EndRow();
}

// Takes the body as it is. The caller must supply one encoded for the same field types in the same
// order; a mismatch would surface when a reader validates the row.
void DataPacketWriter::AppendEncodedRow(const std::uint8_t* body, std::uint32_t len) {
    startRows();
    writeRow(body, len);
    ++m_rowCount;
}

// Moves the rows from index row onward to the end of the other writer; an index at or past the end
// does nothing. Both writers need matching fields, because the bytes are copied without being
// encoded again.
void DataPacketWriter::MoveRowsFrom(int row, DataPacketWriter& to) {
    if (row >= m_rowCount) return;
    const char* base = m_rows.constData();
    qsizetype at = 0;
    // Rows have no index, so the split point is found by hopping over length prefixes: bodies of
    // 10 and 6 bytes put row 2 at offset 14 + 10 = 24.
    for (int i = 0; i < row; ++i) {
        std::uint32_t len = 0;
        std::memcpy(&len, base + at, sizeof len);
        at += qsizetype(sizeof len) + qsizetype(len);
    }
    to.startRows();
    to.m_rows.append(base + at, m_rows.size() - at);
    to.m_rowCount += m_rowCount - row;
    m_rows.truncate(at);
    m_rowCount = row;
}

// An insert stores the new row, a delete the old row, and a modification the old row, the change
// bitmap and the new row. The reader's parse expects this exact order. Both views must use this
// writer's layout, as their bodies are copied directly.
void DataPacketWriter::AppendDelta(TUpdateKind kind, const TRowView& oldRow, const TRowView& newRow,
                                   const std::vector<bool>& changed) {
    startRows();
    put<std::uint8_t>(m_rows, std::uint8_t(kind));
    if (kind != ukInsert) writeRow(oldRow.Body(), oldRow.Length());
    if (kind == ukModify) {
        QByteArray bits(m_layout.BitmapBytes(), '\0');
        // Fields beyond the end of changed keep a 0 bit and count as unchanged, so CurrentValue
        // will take them from the old row.
        for (int f = 0; f < int(changed.size()) && f < m_layout.FieldCount(); ++f)
            if (changed[f]) bits[f >> 3] = char(bits[f >> 3] | (1 << (f & 7)));
        m_rows.append(bits);
    }
    if (kind != ukDelete) writeRow(newRow.Body(), newRow.Length());
    ++m_rowCount;
}

void DataPacketWriter::AppendDelta(TUpdateKind kind, const std::vector<Variant>& oldValues,
                                   const std::vector<Variant>& newValues, const std::vector<bool>& changed) {
    startRows();
    QByteArray oldBody, newBody;
    if (kind != ukInsert) {
        m_enc.Begin();
        for (const Variant& v : oldValues) m_enc.AppendValue(v);
        // Needs its own copy, because encoding the new row reuses the buffer that End() returned.
        oldBody = m_enc.End();
    }
    if (kind != ukDelete) {
        m_enc.Begin();
        for (const Variant& v : newValues) m_enc.AppendValue(v);
        newBody = m_enc.End();
    }
    // The views borrow oldBody and newBody, which stay alive until the call below has copied them.
    // The side that a kind does not use stays empty and is not read.
    auto view = [&](const QByteArray& b) {
        return TRowView(&m_layout, reinterpret_cast<const std::uint8_t*>(b.constData()), std::uint32_t(b.size()));
    };
    AppendDelta(kind, view(oldBody), view(newBody), changed);
}

void DataPacketWriter::AddError(const TPacketError& error) { m_errors.push_back(error); }

// Assembles header, fields, row count, rows and, for an error packet, errors. It leaves the
// collected rows in place. The field order and widths here must match DataPacketReader::parse.
QByteArray DataPacketWriter::Finish() {
    startRows();
    QByteArray out;
    // Just an estimate to limit reallocations; the array still grows when names or attributes need
    // more.
    out.reserve(m_rows.size() + 64 + int(m_fields.size()) * 32);
    out.append(kMagic, 4);
    put<std::uint16_t>(out, kDataPacketVersion);
    put<std::uint8_t>(out, std::uint8_t(m_kind));
    put<std::uint8_t>(out, Flags);
    put<std::uint32_t>(out, std::uint32_t(m_fields.size()));
    for (const auto& f : m_fields) {
        putStr(out, f.Name);
        put<std::uint8_t>(out, std::uint8_t(f.DataType));
        put<std::int32_t>(out, f.Size);
        put<std::int32_t>(out, f.Precision);
        put<std::int32_t>(out, f.Scale);
        // Packs three flags into one byte: a field that is required and hidden gives 1 + 4 = 5.
        put<std::uint8_t>(out, std::uint8_t((f.Required ? 1 : 0) | (f.ReadOnly ? 2 : 0) | (f.Hidden ? 4 : 0)));
        put<std::uint8_t>(out, f.ProviderFlags);
        put<std::uint32_t>(out, std::uint32_t(f.Attributes.size()));
        for (const auto& a : f.Attributes) {
            putStr(out, a.first);
            putStr(out, a.second);
        }
    }
    put<std::uint32_t>(out, std::uint32_t(m_rowCount));
    out.append(m_rows);
    // Errors added to a packet of another kind are not written, and the reader looks for this
    // section under the same condition.
    if (m_kind == TPacketKind::Errors) {
        put<std::uint32_t>(out, std::uint32_t(m_errors.size()));
        for (const auto& e : m_errors) {
            put<std::int32_t>(out, e.RowIndex);
            put<std::uint8_t>(out, std::uint8_t(e.UpdateKind));
            put<std::int32_t>(out, e.ErrorCode);
            putStr(out, e.Message);
        }
    }
    return out;
}

// ------------------------------------------------------------------ reader

DataPacketReader::DataPacketReader(const QByteArray& packet) : m_bytes(packet) { parse(); }

DataPacketReader::DataPacketReader(const Variant& packet) : m_bytes(VariantToPacket(packet)) { parse(); }

// Reads the packet in the order Finish writes it and raises on the first inconsistency, so a
// constructed reader holds a fully checked packet. Counts are compared with the remaining bytes
// before memory is reserved or loops begin.
void DataPacketReader::parse() {
    Cursor c{reinterpret_cast<const std::uint8_t*>(m_bytes.constData()), std::size_t(m_bytes.size())};
    const std::uint8_t* magic = c.take(4, "la cabecera");
    if (std::memcmp(magic, kMagic, 4) != 0) RaiseBadPacket(QStringLiteral("no es un paquete de datos"));
    const std::uint16_t version = c.get<std::uint16_t>("la cabecera");
    if (version != kDataPacketVersion) RaiseBadPacket(QStringLiteral("versión %1 no admitida").arg(version));
    const std::uint8_t kind = c.get<std::uint8_t>("la cabecera");
    if (kind > 2) RaiseBadPacket(QStringLiteral("clase de paquete desconocida %1").arg(kind));
    m_kind = TPacketKind(kind);
    m_flags = c.get<std::uint8_t>("la cabecera");
    const std::uint32_t nFields = c.get<std::uint32_t>("la cabecera");
    // A field takes at least 23 bytes (empty name, no attributes).
    if (nFields > c.left() / 23) RaiseBadPacket(QStringLiteral("número de campos imposible (%1)").arg(nFields));
    m_fields.reserve(nFields);
    std::vector<TFieldType> types;
    for (std::uint32_t i = 0; i < nFields; ++i) {
        TPacketField f;
        f.Name = c.str("los campos");
        const std::uint8_t t = c.get<std::uint8_t>("los campos");
        if (t >= kFieldTypeCount) RaiseBadPacket(QStringLiteral("tipo de campo desconocido %1").arg(t));
        f.DataType = TFieldType(t);
        f.Size = c.get<std::int32_t>("los campos");
        f.Precision = c.get<std::int32_t>("los campos");
        f.Scale = c.get<std::int32_t>("los campos");
        const std::uint8_t flags = c.get<std::uint8_t>("los campos");
        f.Required = flags & 1;
        f.ReadOnly = flags & 2;
        f.Hidden = flags & 4;
        f.ProviderFlags = c.get<std::uint8_t>("los campos");
        const std::uint32_t nAttr = c.get<std::uint32_t>("los campos");
        // An attribute is two strings, each with a 4-byte length even when empty, hence at least 8
        // bytes.
        if (nAttr > c.left() / 8) RaiseBadPacket(QStringLiteral("número de atributos imposible"));
        for (std::uint32_t a = 0; a < nAttr; ++a) {
            QString name = c.str("los atributos");
            QString value = c.str("los atributos");
            f.Attributes.append({name, value});
        }
        types.push_back(f.DataType);
        m_fields.push_back(std::move(f));
    }
    m_layout = TRowLayout(types);
    const std::uint32_t nRows = c.get<std::uint32_t>("las filas");
    // The shortest possible entry is a lone 4-byte length, so a larger count cannot fit in what
    // remains.
    if (nRows > c.left() / 4) RaiseBadPacket(QStringLiteral("número de filas imposible (%1)").arg(nRows));
    m_entries.reserve(nRows);
    auto readRow = [&](std::uint32_t& off, std::uint32_t& len) {
        len = c.get<std::uint32_t>("una fila");
        // Taken before take() moves the cursor, so it marks the start of the body. Offsets are
        // kept rather than copies, leaving the row data in m_bytes.
        off = std::uint32_t(c.pos);
        const std::uint8_t* body = c.take(len, "una fila");
        if (!m_layout.Validate(body, len))
            RaiseBadPacket(QStringLiteral("fila %1 incoherente").arg(m_entries.size() + 1));
    };
    for (std::uint32_t r = 0; r < nRows; ++r) {
        Entry e{ukInsert, 0, 0, 0, 0, 0};
        if (m_kind == TPacketKind::Delta) {
            const std::uint8_t k = c.get<std::uint8_t>("una fila");
            if (k > 2) RaiseBadPacket(QStringLiteral("clase de cambio desconocida %1").arg(k));
            e.kind = TUpdateKind(k);
            if (e.kind != ukInsert) readRow(e.oldOff, e.oldLen);
            if (e.kind == ukModify) {
                e.changedOff = std::uint32_t(c.pos);
                c.take(std::size_t(m_layout.BitmapBytes()), "una fila");
            }
            if (e.kind != ukDelete) readRow(e.newOff, e.newLen);
        } else {
            readRow(e.newOff, e.newLen);
        }
        m_entries.push_back(e);
    }
    if (m_kind == TPacketKind::Errors) {
        const std::uint32_t nErr = c.get<std::uint32_t>("los errores");
        // An error takes at least 4 + 1 + 4 + 4 = 13 bytes when its message is empty.
        if (nErr > c.left() / 13) RaiseBadPacket(QStringLiteral("número de errores imposible"));
        for (std::uint32_t i = 0; i < nErr; ++i) {
            TPacketError e;
            e.RowIndex = c.get<std::int32_t>("los errores");
            const std::uint8_t k = c.get<std::uint8_t>("los errores");
            if (k > 2) RaiseBadPacket(QStringLiteral("clase de cambio desconocida %1").arg(k));
            e.UpdateKind = TUpdateKind(k);
            e.ErrorCode = c.get<std::int32_t>("los errores");
            e.Message = c.str("los errores");
            m_errors.push_back(std::move(e));
        }
    }
    // Every byte has to be accounted for; a remainder means the counts and the content disagree.
    if (c.left() != 0) RaiseBadPacket(QStringLiteral("%1 bytes sobrantes al final").arg(c.left()));
}

// Ignores case. With duplicate names the first field wins, and -1 means none matched.
int DataPacketReader::IndexOfField(const QString& name) const {
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Gives an empty view when there is no old row: in non-delta packets and for inserts. The index is
// not checked, and the view borrows the reader's buffer and layout, so it must not outlive the
// reader.
TRowView DataPacketReader::OldRow(int i) const {
    const Entry& e = m_entries[i];
    if (m_kind != TPacketKind::Delta || e.kind == ukInsert) return TRowView();
    return TRowView(&m_layout, reinterpret_cast<const std::uint8_t*>(m_bytes.constData()) + e.oldOff, e.oldLen);
}

TRowView DataPacketReader::NewRow(int i) const {
    const Entry& e = m_entries[i];
    if (m_kind == TPacketKind::Delta && e.kind == ukDelete) return TRowView();
    return TRowView(&m_layout, reinterpret_cast<const std::uint8_t*>(m_bytes.constData()) + e.newOff, e.newLen);
}

// Inserted rows count as changed in every field and deleted rows in none; a modification looks up
// the stored bitmap, where field 10 is bit 2 of byte 1. Non-delta packets report false.
bool DataPacketReader::Changed(int i, int field) const {
    const Entry& e = m_entries[i];
    if (m_kind != TPacketKind::Delta) return false;
    if (e.kind == ukInsert) return true;
    if (e.kind == ukDelete) return false;
    const std::uint8_t b = std::uint8_t(m_bytes.constData()[e.changedOff + std::uint32_t(field >> 3)]);
    return (b >> (field & 7)) & 1;
}

// Resolves a field to its value after the change. Unchanged fields of a modification come from the
// old row, so whatever the new row holds for them is ignored. A deleted row has no new side and
// gives its old values.
Variant DataPacketReader::CurrentValue(int i, int field) const {
    const Entry& e = m_entries[i];
    if (m_kind == TPacketKind::Delta && e.kind == ukModify && !Changed(i, field)) return OldRow(i).Value(field);
    if (m_kind == TPacketKind::Delta && e.kind == ukDelete) return OldRow(i).Value(field);
    return NewRow(i).Value(field);
}
