// Word combinations: the data file byte for byte, the overwrite question, the
// stop button, the field lists, the template and the word processor, and the
// master form's create, run, edit and delete commands against the application
// server; the template and data file read back by LibreOffice.
#include "erp/app-server/DemoData.h"
#include "module/dialogs/AjustesProducto.h"
#include "module/dialogs/UINFOP50.h"
#include "module/exports/UCrearWord.h"
#include "module/exports/UEditarWord.h"
#include "module/exports/UEliminarWord.h"
#include "platform/data/ClientDataSet.h"
#include "tests/module/framework/masterform/MasterFormFixture.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <algorithm>

namespace {

using namespace kgtest;

// The desktop folder comes from the XDG user directories of a private config folder.
class WordEnvironment : public ::testing::Environment {
public:
    // Keeps the tests off the real desktop, which matters because WordCommandsTest deletes the
    // whole desktop folder before each case.
    void SetUp() override {
        qputenv("XDG_CONFIG_HOME", dir().filePath(QStringLiteral("config")).toLocal8Bit());
        QDir().mkpath(dir().filePath(QStringLiteral("config")));
        QFile f(dir().filePath(QStringLiteral("config/user-dirs.dirs")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("XDG_DESKTOP_DIR=\"" + Escritorio().toLocal8Bit() + "\"\n");
    }
    static QString Escritorio() { return dir().filePath(QStringLiteral("Escritorio")); }

private:
    static QTemporaryDir& dir() {
        // Created on first use and removed at program exit, so the static Escritorio() can be
        // called from other fixtures without an instance of this class.
        static QTemporaryDir d;
        return d;
    }
};

// gtest owns registered environments and sets them up in the order of registration, so the master
// form environment comes before the desktop one.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);
const auto* const g_word = ::testing::AddGlobalTestEnvironment(new WordEnvironment);

QByteArray leer(const QString& archivo) {
    QFile f(archivo);
    // The marker makes a missing file differ from an empty one when contents are compared.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no existe>");
}

void escribir(const QString& archivo, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(archivo).absolutePath());
    QFile f(archivo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A dataset with text fields A and B (labels "Campo A", "Campo B") and the given rows.
std::unique_ptr<TClientDataSet> datos(const std::vector<std::pair<QString, QString>>& filas) {
    auto d = std::make_unique<TClientDataSet>();
    d->FieldDefs().Add(QStringLiteral("A"), ftString, 40);
    d->FieldDefs().Add(QStringLiteral("B"), ftString, 40);
    // The fields are created from their definitions by hand so that FieldByName finds them and the
    // labels can be set before the dataset is opened. Without rows the result is an open, empty
    // dataset.
    for (int i = 0; i < d->FieldDefs().Count(); ++i) d->FieldDefs().Items(i)->CreateField(d.get());
    d->FieldByName(QStringLiteral("A"))->SetDisplayLabel(QStringLiteral("Campo A"));
    d->FieldByName(QStringLiteral("B"))->SetDisplayLabel(QStringLiteral("Campo B"));
    d->CreateDataSet();
    for (const auto& [a, b] : filas) {
        d->Append();
        d->FieldByName(QStringLiteral("A"))->SetAsString(a);
        d->FieldByName(QStringLiteral("B"))->SetAsString(b);
        d->Post();
    }
    return d;
}

// The create form without a server, on an in-memory dataset.
class CrearWordTest : public testing::Test {
protected:
    void SetUp() override {
        // Stands in for the user: answers are taken from Answers and each message, form or program
        // start is logged in Calls. It is created before the form, so no dialog waits for a real
        // click.
        ui = std::make_unique<TScriptedInteraction>();
        Application()->SetTitle(QStringLiteral("Log Integración Quibo"));
        // Removes the program setting that another test may have written.
        QFile::remove(ArchivoAjustesProducto());
        forma = std::make_unique<TFrmCrearWord>(nullptr, nullptr);
        archivo = dir.filePath(QStringLiteral("datos.txt"));
    }
    // Codes and titles are paired by position, so both lists need the same order and length. They
    // are locals and live only until the call returns.
    void Generar(TDataSet* ds, const QStringList& codigos, const QStringList& titulos) {
        forma->gQrPrinc = ds;
        TStringList c, t;
        c.Assign(codigos);
        t.Assign(titulos);
        forma->GenerarArchivoPlano(archivo, &c, &t);
    }
    QStringList mensajes() const {
        QStringList out;
        for (const auto& c : ui->Calls)
            if (c.Kind == QLatin1String("message")) out << c.Text;
        return out;
    }

    // Members are destroyed in reverse order: the form goes first, while the scripted interaction
    // still exists, and the folder with the files goes last.
    QTemporaryDir dir;
    QString archivo;
    std::unique_ptr<TScriptedInteraction> ui;
    std::unique_ptr<TFrmCrearWord> forma;
};

TEST_F(CrearWordTest, DataFileIsTabTerminatedCrLfLinesInTheEightBitCodePage) {
    // A TAB, a line break and a quote inside values are written as they are.
    auto d = datos({{QStringLiteral("uno"), QStringLiteral("Ñandú")},
                    {QStringLiteral("dos\tdos"), QStringLiteral("línea\r\notra")},
                    {QStringLiteral("\"tres\""), QString()}});
    // Starts away from the first record, so a writer that did not rewind would lose the first two
    // rows.
    d->Last();
    Generar(d.get(), {QStringLiteral("A"), QStringLiteral("B")},
            {QStringLiteral("Campo A"), QStringLiteral("Campo B")});
    // The literal is split after \xD1 because a hex escape takes every hex digit that follows, and
    // the "a" of "and" is one. Each accented letter is a single byte. Every line, the titles
    // included, has a TAB after its last value, and the null B of the third row leaves just its
    // TAB.
    const QByteArray esperado = "Campo A\tCampo B\t\r\n"
                                "uno\t\xD1"
                                "and\xFA\t\r\n"
                                "dos\tdos\tl\xED"
                                "nea\r\notra\t\r\n"
                                "\"tres\"\t\t\r\n";
    EXPECT_EQ(leer(archivo), esperado);
    // Back on the first record, controls enabled, the progress form gone.
    EXPECT_EQ(d->RecNo(), 1);
    EXPECT_FALSE(d->ControlsDisabled());
    EXPECT_EQ(forma->FrmInfoP50, nullptr);
    EXPECT_TRUE(mensajes().isEmpty());
}

TEST_F(CrearWordTest, OverwriteQuestionNoKeepsTheOldFileYesReplacesIt) {
    auto d = datos({{QStringLiteral("x"), QStringLiteral("y")}});
    // The length covers 19 bytes of text and line feed plus the two raw bytes. Those two would
    // show it if the old file were read and written back as text instead of being left alone.
    const QByteArray viejo("contenido anterior\n\x01\xFF", 21);
    struct Caso {
        TModalResult respuesta;
        QByteArray esperado;
    };
    const Caso casos[] = {{mrNo, viejo}, {mrYes, "Campo A\t\r\nx\t\r\n"}};
    for (const Caso& c : casos) {
        // Both cases need the old file in place, otherwise the overwrite question would not come
        // up.
        escribir(archivo, viejo);
        ui->Calls.clear();
        ui->Answers = {c.respuesta};
        d->Last();
        Generar(d.get(), {QStringLiteral("A")}, {QStringLiteral("Campo A")});
        EXPECT_EQ(leer(archivo), c.esperado) << c.respuesta;
        ASSERT_EQ(mensajes(), QStringList{QStringLiteral("Desea Sobreescribir el Archivo de Datos Existente?")});
        EXPECT_EQ(ui->Calls.front().Caption, QStringLiteral("Log Integración Quibo"));
        EXPECT_EQ(ui->Calls.front().Buttons, mbYesNo);
        // The dataset returns to the first record after No as well, although nothing was written.
        EXPECT_EQ(d->RecNo(), 1);
        EXPECT_FALSE(d->ControlsDisabled());
    }
}

TEST_F(CrearWordTest, StopButtonEndsAfterTheCurrentRecordAndKeepsTheLinesSoFar) {
    auto d = datos({{QStringLiteral("1"), {}},
                    {QStringLiteral("2"), {}},
                    {QStringLiteral("3"), {}},
                    {QStringLiteral("4"), {}},
                    {QStringLiteral("5"), {}}});
    int maximo = -1;
    // Moving through the records fires this handler, which gives the test a way to act in the
    // middle of the loop. The progress form exists only while the file is being generated, hence
    // the null check.
    d->AfterScroll = [&](TDataSet* ds) {
        if (!forma->FrmInfoP50) return;
        maximo = forma->FrmInfoP50->GBarraDeAvance->MaxValue();
        EXPECT_EQ(forma->FrmInfoP50->LMensajeDelProceso->Caption(), QStringLiteral("Combinación con Word"));
        // The click comes on arrival at record 2, before its line is written. That line is still
        // completed, so the file holds the titles, 1 and 2, and records 3 to 5 are left out.
        if (ds->RecNo() == 2) forma->FrmInfoP50->BtnDetener->Click();
    };
    Generar(d.get(), {QStringLiteral("A")}, {QStringLiteral("Campo A")});
    EXPECT_EQ(leer(archivo), QByteArray("Campo A\t\r\n1\t\r\n2\t\r\n"));
    // The bar's maximum is the number of records, not the number processed before the stop.
    EXPECT_EQ(maximo, 5);
    EXPECT_EQ(forma->FrmInfoP50, nullptr);
    EXPECT_EQ(d->RecNo(), 1);
}

TEST_F(CrearWordTest, GenerateChecksInOrderThenEnablesTemplateAndSave) {
    auto d = datos({{QStringLiteral("x"), QStringLiteral("y")}});
    auto vacio = datos({});
    TClientDataSet cerrado;
    forma->LblDireDatos->SetCaption(dir.path() + QLatin1Char('/'));
    forma->EdtFileDatos->SetCaption(QStringLiteral("gen.txt"));
    struct Caso {
        const char* nombre;
        TDataSet* ds;
        bool seleccion;
        QString archivo;
        QString error;
    };
    // The successful case stands last: it switches on the buttons and the flag, which the failing
    // cases before it expect to be off.
    const Caso casos[] = {
        {"sin campos", d.get(), false, QStringLiteral("gen.txt"), QStringLiteral("No Ha Seleccionado ningun Campo.")},
        {"cerrado", &cerrado, true, QStringLiteral("gen.txt"),
         QStringLiteral("No Hay Datos Abiertos. Por Favor Abra el Query Haciendo QBE")},
        {"sin registros", vacio.get(), true, QStringLiteral("gen.txt"),
         QStringLiteral("El Query QBE no Tiene Registros. Sin Registros Word no Permite Crear un Combinación.")},
        {"sin archivo", d.get(), true, QString(), QStringLiteral("No Hay Definido Archivo de Datos.")},
        {"bien", d.get(), true, QStringLiteral("gen.txt"), QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        forma->gQrPrinc = c.ds;
        forma->KLCSele->Items().Clear();
        forma->KLCSele->Codigos().Clear();
        if (c.seleccion) {
            forma->KLCSele->Items().Add(QStringLiteral("Campo B"));
            forma->KLCSele->Codigos().Add(QStringLiteral("B"));
        }
        forma->EdtFileDatos->SetCaption(c.archivo);
        // The folder label is blanked too, since the folder alone would still make a path that is
        // not empty. Blanks count as nothing, and the label is restored at the end of the pass.
        if (c.archivo.isEmpty()) forma->LblDireDatos->SetCaption(QStringLiteral("  "));
        QString error;
        try {
            forma->BtnGenerarClick(nullptr);
        } catch (const Exception& e) {
            error = e.Message;
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(forma->BtnPlantilla->Enabled(), c.error.isEmpty());
        EXPECT_EQ(forma->BtnGuardar->Enabled(), c.error.isEmpty());
        EXPECT_EQ(forma->gBoGeneroReporte, c.error.isEmpty());
        // The wait cursor must be gone after a failure as well, so this is checked on the
        // exception path too.
        EXPECT_EQ(Screen()->Cursor(), crDefault);
        if (c.archivo.isEmpty()) forma->LblDireDatos->SetCaption(dir.path() + QLatin1Char('/'));
    }
    EXPECT_EQ(leer(dir.filePath(QStringLiteral("gen.txt"))), QByteArray("Campo B\t\r\ny\t\r\n"));
    // Closing without saving keeps the generated data file: the user may merge on it.
    forma->Close();
    // Destroys the form before the second look at the file, so neither closing nor destruction may
    // delete it.
    forma.reset();
    EXPECT_EQ(leer(dir.filePath(QStringLiteral("gen.txt"))), QByteArray("Campo B\t\r\ny\t\r\n"));
}

TEST_F(CrearWordTest, FieldListsHideAuditFieldsAndMovedBackCodesAreDropped) {
    auto d = std::make_unique<TClientDataSet>();
    // The lower-case cas_cont shows that the hidden names are matched without regard to case.
    for (const char* n : {"COD_EMPR", "cas_cont", "NOM_FILE", "ACT_USUA", "ACT_HORA", "ACT_ESTA", "COD_EMPL", "OCULTO"})
        d->FieldDefs().Add(QLatin1String(n), ftString, 10);
    for (int i = 0; i < d->FieldDefs().Count(); ++i) d->FieldDefs().Items(i)->CreateField(d.get());
    // A field that is invisible in the grid is still offered for the combination.
    d->FieldByName(QStringLiteral("OCULTO"))->SetVisible(false);
    d->FieldByName(QStringLiteral("NOM_FILE"))->SetDisplayLabel(QStringLiteral("Archivo"));
    forma->gQrPrinc = d.get();
    struct Caso {
        bool auditor;
        QStringList codigos;
    };
    // A plain user loses COD_EMPR, cas_cont and the three ACT_ fields; an auditor loses only
    // cas_cont.
    const Caso casos[] = {
        {false, {"NOM_FILE", "COD_EMPL", "OCULTO"}},
        {true, {"COD_EMPR", "NOM_FILE", "ACT_USUA", "ACT_HORA", "ACT_ESTA", "COD_EMPL", "OCULTO"}},
    };
    for (const Caso& c : casos) {
        forma->gBoUsuaAudi = c.auditor;
        // Called twice on the same form, so the available list has to be rebuilt and not appended
        // to.
        forma->CargarCampos();
        EXPECT_EQ(forma->KLCDisp->Codigos().Text().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts), c.codigos);
        EXPECT_EQ(forma->KLCSele->Count(), 0);
        EXPECT_EQ(forma->gStCampoEmpleado, QStringLiteral("COD_EMPL"));
    }
    EXPECT_EQ(forma->KLCDisp->Items().Strings(1), QStringLiteral("Archivo"));

    // Some: the selected entries in list order; all: the rest.
    forma->KLCDisp->SetSelected(1, true);
    // Positions refer to the auditor list left by the last pass: 1 is NOM_FILE and 5 is COD_EMPL.
    forma->KLCDisp->SetSelected(5, true);
    forma->SpdBttnSelAlgunosClick(nullptr);
    EXPECT_EQ(forma->KLCSele->Codigos().Text(), QStringLiteral("NOM_FILE\r\nCOD_EMPL\r\n"));
    forma->SpdBttnSelTodosClick(nullptr);
    EXPECT_EQ(forma->KLCDisp->Count(), 0);
    EXPECT_EQ(forma->KLCSele->Count(), 7);
    // Codes the user cannot pick again are not returned to the left.
    for (const char* extra : {"DtfNmbEmpleado", "DtfApeEmpleado", "&Nivel"}) {
        // These three follow the seven dataset fields, at positions 7, 8 and 9 of the chosen list.
        forma->KLCSele->Items().Add(QLatin1String(extra));
        forma->KLCSele->Codigos().Add(QLatin1String(extra));
    }
    forma->KLCSele->SetSelected(0, true);
    // Position 8 is DtfApeEmpleado. It leaves the chosen list together with NOM_FILE, but only
    // NOM_FILE shows up on the left.
    forma->KLCSele->SetSelected(8, true);
    forma->SpdBttnDisAlgunosClick(nullptr);
    EXPECT_EQ(forma->KLCDisp->Codigos().Text(), QStringLiteral("NOM_FILE\r\n"));
    forma->SpdBttnDisTodosClick(nullptr);
    EXPECT_EQ(forma->KLCSele->Count(), 0);
    // One field was already back and six more return, which makes seven; the two remaining extras
    // are dropped.
    EXPECT_EQ(forma->KLCDisp->Count(), 7);
}

TEST_F(CrearWordTest, SavedFieldListDropsFieldsTheDatasetLacksAndStaysAligned) {
    auto d = datos({{QStringLiteral("a1"), QStringLiteral("b1")}, {QStringLiteral("a2"), QStringLiteral("b2")}});
    forma->gQrPrinc = d.get();
    TStringList codigos, titulos;
    // The saved order wins over the dataset order, so B stays before A. NO_EXISTE and the blank
    // last entry must go from both lists: dropping a code but not its title would shift the titles
    // against the values.
    forma->GenerarListas(&codigos, &titulos, QStringLiteral("B,NO_EXISTE,A,  "));
    EXPECT_EQ(codigos.Text(), QStringLiteral("B\r\nA\r\n"));
    EXPECT_EQ(titulos.Text(), QStringLiteral("Campo B\r\nCampo A\r\n"));
    forma->GenerarArchivoPlano(archivo, &codigos, &titulos);
    EXPECT_EQ(leer(archivo), QByteArray("Campo B\tCampo A\t\r\nb1\ta1\t\r\nb2\ta2\t\r\n"));
}

TEST_F(CrearWordTest, TemplateIsCreatedOnceAndTheWordProcessorGetsItQuoted) {
    // The blank in the folder name is what makes the quotes around the path necessary.
    const QString plantilla = dir.filePath(QStringLiteral("sub dir/plan.docx"));
    QDir().mkpath(QFileInfo(plantilla).absolutePath());
    // The setting names the program; a missing one shows the message.
    QDir().mkpath(QFileInfo(ArchivoAjustesProducto()).absolutePath());
    struct Caso {
        QString ajuste;
        bool arranca;
        QString programa;
        QString parametros;
    };
    const QString sh = QStandardPaths::findExecutable(QStringLiteral("sh"));
    // The setting may carry arguments after the program; these go in front of the quoted template
    // path. The second case finds the program but its start fails. In the third the program does
    // not exist, so no start is attempted although the scripted result would be a success.
    const Caso casos[] = {
        {sh + QStringLiteral(" --writer"), true, sh, QStringLiteral("--writer \"") + plantilla + QLatin1Char('"')},
        {sh, false, sh, QLatin1Char('"') + plantilla + QLatin1Char('"')},
        {QStringLiteral("/no/existe/writer"), true, QString(), QString()},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.ajuste.toStdString());
        {
            // The inner block closes the file, and so flushes it, before the form reads the
            // setting.
            QFile ini(ArchivoAjustesProducto());
            ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ini.write(("[PROGRAMAS]\nwinword.exe=" + c.ajuste + "\n").toUtf8());
        }
        ui->Calls.clear();
        ui->ShellResult = c.arranca;
        forma->AbrirAplicacionWord(plantilla);
        // Nothing deletes the template between cases, so the first pass creates it and the others
        // find it there.
        ASSERT_TRUE(QFile::exists(plantilla));
        QStringList tipos;
        for (const auto& call : ui->Calls) tipos << call.Kind;
        const bool abre = !c.programa.isEmpty();
        if (abre) {
            // A program start is logged in the general call record: Text holds the program, Filter
            // its parameters, Caption the verb and DefaultButton the window state.
            ASSERT_EQ(ui->Count(QStringLiteral("shell")), 1);
            EXPECT_EQ(ui->Calls.front().Text, c.programa);
            EXPECT_EQ(ui->Calls.front().Filter, c.parametros);
            EXPECT_EQ(ui->Calls.front().Caption, QStringLiteral("open"));
            EXPECT_EQ(ui->Calls.front().DefaultButton, SW_SHOWNORMAL);
        }
        // A failed start and a program that cannot be found end in the same message.
        if (!c.arranca || !abre) {
            ASSERT_EQ(mensajes(),
                      QStringList{QStringLiteral(
                          "No Fue Posible Abrir la Aplicación Word\rPosiblemente No se encuentra instalado.")});
            EXPECT_EQ(ui->Last().Icon, mtError);
            EXPECT_EQ(ui->Last().Caption, QStringLiteral("Log Integración Quibo"));
        } else {
            EXPECT_TRUE(mensajes().isEmpty());
        }
        EXPECT_EQ(Screen()->Cursor(), crDefault);
    }
    // An existing template is left as it is.
    escribir(plantilla, "propia");
    // The setting still names the missing program, so this call opens nothing; what counts is that
    // the file's bytes stay the same.
    forma->AbrirAplicacionWord(plantilla);
    EXPECT_EQ(leer(plantilla), QByteArray("propia"));
    QFile::remove(ArchivoAjustesProducto());
}

// LibreOffice reads what the form writes: the blank template is one Letter page,
// the data file a tab-separated table with the expected columns.
TEST_F(CrearWordTest, LibreOfficeOpensTheTemplateAndTheDataFile) {
    const QString office = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (office.isEmpty()) GTEST_SKIP() << "soffice no está instalado";
    const QString plantilla = dir.filePath(QStringLiteral("CW_Plan01_Forma.docx"));
    CrearPlantillaWord(plantilla);
    auto d = datos({{QStringLiteral("uno"), QStringLiteral("Ñandú")}, {QStringLiteral("dos"), QStringLiteral("b 2")}});
    Generar(d.get(), {QStringLiteral("A"), QStringLiteral("B")},
            {QStringLiteral("Campo A"), QStringLiteral("Campo B")});
    // A private profile keeps this run apart from a LibreOffice that is already open, which would
    // otherwise take over the request.
    const QString perfil = QUrl::fromLocalFile(dir.filePath(QStringLiteral("perfil"))).toString();
    // An ASSERT inside a lambda leaves only the lambda. After a failed conversion the test goes on
    // and also fails on the output that is not there.
    const auto convertir = [&](const QStringList& argumentos) {
        QProcess p;
        p.start(office, QStringList{QStringLiteral("-env:UserInstallation=") + perfil, QStringLiteral("--headless"),
                                    QStringLiteral("--norestore")} +
                            argumentos);
        ASSERT_TRUE(p.waitForFinished(180000)) << "soffice no terminó";
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().constData();
    };
    const QString salida = dir.filePath(QStringLiteral("salida"));
    // Tab separator (9), no text delimiter, Western (Windows-1252) = 1.
    convertir({QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), salida, plantilla});
    // The first filter describes how the data file is read, the second how the sheet is written:
    // 59 is the semicolon seen in the expected rows. The result is read back as UTF-8.
    convertir({QStringLiteral("--infilter=Text - txt - csv (StarCalc):9,,1"), QStringLiteral("--convert-to"),
               QStringLiteral("csv:Text - txt - csv (StarCalc):59,34,76"), QStringLiteral("--outdir"), salida,
               archivo});

    // The page layout as Writer reads it: 215.9 x 279.4 mm, margins 30 mm left and right, 25 mm top and bottom.
    convertir({QStringLiteral("--convert-to"), QStringLiteral("fodt"), QStringLiteral("--outdir"), salida, plantilla});
    const QString fodt = QString::fromUtf8(leer(QDir(salida).filePath(QStringLiteral("CW_Plan01_Forma.fodt"))));
    // Takes one attribute of the page layout and converts it to millimetres, for example 8.5in *
    // 25.4 = 215.9. A missing attribute gives -1, which is outside the tolerance of every expected
    // measure.
    const auto milimetros = [&fodt](const char* atributo) {
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("<style:page-layout-properties [^>]*fo:%1=\"([0-9.]+)(in|cm|mm)\"")
                                   .arg(QLatin1String(atributo)))
                .match(fodt);
        if (!m.hasMatch()) return -1.0;
        const double factor = m.captured(2) == QLatin1String("in")   ? 25.4
                              : m.captured(2) == QLatin1String("cm") ? 10
                                                                     : 1;
        return m.captured(1).toDouble() * factor;
    };
    const std::pair<const char*, double> medidas[] = {{"page-width", 215.9}, {"page-height", 279.4},
                                                      {"margin-left", 30},   {"margin-right", 30},
                                                      {"margin-top", 25},    {"margin-bottom", 25}};
    for (const auto& [atributo, mm] : medidas) EXPECT_NEAR(milimetros(atributo), mm, 0.1) << atributo;

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QDir(salida).filePath(QStringLiteral("CW_Plan01_Forma.pdf"))});
    ASSERT_TRUE(info.waitForFinished(60000));
    const QString texto = QString::fromUtf8(info.readAllStandardOutput());
    EXPECT_TRUE(texto.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << texto.toStdString();
    // At 72 points to the inch, 612 x 792 points are 8.5 x 11 inches, the same page as 215.9 x
    // 279.4 mm.
    EXPECT_TRUE(texto.contains(QRegularExpression(QStringLiteral("Page size:\\s+612 x 792 pts \\(letter\\)"))))
        << texto.toStdString();

    const QByteArray csv = leer(QDir(salida).filePath(QStringLiteral("datos.csv")));
    QStringList filas = QString::fromUtf8(csv).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& f : filas) f = f.trimmed();
    // The TAB after the last value gives an empty third column, which the sheet drops.
    EXPECT_EQ(filas,
              (QStringList{QStringLiteral("Campo A;Campo B"), QStringLiteral("uno;Ñandú"), QStringLiteral("dos;b 2")}))
        << csv.constData();
}

// ---------------------------------------------------------------- master form commands

class TFormaWord : public TFormaPrueba {
public:
    // Counts the requests to rebuild the menu of combinations. The override replaces the real
    // building, so tests that run an entry make the menu item themselves.
    int Reconstrucciones = 0;

protected:
    void PConstruirMenuWord() override { ++Reconstrucciones; }
};

class WordCommandsTest : public MasterFormTest {
protected:
    void SetUp() override {
        MasterFormTest::SetUp();
        // A skip in the base SetUp returns only from that method, so it has to be tested here
        // before the server data is touched.
        if (IsSkipped()) return;
        QFile::remove(ArchivoAjustesProducto());
        QDir(WordEnvironment::Escritorio()).removeRecursively();
        // Must be read before the DELETE below; DemoCombinationRunsFromTheDefaultFolder needs
        // these rows.
        demo = filas();
        m_data.Owner().Execute(QStringLiteral("DELETE FROM GN_CWORD"), [](const QString&) { return Variant(); });
        form = std::make_unique<TFormaWord>();
        form->PSecuenciaMostrar();
        form->AbrirTodo();
        ASSERT_GE(form->Maestro->RecordCount(), 3);
    }
    // The cast holds because SetUp stores a TFormaWord in the base fixture's pointer.
    TFormaWord& f() { return static_cast<TFormaWord&>(*form); }
    // Ends with a slash, as file names are appended to it directly.
    QString carpeta() const { return WordEnvironment::Escritorio() + QStringLiteral("/Vextor Combinacion Word/"); }
    // Saved rows for the program, as the owner sees them.
    void guardarFila(int numero, const QString& nombre, const QString& datos, const QString& plantilla,
                     const QString& campos) {
        // The form code KGnLgqib is the one filas() filters on. Take care with the parameters of
        // this helper: the data file comes before the template, while the columns list the
        // template first.
        m_data.Owner().Execute(
            QStringLiteral("INSERT INTO GN_CWORD (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_CWOR, RMT_CWOR, NOM_CWOR, "
                           "RUT_PLAN, RUT_DATA, CAM_GENE) VALUES ('ADMIN', :H, 'A', 'KGnLgqib', :N, :M, :P, :D, :C)"),
            [&](const QString& p) {
                // Called with each parameter name of the statement. A name that is not tested here
                // falls through to the field list, which is meant for :C.
                const QString n = p.toUpper();
                if (n == QLatin1String("H")) return Variant::FromDateTime(Now());
                if (n == QLatin1String("N")) return Variant(numero);
                if (n == QLatin1String("M")) return Variant(nombre);
                if (n == QLatin1String("P")) return Variant(plantilla);
                if (n == QLatin1String("D")) return Variant(datos);
                return Variant(campos);
            });
    }
    // The tests read the columns by position: 0 number, 1 name, 2 template, 3 data file, 4 field
    // list, 5 user, 6 state. The sort by number puts a newly saved maximum last.
    ResultSet filas() {
        return Query(QStringLiteral("SELECT RMT_CWOR, NOM_CWOR, RUT_PLAN, RUT_DATA, CAM_GENE, ACT_USUA, ACT_ESTA FROM "
                                    "GN_CWORD WHERE FOR_CWOR = 'KGnLgqib' ORDER BY RMT_CWOR"));
    }
    ResultSet demo; // the demo data's combinations, removed before each case
    // Returns the exception's message, or an empty string when the command ends normally, so both
    // outcomes can be compared with one EXPECT_EQ.
    QString mensajeDe(const std::function<void()>& comando) {
        try {
            comando();
        } catch (const Exception& e) {
            return e.Message;
        }
        return QString();
    }
};

TEST_P(WordCommandsTest, CreateUsesTheFirstFreeNumberAndSavesMaximumPlusOne) {
    struct Caso {
        const char* nombre;
        std::vector<int> guardados;
        int predeterminado;
        int guardado;
    };
    // The proposed number and the saved one are separate. The proposals fit a search that starts
    // at the row count plus one: with only 2 saved, 2 is taken and 3 is proposed; with only 5
    // saved, 2 is free. The saved number is the maximum plus one, here 1, 3 and 6.
    const Caso casos[] = {
        {"primera", {}, 1, 1},
        {"1 y 2 guardados, 1 borrado", {2}, 3, 3},
        {"solo la 5", {5}, 2, 6},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        m_data.Owner().Execute(QStringLiteral("DELETE FROM GN_CWORD"), [](const QString&) { return Variant(); });
        for (int n : c.guardados)
            guardarFila(n, QStringLiteral("Vieja %1").arg(n), QStringLiteral("/x.txt"), QStringLiteral("/x.docx"),
                        QStringLiteral("NOM_FILE"));
        const QString digitos = QStringLiteral("%1").arg(c.predeterminado, 2, 10, QLatin1Char('0'));
        const QString datos = QStringLiteral("CW_Data") + digitos + QLatin1Char('_') + f().Name() + ".txt";
        const QString plan = QStringLiteral("CW_Plan") + digitos + QLatin1Char('_') + f().Name() + ".docx";
        // With no data file in place the overwrite question stays away, and the single Yes below
        // is left for the save question.
        QFile::remove(carpeta() + datos);
        f().Reconstrucciones = 0;
        ui->Calls.clear();
        ui->Answers = {mrYes};
        // Runs in place of the modal display, inside SpBAyudaClick; the form pointer is used only
        // during that call.
        ui->OnModalForm = [&](TCustomForm* forma) {
            auto* w = dynamic_cast<TFrmCrearWord*>(forma);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->Caption(), QStringLiteral("Vextor - Log Integración Quibo"));
            EXPECT_EQ(w->EdtNomRepo->Caption(), QStringLiteral("Combinación Word %1").arg(c.predeterminado));
            EXPECT_EQ(w->EdtFileDatos->Caption(), datos);
            EXPECT_EQ(w->EdtFilePlantilla->Caption(), plan);
            EXPECT_EQ(w->LblDireDatos->Caption(), carpeta());
            EXPECT_EQ(w->LblDirePlantilla->Caption(), carpeta());
            EXPECT_FALSE(w->BtnPlantilla->Enabled());
            EXPECT_FALSE(w->BtnGuardar->Enabled());
            // Audit columns are not offered to a user who is no auditor.
            EXPECT_EQ(w->KLCDisp->Codigos().IndexOf(QStringLiteral("ACT_USUA")), -1);
            const int nombre = w->KLCDisp->Codigos().IndexOf(QStringLiteral("NOM_FILE"));
            ASSERT_GE(nombre, 0);
            w->KLCDisp->SetSelected(nombre, true);
            // Selected second but saved first: fields move in list order, not in the order of the
            // clicks, which gives RMT_LOGE,NOM_FILE in the row.
            w->KLCDisp->SetSelected(w->KLCDisp->Codigos().IndexOf(QStringLiteral("RMT_LOGE")), true);
            w->SpdBttnSelAlgunosClick(nullptr);
            w->BtnGenerarClick(nullptr);
            w->BtnPlantillaClick(nullptr);
            w->BtnGuardarClick(nullptr);
            EXPECT_TRUE(w->gBoCreoReporte);
            EXPECT_EQ(w->KLCSele->Count(), 0);
            // Saving empties the chosen fields and switches the button off, so the next save needs
            // a new selection and a new data file.
            EXPECT_FALSE(w->BtnGuardar->Enabled());
        };
        f().SpBAyudaClick(nullptr);
        EXPECT_EQ(f().Reconstrucciones, 1);
        const ResultSet r = filas();
        ASSERT_EQ(r.rows.size(), c.guardados.size() + 1);
        const auto& fila = r.rows.back();
        EXPECT_EQ(fila[0].toInt(), c.guardado);
        // The name keeps the proposed number even when the row gets another: with only 5 saved,
        // row 6 is called Combinación Word 2.
        EXPECT_EQ(fila[1].toString().trimmed(), QStringLiteral("Combinación Word %1").arg(c.predeterminado));
        EXPECT_EQ(fila[2].toString().trimmed(), carpeta() + plan);
        EXPECT_EQ(fila[3].toString().trimmed(), carpeta() + datos);
        EXPECT_EQ(fila[4].toString().trimmed(), QStringLiteral("RMT_LOGE,NOM_FILE"));
        EXPECT_EQ(fila[5].toString().trimmed(), QStringLiteral("ADMIN"));
        EXPECT_EQ(fila[6].toString().trimmed(), QStringLiteral("A"));
        const QStringList lineas = QString::fromLatin1(leer(carpeta() + datos)).split(QStringLiteral("\r\n"));
        // Two more than the records: the title line, and the empty piece that split() leaves after
        // the final line end.
        EXPECT_EQ(lineas.size(), f().Maestro->RecordCount() + 2);
        EXPECT_TRUE(QFile::exists(carpeta() + plan));
        EXPECT_EQ(ui->Count(QStringLiteral("shell")), 1);
    }
}

TEST_P(WordCommandsTest, SaveRefusesMissingFilesAndCancelledQuestionsSaveNothing) {
    int vistas = 0;
    ui->OnModalForm = [&](TCustomForm* forma) {
        auto* w = dynamic_cast<TFrmCrearWord*>(forma);
        ASSERT_NE(w, nullptr);
        ++vistas;
        // No returns quietly, before the file checks, although neither file exists yet.
        ui->Answers = {mrNo};
        w->GuardarReporte();
        EXPECT_FALSE(w->gBoCreoReporte);
        ui->Answers = {mrYes};
        EXPECT_EQ(mensajeDe([&] { w->GuardarReporte(); }),
                  QStringLiteral("Ocurrió un error al momento de guardar la plantilla: Archivo de Datos no Existe o "
                                 "no ha sido Generado."));
        // With the data file present the next check is reached, which shows that the data file is
        // tested before the template.
        escribir(w->RutaDatos(), "x");
        ui->Answers = {mrYes};
        EXPECT_EQ(mensajeDe([&] { w->GuardarReporte(); }),
                  QStringLiteral("Ocurrió un error al momento de guardar la plantilla: Archivo de Plantilla de Word no "
                                 "Existe o no ha sido Creado."));
        EXPECT_FALSE(w->gBoCreoReporte);
    };
    f().SpBAyudaClick(nullptr);
    EXPECT_EQ(vistas, 1);
    // The create command rebuilds the menu only after a save, unlike edit and delete, which do it
    // after every visit to their form.
    EXPECT_EQ(f().Reconstrucciones, 0);
    EXPECT_TRUE(filas().rows.empty());
    // An error inside the form reaches the user with the creation prefix.
    ui->OnModalForm = [&](TCustomForm* forma) { dynamic_cast<TFrmCrearWord*>(forma)->BtnGenerarClick(nullptr); };
    EXPECT_EQ(mensajeDe([&] { f().SpBAyudaClick(nullptr); }),
              QStringLiteral("Se produjo un error durante la creación de la combinación de correspondencia: No Ha "
                             "Seleccionado ningun Campo."));
}

TEST_P(WordCommandsTest, RunningAnEntryRegeneratesTheDataAndOpensTheTemplate) {
    const QString datos = carpeta() + QStringLiteral("guardada.txt");
    const QString plan = carpeta() + QStringLiteral("guardada.docx");
    guardarFila(4, QStringLiteral("Guardada"), datos, plan, QStringLiteral("NOM_FILE,YA_NO_EXISTE,RMT_LOGE"));
    TMenuItem entrada(nullptr);
    // The number after the ampersand finds the saved row; it matches the 4 inserted above.
    entrada.SetCaption(QStringLiteral("&4 Guardada"));
    const QString prefijo =
        QStringLiteral("Se produjo un error durante la apertura de la combinación de correspondencia: ");
    // Both files are missing at this point, and the message names the template, so that check
    // comes first.
    EXPECT_EQ(mensajeDe([&] { f().ClickCombinacionWord(&entrada); }),
              prefijo + QStringLiteral("Archivo de Plantilla de Word ") + plan + QStringLiteral(" no Encontrato."));
    escribir(plan, "plantilla");
    EXPECT_EQ(mensajeDe([&] { f().ClickCombinacionWord(&entrada); }),
              prefijo + QStringLiteral("Archivo de Datos para Combinación ") + datos +
                  QStringLiteral(" no Encontrato."));
    escribir(datos, "viejo");
    ui->Calls.clear();
    // The data file already exists, so running the entry asks the overwrite question; Yes lets the
    // new data replace it.
    ui->Answers = {mrYes};
    f().ClickCombinacionWord(&entrada);
    EXPECT_EQ(ui->Count(QStringLiteral("form")), 0);
    const QStringList lineas = QString::fromLatin1(leer(datos)).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lineas.size(), f().Maestro->RecordCount() + 2);
    // The missing field is dropped from titles and values alike.
    for (int i = 0; i + 1 < lineas.size(); ++i) EXPECT_EQ(lineas[i].count(QLatin1Char('\t')), 2) << i;
    EXPECT_TRUE(lineas[0].endsWith(QLatin1Char('\t')));
    f().Maestro->First();
    EXPECT_EQ(lineas[1], f().Maestro->FieldByName(QStringLiteral("NOM_FILE"))->AsString() + QLatin1Char('\t') +
                             f().Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsString() + QLatin1Char('\t'));
    ASSERT_EQ(ui->Count(QStringLiteral("shell")), 1);
    EXPECT_EQ(leer(plan), QByteArray("plantilla"));
    // An entry whose number is gone does nothing.
    ui->Calls.clear();
    entrada.SetCaption(QStringLiteral("&9 Borrada"));
    f().ClickCombinacionWord(&entrada);
    EXPECT_TRUE(ui->Calls.empty());
}

TEST_P(WordCommandsTest, EditChangesNameAndPathsOnlyAfterYes) {
    guardarFila(1, QStringLiteral("Primera"), QStringLiteral("/d/uno/datos1.txt"), QStringLiteral("/d/dos/plan1.docx"),
                QStringLiteral("NOM_FILE"));
    guardarFila(2, QStringLiteral("Segunda"), QStringLiteral("/d/datos2.txt"), QStringLiteral("/d/plan2.docx"),
                QStringLiteral("NOM_FILE"));
    // No goes first because it must leave the row unchanged for the Yes pass, which expects the
    // same starting values.
    for (TModalResult respuesta : {mrNo, mrYes}) {
        SCOPED_TRACE(respuesta);
        ui->OnModalForm = [&](TCustomForm* forma) {
            auto* w = dynamic_cast<TFrmEditarWord*>(forma);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->KLC->Items().Text(), QStringLiteral("Primera\r\nSegunda\r\n"));
            EXPECT_EQ(w->KLC->Codigos().Text(), QStringLiteral("1\r\n2\r\n"));
            EXPECT_TRUE(w->EdtNomRepo->Caption().isEmpty());
            EXPECT_FALSE(w->BtnActualizar->Enabled());
            w->KLC->SetItemIndex(0);
            // Selecting by code is followed by an explicit click, as the click handler is what
            // loads the name and splits each path into folder and file.
            w->KLCClick(nullptr);
            EXPECT_EQ(w->EdtNomRepo->Caption(), QStringLiteral("Primera"));
            EXPECT_EQ(w->LblDireDatos->Caption(), QStringLiteral("/d/uno/"));
            EXPECT_EQ(w->EdtFileDatos->Caption(), QStringLiteral("datos1.txt"));
            EXPECT_EQ(w->LblDirePlantilla->Caption(), QStringLiteral("/d/dos/"));
            EXPECT_EQ(w->EdtFilePlantilla->Caption(), QStringLiteral("plan1.docx"));
            EXPECT_FALSE(w->BtnActualizar->Enabled());
            // Loading a row leaves the button off; a change of text switches it on. The trailing
            // blank stays visible in the list, while the stored name is compared trimmed.
            w->EdtNomRepo->SetCaption(QStringLiteral("Renombrada "));
            EXPECT_TRUE(w->BtnActualizar->Enabled());
            // The scripted answer for the folder dialog. Only the folder changes, so
            // /d/dos/plan1.docx becomes /otra/plan1.docx.
            ui->Files = {QStringLiteral("/otra")};
            w->SBFilePlantillaClick(nullptr);
            ui->Answers = {respuesta};
            w->BtnActualizarClick(nullptr);
            EXPECT_FALSE(w->BtnActualizar->Enabled());
            EXPECT_EQ(w->KLC->Items().Strings(0),
                      respuesta == mrYes ? QStringLiteral("Renombrada ") : QStringLiteral("Primera"));
        };
        f().Reconstrucciones = 0;
        f().EditarCombinacionWord1Click(nullptr);
        EXPECT_EQ(f().Reconstrucciones, 1);
        const ResultSet r = filas();
        ASSERT_EQ(r.rows.size(), 2u);
        EXPECT_EQ(r.rows[0][1].toString().trimmed(),
                  respuesta == mrYes ? QStringLiteral("Renombrada") : QStringLiteral("Primera"));
        EXPECT_EQ(r.rows[0][2].toString().trimmed(),
                  respuesta == mrYes ? QStringLiteral("/otra/plan1.docx") : QStringLiteral("/d/dos/plan1.docx"));
        EXPECT_EQ(r.rows[0][3].toString().trimmed(), QStringLiteral("/d/uno/datos1.txt"));
        // The other row must stay as it was, so the update has to be limited to the selected
        // number.
        EXPECT_EQ(r.rows[1][1].toString().trimmed(), QStringLiteral("Segunda"));
    }
    // The checks of an update, in order.
    ui->OnModalForm = [&](TCustomForm* forma) {
        auto* w = dynamic_cast<TFrmEditarWord*>(forma);
        w->KLC->SetItemIndex(1);
        w->KLCClick(nullptr);
        // Each field is blanked in turn while the other two hold text, so the message can only
        // come from the check of that field.
        const std::pair<TEdit*, const char*> casos[] = {
            {w->EdtNomRepo, "Nuevo Nombre del Reporte Inválido."},
            {w->EdtFileDatos, "Nombre Archivo de Datos Inválido."},
            {w->EdtFilePlantilla, "Nombre Archivo de Plantilla de Word Inválido."}};
        for (const auto& [edit, error] : casos) {
            edit->SetCaption(QStringLiteral("  "));
            ui->Answers = {mrYes};
            EXPECT_EQ(mensajeDe([&] { w->BtnActualizarClick(nullptr); }), QString::fromUtf8(error));
            EXPECT_FALSE(w->BtnActualizar->Enabled());
            edit->SetCaption(QStringLiteral("valor"));
            if (edit == w->EdtNomRepo) w->EdtNomRepo->SetCaption(QStringLiteral("Segunda"));
        }
    };
    f().EditarCombinacionWord1Click(nullptr);
    // All three updates were refused, so the data path of the second row is still the inserted
    // one.
    EXPECT_EQ(filas().rows[1][3].toString().trimmed(), QStringLiteral("/d/datos2.txt"));
}

TEST_P(WordCommandsTest, DeleteRemovesTheSelectedRowsAndTheirFiles) {
    QStringList archivos;
    for (int n = 1; n <= 3; ++n) {
        const QString datos = carpeta() + QStringLiteral("d%1.txt").arg(n);
        const QString plan = carpeta() + QStringLiteral("p%1.docx").arg(n);
        escribir(datos, "d");
        escribir(plan, "p");
        // Two entries for each row: the data file of row n is at 2 * (n - 1) and its template
        // right after it.
        archivos << datos << plan;
        guardarFila(n, QStringLiteral("Comb %1").arg(n), datos, plan, QStringLiteral("NOM_FILE"));
    }
    struct Caso {
        const char* nombre;
        std::vector<int> seleccion;
        TModalResult confirmacion; // mrNone: "&Cancelar"
        std::vector<int> quedan;
    };
    // Selections are list positions, not row numbers: 0 and 2 stand for rows 1 and 3. The case
    // that deletes comes last because the rows and files are created only once, before the loop.
    const Caso casos[] = {
        {"cancelar", {0, 2}, mrNone, {1, 2, 3}},
        {"no confirma", {0, 2}, mrNo, {1, 2, 3}},
        {"ninguna seleccionada", {}, mrYes, {1, 2, 3}},
        {"dos de tres", {0, 2}, mrYes, {2}},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        ui->Calls.clear();
        ui->OnModalForm = [&](TCustomForm* forma) {
            auto* w = dynamic_cast<TFrmEliminarWord*>(forma);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->LblTitulo->Caption(), QStringLiteral("Seleccione los documentos a Eliminar :"));
            EXPECT_TRUE(w->KLC->MultiSelect());
            for (int i : c.seleccion) w->KLC->SetSelected(i, true);
            if (c.confirmacion == mrNone) {
                w->BtnCancelarClick(nullptr);
                return;
            }
            ui->Answers = {c.confirmacion};
            w->BtnAceptarClick(nullptr);
            EXPECT_EQ(w->ModalResult(), mrOk);
            // The flag follows the answer, not the number of rows: Yes with nothing selected also
            // sets it.
            EXPECT_EQ(w->gBoEliminoPlantilla, c.confirmacion == mrYes);
        };
        f().Reconstrucciones = 0;
        f().EliminarCombinacionWord1Click(nullptr);
        EXPECT_EQ(f().Reconstrucciones, 1);
        std::vector<int> quedan;
        for (const auto& fila : filas().rows) quedan.push_back(fila[0].toInt());
        EXPECT_EQ(quedan, c.quedan);
        for (int n = 1; n <= 3; ++n) {
            // Files and row go together: a kept row keeps both files, a deleted one loses both.
            const bool queda = std::find(c.quedan.begin(), c.quedan.end(), n) != c.quedan.end();
            EXPECT_EQ(QFile::exists(archivos[2 * (n - 1)]), queda) << n;
            EXPECT_EQ(QFile::exists(archivos[2 * (n - 1) + 1]), queda) << n;
        }
        if (c.confirmacion != mrNone) {
            const QStringList m = Mensajes();
            // One question covers the whole selection, however many rows it has; cancelling asks
            // nothing.
            ASSERT_EQ(m.size(), 1);
            EXPECT_EQ(m.first(), QString::fromUtf8(kPreguntaEliminarWord));
        }
    }
}

TEST_P(WordCommandsTest, FieldListLongerThanTheColumnIsCut) {
    TFrmCrearWord w(nullptr, f().DCOMCnction);
    // The form is built directly here, without the create command, so the program and the user
    // that go into the row are set by hand.
    w.gStNombProg = Sesion().gStNomProg;
    w.gStCodiUsua = QStringLiteral("ADMIN");
    QStringList codigos;
    // Thirty codes of 14 characters and 29 commas make 449 characters, well over the column.
    // Seventeen codes with their commas fill exactly 255, so the stored text ends with the comma
    // after CAMPO_LARGO_16.
    for (int i = 0; i < 30; ++i) {
        codigos << QStringLiteral("CAMPO_LARGO_%1").arg(i, 2, 10, QLatin1Char('0'));
        w.KLCSele->Items().Add(codigos.last());
        w.KLCSele->Codigos().Add(codigos.last());
    }
    w.LblDireDatos->SetCaption(carpeta());
    w.LblDirePlantilla->SetCaption(carpeta());
    w.EdtFileDatos->SetCaption(QStringLiteral("largo.txt"));
    w.EdtFilePlantilla->SetCaption(QStringLiteral("largo.docx"));
    // GuardarReporte refuses to save unless both files exist; their contents do not matter here.
    escribir(w.RutaDatos(), "d");
    escribir(w.RutaPlantilla(), "p");
    ui->Answers = {mrYes};
    w.GuardarReporte();
    const ResultSet r = filas();
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].toInt(), 1);
    EXPECT_EQ(r.rows[0][4].toString().trimmed(), codigos.join(QLatin1Char(',')).left(255));
}

// The next number under the server's rights: the maximum through the ad-hoc provider.
TEST_P(WordCommandsTest, MaximumQueryRunsThroughTheTemporaryProvider) {
    guardarFila(7, QStringLiteral("Siete"), QStringLiteral("/a"), QStringLiteral("/b"), QStringLiteral("X"));
    TFrmCrearWord w(nullptr, f().DCOMCnction);
    w.CdsTemporal->SetCommandText(
        QStringLiteral(" SELECT MAX(RMT_CWOR) AS MAXIMO  FROM GN_CWORD  WHERE FOR_CWOR = :FORCWOR "));
    w.CdsTemporal->Params()
        .CreateParam(ftString, QStringLiteral("FORCWOR"), ptInput)
        ->SetValue(Variant(QStringLiteral("KGnLgqib")));
    w.CdsTemporal->Open();
    EXPECT_EQ(w.CdsTemporal->FieldByName(QStringLiteral("MAXIMO"))->AsInteger(), 7);
}

// The demo data's combination names files in the default folder and runs once they exist.
TEST_P(WordCommandsTest, DemoCombinationRunsFromTheDefaultFolder) {
    ASSERT_EQ(demo.rows.size(), 1u);
    const auto& fila = demo.rows[0];
    EXPECT_EQ(fila[0].toInt(), 1);
    const QString plan = fila[2].toString().trimmed();
    const QString datos = fila[3].toString().trimmed();
    EXPECT_EQ(plan, kg::appserver::DefaultWordFolder() + QStringLiteral("CW_Plan01_FrmGnLgqib.docx"));
    EXPECT_EQ(datos, kg::appserver::DefaultWordFolder() + QStringLiteral("CW_Data01_FrmGnLgqib.txt"));
    EXPECT_EQ(kg::appserver::DefaultWordFolder(), carpeta());
    EXPECT_EQ(fila[4].toString().trimmed(), QStringLiteral("RMT_LOGE,NOM_FILE,COD_RESP,MEN_RESP"));

    // SetUp deleted the demo row, so it is inserted again with its own values.
    guardarFila(1, fila[1].toString().trimmed(), datos, plan, fila[4].toString().trimmed());
    // An empty file is enough for the existence check; the run then replaces it after the Yes.
    escribir(datos, "");
    CrearPlantillaWord(plan);
    TMenuItem entrada(nullptr);
    entrada.SetCaption(QStringLiteral("&1 ") + fila[1].toString().trimmed());
    ui->Answers = {mrYes};
    f().ClickCombinacionWord(&entrada);
    const QStringList lineas = QString::fromLatin1(leer(datos)).split(QStringLiteral("\r\n"));
    // Two of the four saved fields are not in this form's query and are dropped, so the title line
    // has two columns.
    ASSERT_EQ(lineas.size(), f().Maestro->RecordCount() + 2);
    // This form's query has no answer columns; the log form's has them all.
    EXPECT_EQ(lineas[0], f().Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->DisplayLabel() + QLatin1Char('\t') +
                             f().Maestro->FieldByName(QStringLiteral("NOM_FILE"))->DisplayLabel() + QLatin1Char('\t'));
    EXPECT_EQ(ui->Count(QStringLiteral("shell")), 1);
}

// The create form over the integration log, two fields chosen and the data generated.
TEST_P(WordCommandsTest, DISABLED_ScreenshotOfTheCreateForm) {
    // The DISABLED_ prefix keeps this case out of normal runs; gtest starts it only with
    // --gtest_also_run_disabled_tests.
    ui->Answers = {mrYes, mrYes};
    ui->OnModalForm = [&](TCustomForm* forma) {
        auto* w = dynamic_cast<TFrmCrearWord*>(forma);
        ASSERT_NE(w, nullptr);
        for (const char* campo : {"RMT_LOGE", "NOM_FILE"}) {
            // The position is looked up again for each field, because moving one out shifts those
            // after it.
            w->KLCDisp->SetSelected(w->KLCDisp->Codigos().IndexOf(QLatin1String(campo)), true);
            w->SpdBttnSelAlgunosClick(nullptr);
        }
        w->KLCDisp->SetSelected(0, true);
        w->BtnGenerarClick(nullptr);
        // Handles pending events before the picture is taken, so the form is drawn with its latest
        // state.
        Application()->ProcessMessages();
        const QString dir = qEnvironmentVariable("KG_SHOTS", QStringLiteral("/tmp"));
        EXPECT_TRUE(w->Widget()->grab().save(dir + QStringLiteral("/word-crear.png")));
    };
    f().SpBAyudaClick(nullptr);
}

// Runs every TEST_P of this fixture once on each database, so their SQL has to work on both.
INSTANTIATE_TEST_SUITE_P(Backends, WordCommandsTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

} // namespace
