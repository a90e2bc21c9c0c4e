// Variant: type codes, conversions with their errors, arrays with bounds.
#include "RtlTestSupport.h"

#include "platform/rtl/Variant.h"

namespace {

// Pins down how a Variant behaves as seen through its public functions: type codes, conversions
// and their error texts, equality, arrays with bounds, and the trip through QVariant and back.
// Each test builds its own values, so their order does not matter. The two conversion tests hold a
// GlobalSettingsScope for their whole body, because decimal separators and date layout come from
// the settings it installs. The array tests check bounds first, then that a copy can be written
// without touching its source.
TEST(VariantTest, NullAndUnassignedAreDistinct) {
    Variant u, n = Variant::Null();
    EXPECT_EQ(VarType(u), varEmpty);
    EXPECT_EQ(VarType(n), varNull);
    EXPECT_TRUE(VarIsEmpty(u));
    EXPECT_FALSE(VarIsNull(u));
    EXPECT_TRUE(VarIsNull(n));
    EXPECT_FALSE(VarIsEmpty(n));
    EXPECT_TRUE(VarIsClear(u) && VarIsClear(n));
    EXPECT_FALSE(u == n);
    EXPECT_TRUE(n == Null);
    EXPECT_TRUE(u == Unassigned);
    EXPECT_FALSE(n == Variant(0));
    EXPECT_FALSE(u == Variant(""));
}

TEST(VariantTest, TypeCodes) {
    EXPECT_EQ(VarType(Variant(true)), varBoolean);
    EXPECT_EQ(VarType(Variant(std::int16_t(1))), varSmallint);
    EXPECT_EQ(VarType(Variant(1)), varInteger);
    EXPECT_EQ(VarType(Variant(std::int64_t(1))), varInt64);
    EXPECT_EQ(VarType(Variant(1.5)), varDouble);
    EXPECT_EQ(VarType(Variant("x")), varUString);
    EXPECT_EQ(VarType(Variant::FromOleStr("x")), varOleStr);
    EXPECT_EQ(VarType(Variant::FromDateTime(1)), varDate);
    EXPECT_EQ(VarType(Variant::FromCurrency(1)), varCurrency);
    // An array's code is the array flag or'ed with the element type. VarArrayOf gives varVariant
    // elements even when all the items are integers.
    EXPECT_EQ(VarType(VarArrayOf({1, 2})), varArray | varVariant);
    EXPECT_EQ(VarType(Variant::FromBytes("ab")), varArray | varByte);
    EXPECT_EQ(VarTypeAsText(varUString), "UnicodeString");
    EXPECT_EQ(VarTypeAsText(varArray | varByte), "Array Byte");
}

// The conversion is a callable so that each row picks its own target type while one loop does the
// checking. The message is UTF-8 and is compared whole.
struct CastErrorCase {
    Variant value;
    std::function<void(const Variant&)> convert;
    const char* message;
};

TEST(VariantTest, ClearValuesDoNotConvertToNumbers) {
    // The message names the source and target types. Only the text rows also quote the value
    // ('abc', '12x'); the clear values and the array show their type alone.
    const CastErrorCase cases[] = {
        {Variant::Null(), [](const Variant& v) { (void)v.toInt(); },
         "No se puede convertir un variant de tipo (Null) al tipo (Integer)"},
        {Variant(), [](const Variant& v) { (void)v.toInt(); },
         "No se puede convertir un variant de tipo (Empty) al tipo (Integer)"},
        {Variant::Null(), [](const Variant& v) { (void)v.toDouble(); },
         "No se puede convertir un variant de tipo (Null) al tipo (Double)"},
        {Variant::Null(), [](const Variant& v) { (void)v.toString(); },
         "No se puede convertir un variant de tipo (Null) al tipo (UnicodeString)"},
        {Variant::Null(), [](const Variant& v) { (void)v.toBool(); },
         "No se puede convertir un variant de tipo (Null) al tipo (Boolean)"},
        {Variant("abc"), [](const Variant& v) { (void)v.toInt(); },
         "No se puede convertir un variant de tipo (UnicodeString) con el valor 'abc' al tipo (Integer)"},
        {Variant("12x"), [](const Variant& v) { (void)v.toDouble(); },
         "No se puede convertir un variant de tipo (UnicodeString) con el valor '12x' al tipo (Double)"},
        {VarArrayOf({1}), [](const Variant& v) { (void)v.toString(); },
         "No se puede convertir un variant de tipo (Array Variant) al tipo (UnicodeString)"},
    };
    for (const auto& c : cases) {
        try {
            c.convert(c.value);
            // Reached only when the conversion returned. Without it, a conversion that silently
            // gave a value would pass. It does not leave the loop, so the remaining rows still
            // run.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const EVariantTypeCastError& e) {
            EXPECT_EQ(e.Message, QString::fromUtf8(c.message));
            EXPECT_TRUE(e.InheritsFrom("EVariantError"));
        }
    }
}

TEST(VariantTest, ConversionsFollowTheRuntimeRules) {
    GlobalSettingsScope scope(SpanishSettings());
    EXPECT_EQ(Variant("42").toInt(), 42);
    EXPECT_EQ(Variant(" 42 ").toInt64(), 42);
    EXPECT_DOUBLE_EQ(Variant("3,5").toDouble(), 3.5); // decimal separator of the settings
    // Text with a fraction is rounded, not refused: "3,5" reads as 3.5 and becomes 4.
    EXPECT_EQ(Variant("3,5").toInt(), 4);
    EXPECT_EQ(Variant(2.5).toInt(), 2); // halves to even
    EXPECT_EQ(Variant(3.5).toInt(), 4);
    // A tie goes to the even neighbour on the negative side too: -2, not the -3 of rounding away
    // from zero.
    EXPECT_EQ(Variant(-2.5).toInt(), -2);
    // True becomes -1, not 1. In the other direction a non-zero number such as 7 reads as true.
    EXPECT_EQ(Variant(true).toInt(), -1);
    EXPECT_EQ(Variant(true).toString(), "True");
    EXPECT_EQ(Variant(false).toString(), "False");
    EXPECT_TRUE(Variant("true").toBool());
    EXPECT_TRUE(Variant(7).toBool());
    EXPECT_EQ(Variant(1.5).toString(), "1,5");
    EXPECT_EQ(Variant(std::int64_t(-9000000000)).toString(), "-9000000000");
    // An unassigned value has an empty text, whereas toString on Null raises. VarToStr and
    // VarToStrDef are the calls that turn Null into text.
    EXPECT_EQ(Variant().toString(), "");
    EXPECT_EQ(VarToStr(Variant::Null()), "");
    EXPECT_EQ(VarToStrDef(Variant::Null(), "-"), "-");
    TDateTime d = EncodeDate(2024, 3, 5) + EncodeTime(14, 7, 9, 0);
    EXPECT_EQ(Variant::FromDateTime(d).toString(), "05/03/2024 14:07:09");
    EXPECT_DOUBLE_EQ(Variant("05/03/2024 14:07:09").toDateTime(), d);
    // 2^40 does not fit in 32 bits. It must raise, since keeping only the low 32 bits would
    // quietly give 0.
    EXPECT_THROW((void)Variant(std::int64_t(1) << 40).toInt(), EVariantError);
}

TEST(VariantTest, AsType) {
    GlobalSettingsScope scope(UsSettings());
    Variant v = VarAsType(Variant("12"), varInteger);
    EXPECT_EQ(VarType(v), varInteger);
    EXPECT_EQ(v.toInt(), 12);
    // Unassigned converts to a string type: the result carries the requested code and an empty
    // text, so it is no longer empty as a variant.
    EXPECT_EQ(VarType(VarAsType(Variant(), varOleStr)), varOleStr);
    EXPECT_EQ(VarAsType(Variant(), varOleStr).toString(), "");
    EXPECT_EQ(VarAsType(Variant(1.25), varUString).toString(), "1.25");
    EXPECT_TRUE(VarIsNull(VarAsType(Variant(5), varNull)));
    EXPECT_THROW(VarAsType(Variant::Null(), varInteger), EVariantTypeCastError);
    // 100000 is beyond the 32767 a smallint can hold, so the narrowing raises instead of wrapping.
    EXPECT_THROW(VarAsType(Variant(100000), varSmallint), EVariantError);
}

TEST(VariantTest, EqualityByValue) {
    EXPECT_TRUE(Variant(1) == Variant(1.0));
    EXPECT_TRUE(Variant(std::int64_t(5)) == Variant(5));
    EXPECT_TRUE(Variant("abc") == Variant::FromOleStr("abc"));
    EXPECT_FALSE(Variant("abc") == Variant("ABC"));
    // Comparing text that is no number with a number gives false. It does not raise, although
    // toInt on the same text does.
    EXPECT_FALSE(Variant("abc") == Variant(1));
    EXPECT_TRUE(VarArrayOf({1, "a"}) == VarArrayOf({1, "a"}));
    EXPECT_FALSE(VarArrayOf({1, "a"}) == VarArrayOf({1, "b"}));
}

TEST(VariantArrayTest, BoundsAndIndexErrors) {
    // Both bounds are inclusive, so 1 to 3 makes three elements. The second argument of the bound
    // functions is the dimension, counted from 1.
    Variant a = VarArrayCreate(1, 3, varVariant);
    EXPECT_EQ(VarArrayLowBound(a, 1), 1);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(VarArrayDimCount(a), 1);
    EXPECT_TRUE(VarIsEmpty(a[2]));
    a[3] = "tres";
    EXPECT_EQ(a[3].toString(), "tres");
    // Indexes are checked against the array's own bounds, so 0 is out of range here because the
    // low bound is 1.
    EXPECT_THROW(a[0], EVariantBadIndexError);
    EXPECT_THROW(a[4], EVariantBadIndexError);
    EXPECT_THROW(VarArrayHighBound(a, 2), EVariantBadIndexError);
    EXPECT_THROW(VarArrayHighBound(Variant(1), 1), EVariantError);
    EXPECT_THROW(Variant(1)[0], EVariantError);
    Variant ints = VarArrayCreate(0, 1, varInteger);
    EXPECT_EQ(VarType(ints[0]), varInteger);
    // An array without elements is still an array, not an unassigned value. Its high bound is one
    // below its low bound: 0 and -1.
    Variant empty = VarArrayOf({});
    EXPECT_TRUE(VarIsArray(empty));
    EXPECT_EQ(VarArrayHighBound(empty, 1), -1);
    Variant none = VarArrayCreate(0, -1, varVariant);
    EXPECT_EQ(VarArrayHighBound(none, 1), -1);
}

TEST(VariantArrayTest, CopiesAreIndependent) {
    Variant a = VarArrayOf({1, 2, 3});
    Variant b = a;
    b[0] = 10;
    EXPECT_EQ(a[0].toInt(), 1);
    EXPECT_EQ(b[0].toInt(), 10);
    Variant nested = VarArrayOf({VarArrayOf({1, 2}), "x"});
    Variant copy = nested;
    // The first index has to reach the nested array itself, not a temporary, or the write would be
    // lost. The copy must also be deep, or nested[0][1] would become 20 as well.
    copy[0][1] = 20;
    EXPECT_EQ(nested[0][1].toInt(), 2);
    EXPECT_EQ(copy[0][1].toInt(), 20);
}

TEST(VariantArrayTest, TwoDimensions) {
    Variant r = VarArrayCreate2(1, 2, 1, 3, varVariant);
    EXPECT_EQ(VarArrayDimCount(r), 2);
    EXPECT_EQ(VarArrayHighBound(r, 1), 2);
    EXPECT_EQ(VarArrayHighBound(r, 2), 3);
    // Each cell holds its own coordinates, so swapped indexes show up: (1, 2) holds 12, while (2,
    // 1) holds 21.
    for (int i = 1; i <= 2; ++i)
        for (int j = 1; j <= 3; ++j) r.At(i, j) = i * 10 + j;
    EXPECT_EQ(r.At(2, 3).toInt(), 23);
    EXPECT_EQ(r.At(1, 2).toInt(), 12);
    // Each index is checked against its own dimension: 3 is a valid column but not a valid row.
    EXPECT_THROW(r.At(3, 1), EVariantBadIndexError);
    EXPECT_THROW(r.At(1, 0), EVariantBadIndexError);
    // One index on a two-dimensional array is refused; it does not yield a row.
    EXPECT_THROW(r[1], EVariantBadIndexError);
    Variant c = r;
    c.At(1, 1) = "x";
    EXPECT_EQ(r.At(1, 1).toInt(), 11);
    r.ArrayRedim(4); // the last dimension grows, rows keep their values
    EXPECT_EQ(VarArrayHighBound(r, 2), 4);
    EXPECT_EQ(r.At(2, 3).toInt(), 23);
    EXPECT_TRUE(VarIsEmpty(r.At(2, 4)));
}

TEST(VariantArrayTest, ByteArraysStayCompact) {
    Variant b = Variant::FromBytes(QByteArray("abc", 3));
    EXPECT_TRUE(b.IsBytes());
    EXPECT_EQ(VarArrayHighBound(b, 1), 2);
    // A const reference can only use the const index operator, so this reads the element without
    // asking for a writable one.
    const Variant& cb = b;
    EXPECT_EQ(cb[1].toInt(), 'b');
    EXPECT_EQ(VarType(cb[1]), varByte);
    EXPECT_EQ(b.toBytes(), QByteArray("abc"));
    Variant copy = b;
    copy[0] = 'z';
    EXPECT_EQ(copy.toBytes(), QByteArray("zbc"));
    EXPECT_EQ(b.toBytes(), QByteArray("abc"));
    Variant created = VarArrayCreate(0, 3, varByte);
    EXPECT_TRUE(created.IsBytes());
    EXPECT_EQ(created.toBytes(), QByteArray(4, '\0'));
    // The argument is the new high bound, not a count: 0 to 5 makes six bytes, and the two added
    // ones are zero.
    created.ArrayRedim(5);
    EXPECT_EQ(created.toBytes(), QByteArray(6, '\0'));
    QByteArray big(1 << 20, 'x');
    EXPECT_EQ(Variant::FromBytes(big).toBytes().size(), big.size());
}

TEST(VariantArrayTest, RedimKeepsElements) {
    Variant a = VarArrayOf({1, 2});
    a.ArrayRedim(3);
    EXPECT_EQ(VarArrayHighBound(a, 1), 3);
    EXPECT_EQ(a[1].toInt(), 2);
    EXPECT_TRUE(VarIsEmpty(a[3]));
    // Shrinking to high bound 0 leaves one element, not none.
    a.ArrayRedim(0);
    EXPECT_EQ(VarArrayHighBound(a, 1), 0);
    EXPECT_EQ(a[0].toInt(), 1);
}

} // namespace

namespace {

TEST(VariantQtTest, RoundTripThroughQVariant) {
    const Variant values[] = {
        Variant(),
        Variant::Null(),
        Variant(true),
        Variant(42),
        Variant(std::int64_t(1) << 40),
        Variant(2.5),
        Variant("texto"),
        Variant::FromDateTime(EncodeDate(2024, 3, 5) + EncodeTime(1, 2, 3, 0)),
        Variant::FromBytes("\x01\x02"),
        VarArrayOf({1, "a", Variant::Null()}),
    };
    for (const Variant& v : values) {
        Variant back = QVariantToVariant(VariantToQVariant(v));
        // The type is compared as well as the value, because == treats 1 and 1.0 as equal and
        // would miss an integer that came back as a double.
        EXPECT_EQ(VarType(back), VarType(v)) << v.DebugString().toStdString();
        EXPECT_EQ(back, v);
    }
    EXPECT_FALSE(VariantToQVariant(Variant()).isValid());
    // QVariant's isNull also holds for an invalid value, so this line alone does not tell Null
    // from Unassigned; the type check in the loop does.
    EXPECT_TRUE(VariantToQVariant(Variant::Null()).isNull());
}

} // namespace
