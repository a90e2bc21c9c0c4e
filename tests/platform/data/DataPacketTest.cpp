// The data packet codec: round trips of every field type, deltas, error packets,
// and a decoder that only ever answers a damaged packet with EDatabaseError.
#include "platform/data/ClientDataSet.h"
#include "platform/data/DataPacket.h"

#include <gtest/gtest.h>
#include <random>

namespace {

// One column of the packet that carries every listed type: the declared field type and the value
// stored in its first row.
struct TypeCase {
    TFieldType type;
    Variant value;
};

// The position in this list is the column number and also gives the name, F0, F1 and so on. Tests
// below use fixed positions, such as 1 for ftSmallint, 14 for ftBlob and 15 for ftMemo, so a new
// type belongs at the end. Several values sit where a wrong width or sign would show: 65535 and
// 4000000000 do not fit signed 16 and 32 bit integers. The ftBytes value passes its length because
// it starts with a zero byte.
std::vector<TypeCase> EveryType() {
    return {
        {ftString, Variant("texto ñ")},
        {ftSmallint, Variant(std::int16_t(-1234))},
        {ftInteger, Variant(-2000000000)},
        {ftWord, Variant::FromWord(65535)},
        {ftBoolean, Variant(true)},
        {ftFloat, Variant(3.14159265358979)},
        {ftCurrency, Variant::FromCurrency(1234.5678)},
        {ftBCD, Variant(12.5)},
        {ftDate, Variant::FromDateTime(45000)},
        {ftTime, Variant::FromDateTime(0.75)},
        {ftDateTime, Variant::FromDateTime(45000.5)},
        {ftBytes, Variant::FromBytes(QByteArray("\x00\x01\xff", 3))},
        {ftVarBytes, Variant::FromBytes(QByteArray("ab"))},
        {ftAutoInc, Variant(77)},
        {ftBlob, Variant::FromBytes(QByteArray(1000, '\x7f'))},
        {ftMemo, Variant("línea 1\r\nlínea 2")},
        {ftGraphic, Variant::FromBytes(QByteArray("PNG"))},
        {ftFmtMemo, Variant("{\\rtf}")},
        {ftTypedBinary, Variant::FromBytes(QByteArray("t"))},
        {ftFixedChar, Variant("AB")},
        {ftWideString, Variant("wide €")},
        {ftLargeint, Variant(std::int64_t(-9000000000000LL))},
        {ftVariant, VarArrayOf({Variant(1), Variant("x"), Variant::Null()})},
        {ftGuid, Variant("{12345678-1234-1234-1234-123456789ABC}")},
        {ftTimeStamp, Variant::FromDateTime(45000.25)},
        {ftFMTBcd, Variant(99.125)},
        {ftFixedWideChar, Variant("Z")},
        {ftWideMemo, Variant("memo")},
        {ftLongWord, Variant::FromLongWord(4000000000u)},
        {ftShortint, Variant::FromShortInt(-100)},
        {ftByte, Variant::FromByte(200)},
        {ftExtended, Variant(1e300)},
        {ftSingle, Variant::FromSingle(1.5f)},
        {ftOraBlob, Variant::FromBytes(QByteArray("o"))},
        {ftOraClob, Variant("clob")},
    };
}

// Bytes and arrays are told apart first, and one side alone being either is a mismatch, so bytes
// that come back as text fail here instead of being converted.
bool sameValue(const Variant& a, const Variant& b) {
    if (a.IsBytes() || b.IsBytes()) return a.IsBytes() && b.IsBytes() && a.toBytes() == b.toBytes();
    if (a.IsArray() || b.IsArray()) {
        // Equal high bounds are required before the loop, which then indexes both arrays with the
        // same i.
        if (!a.IsArray() || !b.IsArray() || a.ArrayHighBound() != b.ArrayHighBound()) return false;
        // Recursion lets the ftVariant column compare its integer, string and null elements one by
        // one.
        for (int i = a.ArrayLowBound(); i <= a.ArrayHighBound(); ++i)
            if (!sameValue(a[i], b[i])) return false;
        return true;
    }
    return a == b;
}

// Builds the packet in the order the writer needs, with fields first and rows after, since
// AddField throws once a row has begun. The three rows hold real values, nulls and empty values.
QByteArray EveryTypePacket() {
    DataPacketWriter w;
    const auto cases = EveryType();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        TPacketField f;
        f.Name = QStringLiteral("F%1").arg(i);
        f.DataType = cases[i].type;
        // The attributes follow from the column number, so the reader test can recompute them
        // without a table. Column 9 gets size 9, is not required, is read-only and has flags 9;
        // column 17 gets flags 1, because 17 % 16 is 1.
        f.Size = int(i);
        f.Precision = 10;
        f.Scale = 2;
        f.Required = i % 2 == 0;
        f.ReadOnly = i % 3 == 0;
        f.ProviderFlags = std::uint8_t(i % 16);
        f.Attributes.append({"DisplayLabel", QStringLiteral("Campo %1").arg(i)});
        w.AddField(f);
    }
    std::vector<Variant> values, nulls, empties;
    for (const auto& c : cases) {
        values.push_back(c.value);
        // Required columns get a null here as well: the packet stores it, and only posting a
        // record checks the required flag.
        nulls.push_back(Variant::Null());
        const TStorageKind k = StorageKindOf(c.type);
        // An empty value depends on the storage kind: empty text, empty bytes, or zero for the
        // rest. This row shows that empty and null stay different in the packet.
        empties.push_back(k == TStorageKind::Text    ? Variant(QString())
                          : k == TStorageKind::Bytes ? Variant::FromBytes(QByteArray())
                                                     : Variant(0));
    }
    w.AppendRow(values);
    w.AppendRow(nulls);
    w.AppendRow(empties);
    return w.Finish();
}

TEST(DataPacketTest, EveryFieldTypeRoundTrips) {
    const DataPacketReader r(EveryTypePacket());
    const auto cases = EveryType();
    ASSERT_EQ(r.FieldCount(), int(cases.size()));
    ASSERT_EQ(r.RowCount(), 3);
    for (int i = 0; i < r.FieldCount(); ++i) {
        const TPacketField& f = r.Fields()[std::size_t(i)];
        const std::string name = FieldTypeName(f.DataType).toStdString();
        EXPECT_EQ(f.DataType, cases[std::size_t(i)].type);
        EXPECT_EQ(f.Size, i);
        EXPECT_EQ(f.Precision, 10);
        EXPECT_EQ(f.Scale, 2);
        EXPECT_EQ(f.Required, i % 2 == 0);
        EXPECT_EQ(f.ReadOnly, i % 3 == 0);
        EXPECT_EQ(f.ProviderFlags, i % 16);
        // The attribute was written as DisplayLabel, so this lookup also needs names to match
        // regardless of case.
        EXPECT_EQ(f.Attribute("displaylabel"), QStringLiteral("Campo %1").arg(i));
        const Variant got = r.Row(0).Value(i);
        EXPECT_TRUE(sameValue(got, cases[std::size_t(i)].value))
            << name << ": " << got.DebugString().toStdString() << " vs "
            << cases[std::size_t(i)].value.DebugString().toStdString();
        EXPECT_TRUE(r.Row(1).IsNull(i)) << name;
        EXPECT_TRUE(r.Row(1).Value(i).IsNull()) << name;
        // Zero, empty text and empty bytes must not come back as null.
        EXPECT_FALSE(r.Row(2).IsNull(i)) << name;
        const TStorageKind k = StorageKindOf(f.DataType);
        if (k == TStorageKind::Text) {
            EXPECT_EQ(r.Row(2).Value(i).toString(), QString()) << name;
        }
    }
    // Types keep their variant type codes.
    EXPECT_EQ(r.Row(0).Value(1).VarType(), varSmallint);
    // Columns 10, 6 and 4 are ftDateTime, ftCurrency and ftBoolean; moving entries in EveryType
    // breaks these checks.
    EXPECT_EQ(r.Row(0).Value(10).VarType(), varDate);
    EXPECT_EQ(r.Row(0).Value(6).VarType(), varCurrency);
    EXPECT_EQ(r.Row(0).Value(4).VarType(), varBoolean);
}

// Sends the packet through a dataset and compares the first row of what DataPacket writes with the
// first row of the source.
TEST(DataPacketTest, ClientDataSetLoadsEveryTypeAndWritesItBack) {
    TClientDataSet ds;
    ds.LoadFromPacket(EveryTypePacket());
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("F14")->ClassName(), "TBlobField");
    EXPECT_EQ(ds.FieldByName("F15")->ClassName(), "TMemoField");
    // The label travels as a packet attribute and must end up on the created field.
    EXPECT_EQ(ds.FieldByName("F3")->DisplayLabel(), "Campo 3");
    const DataPacketReader again(ds.DataPacket());
    const DataPacketReader orig(EveryTypePacket());
    for (int i = 0; i < orig.FieldCount(); ++i)
        EXPECT_TRUE(sameValue(again.Row(0).Value(i), orig.Row(0).Value(i))) << i;
}

TEST(DataPacketTest, ErrorPacketRoundTrips) {
    DataPacketWriter w(TPacketKind::Errors);
    w.AddError({2, ukDelete, 7, QString::fromUtf8("No se pudo borrar: ñ")});
    // Flags must be set before Finish, because the reader sees only the bytes Finish returns.
    w.Flags = pkfRolledBack;
    const DataPacketReader r(w.Finish());
    ASSERT_EQ(r.Errors().size(), 1u);
    EXPECT_EQ(r.Errors()[0].RowIndex, 2);
    EXPECT_EQ(r.Errors()[0].UpdateKind, ukDelete);
    EXPECT_EQ(r.Errors()[0].ErrorCode, 7);
    EXPECT_EQ(r.Errors()[0].Message, QString::fromUtf8("No se pudo borrar: ñ"));
    EXPECT_EQ(r.Flags(), pkfRolledBack);
}

TEST(DataPacketTest, WriterRejectsWhatDoesNotFit) {
    DataPacketWriter w;
    w.AddField("N", ftInteger);
    // Both checks need an open row: the value is tested against the integer column as it is
    // appended, and the late field is refused because the columns are already fixed.
    w.BeginRow();
    EXPECT_THROW(w.AppendValue(Variant("no es número")), EVariantError);
    EXPECT_THROW(w.AddField("LATE", ftString), EDatabaseError);
}

TEST(DataPacketTest, DamagedPacketsRaiseSpanishDatabaseErrors) {
    const QByteArray good = EveryTypePacket();
    // Each entry damages one part of a good packet and keeps the rest. The version case replaces
    // bytes 4 and 5; the field count case replaces bytes 8 to 11 with a value that, read low byte
    // first, is 2147483647.
    struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"magic", QByteArray("XXXX") + good.mid(4)},
        {"version", good.left(4) + QByteArray("\x09\x00", 2) + good.mid(6)},
        {"truncated", good.left(good.size() - 1)},
        {"trailing", good + QByteArray("!")},
        {"huge field count", good.left(8) + QByteArray("\xff\xff\xff\x7f", 4) + good.mid(12)},
    };
    for (const auto& c : cases) {
        // A try block instead of EXPECT_THROW, because the message prefix is checked too. An
        // exception of another type escapes and fails the test.
        try {
            DataPacketReader r(c.bytes);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const EDatabaseError& e) {
            EXPECT_TRUE(e.Message.startsWith(QString::fromUtf8("Paquete de datos dañado: "))) << c.name;
        }
    }
}

// Flips, overwrites and truncates bytes of valid packets: the decoder and the
// dataset must answer with EDatabaseError or accept a packet that stays readable.
TEST(DataPacketTest, RandomCorruptionNeverCrashes) {
    // One seed for each packet kind: data here, then a delta and an error packet, so the damage
    // reaches all three layouts.
    std::vector<QByteArray> seeds = {EveryTypePacket()};
    {
        TClientDataSet ds;
        ds.LoadFromPacket(EveryTypePacket());
        ds.Edit();
        ds.FieldByName("F1")->SetAsInteger(5);
        ds.Post();
        ds.Delete();
        seeds.push_back(VariantToPacket(ds.Delta()));
        DataPacketWriter e(TPacketKind::Errors);
        e.AddError({0, ukInsert, 1, "x"});
        seeds.push_back(e.Finish());
    }
    // The fixed seed repeats the same damage on each run, so a failure can be reproduced. Adding
    // or removing a call to rng changes every case after it.
    std::mt19937 rng(12345);
    int accepted = 0, rejected = 0;
    for (int iter = 0; iter < 20000; ++iter) {
        QByteArray b = seeds[std::size_t(iter) % seeds.size()];
        const int edits = 1 + int(rng() % 4);
        // A truncation at position 0 empties the packet; the check stops the loop before the next
        // edit takes a remainder by zero.
        for (int e = 0; e < edits && !b.isEmpty(); ++e) {
            const int pos = int(rng() % std::uint32_t(b.size()));
            switch (rng() % 4) {
            case 0: b[pos] = char(b[pos] ^ char(1 << (rng() % 8))); break;
            case 1: b[pos] = char(rng()); break;
            case 2: b.truncate(pos); break;
            default: b.insert(pos, char(rng())); break;
            }
        }
        try {
            DataPacketReader r(b);
            for (int i = 0; i < r.RowCount(); ++i)
                for (int f = 0; f < r.FieldCount(); ++f) {
                    // Delta cells are read through CurrentValue and data cells through Row; an
                    // error packet is tested by its constructor alone.
                    if (r.Kind() == TPacketKind::Delta) {
                        (void)r.CurrentValue(i, f);
                    } else if (r.Kind() == TPacketKind::Data) {
                        (void)r.Row(i).Value(f);
                        (void)r.Row(i).AsText(f);
                    }
                }
            if (r.Kind() == TPacketKind::Data) {
                TClientDataSet ds;
                ds.LoadFromPacket(b);
                for (int i = 0; i < ds.RecordCount(); ++i)
                    for (int f = 0; f < ds.FieldCount(); ++f) (void)ds.DisplayTextAt(i, f);
            }
            // Counted only after all the reads, so a packet that raises EDatabaseError while a
            // cell is read counts as rejected.
            ++accepted;
        } catch (const EDatabaseError&) {
            ++rejected;
        }
    }
    EXPECT_GT(rejected, 0);
    EXPECT_GT(accepted + rejected, 0);
}

} // namespace
