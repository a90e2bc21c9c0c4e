// The IKWsPxWCF contract from the module's client to the running application
// server on 127.0.0.1: messages, sessions and every named method.
#include "erp/app-server/SoapService.h"
#include "module/connection/SKWsPxWCFService.h"
#include "tests/support/SoapTestSupport.h"
#include "tests/erp/app-server/AppServerFixture.h"

using namespace kgtest;

// Each test gets its own HTTP listener and client on top of the application server of the base
// fixture. A call leaves through `client`, crosses HTTP to `service` and acts on `*server`, so a
// test can check the client's answer and also look straight into the server's sessions and tables.
class KWsPxWCFClientTest : public AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        // A skip raised inside the base SetUp ends just that function, so control comes back here.
        // Without this return the set-up would go on to build a service for a backend the base has
        // given up on.
        if (IsSkipped()) return;
        service = std::make_unique<KWsPxWCFService>(*server, SKWsPxWCFService::ServiceNamespace());
        http = std::make_unique<SoapHttpServer>(SoapServerOptions{});
        // The service is installed before the listener starts, so the first request already finds
        // its handlers. The base URL is read after Start, when the listener is up.
        service->Install(*http);
        http->Start();
        client = std::make_unique<KWsPxWCFClient>(http->BaseUrl() + kServicePath);
    }
    void TearDown() override {
        // TearDown also runs after a skipped SetUp, and then `http` is still null.
        if (http) http->Stop();
    }
    // Logs in through the call by name. The arguments go as addresses, so the call can fill `out`
    // and `error`; the result is 0 for a good login and 1 for a wrong password.
    int LoginByName(const QString& password, Variant& out, Variant& error) {
        Variant in = LoginRequest(QStringLiteral("ADMIN"), password);
        return client->Invoke(QStringLiteral("ProgramLogin"), {&in, &out, &error}).toInt();
    }

    // Members are destroyed in reverse order: the client first, then the listener, then the
    // service whose handlers it was given. Keep this order of declaration.
    std::unique_ptr<KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    std::unique_ptr<KWsPxWCFClient> client;
};

// The steps share one session and build on each other: the login must come first, and
// ActualizarSalidas must stay near the end because calls are refused after it.
TEST_P(KWsPxWCFClientTest, RoundTripThroughEveryNamedMethod) {
    client->Set_Appserver(QStringLiteral("WCF"), QStringLiteral("servidor"));
    Variant out, error;
    ASSERT_EQ(LoginByName(kTestPassword, out, error), 0) << VarToStr(error).toStdString();
    EXPECT_FALSE(client->SessionId().isEmpty());
    // The bound is the last index, so 15 means sixteen elements counted from zero.
    EXPECT_EQ(out.ArrayHighBound(), 15);
    EXPECT_EQ(out[11].toString(), QStringLiteral("1CSSSSSSSSS"));
    EXPECT_EQ(out[14].toInt(), server->settings().threadCount);
    EXPECT_FALSE(out[4].toBool());

    Variant company = VarArrayOf({Variant(std::int16_t(2))});
    client->Invoke(QStringLiteral("AsignaEmpresa"), {&company});
    // The operation returns nothing to the caller, so its effect is read from the server's
    // session, found by the id the client holds.
    EXPECT_EQ(server->FindSession(client->SessionId())->company, 2);

    // A provider opened with packed parameters.
    TParams params;
    // The parameter names match the :P_ names in the command text below, and the types travel with
    // the values inside the packed Variant.
    params.CreateParam(ftSmallint, QStringLiteral("P_COD_EMPR"), ptInput)->SetAsSmallInt(1);
    params.CreateParam(ftString, QStringLiteral("P_TIP_SERV"), ptInput)->SetAsString(QStringLiteral("G"));
    Variant packed = PackParams(params), owner;
    int recs = 0;
    // By the usual provider convention a count of -1 asks for all rows. `recs` is an output and
    // must agree with the rows found in the packet.
    const Variant data = client->AS_GetRecords(
        QStringLiteral("SPrvdrGnWebse"), -1, recs, 0,
        QStringLiteral("Select * from Gn_WEBSE where COD_EMPR = :P_COD_EMPR and TIP_SERV = :P_TIP_SERV"), packed,
        owner);
    const DataPacketReader reader(data);
    ASSERT_EQ(reader.RowCount(), 1);
    EXPECT_EQ(recs, 1);
    // The column has to arrive as a small integer on both backends, not as whatever integer type
    // the database driver reports.
    EXPECT_EQ(reader.Fields()[reader.IndexOfField(QStringLiteral("COD_EMPR"))].DataType, ftSmallint);
    EXPECT_EQ(reader.Row(0).Value(reader.IndexOfField(QStringLiteral("WES_URLU"))).toString(),
              QStringLiteral("http://127.0.0.1:8081/"));

    // EjecutarSQL by name, with a parameter used twice.
    Variant in =
        VarArrayOf({QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = :P_IND_REIN WHERE COD_EMPR = 1 AND RMT_LOGE = 2 "
                                   "AND (IND_REIN IS NULL OR IND_REIN <> :P_IND_REIN)"),
                    QStringLiteral("S")});
    // The second element of `in`, "S", fills both places where :P_IND_REIN stands. The condition
    // matches a row whose IND_REIN is null or different from "S", so the same update would find
    // nothing to change a second time.
    Variant sqlOut, sqlError;
    EXPECT_EQ(client->Invoke(QStringLiteral("EjecutarSQL"), {&in, &sqlOut, &sqlError}).toInt(), 0)
        << VarToStr(sqlError).toStdString();
    EXPECT_EQ(sqlOut[0].toInt(), 1);
    Variant bad = VarArrayOf({QStringLiteral("UPDATE NO_EXISTE SET A = 1")});
    QString badError;
    // A statement the database rejects is reported by result 1 and a text, not by an exception.
    // Exceptions are left for refused calls, as at the end of this test.
    EXPECT_EQ(client->EjecutarSQL(bad, sqlOut, badError), 1);
    EXPECT_FALSE(badError.isEmpty());

    // The first element names the request and the second is its argument; the answer comes back at
    // index 1.
    Variant gin = VarArrayOf({QStringLiteral("NombreEmpresa"), Variant(3)}), gout;
    EXPECT_EQ(client->Invoke(QStringLiteral("Generic"), {&gin, &gout}).toInt(), 0);
    EXPECT_EQ(gout[1].toString(), QStringLiteral("Corvanta Servicios S.A."));
    // Date-times count in days, so 1.0 / 24 allows a difference of one hour.
    EXPECT_NEAR(client->Invoke(QStringLiteral("BuscarFechaServidor"), {}).toDateTime(), Now(), 1.0 / 24);

    // A delta with a failing row comes back as an error packet.
    DataPacketWriter w(TPacketKind::Delta);
    w.AddField(QStringLiteral("COD_EMPR"), ftSmallint);
    w.AddField(QStringLiteral("TIP_SERV"), ftFixedChar, 1);
    w.AddField(QStringLiteral("WES_URLU"), ftString, 255);
    w.AppendDelta(ukInsert, {}, {Variant(std::int16_t(3)), QStringLiteral("G"), QStringLiteral("http://nuevo/")}, {});
    // Company 1 with service type G already has its row, the one read above, so this insert
    // collides while the one for company 3 goes in.
    w.AppendDelta(ukInsert, {}, {Variant(std::int16_t(1)), QStringLiteral("G"), QStringLiteral("http://repetido/")},
                  {});
    int errors = 0;
    const Variant result =
        client->AS_ApplyUpdates(QStringLiteral("SPrvdrGnWebse"), PacketToVariant(w.Finish()), -1, errors, owner);
    EXPECT_EQ(errors, 1);
    // Row indexes in the error packet count from zero, so 1 is the second row of the delta.
    EXPECT_EQ(DataPacketReader(result).Errors().at(0).RowIndex, 1);
    // Counted directly in the database, to see what was stored and not just what the packet
    // reports.
    EXPECT_EQ(Query(QStringLiteral("SELECT COUNT(*) AS N FROM Gn_WEBSE WHERE COD_EMPR = 3")).rows[0][0].toInt(), 2);

    const Variant names = client->AS_GetProviderNames();
    EXPECT_EQ(names[0].toString(), QStringLiteral("SPrvdrGnLgqib"));

    Variant prog = Variant(QStringLiteral("KGnLgqib"));
    client->Invoke(QStringLiteral("ActualizarSalidas"), {&prog});
    // The same call succeeded earlier in this test. That it now throws shows that
    // ActualizarSalidas took away the access the login had given.
    EXPECT_THROW(client->BuscarFechaServidor(), ERemotableException);
    // A name outside the contract gives EOleError, a different type from the ERemotableException
    // of a refused call.
    EXPECT_THROW(client->Invoke(QStringLiteral("NoExiste"), {}), EOleError);
}

TEST_P(KWsPxWCFClientTest, WrongPasswordAndCallsBeforeLogin) {
    Variant in = VarArrayOf({QStringLiteral("SELECT 1")}), out;
    QString error;
    // With no login there is no session, and the call throws instead of returning an error code.
    EXPECT_THROW(client->EjecutarSQL(in, out, error), ERemotableException);
    Variant lout, lerror;
    // A wrong password is an ordinary answer: code 1, a text for the user, no session id, and
    // still an array in the output.
    EXPECT_EQ(LoginByName(QStringLiteral("equivocada"), lout, lerror), 1);
    EXPECT_EQ(VarToStr(lerror), QStringLiteral("Usuario o clave incorrectos"));
    EXPECT_TRUE(client->SessionId().isEmpty());
    EXPECT_TRUE(lout.IsArray());
}

TEST_P(KWsPxWCFClientTest, RequestsCarryOnlySpecifiedFields) {
    Variant out, error;
    ASSERT_EQ(LoginByName(kTestPassword, out, error), 0);
    Variant owner, params; // never set: not written
    int recs = 0;
    client->AS_GetRecords(QStringLiteral("DtsPTemporal"), 0, recs, 0, QStringLiteral("SELECT COD_EMPR FROM GN_EMPRE"),
                          params, owner);
    const QString ns = SKWsPxWCFService::ServiceNamespace();
    // The session id travels in the header, and the client adds InterfaceName by itself. Count and
    // Options are written although they are 0, because they were set; Params and OwnerData are
    // absent because their Variants are empty. The two-argument arg() replaces both uses of %1 in
    // one pass.
    const QByteArray expected =
        QStringLiteral(
            "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Header><KgSesion "
            "xmlns=\"%1\">%2</KgSesion></s:Header>"
            "<s:Body><AS_GetRecords "
            "xmlns=\"%1\"><InterfaceName>KGnLgqibDmr</InterfaceName><ProviderName>DtsPTemporal</ProviderName>"
            "<Count>0</Count><Options>0</Options><CommandText>SELECT COD_EMPR FROM "
            "GN_EMPRE</CommandText></AS_GetRecords>"
            "</s:Body></s:Envelope>")
            .arg(ns, client->SessionId())
            .toUtf8();
    EXPECT_EQ(soaptest::NormalizeXml(client->Soap.LastRequest), soaptest::NormalizeXml(expected));

    // A field set to an empty array is written.
    SKWsPxWCFService::AsignaEmpresa a;
    EXPECT_FALSE(a.pDataINSpecified());
    // Bounds 0 and -1 make an array with no elements. It is still a value, so the setter marks the
    // field as specified, which an untouched field is not.
    a.SetpDataIN(VarArrayCreate(0, -1, varVariant));
    EXPECT_TRUE(a.pDataINSpecified());
    EXPECT_TRUE(WriteNode(a.ToNode(ns, QStringLiteral("AsignaEmpresa"))).contains("pDataIN"));
    EXPECT_EQ(SKWsPxWCFService::SoapActionOf(QStringLiteral("EjecutarSQL")),
              QStringLiteral("http://tempuri.org/IKWsPxWCF/EjecutarSQL"));
    EXPECT_TRUE(InvRegistry().IsRegistered(QStringLiteral("IKWsPxWCF")));
    EXPECT_TRUE(RemClassRegistry().IsRegistered(QStringLiteral("EjecutarSQLResponse")));
}

// The message types of the contract as registered at start-up: their fields in
// declaration order, all in the service namespace, and written in that order.
TEST(KWsPxWCFContract, MessageTypesAndFieldOrder) {
    // `fields` holds the expected names joined by commas; an empty text stands for a message
    // without fields.
    struct Case {
        const char* type;
        const char* fields;
    };
    const Case cases[] = {
        {"AS_ApplyUpdates", "ProviderName,Delta,MaxErrors,OwnerData"},
        {"AS_ApplyUpdatesResponse", "AS_ApplyUpdatesResult,ErrorCount,OwnerData"},
        {"AS_GetRecords", "InterfaceName,ProviderName,Count,Options,CommandText,Params,OwnerData"},
        {"AS_GetRecordsResponse", "AS_GetRecordsResult,RecsOut,Params,OwnerData"},
        {"AS_DataRequest", "ProviderName,Data"},
        {"AS_DataRequestResponse", "AS_DataRequestResult"},
        {"AS_GetProviderNames", ""},
        {"AS_GetProviderNamesResponse", "AS_GetProviderNamesResult"},
        {"AS_GetParams", "ProviderName,OwnerData"},
        {"AS_GetParamsResponse", "AS_GetParamsResult,OwnerData"},
        {"AS_RowRequest", "ProviderName,Row,RequestType,OwnerData"},
        {"AS_RowRequestResponse", "AS_RowRequestResult,OwnerData"},
        {"AS_Execute", "ProviderName,CommandText,Params,OwnerData"},
        {"AS_ExecuteResponse", "Params,OwnerData"},
        {"ProgramLogin", "pDataIN"},
        {"ProgramLoginResponse", "ProgramLoginResult,pDataOUT,pStError"},
        {"Generic", "pDataIN"},
        {"GenericResponse", "GenericResult,pDataOUT"},
        {"BuscarFechaServidor", "InterfaceName"},
        {"BuscarFechaServidorResponse", "BuscarFechaServidorResult"},
        {"ActualizarSalidas", "pStCodProg"},
        {"ActualizarSalidasResponse", ""},
        {"BuscarPathProgramaArreglo", "pArrPrograma,pStParams,pStTipUsua,pStCodUsua"},
        {"BuscarPathProgramaArregloResponse", "pDataOUT"},
        {"GenerarRMT", "pDataIN"},
        {"GenerarRMTResponse", "GenerarRMTResult"},
        {"AsignaEmpresa", "pDataIN"},
        {"AsignaEmpresaResponse", ""},
        {"EjecutarSQL", "InterfaceName,pDataIN"},
        {"EjecutarSQLResponse", "EjecutarSQLResult,pDataOUT,pStError"},
    };
    const QString ns = SKWsPxWCFService::ServiceNamespace();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const QString type = QString::fromLatin1(c.type);
        // Create is called on this name next, so a type that is not registered stops the test
        // here.
        ASSERT_TRUE(RemClassRegistry().IsRegistered(type));
        const TRemotablePtr m = RemClassRegistry().Create(type);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->NamespaceUri(), ns);
        QStringList names;
        for (int i = 0; i < m->FieldCount(); ++i) names << m->FieldName(i);
        // Skipping empty parts matters for messages without fields: splitting "" would otherwise
        // give a list with one empty name instead of an empty list.
        const QStringList expected = QString::fromLatin1(c.fields).split(QLatin1Char(','), Qt::SkipEmptyParts);
        EXPECT_EQ(names, expected);
        // Nothing is written until set; once every field is set, all come out in order.
        EXPECT_TRUE(m->ToNode(ns, type).Children.empty());
        // This sets the flags and no values, which shows that writing depends on the flag alone.
        for (int i = 0; i < m->FieldCount(); ++i) m->SetSpecified(i, true);
        QStringList written;
        for (const SoapNode& child : m->ToNode(ns, type).Children) written << child.LocalName;
        EXPECT_EQ(written, expected);
    }
    // Each operation's SOAP action is the namespace, "/IKWsPxWCF/" and its name.
    const QStringList ops = SKWsPxWCFService::Operations();
    // The table above has two rows per operation, request and response, so 15 operations go with
    // 30 rows. A new operation needs its two rows and this count changed.
    ASSERT_EQ(ops.size(), 15);
    EXPECT_EQ(ops.first(), QStringLiteral("AS_ApplyUpdates"));
    EXPECT_EQ(ops.last(), QStringLiteral("EjecutarSQL"));
    for (const QString& op : ops)
        EXPECT_EQ(SKWsPxWCFService::SoapActionOf(op), QStringLiteral("http://tempuri.org/IKWsPxWCF/") + op);
}

// Runs each TEST_P above once per backend. The contract test is a plain TEST and runs once, since
// it needs no database.
INSTANTIATE_TEST_SUITE_P(Backends, KWsPxWCFClientTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);
