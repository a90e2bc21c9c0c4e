// Variant <-> XML mapping, remotable types with "specified" flags, registries.
#include "platform/rtl/SysUtils.h"
#include "platform/soap/SoapEnvelope.h"
#include "platform/soap/SoapRemotable.h"
#include "tests/support/SoapTestSupport.h"
#include "platform/soap/SoapValue.h"

#include <gtest/gtest.h>

namespace {

// Checks how Variant values become SOAP nodes and come back, then how remotable classes and the
// two registries behave. The value tests build an element, and several push it through
// WriteEnvelope and ReadEnvelope, so the checks see what a reader gets from real XML text. Each
// ValueCase row feeds the parameterized test with a value, the type and text it must be written
// with, and the Variant type it must return as. The remotable tests address fields by number,
// which follows the order of registration in the constructors. Registries and format settings are
// shared state, so the tests count from a starting value or put the old setting back.
struct ValueCase {
    const char* name;
    Variant value;
    const char* xsdType; // "" = no xsi:type
    const char* text;
    // Compared apart from the value, so a number that comes back equal but in another width, such
    // as a short read as varInteger, still fails.
    TVarType readBackType;
};

class SoapValueMapping : public ::testing::TestWithParam<ValueCase> {};

TEST_P(SoapValueMapping, WritesTypeAndTextAndReadsBackThroughAnEnvelope) {
    const ValueCase& c = GetParam();
    auto e = MakeValueElement(QStringLiteral("urn:t"), QStringLiteral("v"), c.value);
    // The result is optional, so it must be checked before e is dereferenced below.
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->TypeName, QString::fromLatin1(c.xsdType));
    // A byte array stays raw in Binary until it is written, so the test encodes it here: 00 FF 10
    // becomes "AP8Q". The other kinds already hold their final text.
    EXPECT_EQ(e->HasBinary ? QString::fromLatin1(e->Binary.toBase64()) : e->Text, QString::fromUtf8(c.text));
    // Through the writer and the reader, as on the wire.
    SoapNode body(QStringLiteral("urn:t"), QStringLiteral("op"));
    // The value goes inside an operation element because Payload() gives back that element, and
    // the value is then found as its child.
    body.AddChild(*e);
    const QByteArray xml = WriteEnvelope({}, body);
    const SoapEnvelope env = ReadEnvelope(xml);
    // wire refers to a node reached through env, so env has to stay a named local for the rest of
    // the test.
    const SoapNode& wire = *env.Payload()->Child(QStringLiteral("v"));
    EXPECT_EQ(wire.Text, QString::fromUtf8(c.text)); // bytes arrive as inline base64
    // The text "-300" alone cannot tell a short from an int, so the varSmallint result depends on
    // the type name that travelled with the node.
    const Variant back = NodeToVariant(wire);
    EXPECT_EQ(back.VarType(), c.readBackType);
    EXPECT_TRUE(back == c.value) << back.DebugString().toStdString() << " vs " << c.value.DebugString().toStdString();
}

// Several values sit on an edge. The lowest int is written as a subtraction because 2147483648
// does not fit an int, and the literal would take a wider type. 9007199254740993 is 2^53 + 1,
// which a double cannot hold, so a detour through double would change it. Dates count days from
// 1899-12-30: 2.0 is 1900-01-01, and the .75 in 45292.75 is 18:00. The byte array needs its
// explicit length because it starts with a zero. The lambda turns each name into a test name, so
// names must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Types, SoapValueMapping,
    ::testing::Values(
        ValueCase{"string", Variant(QStringLiteral("Año <1> & \"dos\"")), "string", "Año <1> & \"dos\"", varUString},
        ValueCase{"emptyString", Variant(QString()), "string", "", varUString},
        ValueCase{"int", Variant(-2147483647 - 1), "int", "-2147483648", varInteger},
        ValueCase{"short", Variant(std::int16_t(-300)), "short", "-300", varSmallint},
        ValueCase{"long", Variant(std::int64_t(9007199254740993LL)), "long", "9007199254740993", varInt64},
        ValueCase{"unsignedInt", Variant::FromLongWord(4294967295u), "unsignedInt", "4294967295", varLongWord},
        ValueCase{"double", Variant(1234.5), "double", "1234.5", varDouble},
        ValueCase{"doubleTiny", Variant(1e-7), "double", "1e-07", varDouble},
        ValueCase{"float", Variant::FromSingle(0.25f), "float", "0.25", varSingle},
        ValueCase{"decimal", Variant::FromCurrency(12.3456), "decimal", "12.3456", varCurrency},
        ValueCase{"booleanTrue", Variant(true), "boolean", "true", varBoolean},
        ValueCase{"booleanFalse", Variant(false), "boolean", "false", varBoolean},
        ValueCase{"dateTime", Variant::FromDateTime(45292.75), "dateTime", "2024-01-01T18:00:00", varDate},
        ValueCase{"dateOnly", Variant::FromDateTime(2.0), "dateTime", "1900-01-01T00:00:00", varDate},
        ValueCase{"bytes", Variant::FromBytes(QByteArray("\x00\xFF\x10", 3)), "base64Binary", "AP8Q",
                  varArray | varByte}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SoapValue, DateTimeMillisecondsAndZones) {
    // A day has 86400000 milliseconds, so 250.0 / 86400000.0 is a quarter of a second as a
    // fraction of a day, written with three digits.
    EXPECT_EQ(XsdDateTimeToText(45292.5 + 250.0 / 86400000.0), QStringLiteral("2024-01-01T12:00:00.250"));
    bool ok = false;
    // The offset is read but not applied: 12:00 at -05:00 stays 12:00 (45292.5) and does not
    // become 17:00. The fraction ".25" means 250 ms, not 25. The tolerance of 1e-9 days is under a
    // tenth of a millisecond.
    EXPECT_NEAR(XsdTextToDateTime(QStringLiteral("2024-01-01T12:00:00.25-05:00"), &ok), 45292.5 + 250.0 / 86400000.0,
                1e-9);
    EXPECT_TRUE(ok);
    EXPECT_DOUBLE_EQ(XsdTextToDateTime(QStringLiteral("2024-01-01T12:00:00Z")), 45292.5);
    // With a flag passed in, hour 25 is reported through it. ok was true from the earlier call, so
    // the false below shows that this call wrote it.
    XsdTextToDateTime(QStringLiteral("2024-01-01T25:00:00"), &ok);
    EXPECT_FALSE(ok);
}

TEST(SoapValue, NullIsNilAndUnassignedIsOmitted) {
    // The two empty states differ on the wire: Unassigned yields no element at all, while Null
    // yields an element marked nil that reads back as Null.
    EXPECT_FALSE(MakeValueElement(QStringLiteral("urn:t"), QStringLiteral("v"), Unassigned).has_value());
    auto e = MakeValueElement(QStringLiteral("urn:t"), QStringLiteral("v"), Null);
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->IsNil());
    EXPECT_TRUE(NodeToVariant(*e).IsNull());
}

TEST(SoapValue, NestedArraysKeepShapeTypesAndNulls) {
    const Variant inner = VarArrayOf({Variant(1), Variant(QStringLiteral("b")), Null});
    // The items cover a plain string, an array in an array, an empty array, bytes and a double, so
    // one document shows how each is told apart.
    const Variant outer = VarArrayOf({Variant(QStringLiteral("ProgramLogin")), inner, VarArrayOf({}),
                                      Variant::FromBytes(QByteArray("xy")), Variant(2.5)});
    SoapNode body(QStringLiteral("urn:t"), QStringLiteral("Generic"));
    body.AddChild(MakeArrayElement(QStringLiteral("urn:t"), QStringLiteral("pDataIN"), outer));
    const QByteArray xml = WriteEnvelope({}, body);
    // pDataIN itself carries no i:type, but an array inside it must be marked ArrayOfanyType, or a
    // reader could not tell it from a scalar. The empty array keeps that type and has no children,
    // which separates it from the nil item. "eHk=" is base64 for "xy".
    EXPECT_XML_EQ(R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"
          xmlns:i="http://www.w3.org/2001/XMLSchema-instance" xmlns:d="http://www.w3.org/2001/XMLSchema"
          xmlns:a="http://schemas.microsoft.com/2003/10/Serialization/Arrays"><s:Body>
        <Generic xmlns="urn:t"><pDataIN>
          <a:anyType i:type="d:string">ProgramLogin</a:anyType>
          <a:anyType i:type="a:ArrayOfanyType">
            <a:anyType i:type="d:int">1</a:anyType>
            <a:anyType i:type="d:string">b</a:anyType>
            <a:anyType i:nil="true"/>
          </a:anyType>
          <a:anyType i:type="a:ArrayOfanyType"/>
          <a:anyType i:type="d:base64Binary">eHk=</a:anyType>
          <a:anyType i:type="d:double">2.5</a:anyType>
        </pDataIN></Generic></s:Body></s:Envelope>)",
                  xml);
    const Variant back = ArrayNodeToVariant(*ReadEnvelope(xml).Payload()->Child(QStringLiteral("pDataIN")));
    // Bounds start at 0, so a high bound of 4 means five items. This is an ASSERT because the
    // lines below index up to 4.
    ASSERT_EQ(back.ArrayHighBound(1), 4);
    EXPECT_EQ(back[1][0].toInt(), 1);
    EXPECT_TRUE(back[1][2].IsNull());
    EXPECT_TRUE(back[2].IsArray());
    // An empty array has the high bound -1, one below its low bound, and is still an array rather
    // than Null.
    EXPECT_EQ(back[2].ArrayHighBound(1), -1);
    EXPECT_EQ(back[3].toBytes(), QByteArray("xy"));
    EXPECT_DOUBLE_EQ(back[4].toDouble(), 2.5);
}

TEST(SoapValue, LocaleSeparatorOnlyWhenAsked) {
    // The separator is shared by everything that formats numbers, so it is saved here and put back
    // below. The checks in between use EXPECT, which carries on after a mismatch, so the restore
    // is still reached.
    const QChar saved = FormatSettings().DecimalSeparator;
    FormatSettings().DecimalSeparator = QLatin1Char(',');
    SoapValueOptions locale;
    locale.LocaleDecimalSeparator = true;
    // Without the option the text keeps the XML point even though the current separator is a
    // comma.
    EXPECT_EQ(MakeValueElement({}, QStringLiteral("v"), Variant(3.75))->Text, QStringLiteral("3.75"));
    EXPECT_EQ(MakeValueElement({}, QStringLiteral("v"), Variant(3.75), locale)->Text, QStringLiteral("3,75"));
    FormatSettings().DecimalSeparator = saved;
    // Either separator reads back.
    SoapNode n({}, QStringLiteral("v"), QStringLiteral("3,75"));
    EXPECT_DOUBLE_EQ(n.AsDouble(), 3.75);
}

TEST(SoapValue, BadTextRaisesConvertErrorNamingTheElement) {
    struct Case {
        const char* type;
        const char* text;
    };
    // Each text breaks its type in another way: trailing letters, nothing at all, a word that is
    // no boolean, month 13, characters outside base64, two points, and 70000, which is above the
    // short limit of 32767.
    const Case cases[] = {
        {"int", "12a"},          {"int", ""},         {"boolean", "yes"}, {"dateTime", "2024-13-01T00:00:00"},
        {"base64Binary", "@@@"}, {"double", "1.2.3"}, {"short", "70000"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + c.text);
        SoapNode n({}, QStringLiteral("Campo"), QString::fromLatin1(c.text));
        // The type is set by hand because NodeToVariant needs it to choose a conversion; the node
        // was not read from XML.
        n.SetXsiType(SoapNs::Xsd, QString::fromLatin1(c.type));
        try {
            NodeToVariant(n);
            // Reached only when the conversion did not throw, so bad text that is quietly accepted
            // counts as a failure.
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_TRUE(e.Message.contains(QStringLiteral("Campo"))) << e.Message.toStdString();
        }
    }
}

// ---------------------------------------------------------------- remotable types

const QString kNs = QStringLiteral("http://schemas.datacontract.org/2004/07/Svc");

// The accessors rely on the registration order in the constructor: index 0 is CODIGO_SALIDA and
// index 1 is DESCRIPCION_SALIDA. A field added before them would shift both, and the accessors
// would have to change too.
class TSalida : public TRemotable {
public:
    TSalida() : TRemotable(QStringLiteral("T_SALIDA"), kNs) {
        AddField(QStringLiteral("CODIGO_SALIDA"), SoapFieldKind::Int);
        AddField(QStringLiteral("DESCRIPCION_SALIDA"), SoapFieldKind::String);
    }
    int Codigo() const { return IntValue(0); }
    void SetCodigo(int v) { SetValue(0, v); }
    QString Descripcion() const { return StringValue(1); }
    void SetDescripcion(const QString& v) { SetValue(1, v); }
};

class TRequest : public TRemotable {
public:
    // The order of these calls fixes the numbers used by the tests: ProviderName 0, Count 1,
    // Params 2, OwnerData 3, File 4 and Salida 5.
    TRequest() : TRemotable(QStringLiteral("AS_GetRecords"), QStringLiteral("urn:svc")) {
        AddField(QStringLiteral("ProviderName"), SoapFieldKind::String);
        AddField(QStringLiteral("Count"), SoapFieldKind::Int);
        AddField(QStringLiteral("Params"), SoapFieldKind::Array);
        AddField(QStringLiteral("OwnerData"), SoapFieldKind::Variant);
        AddField(QStringLiteral("File"), SoapFieldKind::Bytes, QStringLiteral("FILE"));
        // An object field takes a factory, so that reading XML can create a TSalida, which the
        // round trip confirms with its cast.
        AddObjectField(QStringLiteral("Salida"), [] { return std::make_shared<TSalida>(); });
    }
};

TEST(SoapRemotable, OnlySpecifiedFieldsAreWrittenEvenWhenEmpty) {
    TRequest r;
    r.SetValue(0, QString());      // set to empty: present
    r.SetValue(2, VarArrayOf({})); // empty array: present
    // Count and OwnerData never set: absent.
    const QByteArray xml = WriteNode(r.ToNode(QStringLiteral("urn:svc"), QStringLiteral("AS_GetRecords")));
    // Presence depends on whether a value was set, not on what it is: the empty string and the
    // empty array give empty elements, while unset fields leave no trace.
    EXPECT_XML_EQ(R"(<AS_GetRecords xmlns="urn:svc"><ProviderName/><Params/></AS_GetRecords>)", xml);
    EXPECT_FALSE(r.IsSpecified(QStringLiteral("OwnerData")));
    EXPECT_TRUE(r.IsSpecified(QStringLiteral("ProviderName")));
}

TEST(SoapRemotable, RoundTripWithNestedObjectBytesAndVariant) {
    TRequest r;
    // Zero is also what an unset number might look like, so the check on IsSpecified(1) after
    // reading matters as much as the value.
    r.SetValue(1, 0);
    r.SetValue(3, Null);
    // The length is given because the data holds a zero byte: P, D, F, 0 and x make 5 bytes, and a
    // plain C string would stop after 3.
    r.SetValue(4, Variant::FromBytes(QByteArray("PDF\0x", 5)));
    auto s = std::make_shared<TSalida>();
    s->SetCodigo(-1);
    s->SetDescripcion(QStringLiteral("No se pudo conectar"));
    r.SetObject(5, s);
    SoapNode body = r.ToNode(QStringLiteral("urn:svc"), QStringLiteral("AS_GetRecords"));
    const SoapEnvelope env = ReadEnvelope(WriteEnvelope({}, body));
    TRequest back;
    back.ReadFrom(*env.Payload());
    // ProviderName was never set, so it was not written, and reading must leave its flag off.
    EXPECT_FALSE(back.IsSpecified(0));
    EXPECT_TRUE(back.IsSpecified(1));
    EXPECT_EQ(back.IntValue(1), 0);
    EXPECT_TRUE(back.Value(3).IsNull());
    EXPECT_EQ(back.BytesValue(4), QByteArray("PDF\0x", 5));
    auto bs = std::dynamic_pointer_cast<TSalida>(back.Object(5));
    ASSERT_TRUE(bs);
    EXPECT_EQ(bs->Codigo(), -1);
    EXPECT_EQ(bs->Descripcion(), QStringLiteral("No se pudo conectar"));
    // Nested fields are in the data-contract namespace of their type.
    EXPECT_EQ(env.Payload()->Child(QStringLiteral("Salida"))->Child(QStringLiteral("CODIGO_SALIDA"))->NamespaceUri,
              kNs);
}

TEST(SoapRegistries, RegisteringTwiceIsHarmless) {
    // Other types may already be registered, so the test checks growth by one instead of a fixed
    // total.
    const int types = RemClassRegistry().Count();
    for (int i = 0; i < 2; ++i)
        RemClassRegistry().RegisterXSClass(QStringLiteral("T_SALIDA_TEST"), kNs, QStringLiteral("T_SALIDA"),
                                           [] { return std::make_shared<TSalida>(); });
    EXPECT_EQ(RemClassRegistry().Count(), types + 1);
    // The lookup goes by namespace and XML name, which differs from the registered class name:
    // T_SALIDA leads to T_SALIDA_TEST.
    EXPECT_EQ(RemClassRegistry().FindByXml(kNs, QStringLiteral("T_SALIDA"))->TypeName, QStringLiteral("T_SALIDA_TEST"));
    EXPECT_TRUE(std::dynamic_pointer_cast<TSalida>(RemClassRegistry().Create(QStringLiteral("T_SALIDA_TEST"))));

    const int ifaces = InvRegistry().Count();
    InvokableInterfaceInfo info;
    info.Name = QStringLiteral("IKWsPxWCF_Test");
    info.NamespaceUri = QStringLiteral("urn:x");
    // SoapAction puts the method name in place of %operationName%, so AS_GetRecords gives
    // "urn:x/IKWsPxWCF/AS_GetRecords".
    info.SoapActionPattern = QStringLiteral("urn:x/IKWsPxWCF/%operationName%");
    InvRegistry().RegisterInterface(info);
    InvRegistry().RegisterInterface(info);
    EXPECT_EQ(InvRegistry().Count(), ifaces + 1);
    EXPECT_EQ(InvRegistry().SoapAction(QStringLiteral("IKWsPxWCF_Test"), QStringLiteral("AS_GetRecords")),
              QStringLiteral("urn:x/IKWsPxWCF/AS_GetRecords"));
    // info never sets this flag, so the check pins down the value an interface gets when nothing
    // is said.
    EXPECT_TRUE(InvRegistry().Find(QStringLiteral("IKWsPxWCF_Test"))->DocumentLiteral);
}

} // namespace
