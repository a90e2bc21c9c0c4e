/*
 * Holds one value under a type code and converts, compares and indexes it according to that code.
 * Numbers, dates and booleans sit in a 64-bit union inside the object, while texts and arrays live
 * in a Data block that copies share. Array writes go through the non-const array(), which first
 * gives the variant its own block, so copies behave as independent values. AsType and the free
 * functions build on the toXxx conversions, which raise when a value cannot be converted.
 * One-dimensional byte arrays start as raw bytes and become element objects the first time an
 * element is requested for writing.
 */
#include "platform/rtl/Variant.h"

#include "platform/rtl/SysUtils.h"

#include <QDateTime>

#include <cmath>
#include <limits>
#include <ostream>

// Heap part of a text or array variant; scalars have none. An array keeps its elements in `bytes`
// while `compact` is set and in `items` otherwise, as many as the bounds span, with the last
// dimension varying fastest.
struct Variant::Data {
    QString str;
    // arrays
    TVarType elemType = varVariant;
    // Inclusive low and high bound per dimension, leftmost first. An empty dimension has high =
    // low - 1, as in 0..-1.
    std::vector<std::pair<int, int>> bounds;
    bool compact = false; // byte array kept in `bytes`
    QByteArray bytes;
    std::vector<Variant> items;
    // Filled by the const operator[], which must return a reference to a Variant although only raw
    // bytes are stored. Its size is the only test of whether it is current, so code that changes
    // `bytes` has to clear it.
    mutable std::vector<Variant> byteCache; // element objects of a compact byte array
};

namespace {

bool isIntType(TVarType t) {
    switch (t) {
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
    case varUInt64:
    case varError: return true;
    default: return false;
    }
}

// Currency and dates keep their value in m_double as well; reading m_int for them would give the
// bit pattern of a double.
bool isFloatType(TVarType t) { return t == varSingle || t == varDouble || t == varCurrency || t == varDate; }

bool isStringType(TVarType t) { return t == varOleStr || t == varString || t == varUString; }

// Round half to even, as the runtime rounds variants to integers.
std::int64_t roundBankers(double v) {
    // 2.5 gives 2 and 3.5 gives 4. Callers rule out values beyond the Int64 range first, because
    // the cast below is undefined for them.
    double r = std::nearbyint(v); // default rounding mode: to nearest, ties to even
    return std::int64_t(r);
}

QString castMessage(TVarType from, TVarType to) {
    return QStringLiteral("No se puede convertir un variant de tipo (%1) al tipo (%2)")
        .arg(VarTypeAsText(from), VarTypeAsText(to));
}

[[noreturn]] void notArray() { throw EVariantError(QStringLiteral("El variant no es un array")); }

// Start value for elements of a new or enlarged array, tagged with the element type so that an
// untouched Integer element reads as 0 rather than Unassigned. Types without a case, varVariant
// among them, start Unassigned.
Variant defaultElement(TVarType t) {
    switch (t) {
    case varSmallint: return Variant(std::int16_t(0));
    case varInteger: return Variant(0);
    case varSingle: return Variant::FromSingle(0);
    case varDouble: return Variant(0.0);
    case varCurrency: return Variant::FromCurrency(0);
    case varDate: return Variant::FromDateTime(0);
    case varOleStr: return Variant::FromOleStr(QString());
    case varString:
    case varUString: return Variant(QString());
    case varBoolean: return Variant(false);
    case varShortInt: return Variant::FromShortInt(0);
    case varByte: return Variant::FromByte(0);
    case varWord: return Variant::FromWord(0);
    case varLongWord: return Variant::FromLongWord(0);
    case varInt64: return Variant(std::int64_t(0));
    case varUInt64: return Variant(static_cast<unsigned long long>(0));
    default: return Variant();
    }
}

} // namespace

// ---------------------------------------------------------------- construction

Variant::Variant() : m_type(varEmpty), m_int(0) {}
// A bool fills one byte of the union, but copies and moves carry all 64 bits, so the rest is
// cleared first.
Variant::Variant(bool v) : m_type(varBoolean), m_int(0) { m_bool = v; }
Variant::Variant(std::int16_t v) : m_type(varSmallint), m_int(v) {}
Variant::Variant(int v) : m_type(varInteger), m_int(v) {}
Variant::Variant(std::int64_t v) : m_type(varInt64), m_int(v) {}
Variant::Variant(long long v) : m_type(varInt64), m_int(std::int64_t(v)) {}
Variant::Variant(double v) : m_type(varDouble), m_double(v) {}
Variant::Variant(float v) : m_type(varSingle), m_double(double(v)) {}
Variant::Variant(unsigned int v) : m_type(varLongWord), m_int(std::int64_t(v)) {}
Variant::Variant(unsigned long v) : m_type(varUInt64), m_int(std::int64_t(v)) {}
Variant::Variant(unsigned long long v) : m_type(varUInt64), m_int(std::int64_t(v)) {}
Variant::Variant(const QString& v) : m_type(varUString), m_int(0), d(std::make_shared<Data>()) { d->str = v; }
// A null pointer gives an empty text, not a Null variant.
Variant::Variant(const char* v) : Variant(QString::fromUtf8(v ? v : "")) {}
// Copying is cheap even for large arrays: the Data block is only shared here, and detach()
// duplicates it when one side is about to be written.
Variant::Variant(const Variant& o) : m_type(o.m_type), m_int(o.m_int), d(o.d) {}
Variant::Variant(Variant&& o) noexcept : m_type(o.m_type), m_int(o.m_int), d(std::move(o.d)) {
    // The source has lost its Data block, so it must not keep a text or array type; its next
    // access would dereference a null pointer.
    o.m_type = varEmpty;
    o.m_int = 0;
}
Variant& Variant::operator=(const Variant& o) = default;
Variant& Variant::operator=(Variant&& o) noexcept {
    // Without this test a self-move would reset the variant to Unassigned.
    if (this != &o) {
        m_type = o.m_type;
        m_int = o.m_int;
        d = std::move(o.d);
        o.m_type = varEmpty;
        o.m_int = 0;
    }
    return *this;
}
Variant::~Variant() = default;

Variant Variant::Null() {
    Variant v;
    v.m_type = varNull;
    return v;
}
Variant Variant::Unassigned() { return Variant(); }
Variant Variant::FromDateTime(TDateTime v) {
    Variant r(v);
    r.m_type = varDate;
    return r;
}
Variant Variant::FromCurrency(double v) {
    // Rounds to four decimals, ties away from zero, unlike the half-to-even rounding of
    // roundBankers: 1.23456 becomes 12345.6, then 12346, then 1.2346.
    Variant r(std::round(v * 10000.0) / 10000.0);
    r.m_type = varCurrency;
    return r;
}
Variant Variant::FromSingle(float v) { return Variant(v); }
// Passing a std::uint8_t straight to a constructor would promote it to int and yield varInteger,
// so the type is set afterwards. FromWord and FromShortInt work the same way.
Variant Variant::FromByte(std::uint8_t v) {
    Variant r{int(v)};
    r.m_type = varByte;
    return r;
}
Variant Variant::FromWord(std::uint16_t v) {
    Variant r{int(v)};
    r.m_type = varWord;
    return r;
}
Variant Variant::FromLongWord(std::uint32_t v) { return Variant(static_cast<unsigned int>(v)); }
Variant Variant::FromShortInt(std::int8_t v) {
    Variant r{int(v)};
    r.m_type = varShortInt;
    return r;
}
Variant Variant::FromOleStr(const QString& v) {
    Variant r(v);
    r.m_type = varOleStr;
    return r;
}
Variant Variant::FromBytes(const QByteArray& v) {
    Variant r;
    r.m_type = varArray | varByte;
    r.d = std::make_shared<Data>();
    r.d->elemType = varByte;
    // Empty input gives the bounds 0..-1, so a loop from low to high runs zero times.
    r.d->bounds = {{0, int(v.size()) - 1}};
    r.d->compact = true;
    r.d->bytes = v;
    return r;
}

// ---------------------------------------------------------------- type questions

TVarType Variant::VarType() const { return m_type; }
bool Variant::IsEmpty() const { return m_type == varEmpty; }
bool Variant::IsNull() const { return m_type == varNull; }
bool Variant::IsClear() const { return m_type == varEmpty || m_type == varNull; }
bool Variant::IsArray() const { return (m_type & varArray) != 0; }
// Dates are left out although they are held as doubles.
bool Variant::IsNumeric() const {
    return isIntType(m_type) || m_type == varBoolean || m_type == varSingle || m_type == varDouble ||
           m_type == varCurrency;
}
bool Variant::IsOrdinal() const { return isIntType(m_type) || m_type == varBoolean; }
bool Variant::IsString() const { return isStringType(m_type); }
// Looks at the type code alone, so it stays true after the non-const operator[] has turned the
// bytes into element objects.
bool Variant::IsBytes() const { return m_type == (varArray | varByte); }
TVarType Variant::ElementType() const { return IsArray() ? d->elemType : TVarType(varEmpty); }
int Variant::ArrayElementCount() const {
    if (!IsArray()) return 0;
    if (d->compact) return int(d->bytes.size());
    return int(d->items.size());
}

void Variant::castError(TVarType to) const {
    if (isStringType(m_type))
        throw EVariantTypeCastError(
            QStringLiteral("No se puede convertir un variant de tipo (%1) con el valor '%2' al tipo (%3)")
                .arg(VarTypeAsText(m_type), d->str, VarTypeAsText(to)));
    throw EVariantTypeCastError(castMessage(m_type, to));
}

// ---------------------------------------------------------------- conversions

std::int64_t Variant::toInt64() const {
    if (isIntType(m_type)) return m_int;
    if (m_type == varBoolean) return m_bool ? -1 : 0;
    if (isFloatType(m_type)) {
        // The limit lies just below 2^63 (about 9.223e18), which keeps the cast in roundBankers in
        // range; isfinite catches NaN and the infinities.
        if (!std::isfinite(m_double) || std::fabs(m_double) > 9.2e18)
            throw EVariantError(QStringLiteral("Desbordamiento al convertir un variant de tipo (%1) al tipo (Int64)")
                                    .arg(VarTypeAsText(m_type)));
        return roundBankers(m_double);
    }
    if (isStringType(m_type)) {
        std::int64_t i;
        // The integer parse comes first because a double has 53 bits of precision:
        // 9007199254740993 would lose its last digit on the float route. A text that reads as 2.5
        // takes that second route and gives 2.
        if (TryStrToInt64(d->str, i)) return i;
        double f;
        if (TryStrToFloat(d->str, f) && std::isfinite(f) && std::fabs(f) < 9.2e18) return roundBankers(f);
        bool b;
        if (TryStrToBool(d->str, b)) return b ? -1 : 0;
    }
    // Null, Unassigned, arrays and texts that no parse accepts end here.
    castError(varInt64);
}

int Variant::toInt() const {
    std::int64_t v;
    try {
        // Only the cast error is caught and raised again, so that its message names Integer as the
        // target instead of Int64. The overflow error of toInt64 passes through as it is.
        v = toInt64();
    } catch (const EVariantTypeCastError&) {
        castError(varInteger);
    }
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        // Unsigned 32-bit values wrap as the runtime does for LongWord.
        if (m_type == varLongWord) return int(std::uint32_t(v));
        throw EVariantError(QStringLiteral("Desbordamiento al convertir un variant de tipo (%1) al tipo (Integer)")
                                .arg(VarTypeAsText(m_type)));
    }
    return int(v);
}

double Variant::toDouble() const {
    if (isFloatType(m_type)) return m_double;
    // Has to precede the general integer case: varUInt64 is an integer type too, and m_int reads
    // as negative from 2^63 upwards.
    if (m_type == varUInt64) return double(std::uint64_t(m_int));
    if (isIntType(m_type)) return double(m_int);
    if (m_type == varBoolean) return m_bool ? -1.0 : 0.0;
    if (isStringType(m_type)) {
        double f;
        if (TryStrToFloat(d->str, f)) return f;
        bool b;
        if (TryStrToBool(d->str, b)) return b ? -1.0 : 0.0;
    }
    castError(varDouble);
}

TDateTime Variant::toDateTime() const {
    if (isFloatType(m_type)) return m_double;
    if (isIntType(m_type)) return double(m_int);
    if (m_type == varBoolean) return m_bool ? -1.0 : 0.0;
    if (isStringType(m_type)) {
        TDateTime t;
        // A text is tried as date and time, then as a time alone, and last as a plain number,
        // which is taken directly as the date value.
        if (TryStrToDateTime(d->str, t)) return t;
        if (TryStrToTime(d->str, t)) return t;
        double f;
        if (TryStrToFloat(d->str, f)) return f;
    }
    castError(varDate);
}

bool Variant::toBool() const {
    if (m_type == varBoolean) return m_bool;
    if (isIntType(m_type)) return m_int != 0;
    if (isFloatType(m_type)) return m_double != 0;
    // A text gets a single attempt here, without the number parse of the other conversions; what
    // TryStrToBool rejects raises.
    if (isStringType(m_type)) {
        bool b;
        if (TryStrToBool(d->str, b)) return b;
    }
    castError(varBoolean);
}

QString Variant::toString() const {
    switch (m_type) {
    // Unassigned gives an empty text, while Null has no case and ends in castError. VarToStr and
    // VarToStrDef treat the two alike.
    case varEmpty: return QString();
    case varBoolean: return m_bool ? QStringLiteral("True") : QStringLiteral("False");
    case varDate: return DateTimeToStr(m_double);
    case varCurrency: return CurrToStr(m_double);
    // The float was widened to double on construction, so 0.1f is held as 0.10000000149...; seven
    // significant digits keep that tail out of the text.
    case varSingle: return FloatToStrF(m_double, ffGeneral, 7, 0);
    case varDouble: return FloatToStr(m_double);
    case varUInt64: return QString::number(std::uint64_t(m_int));
    default: break;
    }
    if (isIntType(m_type)) return QString::number(m_int);
    if (isStringType(m_type)) return d->str;
    castError(varUString);
}

QByteArray Variant::toBytes() const {
    if (IsArray() && d->bounds.size() == 1) {
        if (d->compact) return d->bytes;
        QByteArray out;
        out.reserve(qsizetype(d->items.size()));
        // Works for one-dimensional arrays of other element types too. Null and Unassigned
        // elements count as 0, an element that toInt cannot convert raises, and otherwise the low
        // eight bits are kept: 300 gives 44.
        for (const Variant& v : d->items) out.append(char(v.IsClear() ? 0 : v.toInt()));
        return out;
    }
    throw EVariantTypeCastError(castMessage(m_type, varArray | varByte));
}

Variant Variant::AsType(TVarType type) const {
    // A request for varVariant means any type will do, so the value is returned unchanged, as it
    // is when it already has the type.
    if (type == m_type || type == varVariant) return *this;
    switch (type) {
    case varEmpty: return Variant();
    case varNull: return Variant::Null();
    case varSmallint: {
        int v = toInt();
        // Smallint is range-checked, so 40000 raises. ShortInt, Byte and Word below keep just the
        // low bits once toInt has succeeded: 300 as Byte gives 44.
        if (v < -32768 || v > 32767) throw EVariantError(castMessage(m_type, type));
        return Variant(std::int16_t(v));
    }
    case varInteger: return Variant(toInt());
    case varShortInt: return Variant::FromShortInt(std::int8_t(toInt()));
    case varByte: return Variant::FromByte(std::uint8_t(toInt()));
    case varWord: return Variant::FromWord(std::uint16_t(toInt()));
    case varLongWord: return Variant::FromLongWord(std::uint32_t(toInt64()));
    case varInt64: return Variant(toInt64());
    case varUInt64: return Variant(static_cast<unsigned long long>(toInt64()));
    case varSingle: return Variant(float(toDouble()));
    case varDouble: return Variant(toDouble());
    case varCurrency: return Variant::FromCurrency(toDouble());
    case varDate: return Variant::FromDateTime(toDateTime());
    case varBoolean: return Variant(toBool());
    case varOleStr: return Variant::FromOleStr(toString());
    case varString: {
        // The text constructor tags its result varUString, so the type is replaced afterwards.
        Variant r(toString());
        r.m_type = varString;
        return r;
    }
    case varUString: return Variant(toString());
    default: break;
    }
    // Turns another kind of array into a byte array. The result is indexed from 0 whatever the low
    // bound of the source, and toBytes raises for more than one dimension.
    if (type == (varArray | varByte) && IsArray()) return Variant::FromBytes(toBytes());
    throw EVariantTypeCastError(castMessage(m_type, type));
}

// ---------------------------------------------------------------- arrays

Variant::Data& Variant::array() {
    // Non-const access counts as a write, so the block is separated from its copies before it is
    // handed out. Even reading an element through a non-const variant can therefore duplicate a
    // shared array; the const overload leaves it shared.
    if (!IsArray()) notArray();
    detach();
    return *d;
}

const Variant::Data& Variant::array() const {
    if (!IsArray()) notArray();
    return *d;
}

void Variant::detach() {
    // The copy is one level deep: elements that are themselves texts or arrays go on sharing their
    // own blocks until they are detached in turn.
    if (d && d.use_count() > 1) d = std::make_shared<Data>(*d);
}

int Variant::ArrayDimCount() const { return IsArray() ? int(d->bounds.size()) : 0; }

// Dimensions count from 1, while the bounds vector counts from 0. Raises for a variant that is no
// array.
int Variant::ArrayLowBound(int dim) const {
    const Data& a = array();
    if (dim < 1 || dim > int(a.bounds.size()))
        throw EVariantBadIndexError(QStringLiteral("Dimensión %1 no válida para un array variant de %2 dimensiones")
                                        .arg(dim)
                                        .arg(a.bounds.size()));
    return a.bounds[dim - 1].first;
}

int Variant::ArrayHighBound(int dim) const {
    const Data& a = array();
    if (dim < 1 || dim > int(a.bounds.size()))
        throw EVariantBadIndexError(QStringLiteral("Dimensión %1 no válida para un array variant de %2 dimensiones")
                                        .arg(dim)
                                        .arg(a.bounds.size()));
    return a.bounds[dim - 1].second;
}

namespace {
[[noreturn]] void badIndex(int index, int low, int high) {
    throw EVariantBadIndexError(
        QStringLiteral("Índice %1 fuera de los límites del array variant (%2..%3)").arg(index).arg(low).arg(high));
}
[[noreturn]] void badDims(int given, int dims) {
    throw EVariantBadIndexError(
        QStringLiteral("Se indicaron %1 índices para un array variant de %2 dimensiones").arg(given).arg(dims));
}
} // namespace

const Variant& Variant::operator[](int index) const {
    const Data& a = array();
    if (a.bounds.size() != 1) badDims(1, int(a.bounds.size()));
    auto [low, high] = a.bounds[0];
    if (index < low || index > high) badIndex(index, low, high);
    if (a.compact) {
        // The first read builds objects for all elements, later reads reuse them. The references
        // returned stay valid until the cache is cleared or rebuilt.
        if (a.byteCache.size() != size_t(a.bytes.size())) {
            a.byteCache.clear();
            a.byteCache.reserve(size_t(a.bytes.size()));
            for (char c : a.bytes) a.byteCache.push_back(Variant::FromByte(std::uint8_t(c)));
        }
        return a.byteCache[size_t(index - low)];
    }
    return a.items[size_t(index - low)];
}

// Hands out the element itself, so the caller may assign a value of a different type to it;
// elemType is neither checked nor updated. Detaching happens when the reference is handed out, not
// when it is written.
Variant& Variant::operator[](int index) {
    Data& a = array();
    if (a.bounds.size() != 1) badDims(1, int(a.bounds.size()));
    auto [low, high] = a.bounds[0];
    if (index < low || index > high) badIndex(index, low, high);
    if (a.compact) {
        // an element handed out for writing: keep the elements as objects from now on
        a.items.clear();
        a.items.reserve(size_t(a.bytes.size()));
        for (char c : a.bytes) a.items.push_back(Variant::FromByte(std::uint8_t(c)));
        // No code path sets `compact` again on this block, so from here on `items` is the sole
        // storage. The type code remains varArray | varByte, and toBytes gathers the bytes from
        // the elements.
        a.compact = false;
        a.bytes.clear();
        a.byteCache.clear();
    }
    return a.items[size_t(index - low)];
}

const Variant& Variant::At(int i, int j) const {
    const Data& a = array();
    if (a.bounds.size() != 2) badDims(2, int(a.bounds.size()));
    auto [l1, h1] = a.bounds[0];
    auto [l2, h2] = a.bounds[1];
    if (i < l1 || i > h1) badIndex(i, l1, h1);
    if (j < l2 || j > h2) badIndex(j, l2, h2);
    // Row by row: with bounds 0..1 and 1..3 a row has 3 elements, so At(1, 2) is item 1 * 3 + 1 =
    // 4. `items` can be used without testing `compact`, since compact arrays have one dimension.
    return a.items[size_t(i - l1) * size_t(h2 - l2 + 1) + size_t(j - l2)];
}

Variant& Variant::At(int i, int j) {
    Data& a = array();
    if (a.bounds.size() != 2) badDims(2, int(a.bounds.size()));
    auto [l1, h1] = a.bounds[0];
    auto [l2, h2] = a.bounds[1];
    if (i < l1 || i > h1) badIndex(i, l1, h1);
    if (j < l2 || j > h2) badIndex(j, l2, h2);
    return a.items[size_t(i - l1) * size_t(h2 - l2 + 1) + size_t(j - l2)];
}

// Changes the high bound of the last dimension only; low bounds and other dimensions stay.
// Elements that still fit are kept, and added ones get the default of the element type.
void Variant::ArrayRedim(int highBound) {
    Data& a = array();
    auto& last = a.bounds.back();
    // One below the low bound is allowed and empties the dimension: for 0..4, a new bound of -1
    // leaves no elements and -2 raises.
    if (highBound < last.first - 1)
        throw EVariantBadIndexError(
            QStringLiteral("Límite superior %1 no válido para el array variant").arg(highBound));
    int newCount = highBound - last.first + 1;
    if (a.compact) {
        qsizetype old = a.bytes.size();
        a.bytes.resize(newCount);
        // QByteArray::resize leaves added bytes uninitialised, so they are zeroed here. The loop
        // does not run when the array shrinks.
        for (qsizetype i = old; i < newCount; ++i) a.bytes[i] = '\0';
        // The size test in operator[] is not enough by itself: shrinking from 3 to 2 and growing
        // back to 3 with no read in between would match a cache that holds the old third byte.
        a.byteCache.clear();
        last.second = highBound;
        return;
    }
    if (a.bounds.size() == 1) {
        a.items.resize(size_t(newCount), defaultElement(a.elemType));
        last.second = highBound;
        return;
    }
    // rightmost dimension of a two-dimensional array: rows keep their elements
    int rows = a.bounds[0].second - a.bounds[0].first + 1;
    int oldCols = last.second - last.first + 1;
    // A new column count moves the start of each row, so the items cannot simply be resized: going
    // from 3 columns to 2, the first element of row 1 moves from item 3 to item 2.
    std::vector<Variant> items(size_t(rows) * size_t(newCount), defaultElement(a.elemType));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < std::min(oldCols, newCount); ++c)
            items[size_t(r) * size_t(newCount) + size_t(c)] = a.items[size_t(r) * size_t(oldCols) + size_t(c)];
    a.items = std::move(items);
    last.second = highBound;
}

// ---------------------------------------------------------------- comparison

bool Variant::operator==(const Variant& o) const {
    // Unassigned equals only Unassigned and Null only Null, so the two differ from each other and
    // from 0 or an empty text. Settling them first also keeps them away from the conversions
    // below, which would raise.
    if (IsEmpty() || o.IsEmpty()) return IsEmpty() && o.IsEmpty();
    if (IsNull() || o.IsNull()) return IsNull() && o.IsNull();
    if (IsArray() || o.IsArray()) {
        if (!IsArray() || !o.IsArray()) return false;
        // Copies that have not been detached share one block and need no element comparison.
        if (d == o.d) return true;
        // Bounds count as part of the value: 0..2 and 1..3 differ even with the same elements.
        // Element types are not compared, so an Integer array can equal a Variant array that holds
        // the same numbers.
        if (d->bounds != o.d->bounds) return false;
        if (d->compact && o.d->compact) return d->bytes == o.d->bytes;
        int n = ArrayElementCount();
        if (d->bounds.size() == 1) {
            int low = d->bounds[0].first;
            // Both sides use the const operator[], so a compact array can be compared with one
            // stored as elements, and neither changes its storage.
            for (int i = 0; i < n; ++i)
                if (!((*this)[low + i] == o[low + i])) return false;
            return true;
        }
        for (size_t i = 0; i < d->items.size(); ++i)
            if (!(d->items[i] == o.d->items[i])) return false;
        return true;
    }
    if (IsString() && o.IsString()) return d->str == o.d->str;
    // Integer comparison stays exact above 2^53, where doubles would merge neighbours. As True
    // counts as -1, it equals -1 but not 1.
    if (IsOrdinal() && o.IsOrdinal()) return toInt64() == o.toInt64();
    if (IsString() || o.IsString()) {
        double a, b;
        // The comma expression assigns the number and yields false, so only a text that fails to
        // parse returns here. A text that is no number makes the values unequal instead of
        // raising.
        if (IsString() ? !TryStrToFloat(d->str, a) : (a = toDouble(), false)) return false;
        if (o.IsString() ? !TryStrToFloat(o.d->str, b) : (b = o.toDouble(), false)) return false;
        return a == b;
    }
    return toDouble() == o.toDouble();
}

QString Variant::DebugString() const {
    if (IsEmpty()) return QStringLiteral("Unassigned");
    if (IsNull()) return QStringLiteral("Null");
    if (IsArray()) {
        QStringList parts;
        QString b;
        for (auto [l, h] : d->bounds) b += QStringLiteral("[%1..%2]").arg(l).arg(h);
        // A compact array prints as hex, such as Array[0..1] of Byte(01ff). After an element was
        // requested for writing, the same array prints as Array[0..1](Byte(1), Byte(255)),
        // although both compare equal.
        if (d->compact) return QStringLiteral("Array%1 of Byte(%2)").arg(b, QString::fromLatin1(d->bytes.toHex()));
        for (const Variant& v : d->items) parts << v.DebugString();
        return QStringLiteral("Array%1(%2)").arg(b, parts.join(QStringLiteral(", ")));
    }
    if (IsString()) return QStringLiteral("%1('%2')").arg(VarTypeAsText(m_type), d->str);
    return QStringLiteral("%1(%2)").arg(VarTypeAsText(m_type), toString());
}

// ---------------------------------------------------------------- free functions

Variant VarArrayCreate(int lowBound, int highBound, TVarType elementType) {
    if (highBound < lowBound - 1)
        throw EVariantBadIndexError(
            QStringLiteral("Límites no válidos para un array variant (%1..%2)").arg(lowBound).arg(highBound));
    // Drops flags such as varArray that a caller passes along with the element type.
    elementType &= varTypeMask;
    if (elementType == varByte) {
        Variant v = Variant::FromBytes(QByteArray(highBound - lowBound + 1, '\0'));
        // FromBytes has set bounds from 0; they are replaced by the requested ones, which span the
        // same count: 1..4 has four bytes, first bounded 0..3.
        v.d->bounds = {{lowBound, highBound}};
        return v;
    }
    Variant v;
    v.m_type = varArray | elementType;
    v.d = std::make_shared<Variant::Data>();
    v.d->elemType = elementType;
    v.d->bounds = {{lowBound, highBound}};
    // The count is computed in 64 bits because a span from a large negative to a large positive
    // bound does not fit an int.
    v.d->items.assign(size_t(std::int64_t(highBound) - lowBound + 1), defaultElement(elementType));
    return v;
}

Variant VarArrayCreate2(int low1, int high1, int low2, int high2, TVarType elementType) {
    if (high1 < low1 - 1 || high2 < low2 - 1)
        throw EVariantBadIndexError(QStringLiteral("Límites no válidos para un array variant (%1..%2, %3..%4)")
                                        .arg(low1)
                                        .arg(high1)
                                        .arg(low2)
                                        .arg(high2));
    elementType &= varTypeMask;
    Variant v;
    v.m_type = varArray | elementType;
    v.d = std::make_shared<Variant::Data>();
    v.d->elemType = elementType;
    v.d->bounds = {{low1, high1}, {low2, high2}};
    // Byte elements are stored as objects here too, because At reads `items` directly.
    v.d->items.assign(size_t(high1 - low1 + 1) * size_t(high2 - low2 + 1), defaultElement(elementType));
    return v;
}

Variant VarArrayOf(const std::vector<Variant>& values) {
    Variant v;
    v.m_type = varArray | varVariant;
    v.d = std::make_shared<Variant::Data>();
    v.d->elemType = varVariant;
    // An empty list gives the bounds 0..-1.
    v.d->bounds = {{0, int(values.size()) - 1}};
    v.d->items = values;
    return v;
}

Variant VarArrayOf(std::initializer_list<Variant> values) { return VarArrayOf(std::vector<Variant>(values)); }

int VarArrayLowBound(const Variant& v, int dim) { return v.ArrayLowBound(dim); }
int VarArrayHighBound(const Variant& v, int dim) { return v.ArrayHighBound(dim); }
int VarArrayDimCount(const Variant& v) { return v.ArrayDimCount(); }
bool VarIsArray(const Variant& v) { return v.IsArray(); }
bool VarIsNull(const Variant& v) { return v.IsNull(); }
bool VarIsEmpty(const Variant& v) { return v.IsEmpty(); }
bool VarIsClear(const Variant& v) { return v.IsClear(); }
TVarType VarType(const Variant& v) { return v.VarType(); }
QString VarToStr(const Variant& v) { return v.IsClear() ? QString() : v.toString(); }
QString VarToStrDef(const Variant& v, const QString& def) { return v.IsClear() ? def : v.toString(); }
Variant VarAsType(const Variant& v, TVarType type) { return v.AsType(type); }

QString VarTypeAsText(TVarType type) {
    QString prefix;
    if (type & varArray) prefix = QStringLiteral("Array ");
    if (type & varByRef) prefix += QStringLiteral("ByRef ");
    const char* name = "Unknown";
    // The flags are already in the prefix, so only the base type is looked up: varArray | varByte
    // gives "Array Byte".
    switch (type & varTypeMask) {
    case varEmpty: name = "Empty"; break;
    case varNull: name = "Null"; break;
    case varSmallint: name = "Smallint"; break;
    case varInteger: name = "Integer"; break;
    case varSingle: name = "Single"; break;
    case varDouble: name = "Double"; break;
    case varCurrency: name = "Currency"; break;
    case varDate: name = "Date"; break;
    case varOleStr: name = "OleStr"; break;
    case varDispatch: name = "Dispatch"; break;
    case varError: name = "Error"; break;
    case varBoolean: name = "Boolean"; break;
    case varVariant: name = "Variant"; break;
    case varUnknown: name = "Unknown"; break;
    case varShortInt: name = "ShortInt"; break;
    case varByte: name = "Byte"; break;
    case varWord: name = "Word"; break;
    case varLongWord: name = "LongWord"; break;
    case varInt64: name = "Int64"; break;
    case varUInt64: name = "UInt64"; break;
    case varString: name = "String"; break;
    case varUString: name = "UnicodeString"; break;
    // A code without a name appears as at least four hex digits, for example $00FE.
    default: return prefix + QStringLiteral("$%1").arg(type & varTypeMask, 4, 16, QLatin1Char('0')).toUpper();
    }
    return prefix + QString::fromLatin1(name);
}

QVariant VariantToQVariant(const Variant& v) {
    TVarType t = v.VarType();
    // Must come before the general array case, or a byte array would turn into a list of ints
    // instead of a QByteArray.
    if (v.IsBytes()) return QVariant(v.toBytes());
    if (v.IsArray()) {
        QVariantList list;
        // Only the elements are carried over, not the low bound: an array 5..7 comes back from
        // QVariantToVariant as 0..2.
        if (v.ArrayDimCount() == 1)
            for (int i = v.ArrayLowBound(1); i <= v.ArrayHighBound(1); ++i) list << VariantToQVariant(v[i]);
        return list;
    }
    switch (t) {
    case varEmpty: return QVariant();
    // A QVariant holding nullptr is valid, which keeps Null distinct from the invalid QVariant
    // used for Unassigned.
    case varNull: return QVariant::fromValue(nullptr);
    case varBoolean: return QVariant(v.toBool());
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord: return QVariant(v.toInt());
    case varLongWord:
    case varInt64:
    case varError: return QVariant(qlonglong(v.toInt64()));
    // toInt64 returns the stored bits unchanged, so the cast restores values from 2^63 upwards.
    case varUInt64: return QVariant(qulonglong(std::uint64_t(v.toInt64())));
    case varDate: return QVariant(DateTimeToQDateTime(v.toDateTime()));
    case varSingle:
    case varDouble:
    case varCurrency: return QVariant(v.toDouble());
    default: break;
    }
    if (v.IsString()) return QVariant(v.toString());
    return QVariant();
}

Variant QVariantToVariant(const QVariant& q) {
    if (!q.isValid()) return Variant();
    switch (q.typeId()) {
    case QMetaType::Nullptr: return Variant::Null();
    case QMetaType::Bool: return Variant(q.toBool());
    // The small integer types all become varInteger, so a Byte or Word that went through QVariant
    // does not get its original type back.
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::UShort: return Variant(q.toInt());
    case QMetaType::UInt: return Variant(q.toUInt());
    case QMetaType::Long:
    case QMetaType::LongLong: return Variant(std::int64_t(q.toLongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: return Variant(static_cast<unsigned long long>(q.toULongLong()));
    case QMetaType::Float: return Variant(q.toFloat());
    case QMetaType::Double: return Variant(q.toDouble());
    case QMetaType::QDateTime: return Variant::FromDateTime(QDateTimeToDateTime(q.toDateTime()));
    case QMetaType::QDate: return Variant::FromDateTime(QDateToDateTime(q.toDate()));
    // A time is a fraction of a day of 86400000 ms: 06:00 is 21600000 ms and gives 0.25.
    case QMetaType::QTime: return Variant::FromDateTime(double(q.toTime().msecsSinceStartOfDay()) / 86400000.0);
    case QMetaType::QByteArray: return Variant::FromBytes(q.toByteArray());
    case QMetaType::QVariantList: {
        std::vector<Variant> items;
        // Recursion turns nested lists into nested arrays, each indexed from 0.
        for (const QVariant& e : q.toList()) items.push_back(QVariantToVariant(e));
        return VarArrayOf(items);
    }
    case QMetaType::QStringList: {
        std::vector<Variant> items;
        for (const QString& e : q.toStringList()) items.emplace_back(e);
        return VarArrayOf(items);
    }
    default: break;
    }
    // Asked only for types without a case above; a null QVariant of a listed type has already been
    // converted there.
    if (q.isNull()) return Variant::Null();
    return Variant(q.toString());
}

// toStdString produces UTF-8, so accented characters in texts survive.
void PrintTo(const Variant& v, std::ostream* os) { *os << v.DebugString().toStdString(); }
