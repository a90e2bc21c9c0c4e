// The integration log data module against the application server on loopback:
// its definition, the look-ups of the accepted and the already-transferred
// attempts, which rows each update marks, and the report's variables.
#include "module/host/CGnLgqib.h"
#include "platform/report/ReportLayout.h"
#include "platform/rtl/ProductPaths.h"
#include "tests/module/integrationlog/LgqibFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

using namespace lgqibtest;

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new LgqibEnvironment);

// A GUID with one attempt of every kind: accepted, failed call, already
// transferred, refused.
const QString kGuidMixto = QStringLiteral("9a9a9a9a-0000-4000-8000-000000000001");

class DtmGnLgqibTest : public LgqibServerTest {
protected:
    // Each test gets a data module connected to the server and four attempts under one GUID. The
    // numbers after the GUID are the service's answer, COD_RESP, and the result of the call,
    // COD_RETO. Row 101 is accepted with 200, 102 is a call that failed with -1, 103 was already
    // transferred with 409, and 104 was answered with 500. The look-ups and updates below are told
    // apart by these rows.
    void SetUp() override {
        LgqibServerTest::SetUp();
        if (IsSkipped()) return;
        // Owned by the component below, like the connection, so the plain pointers need no delete.
        dtm = new TDtmGnLgqib(&owner);
        conn = Connect(&owner);
        dtm->AsignarConexion(conn);
        AddLogRow(101, kGuidMixto, 200, 0);
        AddLogRow(102, kGuidMixto, 0, -1);
        AddLogRow(103, kGuidMixto, 409, 0, QStringLiteral("Ya transferido 103"));
        AddLogRow(104, kGuidMixto, 500, 0);
    }

    TComponent owner;
    TDtmGnLgqib* dtm = nullptr;
    SDCOMConnection* conn = nullptr;
};

// Needs no server: everything checked here is set by the constructor of the data module.
TEST(DtmGnLgqibDefinition, LogFieldsAndSql) {
    TComponent owner;
    TDtmGnLgqib dtm(&owner);
    struct Campo {
        const char* name;
        TFieldType type;
        int size;
        bool required;
        const char* label;
    };
    // The order matters because the fields are compared by position. A size of 0 marks a type
    // without a length, and the loop then skips the size check.
    const Campo campos[] = {
        {"ACT_USUA", ftString, 8, true, "Usuario"},
        {"ACT_HORA", ftDateTime, 0, true, "Hora"},
        {"ACT_ESTA", ftString, 1, true, "Estado"},
        {"CAS_CONT", ftInteger, 0, false, "Secuencial Flujo"},
        {"ADJ_GUID", ftString, 36, false, "Identificador Archivo"},
        {"COD_EMPR", ftSmallint, 0, true, "Empresa"},
        {"RMT_LOGE", ftInteger, 0, true, "Secuencial de Integracion"},
        {"SID_RESP", ftInteger, 0, true, "Secuencial Identificador de Consumo"},
        {"COD_RESP", ftInteger, 0, true, "Codigo Respuesta Servicio Integracion"},
        {"MEN_RESP", ftString, 1000, true, "Mensaje Servicio"},
        {"IDF_QUIB", ftString, 100, true, "Identificador Quibo"},
        {"COD_DEPA", ftInteger, 0, true, "Departamento"},
        {"COD_SEDC", ftInteger, 0, true, "Serie"},
        {"COD_SUDC", ftInteger, 0, true, "SubSerie"},
        {"COD_DOCU", ftSmallint, 0, true, "Documento"},
        {"COD_USUA", ftFixedChar, 8, false, "Usuario App"},
        {"NOM_FILE", ftString, 100, false, "Nombre Anexo"},
        {"FEC_TRAN", ftDateTime, 0, true, "Fecha Transaccion"},
        {"IND_REIN", ftString, 1, false, "Reinyectado"},
        {"RMT_LGRE", ftInteger, 0, false, "Secuencial Reinyectado"},
        {"COD_EMPL", ftFloat, 0, false, "Identificación"},
        {"COD_RETO", ftInteger, 0, false, "Respuesta Servicio"},
        {"NOM_DEPA", ftString, 100, false, "Nombre Departamento"},
        {"NOM_SEDC", ftString, 100, false, "Nombre Serie"},
        {"NOM_SUDC", ftString, 100, false, "Nombre SubSerie"},
        {"NOM_DOCU", ftFixedChar, 100, false, "Nombre Documento"},
        {"nom_empl", ftString, 40, false, "Nombres"},
        {"ape_empl", ftString, 40, false, "Apellidos"},
    };
    SClientDataSet* log = dtm.SClntDtStGnLgqib;
    // Has to stop the test on a difference, since the loop indexes the fields by position.
    ASSERT_EQ(log->FieldCount(), int(std::size(campos)));
    for (int i = 0; i < int(std::size(campos)); ++i) {
        const Campo& c = campos[i];
        SCOPED_TRACE(c.name);
        TField* f = log->Fields()[i];
        EXPECT_EQ(f->FieldName(), QLatin1String(c.name));
        EXPECT_EQ(f->DataType(), c.type);
        if (c.size) {
            EXPECT_EQ(f->Size(), c.size);
        }
        EXPECT_EQ(f->Required(), c.required);
        EXPECT_EQ(f->DisplayLabel(), QString::fromUtf8(c.label));
        // Index 22 is NOM_DEPA, the first of the six columns taken from other tables; the 22
        // before it are the log's own.
        EXPECT_EQ(f->ReadOnly(), i >= 22) << "only the joined columns are read-only";
    }
    EXPECT_EQ(log->ProviderName(), QStringLiteral("SPrvdrGnLgqib"));
    EXPECT_EQ(log->SMainTable(), QStringLiteral("GN_LGQIB"));
    EXPECT_TRUE(log->ReadOnly()) << "the log changes only through the update operations";
    // Pins the number of lines before reading two of them by index: the joined columns and the
    // last join condition. Adding a line to the statement shifts these positions.
    ASSERT_EQ(log->SQL()->Count(), 21);
    EXPECT_EQ(log->SQL()->Strings(7),
              QStringLiteral("       b.NOM_DEPA, c.NOM_SEDC, d.NOM_SUDC, e.NOM_DOCU, f.nom_empl, f.ape_empl"));
    EXPECT_EQ(log->SQL()->Strings(20), QStringLiteral("  and a.COD_EMPL = f.COD_EMPL"));

    struct Params {
        SClientDataSet* ds;
        const char* provider;
        std::vector<std::pair<const char*, TFieldType>> params;
    };
    // The temporary dataset has no parameters at design time, because each operation gives it a
    // statement of its own.
    const Params params[] = {
        {dtm.SClntDtStGnWebse, "SPrvdrGnWebse", {{"P_COD_EMPR", ftSmallint}, {"P_TIP_SERV", ftString}}},
        {dtm.SClntDtStReinyeccion, "SPrvdrReinyeccion", {{"P_COD_EMPR", ftSmallint}, {"P_ADJ_GUID", ftString}}},
        {dtm.SClntDtSTemporal, "DtsPTemporal", {}},
        {dtm.SClntDtStGnAdjunInfo, "SPrvdrGnAdjunInfo", {{"P_ADJ_GUID", ftString}}},
    };
    for (const Params& p : params) {
        SCOPED_TRACE(p.provider);
        EXPECT_EQ(p.ds->ProviderName(), QLatin1String(p.provider));
        // The count is asserted first, because the loop below reads the parameters by index.
        ASSERT_EQ(p.ds->Params().Count(), int(p.params.size()));
        for (int i = 0; i < int(p.params.size()); ++i) {
            EXPECT_EQ(p.ds->Params()[i]->Name, QLatin1String(p.params[i].first));
            EXPECT_EQ(p.ds->Params()[i]->DataType, p.params[i].second);
        }
    }
    EXPECT_EQ(dtm.SClntDtStReinyeccion->FieldCount(), 11);
    EXPECT_EQ(dtm.SClntDtStGnAdjunInfo->FindField(QStringLiteral("UPL_INTF"))->Size(), 1);
    EXPECT_EQ(dtm.SDtsGnLgqib->DataSet(), log);
    EXPECT_EQ(dtm.frxDBDGnLgqib->UserName(), QStringLiteral("QryGnLgqib"));
    EXPECT_EQ(dtm.frxDBDGnEmpre->UserName(), QStringLiteral("QryGnEmpre"));
    EXPECT_EQ(dtm.frxDBDGnEmpre->Cursor(), nullptr) << "no company record until the form binds one";
}

// The log reads in packets of the product's setting.
TEST(DtmGnLgqibDefinition, LogReadsInPacketsOfTheSetting) {
    // ProductPath() turns the product's Windows path into the place used on this platform, so the
    // test writes the same file the module reads.
    const QString archivo = ProductPath(QStringLiteral("c:\\Vextor\\Version\\textos.ini"));
    QDir().mkpath(QFileInfo(archivo).path());
    struct Case {
        const char* ini; // null: no file
        int packet;
    };
    // A missing file, a missing key and a text that is no number all give 5000. Section and key
    // match in any case, and blanks around the number are ignored: "= 1200 " gives 1200. Zero and
    // negative numbers become -1, the value with which a client dataset fetches all rows at once.
    const Case cases[] = {
        {nullptr, 5000},
        {"[GRILLA]\nColorFilaA=clWhite\n", 5000},
        {"[DATOS]\nRegistrosPorPaquete=250\n", 250},
        {"[datos]\nregistrosporpaquete= 1200 \n", 1200},
        {"[DATOS]\nRegistrosPorPaquete=0\n", -1}, // every row at once
        {"[DATOS]\nRegistrosPorPaquete=-3\n", -1},
        {"[DATOS]\nRegistrosPorPaquete=muchos\n", 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini ? c.ini : "(sin archivo)");
        // Also covers the case without a file, which would otherwise find one left by an earlier
        // run.
        QFile::remove(archivo);
        if (c.ini) {
            // Declared inside the block, so the file is closed and its text written out before the
            // data module is constructed.
            QFile f(archivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.ini);
        }
        TComponent owner;
        // Built anew for each case, since the packet size is already in place when the constructor
        // returns.
        TDtmGnLgqib dtm(&owner);
        EXPECT_EQ(dtm.SClntDtStGnLgqib->PacketRecords, c.packet);
        EXPECT_EQ(dtm.SClntDtSTemporal->PacketRecords, -1) << "the other datasets read every row";
    }
    // Otherwise later tests would read the log with the last case's setting.
    QFile::remove(archivo);
}

TEST(DtmGnLgqibReport, VariablesByContainment) {
    TComponent owner;
    TDtmGnLgqib dtm(&owner);
    dtm.SetUsuario(QStringLiteral("ADMIN"));
    dtm.SetEmpresa(2);
    Sesion().gStDateFormat = QStringLiteral("dd/mm/yyyy");
    struct Case {
        const char* name;
        Variant expected; // Unassigned: left to the engine
    };
    // A variable is recognised when its name occurs anywhere in the expression, so angle brackets,
    // a prefix or surrounding words do not matter. The case does matter: "gstcodusua" is not
    // recognised and its value stays unassigned.
    const Case cases[] = {
        {"gStCodUsua", Variant(QStringLiteral("ADMIN"))},
        {"<gStCodUsua>", Variant(QStringLiteral("ADMIN"))},
        {"Usuario gStCodUsua del reporte", Variant(QStringLiteral("ADMIN"))},
        {"gSmCodEmpr", Variant(std::int16_t(2))},
        {"gStNomProg", Variant(QStringLiteral("KGnLgqib"))},
        {"x.gStDateFormat", Variant(QStringLiteral("dd/mm/yyyy"))},
        {"gstcodusua", Variant()},
        {"Otra", Variant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Variant value;
        dtm.frxRptGnLgqibGetValue(QString::fromLatin1(c.name), value);
        // The type is compared as well as the text: an unassigned value and an empty string both
        // print as "", and the company has to remain a 16-bit integer.
        EXPECT_EQ(value.VarType(), c.expected.VarType());
        EXPECT_EQ(VarToStr(value), VarToStr(c.expected));
    }
}

TEST_P(DtmGnLgqibTest, LogOpensThroughTheServer) {
    dtm->SClntDtStGnLgqib->Open();
    EXPECT_GE(dtm->SClntDtStGnLgqib->RecordCount(), 8);
    // Moves to a fixed row, because the order in which the server returns the log is not what is
    // tested. The name found there comes from the employee join.
    ASSERT_TRUE(dtm->SClntDtStGnLgqib->Locate(QStringLiteral("RMT_LOGE"), Variant(2)));
    EXPECT_EQ(dtm->SClntDtStGnLgqib->FieldByName(QStringLiteral("nom_empl"))->AsString().trimmed(),
              QStringLiteral("Carlos"));

    // The report reads the open log; without a company record its header prints empty.
    dtm->SetUsuario(QStringLiteral("ADMIN"));
    // Lays the report out in memory and collects its texts. The separator in the join keeps
    // neighbouring texts from running together into a false match.
    const QStringList textos = report::prepareReport(*dtm->CrearReporte()).texts();
    const QString todo = textos.join(QLatin1Char('|'));
    EXPECT_TRUE(todo.contains(QStringLiteral("Error interno del servidor de integración"))) << todo.toStdString();
    EXPECT_TRUE(todo.contains(QStringLiteral("Vextor: KGnLgqib"))) << todo.toStdString();
    EXPECT_FALSE(todo.contains(QStringLiteral("Lunderhal Colombia")));
}

TEST_P(DtmGnLgqibTest, LookUpsTell200From409) {
    struct Case {
        QString guid;
        bool consumo;
        int rmtConsumo;
        bool reinyectado;
        QString menResp;
    };
    // The first look-up finds attempts accepted with 200, the second those answered with 409. The
    // second GUID matches neither. The mixed GUID matches both: row 101 for the first and the
    // message of row 103 for the second, while 102 and 104 must be passed over.
    const Case cases[] = {
        {QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-000000000003"), false, 0, true,
         QStringLiteral("El anexo ya fue transferido. Identificador Quibo 50003")},
        {QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-000000000001"), true, 1, false, {}},
        {QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-000000000002"), false, 0, false, {}},
        {kGuidMixto, true, 101, true, QStringLiteral("Ya transferido 103")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.guid.toStdString());
        EXPECT_EQ(dtm->GetSecuencialConsumo(c.guid), c.consumo);
        EXPECT_TRUE(dtm->SClntDtSTemporal->Active()) << "left open for the caller";
        if (c.consumo) {
            EXPECT_EQ(dtm->SClntDtSTemporal->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger(), c.rmtConsumo);
        }
        // Runs on the same scratch dataset as the look-up above and replaces its rows, so RMT_LOGE
        // had to be read before this call.
        EXPECT_EQ(dtm->GetSecuencialReinyectado(c.guid), c.reinyectado);
        if (c.reinyectado) {
            // Trimmed because a backend may return the text padded with blanks.
            EXPECT_EQ(dtm->SClntDtSTemporal->FieldByName(QStringLiteral("MEN_RESP"))->AsString().trimmed(), c.menResp);
        }
    }
    // The statement goes as written, trailing blanks included.
    EXPECT_EQ(dtm->SClntDtSTemporal->CommandText(),
              QStringLiteral("SELECT RMT_LOGE, MEN_RESP FROM GN_LGQIB      \r\n"
                             " where ADJ_GUID = :P_ADJ_GUID                \r\n"
                             "   and COD_RETO = 0                          \r\n"
                             "   and COD_RESP = 409                        \r\n"));
}

TEST_P(DtmGnLgqibTest, EachUpdateMarksItsRows) {
    // The text LogColumn() gives for a database NULL, which keeps an unmarked row distinct from an
    // empty value.
    const QString n = QStringLiteral("<null>");
    const QString s = QStringLiteral("S");
    struct Case {
        const char* name;
        std::function<bool()> run;
        std::map<int, QString> indRein;
    };
    // The first update takes rows with an answer other than 200, which are 103 and 104. The second
    // takes the failed call, 102. The accepted row 101 stays unmarked in both.
    const Case cases[] = {
        {"answered, not 200",
         [&] { return dtm->UpdateIndicadorWIthResponse(kGuidMixto); },
         {{101, n}, {102, n}, {103, s}, {104, s}}},
        {"failed calls",
         [&] { return dtm->UpdateIndicadorDetailFailed(kGuidMixto); },
         {{101, n}, {102, s}, {103, n}, {104, n}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the marks before each case, straight in the database, so those of the first
        // update cannot pass for the work of the second. The callback supplies the value of :G.
        db().Execute(QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = NULL WHERE ADJ_GUID = :G"),
                     [&](const QString&) { return Variant(kGuidMixto); });
        EXPECT_TRUE(c.run());
        // Compares all four rows, so a row marked by mistake fails the case just as a missing mark
        // does.
        EXPECT_EQ(LogColumn(kGuidMixto, QStringLiteral("IND_REIN")), c.indRein);
        EXPECT_FALSE(dtm->SClntDtSTemporal->Active()) << "an update leaves the scratch dataset closed";
    }

    // RMT_LGRE only on the source row, not on the other attempts of the GUID.
    EXPECT_TRUE(dtm->UpdateSecuencialReinyeccion(kGuidMixto, 102, 101));
    EXPECT_EQ(LogColumn(kGuidMixto, QStringLiteral("RMT_LGRE")),
              (std::map<int, QString>{{101, n}, {102, QStringLiteral("101")}, {103, n}, {104, n}}));

    const QString guid2 = QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-000000000002");
    EXPECT_TRUE(dtm->UpdateStatusGuidOnDetailTable(guid2));
    // Reads the attachment's row with a query of its own, independent of the datasets that made
    // the change.
    const auto adj = Query(QStringLiteral("SELECT UPL_INTF FROM GN_ADJUN WHERE ADJ_GUID = :G"),
                           {{QStringLiteral("G"), Variant(guid2)}});
    ASSERT_EQ(adj.rows.size(), 1u);
    EXPECT_EQ(VarToStr(adj.rows[0][0]), QStringLiteral("S"));
}

TEST_P(DtmGnLgqibTest, FailedUpdatesReturnFalseWithoutRaising) {
    // A server that is gone, and a data module without a connection.
    http->Stop();
    // The updates report a lost server through their result, so a caller has to check it: no
    // exception will arrive.
    EXPECT_FALSE(dtm->UpdateIndicadorDetailFailed(kGuidMixto));
    EXPECT_FALSE(dtm->UpdateSecuencialReinyeccion(kGuidMixto, 102, 101));
    dtm->AsignarConexion(nullptr);
    EXPECT_FALSE(dtm->UpdateStatusGuidOnDetailTable(kGuidMixto));
    // The query does not go through the stopped server, so it can still show that row 102, which
    // the first update would have marked, was left as it was.
    EXPECT_EQ(LogColumn(kGuidMixto, QStringLiteral("IND_REIN")).at(102), QStringLiteral("<null>"));
    // A look-up lets the error through.
    EXPECT_ANY_THROW(dtm->GetSecuencialConsumo(kGuidMixto));
}

// Repeats the parameterised tests on both databases; the definition and report tests above run
// once, since they use neither.
INSTANTIATE_TEST_SUITE_P(Backends, DtmGnLgqibTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

} // namespace
