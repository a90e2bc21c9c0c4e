// The integration log form on the real application server, integration service
// and attachment store (all in-process on loopback), with a scripted
// interaction service: service addresses per company, the button rules, the
// file preview and the re-injection with its outcomes.
#include "erp/attachment-store/AttachmentSoapService.h"
#include "erp/integration-service/IntegrationSoapService.h"
#include "module/host/CGnLgqib.h"
#include "module/dialogs/AjustesProducto.h"
#include "module/dialogs/UINFOP50.h"
#include "module/integrationlog/UGnLgqib.h"
#include "module/integrationlog/UInformeReinyeccion.h"
#include "platform/office/Excel.h"
#include "module/integrationlog/UVisorArchivo.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportPreview.h"
#include "platform/ui/Dialogs.h"
#include "tests/module/integrationlog/LgqibFixture.h"
#include "tests/module/integrationlog/VisorSamples.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTableWidget>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <map>
#include <atomic>
#include <chrono>
#include <thread>

#include <functional>

namespace {

using namespace lgqibtest;

// Registered while statics are initialised, before any test runs. GoogleTest takes ownership of
// the environment and deletes it, so nothing here may free it; the pointer is kept because the
// preview tests ask it for TempFolder().
auto* const g_env = static_cast<LgqibEnvironment*>(::testing::AddGlobalTestEnvironment(new LgqibEnvironment));

// Pads n with zeros to 12 decimal digits, so guidOf(2) ends in "-000000000002". The tests pair it
// with the log row of the same number, as in LogColumn(guidOf(2), ...).at(2), and so rely on the
// demo data numbering its rows and GUIDs alike.
QString guidOf(int n) { return QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Runs both services over the test's own database file, with their files in folders below m_files,
// and builds the data module and form by hand instead of through the load function. A test changes
// an address with setAddress, makes the form read it with selectCompany, positions the log with
// openLogAt, presses a button and then compares the database with what the scripted interaction
// recorded.
class FrmGnLgqibTest : public LgqibServerTest {
protected:
    void SetUp() override {
        LgqibServerTest::SetUp();
        // GTEST_SKIP and the ASSERT macros return only from the function they stand in, so a skip
        // inside the base SetUp has to be asked for here before going on.
        if (IsSkipped()) return;
        // The services are given a database file, which only the SQLite backend has. The skip
        // leaves the services, the form and the data module null, and TearDown still runs after
        // it.
        if (GetParam() != kg::appserver::Backend::SQLite) GTEST_SKIP() << "los servicios comparten el archivo SQLite";

        kg::integration::IntegrationServiceOptions io;
        io.DatabaseFile = m_data.File();
        io.FileFolder = m_files.filePath(QStringLiteral("quibo"));
        // Started before the addresses are written, because Url() is what goes into Gn_WEBSE
        // below.
        integracion = std::make_unique<kg::integration::IntegrationSoapService>(io);
        integracion->Start();
        kg::attachments::AttachmentServiceOptions ao;
        ao.FileFolder = m_files.filePath(QStringLiteral("anexos"));
        ao.DatabaseFile = m_data.File();
        anexos = std::make_unique<kg::attachments::AttachmentSoapService>(ao);
        anexos->Start();

        // The rows must be in place before FormCreate, whose first company change reads them.
        // Company 2 reaches the same two services through a query string, which makes its
        // addresses distinguishable, and is the one with the proxy flag "S". Company 3 is given
        // only its "M" row.
        setAddress(1, "M", anexos->Url(), "N");
        setAddress(1, "G", integracion->Url(), "N");
        setAddress(2, "M", anexos->Url() + QStringLiteral("?empresa=2"), "N");
        setAddress(2, "G", integracion->Url() + QStringLiteral("?empresa=2"), "S");
        setAddress(3, "M", anexos->Url() + QStringLiteral("?empresa=3"), "N");

        // Session as the host hands it over.
        Sesion().gStTipoConexion = QStringLiteral("DCOM");
        // The session is filled before the form exists because FormCreate connects with it; the
        // connection is asserted a few lines below.
        Sesion().gStServidor = QStringLiteral("127.0.0.1");
        Sesion().gStUsuarioHost = QStringLiteral("ADMIN");
        Sesion().gStClaveHost = kgtest::kTestPassword;
        Sesion().gStPermisosHost = QStringLiteral("1CSSSSSSSSS");
        Sesion().gStServerGUID = kStServerGUID;
        Sesion().gStServerName = kStServerName;
        Sesion().gStServerGUIDNet = kStServerGUIDNet;
        Sesion().gStServerNameNet = kStServerNameNet;
        Sesion().gStPublicKeyToken = kStPublicKeyToken;

        // The data module comes first, since the form is constructed over it.
        dtm = new TDtmGnLgqib(&owner);
        form = new TFrmGnLgqib(&owner, dtm);
        // Taken before FormCreate, so it is the query as the data module was built with it.
        // openLogAt starts from this text each time.
        sqlLog = dtm->SClntDtStGnLgqib->SQL()->ToStringList();
        form->FormCreate(form);
        ASSERT_TRUE(form->DCOMCnction->Connected());
        // Drops whatever the start-up asked or showed, so that a test counts only the interactions
        // it causes itself.
        ui.Calls.clear();
    }
    // Also runs when SetUp skipped or failed: deleting a null form or data module does nothing,
    // and the services are checked before they are stopped. The form goes before the data module
    // it works on, and both go while the services are still up.
    void TearDown() override {
        delete form;
        delete dtm;
        if (integracion) integracion->Stop();
        if (anexos) anexos->Stop();
        LgqibServerTest::TearDown();
    }

    // Deletes before inserting, so a company has one row per service type however often a test
    // changes it. This touches the database alone: the form keeps the address it has until
    // selectCompany makes it read again.
    void setAddress(int empresa, const char* tipo, const QString& url, const char* proxy) {
        db().Execute(QStringLiteral("DELETE FROM Gn_WEBSE WHERE COD_EMPR = :E AND TIP_SERV = :T"),
                     [&](const QString& n) {
                         // The callback is asked for each parameter by name. This statement has
                         // just two, so whatever is not E is T.
                         return n.toUpper() == QLatin1String("E") ? Variant(std::int16_t(empresa)) : Variant(tipo);
                     });
        db().Execute(
            QStringLiteral("INSERT INTO Gn_WEBSE (ACT_USUA,ACT_HORA,ACT_ESTA,COD_EMPR,TIP_SERV,WES_URLU,MAN_PROX) "
                           "VALUES ('ADMIN',:H,'A',:E,:T,:U,:P)"),
            [&](const QString& n) -> Variant {
                // Names are compared in upper case, so the case in which the parameter arrives
                // does not matter. P has no test of its own and is the value returned at the end.
                const QString u = n.toUpper();
                if (u == QLatin1String("H")) return Variant::FromDateTime(EncodeDate(2026, 3, 1));
                if (u == QLatin1String("E")) return Variant(std::int16_t(empresa));
                if (u == QLatin1String("T")) return Variant(tipo);
                if (u == QLatin1String("U")) return Variant(url);
                return Variant(proxy);
            });
    }

    // Setting the selector and calling its change handler are separate steps here, and the handler
    // is what reads the addresses. The ASSERT leaves only this helper: a code the selector lacks
    // is reported, but the calling test goes on.
    void selectCompany(const QString& code) {
        ASSERT_TRUE(form->cmbEmpresa->SeleccionarCodigo(code));
        form->cmbEmpresaChange(form->cmbEmpresa);
    }

    // The log of company 1 with every row, positioned on RMT_LOGE `rmt`.
    TDataSet* openLogAt(int rmt) {
        SClientDataSet* log = dtm->SClntDtStGnLgqib;
        // The set is closed before its SQL is replaced and then opened again, so the rows reflect
        // the database at this moment, including attempts written since the last opening.
        log->Close();
        // A copy, so that the company condition is added once to the original query and does not
        // pile up over repeated calls.
        QStringList sql = sqlLog;
        sql << QStringLiteral("  and a.COD_EMPR = 1");
        log->SetSQL(sql);
        log->Open();
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros cannot be used in a function
        // that returns a value. If the row is not found the failure is recorded and the caller
        // still receives the open log.
        EXPECT_TRUE(log->Locate(QStringLiteral("RMT_LOGE"), Variant(rmt))) << rmt;
        return log;
    }

    // Returns copies in the order they were recorded, so a result stays usable after the test
    // clears ui.Calls.
    std::vector<TInteractionCall> calls(const QString& kind) const {
        std::vector<TInteractionCall> out;
        for (const auto& c : ui.Calls)
            if (c.Kind == kind) out.push_back(c);
        return out;
    }
    std::vector<TInteractionCall> messages() const { return calls(QStringLiteral("message")); }

    // Counts in the database and not in the form's dataset, so it sees new attempts even when the
    // log is closed or was opened earlier.
    int logRows() { return int(Query(QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB WHERE COD_EMPR = 1")).rows.size()); }

    // Declared before the services, so it is destroyed after them: members go in reverse order,
    // and the folder is removed once neither service object exists.
    QTemporaryDir m_files;
    std::unique_ptr<kg::integration::IntegrationSoapService> integracion;
    std::unique_ptr<kg::attachments::AttachmentSoapService> anexos;
    TScriptedInteraction ui;
    // Owner passed to the data module and the form. TearDown deletes both explicitly, before this
    // member is destroyed.
    TComponent owner;
    TDtmGnLgqib* dtm = nullptr;
    TFrmGnLgqib* form = nullptr;
    QStringList sqlLog;
};

// The steps run in order and depend on it, because a missing row leaves something of the step
// before. Company 3 has no "G" row and so shows company 2's integration address and proxy flag;
// the last step returns to company 1 to prove that nothing sticks once both rows exist.
TEST_P(FrmGnLgqibTest, ServiceAddressesFollowTheCompany) {
    struct Paso {
        const char* empresa;
        std::function<void()> antes;
        QString urlAnexos;
        QString urlIntegracion;
        bool proxy;
    };
    // Read once from the running services, so the expected addresses follow whatever Url()
    // reports.
    const QString a = anexos->Url(), g = integracion->Url();
    const Paso pasos[] = {
        {"1", nullptr, a, g, false},
        {"2", nullptr, a + QStringLiteral("?empresa=2"), g + QStringLiteral("?empresa=2"), true},
        // No "G" row: the previous integration address and proxy flag stay.
        {"3", nullptr, a + QStringLiteral("?empresa=3"), g + QStringLiteral("?empresa=2"), true},
        // No "M" row either: the attachment address is left empty.
        {"3", [&] { db().Execute(QStringLiteral("DELETE FROM Gn_WEBSE WHERE COD_EMPR = 3"), {}); }, QString(),
         g + QStringLiteral("?empresa=2"), true},
        {"1", nullptr, a, g, false},
    };
    // The first company change of the start-up already read them.
    EXPECT_EQ(form->URLService(), a);
    EXPECT_EQ(form->URLHTTPRIO(), g);
    for (const Paso& p : pasos) {
        SCOPED_TRACE(p.empresa);
        // Deletes company 3's remaining row just before the same company is chosen again. Since
        // selectCompany calls the change handler itself, the addresses are read again although the
        // selection is the same.
        if (p.antes) p.antes();
        selectCompany(QLatin1String(p.empresa));
        EXPECT_EQ(Sesion().gSmCodEmpr(), QString::fromLatin1(p.empresa).toInt());
        EXPECT_EQ(form->URLService(), p.urlAnexos);
        EXPECT_EQ(form->URLHTTPRIO(), p.urlIntegracion);
        EXPECT_EQ(form->BoProxy(), p.proxy);
    }
}

// The expected values fit two rules. Re-injection needs a COD_RETO that is not null, no "S" in
// IND_REIN, and either COD_RETO -1 or a COD_RESP other than 0 and 200: row 206 qualifies with 200
// and -1, row 203 with 200 and 0 does not. The preview needs an IDF_QUIB that reads as a number
// other than zero, so " 7 " counts while "abc" and "0" do not.
TEST_P(FrmGnLgqibTest, ButtonsFollowTheRow) {
    struct Fila {
        int rmt;
        int codResp;
        Variant codReto;     // Null allowed
        const char* indRein; // nullptr = null
        const char* idfQuib;
        bool reinyectar;
        bool anexo;
    };
    const Fila filas[] = {
        {201, 409, Variant(0), nullptr, "0", true, false},       {202, 500, Variant(0), nullptr, "50202", true, true},
        {203, 200, Variant(0), nullptr, "50203", false, true},   {204, 0, Variant(0), nullptr, "0", false, false},
        {205, 0, Variant(-1), nullptr, "0", true, false},        {206, 200, Variant(-1), nullptr, "0", true, false},
        {207, 409, Variant(0), "S", "0", false, false},          {208, 0, Variant(-1), "S", "0", false, false},
        {209, 500, Variant::Null(), nullptr, "0", false, false}, {210, 500, Variant(0), nullptr, "abc", true, false},
        {211, 500, Variant(0), nullptr, " 7 ", true, true},
    };
    for (const Fila& f : filas) {
        AddLogRow(f.rmt, QStringLiteral("b1000000-0000-4000-8000-%1").arg(f.rmt, 12, 10, QLatin1Char('0')), f.codResp,
                  0, QStringLiteral("fila de prueba"), QLatin1String(f.idfQuib));
        // AddLogRow was given a plain 0 for COD_RETO; this second statement writes the values
        // under test, including the nulls in COD_RETO and IND_REIN.
        db().Execute(
            QStringLiteral("UPDATE GN_LGQIB SET COD_RETO = :T, IND_REIN = :I WHERE COD_EMPR = 1 AND RMT_LOGE = :R"),
            [&](const QString& n) -> Variant {
                const QString u = n.toUpper();
                if (u == QLatin1String("T")) return f.codReto;
                if (u == QLatin1String("I")) return f.indRein ? Variant(f.indRein) : Variant::Null();
                return Variant(f.rmt);
            });
    }
    openLogAt(filas[0].rmt);
    for (const Fila& f : filas) {
        SCOPED_TRACE(f.rmt);
        // The log is opened once and then only moved, so the buttons have to follow a change of
        // record and not just an opening.
        ASSERT_TRUE(dtm->SClntDtStGnLgqib->Locate(QStringLiteral("RMT_LOGE"), Variant(f.rmt)));
        EXPECT_EQ(form->SpdBttnReinyectar->Enabled(), f.reinyectar);
        EXPECT_EQ(form->SpdBttnPreview->Enabled(), f.anexo);
    }
    EXPECT_TRUE(ui.Calls.empty()) << "moving over rows asks nothing, not even for a non-numeric identifier";

    // An empty log disables both.
    dtm->SClntDtStGnLgqib->Close();
    // Both methods are called directly on the closed dataset, where there is no current record to
    // read, and have to end with the button off.
    form->EnablePreviewButton();
    form->EnableReinyectionButton();
    EXPECT_FALSE(form->SpdBttnPreview->Enabled());
    EXPECT_FALSE(form->SpdBttnReinyectar->Enabled());
}

// Follows one attempt from the click to the rows it leaves, then previews the accepted attempt. On
// acceptance the failed row gets IND_REIN "S" and the new sequence in RMT_LGRE, the new row stays
// unmarked, and GN_ADJUN changes UPL_INTF to "S".
TEST_P(FrmGnLgqibTest, ReinjectionAcceptedLinksTheFailedRow) {
    const QString guid = guidOf(2);
    // The form fetches the file from the store before it calls the integration service, so without
    // this the click would end in an error message and no new row.
    anexos->Files().put(1, 2, 1, QByteArrayLiteral("%PDF-1.4 cedula"));
    const int antes = logRows();
    TDataSet* log = openLogAt(2);
    ASSERT_TRUE(form->SpdBttnReinyectar->Enabled());

    // The handler returns once the answer has been dealt with, so the database and the recorded
    // messages can be checked straight after it.
    form->SpdBttnReinyectarClick(form->SpdBttnReinyectar);

    ASSERT_EQ(logRows(), antes + 1) << "the integration service wrote the new attempt";
    // The new attempt shares the GUID of the failed one and is told apart by COD_RESP 200.
    const auto nuevo = Query(QStringLiteral("SELECT RMT_LOGE, NOM_FILE, COD_EMPL, COD_USUA FROM GN_LGQIB "
                                            "WHERE ADJ_GUID = :G AND COD_RESP = 200"),
                             {{QStringLiteral("G"), Variant(guid)}});
    ASSERT_EQ(nuevo.rows.size(), 1u);
    const int secuencia = nuevo.rows[0][0].toInt();
    EXPECT_EQ(VarToStr(nuevo.rows[0][1]).trimmed(), QStringLiteral("cedula_1002.pdf"));
    EXPECT_EQ(nuevo.rows[0][2].toDouble(), 1002.0);
    EXPECT_EQ(VarToStr(nuevo.rows[0][3]).trimmed(), QStringLiteral("DIGITA"));

    // LogColumn gives the column's values for a GUID keyed by RMT_LOGE, with a null shown as
    // "<null>". Position 2 is therefore the failed row and position `secuencia` the accepted one.
    EXPECT_EQ(LogColumn(guid, QStringLiteral("RMT_LGRE")).at(2), QString::number(secuencia));
    const auto ind = LogColumn(guid, QStringLiteral("IND_REIN"));
    EXPECT_EQ(ind.at(2), QStringLiteral("S"));
    EXPECT_EQ(ind.at(secuencia), QStringLiteral("<null>")) << "the accepted attempt is not marked";
    const auto adj = Query(QStringLiteral("SELECT UPL_INTF FROM GN_ADJUN WHERE ADJ_GUID = :G"),
                           {{QStringLiteral("G"), Variant(guid)}});
    ASSERT_EQ(adj.rows.size(), 1u);
    EXPECT_EQ(VarToStr(adj.rows[0][0]), QStringLiteral("S"));

    // Exactly one message, closed with OK: a single re-injection asks for no confirmation, unlike
    // the bulk command.
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Text,
              QStringLiteral("Mensaje Reinyectado satisfactoriamente..Secuencial:") + QString::number(secuencia));
    EXPECT_EQ(shown[0].Icon, mtInformation);
    EXPECT_EQ(shown[0].Buttons, mbOKOnly);
    EXPECT_FALSE(log->Active()) << "the user queries again";
    EXPECT_FALSE(form->SpdBttnReinyectar->Enabled()) << "a closed log offers no re-injection";
    EXPECT_FALSE(form->SpdBttnPreview->Enabled());
    EXPECT_EQ(form->Panel4->Caption(), QStringLiteral("0"));

    // The accepted attempt's file now comes back from the integration service itself.
    // An attachment store that answers the online check and holds no attachments.
    anexos->Stop();
    // Uses a new folder and names no database file. The store has to be running, not merely
    // stopped, because the preview ends silently when its online check fails.
    kg::attachments::AttachmentServiceOptions empty;
    empty.FileFolder = m_files.filePath(QStringLiteral("sin-anexos"));
    anexos = std::make_unique<kg::attachments::AttachmentSoapService>(empty);
    anexos->Start();
    // The form still holds the stopped store's address; the new one has to be written and the
    // company chosen again before it is used.
    setAddress(1, "M", anexos->Url(), "N");
    selectCompany(QStringLiteral("1"));
    // The click closed the log, so it is opened again, this time on the accepted attempt.
    openLogAt(secuencia);
    ASSERT_TRUE(form->SpdBttnPreview->Enabled()) << "the accepted attempt has its Quibo identifier";
    ui.Calls.clear();
    // A PDF by its header: the viewer shows it, cannot read it, and hands it on.
    ui.OnModalForm = [](TCustomForm* f) {
        auto* v = dynamic_cast<TFrmVisorArchivo*>(f);
        ASSERT_NE(v, nullptr);
        // The viewer has the bytes even though it could not show them, which is what lets the
        // button below pass the file on.
        EXPECT_EQ(v->Bytes(), QByteArrayLiteral("%PDF-1.4 cedula"));
        EXPECT_FALSE(v->Mostrado());
        v->BtnAbrirCon->click();
    };
    form->SpdBttnPreviewClick(form->SpdBttnPreview);
    EXPECT_EQ(ui.Count(QStringLiteral("form")), 1);
    ASSERT_EQ(ui.Count(QStringLiteral("shell")), 1);
    // The shell call is the last one recorded, after the form, and its text is the path of the
    // saved file.
    QFile f(ui.Last().Text);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << ui.Last().Text.toStdString();
    EXPECT_EQ(f.readAll(), QByteArrayLiteral("%PDF-1.4 cedula"));
    EXPECT_EQ(QFileInfo(f).fileName(), QStringLiteral("cedula_1002.pdf"));
}

// A 409 answer counts as already transferred. The failed row and the new 409 row are both marked
// "S", so neither can be sent again, but neither gets a link in RMT_LGRE, since there is no
// accepted attempt to point to.
TEST_P(FrmGnLgqibTest, ReinjectionRefusedShowsTheAlreadyTransferredAnswer) {
    const QString guid = guidOf(4);
    anexos->Files().put(1, 4, 1, QByteArrayLiteral("%PDF-1.4 certificado"));
    // The service is told what to answer, so the refusal does not depend on the attachment having
    // been transferred before.
    integracion->Server().setForcedOutcome(
        kg::integration::ForcedOutcome{409, QStringLiteral("El anexo ya fue transferido. Identificador Quibo 777"), 1});
    TDataSet* log = openLogAt(4);
    ASSERT_TRUE(form->SpdBttnReinyectar->Enabled());

    form->SpdBttnReinyectarClick(form->SpdBttnReinyectar);

    const auto fila409 =
        Query(QStringLiteral("SELECT RMT_LOGE, MEN_RESP FROM GN_LGQIB WHERE ADJ_GUID = :G AND COD_RESP = 409"),
              {{QStringLiteral("G"), Variant(guid)}});
    ASSERT_EQ(fila409.rows.size(), 1u);
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    // The expected text is put together from MEN_RESP of the row the service wrote, so the check
    // ties the message to the stored answer.
    EXPECT_EQ(shown[0].Text, QStringLiteral("Anexo ya transferido a Quibo:") + VarToStr(fila409.rows[0][1]));
    EXPECT_EQ(shown[0].Icon, mtInformation);
    const auto ind = LogColumn(guid, QStringLiteral("IND_REIN"));
    EXPECT_EQ(ind.at(4), QStringLiteral("S"));
    EXPECT_EQ(ind.at(fila409.rows[0][0].toInt()), QStringLiteral("S"));
    for (const auto& [rmt, v] : LogColumn(guid, QStringLiteral("RMT_LGRE")))
        EXPECT_EQ(v, QStringLiteral("<null>")) << rmt;
    // An answer closes the log, refusal included; ServiceDownChangesAndShowsNothing covers the
    // case where it stays open.
    EXPECT_FALSE(log->Active());
}

// With no answer from the integration service the attempt leaves no trace: no message, no new row,
// no mark, no link, and UPL_INTF still "N". The log also stays open on its row, so the user can
// press the button again.
TEST_P(FrmGnLgqibTest, ServiceDownChangesAndShowsNothing) {
    const QString guid = guidOf(2);
    anexos->Files().put(1, 2, 1, QByteArrayLiteral("%PDF-1.4 cedula")); // the store has it
    // Stopped after the form read the address, so the form calls a well-formed address at which
    // nothing answers.
    integracion->Stop();
    const int antes = logRows();
    TDataSet* log = openLogAt(2);

    form->SpdBttnReinyectarClick(form->SpdBttnReinyectar);

    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(logRows(), antes);
    EXPECT_EQ(LogColumn(guid, QStringLiteral("IND_REIN")).at(2), QStringLiteral("<null>"));
    EXPECT_EQ(LogColumn(guid, QStringLiteral("RMT_LGRE")).at(2), QStringLiteral("<null>"));
    const auto adj = Query(QStringLiteral("SELECT UPL_INTF FROM GN_ADJUN WHERE ADJ_GUID = :G"),
                           {{QStringLiteral("G"), Variant(guid)}});
    EXPECT_EQ(VarToStr(adj.rows.at(0)[0]), QStringLiteral("N"));
    EXPECT_TRUE(log->Active());
}

// The store cannot give the attachment: the integration service gets no call,
// the user is told why, and no row changes.
TEST_P(FrmGnLgqibTest, ReinjectionWithoutTheAttachmentSendsNothing) {
    struct Caso {
        const char* nombre;
        bool almacenCaido;
        QString motivo; // what follows the fixed text; empty = any transport error
    };
    const Caso casos[] = {
        {"store without the file", false, QStringLiteral("el almacén no devolvió el archivo cedula_1002.pdf")},
        {"store down", true, QString()},
    };
    const QString prefijo = QStringLiteral("No se pudo obtener el anexo del almacén de adjuntos: ");
    // The integration service behind a front that counts the calls reaching it.
    int llamadas = 0;
    // Passes each request to the real service's handler after counting it, so the answers and the
    // rows written are those of the integration service itself.
    SoapHttpServer frente;
    frente.Route(kg::integration::kServicePath, [&](const SoapRequest& r) {
        ++llamadas;
        return integracion->Handle(r);
    });
    frente.Start();
    setAddress(1, "G", frente.BaseUrl() + kg::integration::kServicePath, "N");
    selectCompany(QStringLiteral("1"));
    // Makes the zero counts below mean something: if the form still used the service's own
    // address, no call would pass through the front and the count would be 0 whatever the form
    // did.
    ASSERT_EQ(form->URLHTTPRIO(), frente.BaseUrl() + kg::integration::kServicePath);

    const QString guid = guidOf(2);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // The store stays down once stopped, so this case has to come after the one that needs it
        // running.
        if (c.almacenCaido) anexos->Stop();
        const int antes = logRows();
        TDataSet* log = openLogAt(2);
        // In the second round this also shows that the first failure left the row open to
        // re-injection.
        ASSERT_TRUE(form->SpdBttnReinyectar->Enabled());
        ui.Calls.clear();

        form->SpdBttnReinyectarClick(form->SpdBttnReinyectar);

        EXPECT_EQ(llamadas, 0) << "nothing was sent";
        const auto shown = messages();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].Icon, mtError);
        EXPECT_EQ(shown[0].Buttons, mbOKOnly);
        // Has to hold before the prefix is cut off, otherwise the remainder compared below would
        // not be the reason.
        ASSERT_TRUE(shown[0].Text.startsWith(prefijo)) << shown[0].Text.toStdString();
        const QString motivo = shown[0].Text.mid(prefijo.size());
        // The wording of a transport error is not pinned down, so for the store that is down it is
        // enough that some reason follows the fixed text.
        if (c.motivo.isEmpty())
            EXPECT_FALSE(motivo.trimmed().isEmpty());
        else
            EXPECT_EQ(motivo, c.motivo);
        EXPECT_FALSE(shown[0].Text.contains(QLatin1String("Anexo ya transferido")));
        EXPECT_EQ(logRows(), antes);
        EXPECT_EQ(LogColumn(guid, QStringLiteral("IND_REIN")).at(2), QStringLiteral("<null>"));
        EXPECT_EQ(LogColumn(guid, QStringLiteral("RMT_LGRE")).at(2), QStringLiteral("<null>"));
        const auto adj = Query(QStringLiteral("SELECT UPL_INTF FROM GN_ADJUN WHERE ADJ_GUID = :G"),
                               {{QStringLiteral("G"), Variant(guid)}});
        EXPECT_EQ(VarToStr(adj.rows.at(0)[0]), QStringLiteral("N"));
        EXPECT_TRUE(log->Active());
    }

    // With the file in a running store the same row goes through the front.
    kg::attachments::AttachmentServiceOptions ao;
    // A second store over the same database file but with a folder of its own, because the
    // fixture's store was stopped by the last case.
    ao.FileFolder = m_files.filePath(QStringLiteral("anexos2"));
    ao.DatabaseFile = m_data.File();
    kg::attachments::AttachmentSoapService almacen(ao);
    almacen.Start();
    almacen.Files().put(1, 2, 1, QByteArrayLiteral("%PDF-1.4 cedula"));
    setAddress(1, "M", almacen.Url(), "N");
    selectCompany(QStringLiteral("1"));
    openLogAt(2);
    ui.Calls.clear();
    form->SpdBttnReinyectarClick(form->SpdBttnReinyectar);
    // One call for one click. It also proves that the front does count, which the zeros above rely
    // on.
    EXPECT_EQ(llamadas, 1);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].Text.startsWith(QLatin1String("Mensaje Reinyectado satisfactoriamente")));
    // The store and the front are locals that end with this body, ahead of TearDown, and the
    // front's handler refers to the local counter.
    almacen.Stop();
    frente.Stop();
}

// While the integration service holds the answer the form keeps serving events,
// the button is off and the cursor busy; a second click on the button (a double
// click) sends nothing and shows nothing.
TEST_P(FrmGnLgqibTest, SingleReinjectionInFlightIgnoresASecondClick) {
    // Without the file the form would stop at the store and the call that has to be held would not
    // take place.
    anexos->Files().put(1, 2, 1, QByteArrayLiteral("%PDF-1.4 cedula"));
    // Atomic because the handler raises it while serving a request and the test reads it from the
    // user interface thread.
    std::atomic<int> llamadas{0};
    // The initial values are the opposite of what is expected during the call, so if the queued
    // block below does not run, all the checks on it fail instead of passing by default.
    struct Estado {
        bool atendido = false, boton = true, reinyectando = false;
        TCursor cursor = crDefault;
    } durante;
    SoapHttpServer frente;
    frente.Route(kg::integration::kServicePath, [&](const SoapRequest& r) {
        // Only the first call queues a click. Should that click get through, the second call is
        // simply counted and answered, and the test fails on the count instead of clicking again
        // and again.
        if (++llamadas == 1) {
            // On the user interface thread, while this call is held here.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] {
                    durante.atendido = true;
                    durante.boton = form->SpdBttnReinyectar->Enabled();
                    durante.reinyectando = form->Reinyectando();
                    durante.cursor = Screen()->Cursor();
                    // Runs nested inside the outer click, which is still waiting for its answer.
                    // Calling the handler directly goes past the disabled button, so it is the
                    // handler's own check that has to turn the click away.
                    form->SpdBttnReinyectarClick(form->SpdBttnReinyectar);
                },
                Qt::QueuedConnection);
            // The queued call returns at once, so the answer is held for half a second to give the
            // user interface thread time to run the block while the re-injection is still in
            // flight.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return integracion->Handle(r);
    });
    frente.Start();
    setAddress(1, "G", frente.BaseUrl() + kg::integration::kServicePath, "N");
    selectCompany(QStringLiteral("1"));
    openLogAt(2);
    ASSERT_TRUE(form->SpdBttnReinyectar->Enabled());
    ui.Calls.clear();

    form->SpdBttnReinyectarClick(form->SpdBttnReinyectar);

    EXPECT_TRUE(durante.atendido) << "events were served during the call";
    EXPECT_FALSE(durante.boton);
    EXPECT_TRUE(durante.reinyectando);
    EXPECT_EQ(durante.cursor, crHourGlass);
    // One call and one message for two clicks: the second neither reached the service nor told the
    // user anything.
    EXPECT_EQ(llamadas.load(), 1);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(messages()[0].Text.startsWith(QLatin1String("Mensaje Reinyectado satisfactoriamente")));
    EXPECT_EQ(LogColumn(guidOf(2), QStringLiteral("IND_REIN")).at(2), QStringLiteral("S"));
    // The flag and the cursor are back to rest once the handler returns; a flag left set would
    // turn away later clicks.
    EXPECT_FALSE(form->Reinyectando());
    EXPECT_EQ(Screen()->Cursor(), crDefault);
    frente.Stop();
}

// Bulk re-injection from the form: the rows selected in the grid (or every row the
// button rules allow), a confirmation with the count, the report in the viewer and
// the log open again on the same query.
TEST_P(FrmGnLgqibTest, BulkReinjectionOfTheSelectedRows) {
    for (int rad : {2, 3, 4}) anexos->Files().put(1, rad, 1, QByteArrayLiteral("%PDF-1.4 anexo"));
    openLogAt(2);
    ASSERT_TRUE(form->SpdBttnReinyectarSel->Enabled());
    ASSERT_NE(form->MnReinyectarSel, nullptr);
    EXPECT_EQ(form->MnReinyectarSel->Caption(), QString::fromUtf8("Reinyectar seleccionados…"));

    // Nothing selected: every row the rules allow (2, 3, 4 and 8 of the demo).
    std::vector<int> todas;
    // With no selection the command works on the whole log. Row 8 is in the list although its file
    // was not stored: the choice goes by the row's columns, and a missing file only shows when the
    // row is sent.
    for (const auto& f : form->FilasParaReinyectar()) todas.push_back(f.RmtLoge);
    EXPECT_EQ(todas, (std::vector<int>{2, 3, 4, 8}));

    // Rows 2 and 4 selected (and the accepted row 1, which the rules leave out).
    TDataSet* log = dtm->SClntDtStGnLgqib;
    QTableView* vista = form->DBGFrm->View();
    // Positions first: moving the record moves the grid's current row.
    std::vector<int> registros;
    for (int rmt : {1, 2, 4}) {
        ASSERT_TRUE(log->Locate(QStringLiteral("RMT_LOGE"), Variant(rmt)));
        // RecNo counts from 1 and the grid's model from 0, so record 1 is selected below as model
        // row 0.
        registros.push_back(log->RecNo());
    }
    // Moving through the records above may have left a row selected, which would join the three
    // chosen here.
    vista->selectionModel()->clearSelection();
    for (int rec : registros)
        vista->selectionModel()->select(vista->model()->index(rec - 1, 0),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::vector<int> elegidas;
    for (const auto& f : form->FilasParaReinyectar()) elegidas.push_back(f.RmtLoge);
    // Row 1 was selected but already accepted, so the selection is filtered by the same rules as
    // the button and two of the three rows remain.
    EXPECT_EQ(elegidas, (std::vector<int>{2, 4}));

    // Declined: nothing happens.
    ui.Calls.clear();
    // The answer the script gives to the confirmation. The count in its text is the filtered one,
    // 2 and not the 3 rows selected.
    ui.Answers = {mrNo};
    form->ReinyectarSeleccionadosClick(form->SpdBttnReinyectarSel);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_EQ(messages()[0].Text, QString::fromUtf8("¿Reinyectar 2 fila(s) del log?"));
    EXPECT_EQ(LogColumn(guidOf(2), QStringLiteral("IND_REIN")).at(2), QStringLiteral("<null>"));

    QByteArray informe;
    // The report window exists only while it is shown, so its text is kept here for the checks
    // after the run.
    ui.OnModalForm = [&](TCustomForm* f) {
        if (auto* v = dynamic_cast<TFrmInformeReinyeccion*>(f)) informe = v->Texto(v->Informe()).toUtf8();
    };
    ui.Answers = {mrYes};
    form->ReinyectarSeleccionadosClick(form->SpdBttnReinyectarSel);

    const auto& r = form->InformeMasivo();
    ASSERT_EQ(r.size(), 2u);
    for (const auto& fila : r) {
        SCOPED_TRACE(fila.RmtLoge);
        EXPECT_EQ(fila.Resultado, reinyeccion::TResultado::Aceptado) << fila.Mensaje.toStdString();
        // Each row in the report is compared with the database: the sequence it names must be the
        // one linked from the failed row.
        EXPECT_EQ(LogColumn(fila.Guid, QStringLiteral("RMT_LGRE")).at(fila.RmtLoge),
                  QString::number(fila.NuevoSecuencial));
        EXPECT_TRUE(QString::fromUtf8(informe).contains(fila.Guid));
    }
    EXPECT_EQ(LogColumn(guidOf(3), QStringLiteral("IND_REIN")).at(3), QStringLiteral("<null>")) << "not selected";
    EXPECT_TRUE(QString::fromUtf8(informe).startsWith(QLatin1String("GUID")));
    EXPECT_TRUE(log->Active()) << "the log is open again on the same query";
    // The reopened log already holds the two attempts just written; it equals a fresh count in the
    // database and not the number of rows before the run.
    EXPECT_EQ(log->RecordCount(), logRows());
    EXPECT_FALSE(form->Reinyectando());
    EXPECT_TRUE(form->SpdBttnReinyectarSel->Enabled());
}

// The bulk run's progress window: the GUID and file of each row, the failed rows
// counted, and "Detener Proceso" ending the run after the row in hand; the same
// command again does the rest, every row once.
TEST_P(FrmGnLgqibTest, BulkProgressStoppedAndResumed) {
    // One transfer at a time, so that the stop falls between two rows.
    const QString ajustes = ArchivoAjustesProducto();
    // The settings file is written at the place the program itself reads, whose folder may not
    // exist yet.
    QDir().mkpath(QFileInfo(ajustes).absolutePath());
    {
        // The inner block closes the file, and so writes it out, before the run reads it.
        QFile f(ajustes);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[REINYECCION]\nConcurrencia=1\n");
    }
    // Rows 2, 3, 4 and 8 can be re-injected; row 3's file is not in the store yet.
    for (int rad : {2, 4}) anexos->Files().put(1, rad, 1, QByteArrayLiteral("%PDF-1.4 anexo"));
    openLogAt(2);

    QStringList nombres;
    int empezadas = -1;
    bool detenido = false;
    // With an interval of 0 the timer fires whenever the event loop is free. It can look at the
    // progress window during the run because the bulk command serves events while it works.
    QTimer vigia;
    vigia.setInterval(0);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        TFrmInfoP50* info = nullptr;
        // The window is looked up among the form's components at each tick, since it is there only
        // while a run is on. Ticks before it appears find nothing and return.
        for (int i = 0; i < form->ComponentCount() && !info; ++i)
            info = dynamic_cast<TFrmInfoP50*>(form->Components(i));
        if (!info) return;
        const QString nombre = info->LNombreItemActual->Caption();
        // Gathers each caption once, in order of appearance. It is empty until a row is in hand.
        if (!nombre.isEmpty() && !nombres.contains(nombre)) nombres << nombre;
        // Row 3 failed (rows 2 and 3 done): stop before row 4.
        if (!detenido && info->FNumeroDeErroresProducidos >= 1) {
            // Set before the button is pressed, so later ticks do not press it again.
            detenido = true;
            empezadas = info->FItemActual;
            info->BtnDetenerClick(info->BtnDetener);
        }
    });
    vigia.start();
    ui.Answers = {mrYes};
    form->ReinyectarSeleccionadosClick(form->SpdBttnReinyectarSel);
    vigia.stop();
    // Removed before the second run and the tests that follow, which are not meant to work one row
    // at a time.
    QFile::remove(ajustes);

    // A copy and not a reference, because the second run replaces the form's report.
    const auto primera = form->InformeMasivo();
    ASSERT_TRUE(detenido) << "the failed row was counted";
    // Four rows were offered and two reported: the row in hand was finished, and rows 4 and 8 were
    // not started.
    ASSERT_EQ(primera.size(), 2u);
    EXPECT_EQ(primera[0].RmtLoge, 2);
    EXPECT_EQ(primera[0].Resultado, reinyeccion::TResultado::Aceptado) << primera[0].Mensaje.toStdString();
    EXPECT_EQ(primera[1].RmtLoge, 3);
    EXPECT_EQ(primera[1].Resultado, reinyeccion::TResultado::SinArchivo);
    EXPECT_EQ(empezadas, 2) << "the missing file counted once row 3 was over";
    // The caption is the GUID, a space and the file name. value() gives an empty string if fewer
    // names were seen, so the check fails with the list in its message instead of reading past the
    // end.
    EXPECT_EQ(nombres.value(0), guidOf(2) + QLatin1Char(' ') + primera[0].Archivo) << nombres.join('|').toStdString();
    EXPECT_EQ(nombres.value(1), guidOf(3) + QLatin1Char(' ') + primera[1].Archivo) << nombres.join('|').toStdString();
    EXPECT_EQ(LogColumn(guidOf(4), QStringLiteral("IND_REIN")).at(4), QStringLiteral("<null>")) << "after the stop";
    EXPECT_FALSE(form->Reinyectando());

    // Row 3's file arrives; the same command again.
    anexos->Files().put(1, 3, 1, QByteArrayLiteral("%PDF-1.4 anexo"));
    openLogAt(2);
    ui.Answers = {mrYes};
    form->ReinyectarSeleccionadosClick(form->SpdBttnReinyectarSel);
    const auto segunda = form->InformeMasivo();
    // Keyed by row number, so the checks do not depend on the order in which the second run
    // reports its rows.
    std::map<int, reinyeccion::TResultado> resultado;
    for (const auto& r : segunda) resultado[r.RmtLoge] = r.Resultado;
    // Uses count() because operator[] would add an entry for row 2.
    EXPECT_EQ(resultado.count(2), 0u) << "an accepted row is not offered again";
    EXPECT_EQ(resultado[3], reinyeccion::TResultado::Aceptado);
    EXPECT_EQ(resultado[4], reinyeccion::TResultado::Aceptado);
    EXPECT_EQ(resultado[8], reinyeccion::TResultado::SinArchivo);
    for (int g : {2, 3, 4}) {
        const auto resp = LogColumn(guidOf(g), QStringLiteral("COD_RESP"));
        // Over both runs each GUID has exactly one accepted attempt: stopping and starting again
        // neither sent a row twice nor left one out.
        EXPECT_EQ(std::count_if(resp.begin(), resp.end(),
                                [](const auto& kv) { return kv.second == QLatin1String("200"); }),
                  1)
            << g;
    }
}

// The report window of a bulk run saved through its buttons as .xlsx (read back
// by openpyxl) and as text: both hold the report row by row, as the database
// holds it afterwards.
TEST_P(FrmGnLgqibTest, BulkReportSavedAsWorkbookAndText) {
    // Rows 2, 3 and 4 have their files; row 8's file is missing from the store.
    for (int rad : {2, 3, 4}) anexos->Files().put(1, rad, 1, QByteArrayLiteral("%PDF-1.4 anexo"));
    // Needed before the workbook button is pressed, as the export goes through the registered
    // Excel application.
    RegisterExcelApplication();
    openLogAt(2);
    const QString xlsx = m_files.filePath(QStringLiteral("informe.xlsx"));
    const QString txt = m_files.filePath(QStringLiteral("informe.txt"));
    // Stays -1 if the report window never opens, which the check after the run then catches.
    int filasVentana = -1;
    QString resumen;
    ui.Answers = {mrYes};
    ui.OnModalForm = [&](TCustomForm* f) {
        auto* v = dynamic_cast<TFrmInformeReinyeccion*>(f);
        ASSERT_NE(v, nullptr);
        filasVentana = v->Tabla->rowCount();
        resumen = v->LblResumen->text();
        // The names are handed out in this order, so the buttons must be pressed workbook first,
        // text second.
        ui.Files = {xlsx, txt};
        v->BtnExcel->click();
        v->BtnTexto->click();
    };
    form->ReinyectarSeleccionadosClick(form->SpdBttnReinyectarSel);
    const auto& r = form->InformeMasivo();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(filasVentana, 4);
    EXPECT_EQ(resumen, QString::fromUtf8("4 fila(s): 3 aceptado, 1 sin archivo"));
    EXPECT_EQ(calls(QStringLiteral("message")).size(), 1u) << "the confirmation only: both files saved";

    // The text file: the aligned report, a line per row.
    QFile t(txt);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(t.readAll());
    // The saved file must be exactly what Texto gives for the same report, with nothing added or
    // converted on the way.
    EXPECT_EQ(texto, TFrmInformeReinyeccion::Texto(r));
    const QStringList lineas = texto.trimmed().split(QLatin1Char('\n'));
    // One heading and four rows. The text is trimmed first so that a closing line break does not
    // count as a sixth line.
    ASSERT_EQ(lineas.size(), 5);
    EXPECT_TRUE(lineas[0].startsWith(QLatin1String("GUID"))) << lineas[0].toStdString();

    // The workbook, every cell as text.
    const char* script = R"PY(
import json, sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).worksheets[0]
def texto(v):
    if v is None: return ""
    if isinstance(v, float) and v.is_integer(): v = int(v)
    return str(v)
print(json.dumps({"title": ws.title, "rows": [[texto(c.value) for c in row] for row in ws.iter_rows()]}))
)PY";
    QProcess p;
    // With -c the script's own arguments start at sys.argv[1], which is the workbook's path.
    // Inside the script an empty cell becomes "" and a whole float such as 12.0 becomes "12", so
    // numbers can be compared with the report's text.
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(script), xlsx});
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    const QJsonObject libro = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    EXPECT_EQ(libro.value(QStringLiteral("title")).toString(), QString::fromUtf8("Reinyección"));
    const QJsonArray filas = libro.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(filas.size(), 5);
    // Turns a JSON row into strings; row 0 is the heading, so report entry i is found at row i +
    // 1.
    auto fila = [&](int i) {
        QStringList c;
        for (const auto& v : filas[i].toArray()) c << v.toString();
        return c;
    };
    EXPECT_EQ(fila(0), (QStringList{"GUID", "Archivo", "Secuencial", "Respuesta anterior", "Resultado",
                                    "Nuevo secuencial", "Mensaje"}));
    for (size_t i = 0; i < r.size(); ++i) {
        SCOPED_TRACE(r[i].RmtLoge);
        const QStringList c = fila(int(i) + 1);
        ASSERT_EQ(c.size(), 7);
        EXPECT_EQ(c[0], r[i].Guid);
        EXPECT_EQ(c[1], r[i].Archivo);
        EXPECT_EQ(c[2], QString::number(r[i].RmtLoge));
        EXPECT_EQ(c[3], r[i].RespuestaAnterior);
        EXPECT_EQ(c[4], reinyeccion::NombreResultado(r[i].Resultado));
        // The cell holds the message on one line: simplified() trims it and turns line breaks and
        // runs of spaces into single spaces.
        EXPECT_EQ(c[6], r[i].Mensaje.simplified());
        // The new sequence as the database links it.
        const QString lgre = LogColumn(r[i].Guid, QStringLiteral("RMT_LGRE")).at(r[i].RmtLoge);
        // A row without a link is "<null>" in the database helper and an empty cell in the
        // workbook, as for row 8.
        EXPECT_EQ(c[5], lgre == QLatin1String("<null>") ? QString() : lgre);
        // Compares two conditions, so it fails both when row 8 has another outcome and when
        // another row lacks its file.
        EXPECT_EQ(r[i].Resultado == reinyeccion::TResultado::SinArchivo, r[i].RmtLoge == 8);
    }
}

// The attempts panel: every attempt of the current row's GUID in order, the
// position of the current one, and a click on an attempt moves the log there.
TEST_P(FrmGnLgqibTest, AttemptsPanelListsTheGuidsAttemptsInOrder) {
    const QString guid = QStringLiteral("5d1e0000-0000-4000-8000-000000000040");
    // Four attempts, written out of order.
    AddLogRow(43, guid, 409, 0, QStringLiteral("ya transferido"));
    AddLogRow(41, guid, 0, -1, QStringLiteral("sin conexión"));
    AddLogRow(44, guid, 200, 0, QStringLiteral("aceptado"));
    AddLogRow(42, guid, 500, 0, QStringLiteral("falla"));
    // Checked first, because the checks below go through the panel's label and its dataset.
    ASSERT_NE(form->PnlIntentos, nullptr);

    struct Caso {
        int rmt;
        const char* texto;
    };
    for (const Caso& c : {Caso{43, "Intento 3 de 4"}, Caso{41, "Intento 1 de 4"}, Caso{44, "Intento 4 de 4"},
                          Caso{2, "Intento 1 de 1"}}) {
        SCOPED_TRACE(c.rmt);
        // Each case opens the log afresh on its row. Row 43 is the third of 41 to 44 by sequence
        // although it was written first; row 2 is alone under its GUID and gives "1 de 1".
        openLogAt(c.rmt);
        EXPECT_EQ(form->LblIntentoActual->Caption(), QLatin1String(c.texto));
    }
    openLogAt(43);
    SClientDataSet* intentos = dtm->SClntDtStIntentos;
    ASSERT_TRUE(intentos->Active());
    std::vector<int> orden;
    std::vector<QString> mensajes;
    // Reads the panel's own dataset from start to end, which shows the order by RMT_LOGE. Index 1
    // of the messages is therefore row 42, written last.
    for (intentos->First(); !intentos->Eof(); intentos->Next()) {
        orden.push_back(intentos->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger());
        mensajes.push_back(intentos->FieldByName(QStringLiteral("MEN_RESP"))->AsString().trimmed());
    }
    EXPECT_EQ(orden, (std::vector<int>{41, 42, 43, 44}));
    EXPECT_EQ(mensajes[1], QStringLiteral("falla"));
    for (const char* campo : {"FEC_TRAN", "COD_RESP", "IDF_QUIB", "IND_REIN", "RMT_LGRE"})
        EXPECT_NE(intentos->FindField(QLatin1String(campo)), nullptr) << campo;

    // A click on the second attempt moves the log to it.
    ASSERT_TRUE(intentos->Locate(QStringLiteral("RMT_LOGE"), Variant(42)));
    // The click is imitated in two steps: the attempts dataset is put on the row, then the handler
    // is called. No column is passed, so the handler has to go by the current attempt alone.
    form->GrdIntentosCellClick(form->GrdIntentos, nullptr);
    EXPECT_EQ(dtm->SClntDtStGnLgqib->FieldByName(QStringLiteral("RMT_LOGE"))->AsInteger(), 42);
    EXPECT_EQ(form->LblIntentoActual->Caption(), QStringLiteral("Intento 2 de 4"));

    // A closed log empties the panel.
    dtm->SClntDtStGnLgqib->Close();
    EXPECT_EQ(form->LblIntentoActual->Caption(), QString());
}

// Pictures of the attempts panel and of a bulk run's report, for the notes
// (KG_SCREENSHOT_DIR, /tmp by default).
TEST_P(FrmGnLgqibTest, DISABLED_ScreenshotAttemptsAndReport) {
    // Disabled by its name prefix, so it runs only when GoogleTest is told to include disabled
    // tests. It writes three pictures to this folder.
    const QString dir = qEnvironmentVariable("KG_SCREENSHOT_DIR", QStringLiteral("/tmp"));
    for (int rad : {2, 3, 4}) anexos->Files().put(1, rad, 1, QByteArrayLiteral("%PDF-1.4 anexo"));
    // A GUID with four attempts, the record view on the third.
    const QString guid = QStringLiteral("5d1e0000-0000-4000-8000-000000000040");
    AddLogRow(41, guid, 0, -1, QStringLiteral("sin conexión"));
    AddLogRow(42, guid, 500, 0, QStringLiteral("falla interna"));
    AddLogRow(43, guid, 409, 0, QStringLiteral("ya transferido"));
    AddLogRow(44, guid, 200, 0, QStringLiteral("aceptado"));
    // The earlier attempts re-injected as the accepted one.
    db().Execute(QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = 'S', RMT_LGRE = 44 WHERE COD_EMPR = 1 AND "
                                "RMT_LOGE IN (41, 42, 43)"),
                 {});
    form->SetBounds(0, 0, 931, 760);
    form->Show();
    openLogAt(43);
    form->Tabla1Click(form); // the record view
    // Lets the pending layout and paint events run, so that the pictures show the finished window.
    Application()->ProcessMessages();
    EXPECT_TRUE(form->Widget()->grab().save(dir + QStringLiteral("/registro.png")));
    EXPECT_TRUE(form->PnlIntentos->Widget()->grab().save(dir + QStringLiteral("/intentos.png")));
    ui.Answers = {mrYes};
    // The report is shown modally, so its picture has to be taken from inside this callback.
    ui.OnModalForm = [&](TCustomForm* f) {
        f->SetBounds(0, 0, 1000, 300);
        Application()->ProcessMessages();
        EXPECT_TRUE(f->Widget()->grab().save(dir + QStringLiteral("/informe-reinyeccion.png")));
    };
    form->ReinyectarSeleccionadosClick(form->SpdBttnReinyectarSel);
}

// Opening and closing the log move the buttons and the record counter.
TEST_P(FrmGnLgqibTest, ClosedLogDisablesTheButtonsAndTheCounterFollows) {
    // Code 500 allows re-injection and the identifier 50301 allows the preview, so both buttons
    // start enabled and closing has something to switch off.
    AddLogRow(301, QStringLiteral("b3000000-0000-4000-8000-000000000301"), 500, 0, QStringLiteral("rechazo"),
              QStringLiteral("50301"));
    SClientDataSet* log = dtm->SClntDtStGnLgqib;
    // The second round proves that a closed log does not leave the buttons off or the counter at 0
    // when it is opened again.
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        SCOPED_TRACE(vuelta);
        openLogAt(301);
        EXPECT_TRUE(form->SpdBttnReinyectar->Enabled());
        EXPECT_TRUE(form->SpdBttnPreview->Enabled());
        EXPECT_EQ(form->Panel4->Caption(), QString::number(logRows()));
        log->Close();
        EXPECT_FALSE(form->SpdBttnReinyectar->Enabled());
        EXPECT_FALSE(form->SpdBttnPreview->Enabled());
        EXPECT_EQ(form->Panel4->Caption(), QStringLiteral("0"));
    }
}

// A log of any size: the first packet shows at once and the counter says more
// follow; the rest comes as the user reads on, and then the counter is the total.
TEST_P(FrmGnLgqibTest, ALargeLogShowsItsFirstPacketAndTheCounterFollowsThePackets) {
    kg::appserver::SeedBulkLog(m_data.Owner(), 1, 12000, 100000);
    QStringList sql = sqlLog;
    sql << QStringLiteral("  and a.COD_EMPR = 1");
    // Counted with the same query the form will run. It may exceed 12000, since the demo rows of
    // company 1 are there as well.
    const int total = int(Query(sql.join(QLatin1Char('\n'))).rows.size());
    ASSERT_GE(total, 12000);
    SClientDataSet* log = dtm->SClntDtStGnLgqib;
    TDBGridModel* grid = form->DBGFrm->Model();
    log->Close();
    log->SetSQL(sql);
    const QString provider = QStringLiteral("SPrvdrGnLgqib");
    // The server's count runs on from earlier openings, so only the difference is compared.
    const qint64 sent = server->PacketsSent(provider);
    log->Open();
    EXPECT_EQ(server->PacketsSent(provider) - sent, 1);
    // The cursor stays open on the server while rows remain to be fetched; the last check of the
    // test expects it closed once the end has been reached.
    EXPECT_EQ(server->Cursors().OpenCount(), 1);
    struct Step {
        const char* what;
        std::function<void()> move;
        int fetched;
        QString counter;
    };
    // The steps build on each other. A packet holds 5000 rows, so record 5001 is the first that
    // needs the second packet and brings the count to 10000. Going to the end fetches the rest,
    // and the counter loses its "+" because the total is then known.
    const Step steps[] = {
        {"open", [] {}, 5000, QStringLiteral("5000+")},
        {"past the first packet", [&] { log->SetRecNo(5001); }, 10000, QStringLiteral("10000+")},
        {"to the end", [&] { log->Last(); }, total, QString::number(total)},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.move();
        EXPECT_EQ(log->FetchedRecordCount(), s.fetched);
        // The grid offers just the rows fetched so far, so its size must grow with the packets.
        EXPECT_EQ(grid->rowCount(), s.fetched);
        EXPECT_EQ(form->Panel4->Caption(), s.counter);
    }
    EXPECT_EQ(server->Cursors().OpenCount(), 0);
}

// No desktop program for the file: the user learns where it was saved.
TEST_P(FrmGnLgqibTest, PreviewWithoutADesktopProgramSaysWhereTheFileIs) {
    anexos->Files().put(1, 1, 1, QByteArrayLiteral("%PDF-1.4 contrato 1001"));
    openLogAt(1);
    ASSERT_TRUE(form->SpdBttnPreview->Enabled());
    // The scripted desktop refuses to open the file, as when no program is registered for it.
    ui.ShellResult = false;
    ui.Calls.clear();
    ui.OnModalForm = [](TCustomForm* f) {
        auto* v = dynamic_cast<TFrmVisorArchivo*>(f);
        ASSERT_NE(v, nullptr);
        v->BtnAbrirCon->click();
    };

    form->SpdBttnPreviewClick(form->SpdBttnPreview);

    ASSERT_EQ(ui.Count(QStringLiteral("shell")), 1);
    const QString ruta = calls(QStringLiteral("shell")).front().Text;
    // The message is of use only if the file is still on disk after the refusal.
    EXPECT_TRUE(QFile::exists(ruta)) << ruta.toStdString();
    const auto shown = messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(
        shown[0].Text,
        QStringLiteral("No se encontró un programa para abrir el anexo \"contrato_1001.pdf\"; quedó guardado en: ") +
            QDir::toNativeSeparators(ruta));
    EXPECT_EQ(shown[0].Icon, mtWarning);
    EXPECT_EQ(shown[0].Buttons, mbOKOnly);
}

TEST_P(FrmGnLgqibTest, PreviewWritesTheFileToTheTemporaryFolder) {
    const QByteArray contenido = QByteArrayLiteral("%PDF-1.4 contrato 1001");
    anexos->Files().put(1, 1, 1, contenido);
    struct Caso {
        const char* nomFile;
        const char* esperado;
    };
    // Each name is cut to its last part, at slashes as well as at backslashes, and the file must
    // land in the temporary folder. The viewer shows the same short name, which is checked beside
    // the path.
    const Caso casos[] = {
        {"contrato_1001.pdf", "contrato_1001.pdf"},
        // A name from outside never chooses the folder.
        {"../../fuera/evil.pdf", "evil.pdf"},
        {"C:\\Windows\\evil2.pdf", "evil2.pdf"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nomFile);
        db().Execute(QStringLiteral("UPDATE GN_LGQIB SET NOM_FILE = :N WHERE COD_EMPR = 1 AND RMT_LOGE = 1"),
                     [&](const QString&) { return Variant(QString::fromLatin1(c.nomFile)); });
        // The log is opened again in every round because the name was changed in the database
        // behind the dataset.
        openLogAt(1);
        ASSERT_TRUE(form->SpdBttnPreview->Enabled());
        ui.Calls.clear();
        QString nombreVisto;
        ui.OnModalForm = [&](TCustomForm* f) {
            auto* v = dynamic_cast<TFrmVisorArchivo*>(f);
            ASSERT_NE(v, nullptr);
            nombreVisto = v->NombreArchivo();
            v->BtnAbrirCon->click();
        };
        form->SpdBttnPreviewClick(form->SpdBttnPreview);

        const QString ruta = g_env->TempFolder() + QLatin1Char('/') + QLatin1String(c.esperado);
        EXPECT_EQ(nombreVisto, QLatin1String(c.esperado));
        ASSERT_EQ(ui.Count(QStringLiteral("shell")), 1);
        // Both paths are made absolute, so the comparison does not depend on how the form spells
        // the folder.
        EXPECT_EQ(QFileInfo(ui.Last().Text).absoluteFilePath(), QFileInfo(ruta).absoluteFilePath());
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), contenido);
        EXPECT_TRUE(messages().empty());
    }
    // The flag is the result of the last preview's check of the store: true after the rounds
    // above, false after the click below.
    EXPECT_TRUE(form->ServiceOnline());

    // With the attachment store down the preview ends silently.
    anexos->Stop();
    ui.Calls.clear();
    // The log is still open on row 1 and its button enabled, so it is the store's silence alone
    // that ends this preview, with no viewer, message or desktop call.
    form->SpdBttnPreviewClick(form->SpdBttnPreview);
    EXPECT_FALSE(form->ServiceOnline());
    EXPECT_TRUE(ui.Calls.empty());
}

// A file the viewer reads is shown from the bytes fetched, with the SHA-256 of
// the stored file; the copy in the temporary folder is written as before.
TEST_P(FrmGnLgqibTest, PreviewShowsTheFetchedFileInTheViewer) {
    const QByteArray pdf = visortest::Pdf(2);
    anexos->Files().put(1, 1, 1, pdf);
    // Read back through the store, so the digest is computed over the file as the store returns it
    // and not over the bytes the test put in.
    const auto guardado = anexos->Files().get(1, 1, 1);
    ASSERT_TRUE(guardado.has_value());
    openLogAt(1);
    ASSERT_TRUE(form->SpdBttnPreview->Enabled());
    ui.Calls.clear();
    // Kept from inside the callback, since the viewer is not looked at after the modal call ends.
    QString huella;
    ui.OnModalForm = [&](TCustomForm* f) {
        auto* v = dynamic_cast<TFrmVisorArchivo*>(f);
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(v->Mostrado()) << v->MensajeError().toStdString();
        EXPECT_EQ(v->Tipo(), visor::TTipoArchivo::Pdf);
        EXPECT_EQ(v->Paginas(), 2);
        EXPECT_EQ(v->NombreArchivo(), QStringLiteral("contrato_1001.pdf"));
        EXPECT_EQ(v->LblNombre->text(), QStringLiteral("contrato_1001.pdf"));
        huella = v->LblHuella->text();
    };

    form->SpdBttnPreviewClick(form->SpdBttnPreview);

    ASSERT_EQ(ui.Count(QStringLiteral("form")), 1);
    EXPECT_EQ(ui.Calls.front().Caption, QStringLiteral("Vextor - Integración Documental Tervane/Quibo"));
    // A file the viewer can show is not passed to the desktop unless the user asks for it with the
    // button.
    EXPECT_EQ(ui.Count(QStringLiteral("shell")), 0);
    EXPECT_TRUE(messages().empty());
    // toHex() gives 64 lower-case digits, and the label must match them exactly.
    const QString sha = QString::fromLatin1(QCryptographicHash::hash(*guardado, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(huella, sha);
    // The copy is written even though the viewer works from the bytes it was given.
    QFile copia(g_env->TempFolder() + QStringLiteral("/contrato_1001.pdf"));
    ASSERT_TRUE(copia.open(QIODevice::ReadOnly));
    EXPECT_EQ(copia.readAll(), pdf);
}

// A kind the viewer does not show goes to the desktop's program as before.
TEST_P(FrmGnLgqibTest, PreviewOfAnUnknownKindGoesToTheDesktop) {
    // The length is given explicitly because the header contains zero bytes, at which a
    // constructor taking a plain C string would stop. With the 64 zeros added the content is 74
    // bytes.
    const QByteArray zip = QByteArray("PK\x03\x04\x14\x00\x00\x00\x08\x00", 10) + QByteArray(64, '\x00');
    anexos->Files().put(1, 1, 1, zip);
    db().Execute(QStringLiteral("UPDATE GN_LGQIB SET NOM_FILE = 'expediente.zip' WHERE COD_EMPR = 1 AND RMT_LOGE = 1"),
                 {});
    openLogAt(1);
    ui.Calls.clear();

    form->SpdBttnPreviewClick(form->SpdBttnPreview);

    // No viewer opens at all here; the path goes straight to the desktop and no message follows.
    EXPECT_EQ(ui.Count(QStringLiteral("form")), 0);
    ASSERT_EQ(ui.Count(QStringLiteral("shell")), 1);
    const QString ruta = ui.Last().Text;
    EXPECT_EQ(QFileInfo(ruta).absoluteFilePath(),
              QFileInfo(g_env->TempFolder() + QStringLiteral("/expediente.zip")).absoluteFilePath());
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), zip);
    EXPECT_TRUE(messages().empty());
}

// The load function creates the data module, then the form, and the form's
// start-up logs in and reads the addresses; the unload frees both.
class LoadFunctionTest : public LgqibServerTest {};

// Goes through the exported load call with string arguments, as the host does, instead of building
// the objects itself. It starts neither service, so it runs on both backends.
TEST_P(LoadFunctionTest, LoadCreatesTheIntegrationLogAndUnloadFreesIt) {
    // An address that differs from the usual one, so finding it in the form later proves that the
    // start-up read the database. Nothing in this test calls it.
    db().Execute(
        QStringLiteral(
            "UPDATE Gn_WEBSE SET WES_URLU = 'http://127.0.0.1:1/anexos' WHERE COD_EMPR = 1 AND TIP_SERV = 'M'"),
        {});
    // Has to exist before the load, so that anything the start-up asks or shows is recorded and
    // can be counted below.
    TScriptedInteraction ui;
    RegistrarModuloGnLgqib();
    // Returns a pointer into the string's own buffer. The strings therefore live in the args
    // array, which outlasts the load call; a temporary would leave the pointer dangling.
    auto w = [](const QString& s) { return reinterpret_cast<LPCWSTR>(s.utf16()); };
    const QString args[] = {QStringLiteral("DCOM"),
                            QStringLiteral("sesion"),
                            QStringLiteral("127.0.0.1"),
                            QStringLiteral("ADMIN"),
                            kgtest::kTestPassword,
                            QStringLiteral("1CSSSSSSSSS"),
                            QString(),
                            QStringLiteral("1.0.0;01/03/2026 08:00")};
    const THandleVentana h =
        VtxLoadDllW(0, w(args[0]), w(args[1]), w(args[2]), w(args[3]), w(args[4]), w(args[5]), w(args[6]), w(args[7]));
    EXPECT_NE(h, 0u);
    auto* form = dynamic_cast<TFrmGnLgqib*>(VtxFormaActual());
    auto* dtm = dynamic_cast<TDtmGnLgqib*>(VtxDataModuleActual());
    // A null here means either that no form was created or that it is of another type.
    ASSERT_NE(form, nullptr);
    ASSERT_NE(dtm, nullptr);
    EXPECT_EQ(form->Dtm(), dtm);
    EXPECT_EQ(dtm->SClntDtStGnLgqib->RemoteServer(), form->DCOMCnction);
    EXPECT_EQ(form->ClientWidth(), 931);
    EXPECT_EQ(form->ClientHeight(), 572);

    // The checks on the connection, the user, the company and the open log come after showing the
    // form, as its start-up does that work.
    form->Show();
    EXPECT_TRUE(form->DCOMCnction->Connected());
    EXPECT_EQ(Sesion().gStNomProg, QStringLiteral("KGnLgqib"));
    EXPECT_EQ(dtm->Usuario(), QStringLiteral("ADMIN"));
    EXPECT_EQ(dtm->Empresa(), 1);
    EXPECT_EQ(form->URLService(), QStringLiteral("http://127.0.0.1:1/anexos"));
    EXPECT_TRUE(dtm->SClntDtStGnLgqib->Active());
    EXPECT_EQ(ui.Count(QStringLiteral("message")), 0)
        << (ui.Calls.empty() ? std::string() : ui.Last().Text.toStdString());

    // The report's header carries the company of the selector.
    const QString textos = report::prepareReport(*dtm->CrearReporte()).texts().join(QLatin1Char('|'));
    EXPECT_TRUE(textos.contains(QStringLiteral("Lunderhal Colombia S.A.S."))) << textos.toStdString();
    EXPECT_TRUE(textos.contains(QStringLiteral("Usuario: ADMIN"))) << textos.toStdString();

    // The toolbar's report preview shows the log report (the preview runs through its hook).
    int vistas = 0;
    // The hook is shared by the whole program. It is saved and put back because the replacement
    // refers to the local counter, which is gone when the test ends.
    const report::DialogExecHook anterior = report::previewExecHook();
    // Stands in for running the dialog: it counts the preview and returns at once, so no window
    // waits for a user.
    report::previewExecHook() = [&](QDialog&) {
        ++vistas;
        return 0;
    };
    form->spbPreviewClick(form);
    EXPECT_EQ(vistas, 1);
    // The same report from the top band's preview button and the "Archivo" entry.
    auto* boton = dynamic_cast<TControl*>(form->FindComponent(QStringLiteral("spbPreview")));
    ASSERT_NE(boton, nullptr);
    ASSERT_TRUE(boton->Enabled());
    // Clicks the real control instead of calling the handler, which also proves that the button is
    // connected to it.
    boton->Click();
    EXPECT_EQ(vistas, 2);
    auto* entrada = dynamic_cast<TMenuItem*>(form->FindComponent(QStringLiteral("Imprimir3")));
    ASSERT_NE(entrada, nullptr);
    entrada->Click();
    EXPECT_EQ(vistas, 3);
    report::previewExecHook() = anterior;

    // Grid columns in order, the hidden ones hidden.
    const TDBGridColumns& cols = form->DBGFrm->Columns();
    // The indexes below count all 28 columns, hidden ones included, so adding or moving a column
    // shifts them.
    ASSERT_EQ(cols.Count(), 28);
    EXPECT_EQ(cols.Items(0)->FieldName(), QStringLiteral("ACT_USUA"));
    EXPECT_FALSE(cols.Items(0)->Visible());
    EXPECT_EQ(cols.Items(4)->FieldName(), QStringLiteral("ADJ_GUID"));
    EXPECT_TRUE(cols.Items(4)->Visible());
    EXPECT_FALSE(cols.Items(9)->Visible()) << "MEN_RESP";
    EXPECT_EQ(cols.Items(27)->FieldName(), QStringLiteral("ape_empl"));

    // After the unload neither the accessors nor the two global pointers may still refer to the
    // freed objects; `form` and `dtm` must not be used from here on.
    VtxUnLoadDll();
    EXPECT_EQ(VtxFormaActual(), nullptr);
    EXPECT_EQ(VtxDataModuleActual(), nullptr);
    EXPECT_EQ(DtmGnLgqib, nullptr);
    EXPECT_EQ(FrmGnLgqib, nullptr);
}

// Both suites are declared for the two backends, with the backend's name in the test name. This
// one really runs on both, while the form's suite skips itself in SetUp on anything but SQLite.
INSTANTIATE_TEST_SUITE_P(Backends, LoadFunctionTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

INSTANTIATE_TEST_SUITE_P(Backends, FrmGnLgqibTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

} // namespace
