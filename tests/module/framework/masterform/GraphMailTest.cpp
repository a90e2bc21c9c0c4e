// The graph, mail and report-manager libraries for real, from the master
// form's commands, against the application server in-process: a chart of the
// log's response codes saved in GN_DGRAF, reopened, edited and deleted; the
// current rows mailed to a loopback SMTP server as an attached file; the
// program's saved reports listed, previewed and exported. Report previews.
#include "erp/app-server/Mailbox.h"
#include "module/framework/masterform/ComandosMaestro.h"
#include "platform/report/ReportComponent.h"
#include "platform/report/ReportPreview.h"
#include "platform/report/ReportStorage.h"
#include "platform/ui/Menus.h"
#include "platform/rtl/ProductPaths.h"
#include "tests/module/framework/masterform/MasterFormFixture.h"
#include "tests/platform/mail/SmtpTestServer.h"

#include <QAbstractButton>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeWidget>

namespace {

using namespace kgtest;

// Drives the master form's graph, mail and report commands through their modal windows. A command
// blocks until its window closes, so a case first arms AlAbrir with the steps to take and then
// calls the command; the steps run inside the window's own event loop and have to end it. Results
// are read back afterwards from GN_DGRAF, the submenu captions, the messages the SMTP server
// received or the exported PDF. CorreoTest adds certificates shared by its suite and an ini file
// that points the mail code at the test server's port.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

// Runs `accion` on the modal window named `nombre` once it is open (the
// library's exec); fails the test when none opens within 20 s.
void AlAbrir(const char* nombre, std::function<void(QWidget*)> accion) {
    // The timer has no parent and outlives this call: its own slot stops it and deletes it, so
    // nothing is left for the caller to free.
    auto* t = new QTimer;
    t->setInterval(10);
    // `intentos` lives inside the lambda, hence `mutable`. With a 10 ms interval, 2000
    // unsuccessful ticks make the 20 s, and the next one reports the failure. `nombre` is kept as
    // a bare pointer, so pass a string literal.
    QObject::connect(t, &QTimer::timeout, [t, nombre, accion = std::move(accion), intentos = 0]() mutable {
        // This is the topmost modal window. One with another name counts as not open yet, which
        // lets a nested window be awaited while its parent is still on screen.
        QWidget* w = QApplication::activeModalWidget();
        const bool abierta = w && w->objectName() == QLatin1String(nombre);
        if (!abierta && ++intentos <= 2000) return;
        // Stopped before `accion` runs, because `accion` may open a further modal window whose
        // event loop would fire this timer again. deleteLater keeps the lambda alive until control
        // is back in the loop that called it.
        t->stop();
        t->deleteLater();
        if (abierta)
            accion(w);
        else
            ADD_FAILURE() << "no se abrió " << nombre;
    });
    // Returns at once. The timer can fire only from an event loop, so the command that opens the
    // window must be called after this on the same thread.
    t->start();
}

// Searches all descendants by type and object name. EXPECT is used because ASSERT cannot return
// from a function with a result; the caller receives null after the recorded failure.
template <class T>
T* Hijo(QWidget* w, const char* nombre) {
    T* h = w->findChild<T*>(QLatin1String(nombre));
    EXPECT_NE(h, nullptr) << nombre;
    return h;
}

// click() delivers its signal synchronously, so what the button does, including a nested modal
// window, has finished when this returns and the next line can read the status label.
void Pulsar(QWidget* w, const char* nombre) {
    if (auto* b = Hijo<QAbstractButton>(w, nombre)) b->click();
}

class GraphMailTest : public MasterFormTest {
protected:
    void SetUp() override {
        MasterFormTest::SetUp();
        // A skip in the base set-up returns from the base function alone, so it has to be tested
        // here before the database is touched.
        if (IsSkipped()) return;
        // Each case starts from a program with no saved graphs or reports (the demo
        // saves one of each).
        m_data.Owner().Execute(QStringLiteral("DELETE FROM GN_DGRAF"), {});
        m_data.Owner().Execute(QStringLiteral("DELETE FROM GN_DREPO"), {});
    }
    void TearDown() override {
        // Environment variables belong to the whole process; clearing them keeps a recording path
        // from reaching a later case.
        qunsetenv("VTXRGRAFICA_REGISTRO");
        qunsetenv("VTXCORREO_REGISTRO");
        MasterFormTest::TearDown();
    }
    // The form over the log's response codes of company 1.
    TFormaPrueba& MostrarCodigos() {
        TFormaPrueba& f = Mostrar();
        // The order matters: close, replace the SQL, fill the parameter, open. P_COD_EMPR is
        // looked up in the parameters of the new text, so that text must contain it. The three
        // columns selected here are also the ones the chart and CSV checks expect.
        f.Maestro->Close();
        f.Maestro->SetCommandText(
            QStringLiteral("SELECT L.RMT_LOGE, L.COD_RESP, L.NOM_FILE FROM GN_LGQIB L WHERE L.COD_EMPR = :P_COD_EMPR"));
        f.Maestro->Params()
            .FindParam(QStringLiteral("P_COD_EMPR"))
            ->SetValue(Variant(std::int16_t(Application()->Tag())));
        f.Maestro->Open();
        return f;
    }
    ResultSet Graficas() {
        // The order by number makes row 0 the lowest-numbered graph. Callers read the columns by
        // position: 0 number, 1 name, 2 definition, 3 user.
        return Query(QStringLiteral("SELECT RMT_DGRA, NOM_DGRA, DEF_DGRA, ACT_USUA FROM GN_DGRAF "
                                    "WHERE FOR_DGRA = 'KGnLgqib' ORDER BY RMT_DGRA"));
    }
    // The entries of the graphs submenu of "Herramientas", after its three commands.
    static QStringList Entradas(TFormaPrueba& f) {
        QStringList out;
        auto* m = dynamic_cast<TMenuItem*>(f.FindComponent(QStringLiteral("Graficas1")));
        // A marker text instead of an empty list, so that a missing submenu shows up as such in
        // the failed comparison.
        if (!m) return {QStringLiteral("sin submenú")};
        // Items 0 to 2 are the fixed commands. With graphs saved, item 3 is the separator "-" and
        // item 4 the first graph, which is why the case below clicks Items(4).
        for (int i = 3; i < m->Count(); ++i) out << m->Items(i)->Caption();
        return out;
    }
    static QString Shots() {
        // KG_SHOTS names the folder that receives the chart picture; unset or empty, the system's
        // temporary folder is used.
        const QString d = qEnvironmentVariable("KG_SHOTS");
        return d.isEmpty() ? QDir::tempPath() : d;
    }
    // The chart in the window, saved as PNG; checks that something was drawn.
    static void GuardarPng(QWidget* ventana, const QString& archivo) {
        auto* vista = Hijo<QChartView>(ventana, "VistaGrafica");
        if (!vista) return;
        // A fixed size makes the sampling below predictable: one pixel in 8 each way over 640 x
        // 400 gives 80 x 50 = 4000 points at a device pixel ratio of 1.
        vista->resize(640, 400);
        ASSERT_TRUE(vista->grab().save(archivo, "PNG"));
        // Read back from disk, so the check covers the file that was written and not just the
        // widget.
        QImage img(archivo);
        ASSERT_FALSE(img.isNull());
        // The pixel near the corner stands for the background. More than 100 sampled points must
        // differ from it, about 2.5 % of 4000, which an empty chart area would not reach.
        const QRgb fondo = img.pixel(2, 2);
        int distintos = 0;
        for (int y = 0; y < img.height(); y += 8)
            for (int x = 0; x < img.width(); x += 8)
                if (img.pixel(x, y) != fondo) ++distintos;
        EXPECT_GT(distintos, 100) << archivo.toStdString();
    }
};

// The stages build on each other: graph 1 is created, reopened, renamed and finally deleted beside
// graph 2. Moving or removing one changes the numbers and captions the later ones expect.
TEST_P(GraphMailTest, ResponseCodeChartSavedReopenedEditedAndDeleted) {
    TFormaPrueba& f = MostrarCodigos();
    ASSERT_GT(f.Maestro->RecordCount(), 0);
    const QString png = QDir(Shots()).filePath(QStringLiteral("grafica_respuestas.png"));

    // Create: bars of COD_RESP counted, saved in the program.
    AlAbrir("FrmGrafica", [&](QWidget* w) {
        auto* categoria = Hijo<QComboBox>(w, "CmbCategoria");
        auto* tipo = Hijo<QComboBox>(w, "CmbTipo");
        auto* titulo = Hijo<QLineEdit>(w, "EdtTitulo");
        // BtnCerrar is pressed outside this check, so a missing control still lets the window
        // close and the command return.
        if (categoria && tipo && titulo) {
            categoria->setCurrentIndex(categoria->findText(QStringLiteral("COD_RESP")));
            // The kind is stored as the character code in the item's data, so it is looked up by
            // code and not by its visible text.
            tipo->setCurrentIndex(tipo->findData(int(u'B')));
            titulo->setText(QStringLiteral("Respuestas por código"));
            GuardarPng(w, png);
            Pulsar(w, "BtnGuardar");
            EXPECT_EQ(Hijo<QLabel>(w, "LblEstado")->text(),
                      QStringLiteral("Gráfica guardada como 1 Respuestas por código."));
        }
        Pulsar(w, "BtnCerrar");
    });
    // Blocks until the steps above press BtnCerrar; the row can be queried from here on.
    f.SpdBttnGraphClick(nullptr);
    ResultSet rs = Graficas();
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(rs.rows[0][0].toInt(), 1);
    // trimmed() keeps blank padding in the column out of the comparison.
    EXPECT_EQ(VarToStr(rs.rows[0][1]).trimmed(), QStringLiteral("Respuestas por código"));
    // The definition is one KEY=value pair per line. An empty VALOR means that no value column was
    // chosen and the rows of each category are counted.
    EXPECT_EQ(VarToStr(rs.rows[0][2]),
              QStringLiteral("CATEGORIA=COD_RESP\nVALOR=\nTIPO=B\nTITULO=Respuestas por código\n"));
    EXPECT_EQ(VarToStr(rs.rows[0][3]).trimmed(), QStringLiteral("ADMIN"));
    // Listed in the graphs submenu.
    ASSERT_EQ(Entradas(f), (QStringList{QStringLiteral("-"), QStringLiteral("&1 Respuestas por código")}));

    // Open entry 1 from the submenu: the saved columns, kind and title over the master rows.
    auto* submenu = dynamic_cast<TMenuItem*>(f.FindComponent(QStringLiteral("Graficas1")));
    // If the click opened nothing it would return at once, before AlAbrir's wait could run out;
    // the flag makes that case fail here.
    bool abierta = false;
    AlAbrir("FrmGrafica", [&](QWidget* w) {
        abierta = true;
        EXPECT_EQ(Hijo<QComboBox>(w, "CmbCategoria")->currentText(), QStringLiteral("COD_RESP"));
        // -1 is the item data for "no value column", the counterpart of the empty VALOR= in the
        // saved definition.
        EXPECT_EQ(Hijo<QComboBox>(w, "CmbValor")->currentData().toInt(), -1);
        EXPECT_EQ(Hijo<QComboBox>(w, "CmbTipo")->currentData().toInt(), int(u'B'));
        EXPECT_EQ(Hijo<QLineEdit>(w, "EdtTitulo")->text(), QStringLiteral("Respuestas por código"));
        GuardarPng(w, QDir::temp().filePath(QStringLiteral("kg_reabierta.png")));
        Pulsar(w, "BtnCerrar");
    });
    submenu->Items(4)->Click();
    EXPECT_TRUE(abierta);

    // Edit: renamed, shown as a pie.
    AlAbrir("FrmEditarGraficas", [&](QWidget* w) {
        auto* lista = Hijo<QListWidget>(w, "LstGraficas");
        ASSERT_EQ(lista->count(), 1);
        EXPECT_EQ(lista->item(0)->text(), QStringLiteral("1 Respuestas por código"));
        // No list row is selected by these steps: the window has to show the first graph's fields
        // by itself when it opens.
        EXPECT_EQ(Hijo<QLineEdit>(w, "EdtCategoria")->text(), QStringLiteral("COD_RESP"));
        Hijo<QLineEdit>(w, "EdtNombre")->setText(QStringLiteral("Códigos"));
        auto* tipo = Hijo<QComboBox>(w, "CmbTipo");
        tipo->setCurrentIndex(tipo->findData(int(u'P')));
        Pulsar(w, "BtnGuardar");
        EXPECT_EQ(Hijo<QLabel>(w, "LblEstado")->text(), QStringLiteral("Gráfica guardada."));
        Pulsar(w, "BtnCerrar");
    });
    f.EditarGraficaDinamicaClick(nullptr);
    rs = Graficas();
    ASSERT_EQ(rs.rows.size(), 1u);
    EXPECT_EQ(VarToStr(rs.rows[0][1]).trimmed(), QStringLiteral("Códigos"));
    // The new name replaces TITULO as well as NOM_DGRA, while the category and the empty value
    // column stay as they were. The number is also kept, so the entry remains "&1".
    EXPECT_EQ(VarToStr(rs.rows[0][2]), QStringLiteral("CATEGORIA=COD_RESP\nVALOR=\nTIPO=P\nTITULO=Códigos\n"));
    EXPECT_EQ(Entradas(f), (QStringList{QStringLiteral("-"), QStringLiteral("&1 Códigos")}));

    // A second graph, then the first deleted: the other stays.
    AlAbrir("FrmGrafica", [&](QWidget* w) {
        // Just the title is set; category and kind stay at whatever the window offers on opening.
        Hijo<QLineEdit>(w, "EdtTitulo")->setText(QStringLiteral("Por archivo"));
        Pulsar(w, "BtnGuardar");
        Pulsar(w, "BtnCerrar");
    });
    f.SpdBttnGraphClick(nullptr);
    AlAbrir("FrmEliminarGraficas", [&](QWidget* w) {
        auto* lista = Hijo<QListWidget>(w, "LstGraficas");
        ASSERT_EQ(lista->count(), 2);
        // The check mark, not the selection, decides what is deleted. Row 0 is graph 1, so graph 2
        // must survive.
        lista->item(0)->setCheckState(Qt::Checked);
        // No BtnCerrar follows: the window is expected to close itself after deleting, otherwise
        // Eliminar2Click would not return.
        Pulsar(w, "BtnEliminar");
    });
    f.Eliminar2Click(nullptr);
    rs = Graficas();
    ASSERT_EQ(rs.rows.size(), 1u);
    // The remaining graph keeps its number 2; deleting does not renumber.
    EXPECT_EQ(rs.rows[0][0].toInt(), 2);
    EXPECT_EQ(VarToStr(rs.rows[0][1]).trimmed(), QStringLiteral("Por archivo"));
    EXPECT_EQ(Entradas(f), (QStringList{QStringLiteral("-"), QStringLiteral("&2 Por archivo")}));

    // An entry that no longer exists opens nothing.
    TMenuItem entrada;
    // A hand-made item with the caption of the deleted graph, as a menu built before the deletion
    // would hold. The command takes the number from the caption, here 1, and finds no row for it.
    entrada.SetCaption(QStringLiteral("&1 Códigos"));
    f.ClickGraficaDinamica(&entrada);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(Screen()->Cursor(), crDefault);
}

// ---------------------------------------------------------------- mail

class CorreoTest : public GraphMailTest {
protected:
    // Runs once for the suite, so the cases of both backends share one set of certificates.
    // TearDownTestSuite frees it.
    static void SetUpTestSuite() {
        certs = new smtptest::TestCertificates;
        ASSERT_TRUE(certs->Make());
    }
    static void TearDownTestSuite() {
        delete certs;
        certs = nullptr;
    }
    // Replaces the ini file at the location ProductPath gives for this Windows path. The port is
    // known once the server has started, so call this after Start and before the first mail.
    void Ini(int port) {
        const QString path = ProductPath(QStringLiteral("C:\\VEXTOR\\Version\\Textos.ini"));
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // USETLS=S with USEASSL=N goes with the server's "starttls" mode, and CAFILE gives the
        // mail code the authority that signed the test certificate. The values are in Spanish: S
        // for yes, N for no.
        f.write(QStringLiteral("[CORREO]\r\nSERVIDOR=127.0.0.1\r\nPORT=%1\r\nUSEASSL=N\r\nUSETLS=S\r\n"
                               "USEAEXCHANGE=N\r\nCAFILE=%2\r\n")
                    .arg(port)
                    .arg(certs->CaFile())
                    .toUtf8());
    }
    // The attachments of a received message: name, then its text.
    static QStringList Adjuntos(const QByteArray& eml) {
        // The folder and the message in it disappear when the function returns.
        QTemporaryDir d;
        QFile f(d.filePath(QStringLiteral("m.eml")));
        if (!f.open(QIODevice::WriteOnly)) return {};
        f.write(eml);
        // Closed before Python starts, so that the buffered bytes are on disk when it reads the
        // file.
        f.close();
        QProcess p;
        // Python's email package decodes the MIME parts independently of the code under test. A
        // .csv is printed as text, with utf-8-sig dropping a leading byte order mark; another file
        // gives a line "BYTES <size> <first two bytes>".
        p.start(QStringLiteral("/usr/bin/python3"),
                {"-c",
                 "import email,sys\n"
                 "from email import policy\n"
                 "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=policy.default)\n"
                 "for a in m.iter_attachments():\n"
                 "  print('FILE', a.get_filename())\n"
                 "  b=a.get_payload(decode=True)\n"
                 "  print(b.decode('utf-8-sig') if a.get_filename().endswith('.csv') else 'BYTES %d %s' % "
                 "(len(b), b[:2].decode('latin-1')))\n",
                 f.fileName()});
        // A timeout or a Python that does not start yields an empty list, which the caller's
        // ASSERT_FALSE on isEmpty() turns into a failure.
        if (!p.waitForFinished(30000)) return {};
        // Accepts both line endings, so the CSV rows arrive one per entry; blank lines are
        // dropped.
        return QString::fromUtf8(p.readAllStandardOutput())
            .split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    }
    static smtptest::TestCertificates* certs;
};
smtptest::TestCertificates* CorreoTest::certs = nullptr;

TEST_P(CorreoTest, CurrentRowsGoAsAnAttachedFile) {
    smtptest::SmtpTestServer s;
    ASSERT_TRUE(s.Start(QStringLiteral("starttls"), certs, QStringLiteral("servidor"),
                        QStringLiteral("admin@lunderhal.example"), kTestPassword));
    Ini(s.Port());
    // ADMIN's mailbox password, sealed as the server keeps it.
    const QString sellada = kg::appserver::SealMailboxPassword(kTestPassword);
    // The statement has a single parameter, so the callback ignores the name and returns the
    // sealed value.
    m_data.Owner().Execute(QStringLiteral("UPDATE GN_USUAR SET PAS_MBOX = :P WHERE COD_USUA = 'ADMIN'"),
                           [&](const QString&) { return Variant(sellada); });
    TFormaPrueba& f = MostrarCodigos();
    QStringList esperadas{QStringLiteral("RMT_LOGE;COD_RESP;NOM_FILE")};
    // The expected lines come from the same dataset, joined with ';' like the CSV. The loop leaves
    // it past the last row, yet the attachment must still hold them all.
    for (f.Maestro->First(); !f.Maestro->Eof(); f.Maestro->Next())
        esperadas << QStringList{f.Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsString(),
                                 f.Maestro->FieldByName(QStringLiteral("COD_RESP"))->AsString(),
                                 f.Maestro->FieldByName(QStringLiteral("NOM_FILE"))->AsString()}
                         .join(QLatin1Char(';'));
    // The heading is already one entry, so more than one proves there is at least one data row.
    ASSERT_GT(esperadas.size(), 1);

    struct Caso {
        // Index of the entry in CmbFormato: 0 for CSV, 1 for XLSX.
        int formato;
        const char* archivo;
    } casos[] = {{0, "KGnLgqib.csv"}, {1, "KGnLgqib.xlsx"}};
    // Number of messages sent so far. Both formats use the same server, and its messages are asked
    // for counting from 1.
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.archivo);
        AlAbrir("FrmCorreo", [&](QWidget* w) {
            // A bad address stays on the form.
            Hijo<QLineEdit>(w, "EdtPara")->setText(QStringLiteral("no es dirección"));
            // The rejected address must leave the window open with its fields usable, because the
            // same window is filled in again just below.
            Pulsar(w, "BtnEnviar");
            EXPECT_EQ(Hijo<QLabel>(w, "LblEstado")->text(),
                      QStringLiteral("Dirección de correo no válida: no es dirección"));
            Hijo<QLineEdit>(w, "EdtPara")->setText(QStringLiteral("Jefe <jefe@lunderhal.example>"));
            Hijo<QLineEdit>(w, "EdtAsunto")->setText(QStringLiteral("Log de integración"));
            Hijo<QPlainTextEdit>(w, "MemCuerpo")->setPlainText(QStringLiteral("Adjunto el log.\nSaludos"));
            Hijo<QComboBox>(w, "CmbFormato")->setCurrentIndex(c.formato);
            Pulsar(w, "BtnEnviar");
            // A successful send closes the window. If it is still visible, its status and the SMTP
            // session are reported, and BtnCancelar ends it so that the command can return.
            if (w->isVisible()) {
                ADD_FAILURE() << Hijo<QLabel>(w, "LblEstado")->text().toStdString() << "\n"
                              << s.Session().join('\n').toStdString();
                Pulsar(w, "BtnCancelar");
            }
        });
        f.SpdBttnCorreoClick(nullptr);
        ++n;
        const QStringList recibido = s.Parsed(n);
        EXPECT_TRUE(recibido.contains(QStringLiteral("SUBJECT Log de integración")))
            << recibido.join('\n').toStdString();
        // The display name "Jefe" was typed too; the recipient is compared by address alone.
        EXPECT_TRUE(recibido.contains(QStringLiteral("TO jefe@lunderhal.example")));
        EXPECT_TRUE(recibido.contains(QStringLiteral("BODY Adjunto el log.")));
        const QStringList adjuntos = Adjuntos(s.Message(n));
        ASSERT_FALSE(adjuntos.isEmpty());
        EXPECT_EQ(adjuntos.first(), QStringLiteral("FILE ") + QLatin1String(c.archivo));
        // The CSV is compared line by line after its FILE line. The XLSX is a ZIP container,
        // recognised by its first two bytes, "PK".
        if (c.formato == 0)
            EXPECT_EQ(adjuntos.mid(1), esperadas);
        else
            EXPECT_TRUE(adjuntos.value(1).startsWith(QLatin1String("BYTES ")) &&
                        adjuntos.value(1).endsWith(QLatin1String(" PK")))
                << adjuntos.value(1).toStdString();
    }
    // One session line carries both facts: the login was accepted with the unsealed password, and
    // TLS was already on when it was sent.
    EXPECT_TRUE(s.Session().contains(QStringLiteral("AUTH PLAIN admin@lunderhal.example ok tls=S")))
        << s.Session().join('\n').toStdString();
    EXPECT_EQ(Screen()->Cursor(), crDefault);
}

// ---------------------------------------------------------------- report manager

TEST_P(GraphMailTest, ReportManagerListsPreviewsAndExportsTheProgramsReports) {
    // Two saved designs of this program (over the master rows), one without a
    // design, and one of another program.
    report::ReportDefinition r;
    r.title = QStringLiteral("Respuestas");
    // The band and the field below refer to the dataset by the second name, QryMaestro.
    r.addDataset(QStringLiteral("frxDBDMaestro"), QStringLiteral("QryMaestro"));
    report::ReportPage* page = r.addPage();
    auto banda = std::make_unique<report::ReportBand>();
    banda->name = QStringLiteral("MasterData1");
    banda->bandKind = report::BandKind::MasterData;
    banda->dataSet = QStringLiteral("QryMaestro");
    banda->height = 20;
    // Taken from the page, so the page has to exist before the band is measured.
    banda->width = page->printableWidth();
    auto campo = std::make_unique<report::ReportText>();
    campo->name = QStringLiteral("MemCodigo");
    campo->text = QStringLiteral("[QryMaestro.\"COD_RESP\"]");
    campo->width = 100;
    campo->height = 16;
    // The move hands the field to the band, and the next line hands the band to the page. Both
    // must be complete by then, since the local pointers are empty afterwards.
    banda->add(std::move(campo));
    page->add(std::move(banda));
    const QByteArray diseno = report::saveReport(r);
    // The program is written once as KGNLGQIB and once as KGnLgqib, and both rows must be listed,
    // so upper and lower case do not matter. Number 1 occurs again under OTROPROG: it identifies a
    // report within its program.
    struct Fila {
        const char* programa;
        int numero;
        const char* nombre;
        const char* autor;
        TDateTime hora;
        bool conDiseno;
    } filas[] = {
        {"KGNLGQIB", 1, "Respuestas por código", "ADMIN", EncodeDate(2026, 3, 14) + EncodeTime(9, 30, 0, 0), true},
        {"KGnLgqib", 2, "Sin diseño", "DIGITA", EncodeDate(2026, 3, 15), false},
        {"OTROPROG", 1, "Ajeno", "ADMIN", EncodeDate(2026, 3, 15), true}};
    for (const Fila& f : filas)
        m_data.Owner().Execute(
            QStringLiteral("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, "
                           "RUT_DREP, REP_PLAN) VALUES (:U, :H, 'A', :P, :N, :D, '-', :R)"),
            [&](const QString& n) {
                // Compared in upper case, so it does not matter how the backend spells the
                // parameter name. Whatever is not matched below is :R, the design, which is null
                // for the row without one.
                const QString k = n.toUpper();
                if (k == QLatin1String("U")) return Variant(QLatin1String(f.autor));
                if (k == QLatin1String("H")) return Variant::FromDateTime(f.hora);
                if (k == QLatin1String("P")) return Variant(QLatin1String(f.programa));
                if (k == QLatin1String("N")) return Variant(f.numero);
                if (k == QLatin1String("D")) return Variant(QString::fromUtf8(f.nombre));
                return f.conDiseno ? Variant::FromBytes(diseno) : Variant::Null();
            });

    TFormaPrueba& f = MostrarCodigos();
    // The backend is part of the name, so the two runs do not share a file. A leftover is removed
    // first, as it could pass for a new export.
    const QString pdf = QDir::temp().filePath(QStringLiteral("kg_manrepo_%1.pdf").arg(int(GetParam())));
    QFile::remove(pdf);
    bool visto = false;
    AlAbrir("FrmManRepo", [&](QWidget* w) {
        auto* lista = Hijo<QTreeWidget>(w, "LstReportes");
        // Three rows were inserted; the one of OTROPROG must not appear.
        ASSERT_EQ(lista->topLevelItemCount(), 2);
        const QStringList primera{lista->topLevelItem(0)->text(0), lista->topLevelItem(0)->text(1),
                                  lista->topLevelItem(0)->text(2)};
        EXPECT_EQ(primera, (QStringList{QStringLiteral("Respuestas por código"), QStringLiteral("14/03/2026 09:30"),
                                        QStringLiteral("ADMIN")}));
        EXPECT_EQ(lista->topLevelItem(1)->text(2), QStringLiteral("DIGITA"));

        lista->setCurrentItem(lista->topLevelItem(0));
        // Armed from inside the steps of FrmManRepo: the preview opens on top of it, and
        // BtnPreview returns once reject() has ended the preview.
        AlAbrir("VistaPreliminar", [&](QWidget* v) {
            visto = true;
            EXPECT_EQ(v->windowTitle(), QStringLiteral("Vista Preliminar - Respuestas"));
            static_cast<QDialog*>(v)->reject();
        });
        Pulsar(w, "BtnPreview");
        EXPECT_EQ(Hijo<QLabel>(w, "LblEstado")->text(), QString());

        AlAbrir("DlgExportar", [&](QWidget* d) {
            auto* dlg = qobject_cast<QFileDialog*>(d);
            ASSERT_NE(dlg, nullptr);
            dlg->selectFile(pdf);
            // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call
            // is virtual, so the file dialog's own handling still runs.
            static_cast<QDialog*>(dlg)->accept();
        });
        Pulsar(w, "BtnExportar");
        EXPECT_EQ(Hijo<QLabel>(w, "LblEstado")->text(), QStringLiteral("Reporte exportado a ") + pdf);

        // This row has a null REP_PLAN. No window is awaited because none should open; the status
        // label gives the reason instead.
        lista->setCurrentItem(lista->topLevelItem(1));
        Pulsar(w, "BtnPreview");
        EXPECT_EQ(Hijo<QLabel>(w, "LblEstado")->text(), QStringLiteral("El reporte 2 no tiene diseño guardado."));
        Pulsar(w, "BtnCerrar");
    });
    f.GenerarReportes1Click(nullptr);
    EXPECT_TRUE(visto);
    QFile salida(pdf);
    ASSERT_TRUE(salida.open(QIODevice::ReadOnly));
    // "%PDF-" is the signature that opens a PDF file.
    EXPECT_TRUE(salida.read(5) == "%PDF-");
    salida.close();
    QFile::remove(pdf);
    EXPECT_EQ(Screen()->Cursor(), crDefault);
}

// ---------------------------------------------------------------- report previews

TEST_P(GraphMailTest, ReportPreviewsKeepOnlyTheSystemMenuAndTheApplicationTitle) {
    TFormaPrueba& f = Mostrar();
    // The two owners live on the stack and free `uno` and `dos` when the case ends; `ajeno` has no
    // owner, so `libre` holds it.
    TComponent modulo, otro;
    auto* uno = new report::TReportComponent(&modulo);
    auto* dos = new report::TReportComponent(&otro);
    auto* ajeno = new report::TReportComponent(nullptr);
    std::unique_ptr<report::TReportComponent> libre(ajeno);
    for (auto* r : {uno, dos, ajeno})
        r->Definition = [] {
            auto d = std::make_unique<report::ReportDefinition>();
            d->addPage();
            return d;
        };
    // The null entry must be passed over. Matched literally, it would equal the null owner of
    // `ajeno` and give that report a handler too.
    f.DwAsignarRptPreview({&modulo, &otro, nullptr});
    EXPECT_TRUE(uno->OnPreview && dos->OnPreview);
    EXPECT_FALSE(ajeno->OnPreview) << "owned by none of them";

    auto& hook = report::previewExecHook();
    // The hook is shared by the process and the lambda below captures locals by reference, so the
    // former one is put back right after ShowReport.
    const auto previo = hook;
    Qt::WindowFlags banderas;
    QString titulo;
    hook = [&](QDialog& d) {
        // Read inside the hook, while the dialog exists. The hook takes the place of running it,
        // so nothing is shown or waited for.
        banderas = d.windowFlags();
        titulo = d.windowTitle();
        return int(QDialog::Accepted);
    };
    uno->ShowReport();
    hook = previo;
    EXPECT_EQ(titulo, QStringLiteral("Log Integración Quibo"));
    EXPECT_TRUE(banderas.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(banderas.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(banderas.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(banderas.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(banderas.testFlag(Qt::WindowContextHelpButtonHint));
}

INSTANTIATE_TEST_SUITE_P(Backends, GraphMailTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);
// CorreoTest needs its own instantiation; cases written for GraphMailTest are not repeated for the
// derived fixture.
INSTANTIATE_TEST_SUITE_P(Backends, CorreoTest, testing::Values(Backend::SQLite, Backend::PostgreSQL), BackendName);

} // namespace
