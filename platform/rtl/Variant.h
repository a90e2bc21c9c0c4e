#pragma once
// Variant: a value with a variant type code. Unassigned (varEmpty) and Null
// (varNull) are distinct. Arrays carry bounds (VarArrayCreate/VarArrayOf) and
// copy by value; byte arrays are arrays of varByte stored compactly.
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <vector>

using TVarType = std::uint16_t;

enum : TVarType {
    varEmpty = 0x0000,
    varNull = 0x0001,
    varSmallint = 0x0002,
    varInteger = 0x0003,
    varSingle = 0x0004,
    varDouble = 0x0005,
    varCurrency = 0x0006,
    varDate = 0x0007,
    varOleStr = 0x0008,
    varDispatch = 0x0009,
    varError = 0x000A,
    varBoolean = 0x000B,
    varVariant = 0x000C,
    varUnknown = 0x000D,
    varShortInt = 0x0010,
    varByte = 0x0011,
    varWord = 0x0012,
    varLongWord = 0x0013,
    varInt64 = 0x0014,
    varUInt64 = 0x0015,
    varString = 0x0100,
    varUString = 0x0102,
    varTypeMask = 0x0FFF,
    varArray = 0x2000,
    varByRef = 0x4000,
};

class Variant {
public:
    Variant(); // Unassigned
    Variant(bool v);
    Variant(std::int16_t v);       // varSmallint
    Variant(int v);                // varInteger
    Variant(std::int64_t v);       // varInt64
    Variant(long long v);          // varInt64
    Variant(double v);             // varDouble
    Variant(float v);              // varSingle
    Variant(unsigned int v);       // varLongWord
    Variant(unsigned long v);      // varUInt64
    Variant(unsigned long long v); // varUInt64
    Variant(const QString& v);     // varUString
    Variant(const char* v);        // varUString (UTF-8)
    Variant(const Variant&);
    Variant(Variant&&) noexcept;
    Variant& operator=(const Variant&);
    Variant& operator=(Variant&&) noexcept;
    ~Variant();

    static Variant Null();
    static Variant Unassigned();
    static Variant FromDateTime(TDateTime v); // varDate
    static Variant FromCurrency(double v);    // varCurrency (4 decimals)
    static Variant FromSingle(float v);
    static Variant FromByte(std::uint8_t v);
    static Variant FromWord(std::uint16_t v);
    static Variant FromLongWord(std::uint32_t v);
    static Variant FromShortInt(std::int8_t v);
    static Variant FromOleStr(const QString& v);   // varOleStr
    static Variant FromBytes(const QByteArray& v); // varArray | varByte, bounds 0..n-1

    TVarType VarType() const; // full code, array flag included
    bool IsEmpty() const;     // Unassigned
    bool IsNull() const;
    bool IsClear() const; // Unassigned or Null
    bool IsArray() const;
    bool IsNumeric() const;
    bool IsOrdinal() const;
    bool IsString() const;
    bool IsBytes() const; // array of varByte

    // Conversions with the runtime's rules. A Null or Unassigned that cannot
    // convert raises EVariantTypeCastError; a text that is no number raises
    // EVariantTypeCastError too (message names the text).
    int toInt() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    TDateTime toDateTime() const;
    bool toBool() const;
    QString toString() const;   // Null/Unassigned raise; see VarToStr
    QByteArray toBytes() const; // byte arrays only

    // Same value converted to `type` (VarAsType).
    Variant AsType(TVarType type) const;

    // Array access: the dimension is the first (and usually only) one.
    int ArrayLowBound(int dim = 1) const;
    int ArrayHighBound(int dim = 1) const;
    int ArrayDimCount() const;
    const Variant& operator[](int index) const; // raises EVariantBadIndexError
    Variant& operator[](int index);
    // Elements of a two-dimensional array.
    const Variant& At(int i, int j) const;
    Variant& At(int i, int j);
    void ArrayRedim(int highBound);

    // Equality with the runtime's comparison rules (numbers by value, texts
    // case-sensitively, Null equals only Null).
    bool operator==(const Variant& other) const;
    bool operator!=(const Variant& other) const { return !(*this == other); }

    // Text for diagnostics, e.g. "Integer(42)".
    QString DebugString() const;

    // Element type of an array (varVariant for VarArrayOf, varByte for byte arrays).
    TVarType ElementType() const;
    // Number of elements of an array, all dimensions together; 0 for anything else.
    int ArrayElementCount() const;

    struct Data;

private:
    TVarType m_type = varEmpty;
    union {
        std::int64_t m_int;
        double m_double;
        bool m_bool;
    };
    std::shared_ptr<Data> d; // texts and arrays
    void detach();
    Data& array();
    const Data& array() const;
    [[noreturn]] void castError(TVarType to) const;
    friend Variant VarArrayCreate(int, int, TVarType);
    friend Variant VarArrayCreate2(int, int, int, int, TVarType);
    friend Variant VarArrayOf(const std::vector<Variant>&);
};

using OleVariant = Variant;

// Free functions with the names callers expect.
Variant VarArrayCreate(int lowBound, int highBound, TVarType elementType);
Variant VarArrayCreate2(int low1, int high1, int low2, int high2, TVarType elementType);
Variant VarArrayOf(std::initializer_list<Variant> values);
Variant VarArrayOf(const std::vector<Variant>& values);
int VarArrayLowBound(const Variant& v, int dim);
int VarArrayHighBound(const Variant& v, int dim);
int VarArrayDimCount(const Variant& v);
bool VarIsArray(const Variant& v);
bool VarIsNull(const Variant& v);
bool VarIsEmpty(const Variant& v);
bool VarIsClear(const Variant& v);
TVarType VarType(const Variant& v);
QString VarToStr(const Variant& v); // Null/Unassigned give ""
QString VarToStrDef(const Variant& v, const QString& def);
Variant VarAsType(const Variant& v, TVarType type);
QString VarTypeAsText(TVarType type); // "Integer", "UnicodeString", ...

// Bridges to Qt's variant: Unassigned <-> invalid QVariant, Null <-> a null
// QVariant of type std::nullptr_t, byte arrays <-> QByteArray, arrays <-> QVariantList
// (one dimension, bounds from 0), dates <-> QDateTime.
QVariant VariantToQVariant(const Variant& v);
Variant QVariantToVariant(const QVariant& v);

// Readable values in test failure messages.
void PrintTo(const Variant& v, std::ostream* os);

inline const Variant Null = Variant::Null();
inline const Variant Unassigned = Variant::Unassigned();
