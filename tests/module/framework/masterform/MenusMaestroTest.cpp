// The top band's buttons and the "Archivo" entries under the print-and-export
// right: the band dumped as text for a user with and without it.
#include "tests/module/framework/masterform/MasterFormFixture.h"
#include "module/framework/components/KDBQBE.h"
#include "module/framework/masterform/ExportacionesMaestro.h"
#include "platform/ui/Menus.h"
#include "platform/ui/StdCtrls.h"

#include <QTemporaryDir>

using namespace kgtest;

namespace {

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new MasterFormEnvironment);

class MenusMaestroTest : public MasterFormTest {};

// "name|hint|enabled|28x28|flat|glyphs" per button, "name|caption|enabled" per item.
QStringList Dump(TFormaPrueba& f) {
    QStringList out;
    for (const char* name : {"SpdBttnCorreo", "spbReporte", "spbPreview", "SpdBttnGraph", "NotasVextor",
                             "SpdBttnReportes", "SpBAyuda", "SpExportaExcel", "spAccessExport"}) {
        auto* b = dynamic_cast<TSpeedButton*>(f.FindComponent(QLatin1String(name)));
        if (!b) {
            out << QLatin1String(name) + QStringLiteral("|missing");
            continue;
        }
        out << QStringLiteral("%1|%2|%3|%4x%5|%6|%7")
                   .arg(b->Name(), b->Hint(), b->Enabled() ? "on" : "off")
                   .arg(b->Width())
                   .arg(b->Height())
                   .arg(b->Flat() ? "flat" : "raised")
                   .arg(b->NumGlyphs());
    }
    auto* archivo = dynamic_cast<TMenuItem*>(f.FindComponent(QStringLiteral("Archivo1")));
    if (!archivo) return out << QStringLiteral("Archivo1|missing");
    out << archivo->Name() + QStringLiteral("|") + archivo->Caption();
    for (int i = 0; i < archivo->Count(); ++i) {
        TMenuItem* item = archivo->Items(i);
        out << QStringLiteral("  %1|%2|%3").arg(item->Name(), item->Caption(), item->Enabled() ? "on" : "off");
    }
    return out;
}

QStringList Expected(bool right) {
    const char* e = right ? "on" : "off";
    return {
        QStringLiteral("SpdBttnCorreo|Correo Electrónico|on|28x28|flat|2"),
        QStringLiteral("spbReporte|Imprimir Reporte|%1|28x28|flat|2").arg(e),
        QStringLiteral("spbPreview|Presentación Preliminar|%1|28x28|flat|2").arg(e),
        QStringLiteral("SpdBttnGraph|Cubo / Gráficas|%1|28x28|flat|2").arg(e),
        QStringLiteral("NotasVextor|Notas Log Integración Quibo|on|28x28|flat|2"), // "Notas " + the title
        QStringLiteral("SpdBttnReportes|Reportes Dinámicos|%1|28x28|flat|2").arg(e),
        QStringLiteral("SpBAyuda|Combinación con Word|on|28x28|flat|2"),
        QStringLiteral("SpExportaExcel|Exportar Excel|%1|28x28|flat|2").arg(e),
        QStringLiteral("spAccessExport|Exportar MS Access|%1|28x28|flat|2").arg(e),
        QStringLiteral("Archivo1|&Archivo"),
        QStringLiteral("  Imprimir3|Presentacion Preliminar|%1").arg(e),
        QStringLiteral("  PrepararPgina1|Preparar Página ...|%1").arg(e),
        QStringLiteral("  Imprimir1|Imprimir ...|%1").arg(e),
        QStringLiteral("  GenerarReportes1|Generar Reportes|%1").arg(e),
    };
}

TEST_P(MenusMaestroTest, PrintAndExportCommandsFollowRightFive) {
    struct Case {
        const char* rights;
        bool right;
    } cases[] = {
        {"1CSSSSSSSSS", true}, {"1CSSSSNSSSS", false}, {"1CSSSNSSSSS", false}, // without the query right print goes too
        {"7A", true},                                                          // the auditor queries and prints
        {"1C", true},                                                          // no flags: nothing restricted
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rights);
        ui = std::make_unique<TScriptedInteraction>();
        Application()->SetTag(0);
        form = std::make_unique<TFormaPrueba>();
        const QString rights = QLatin1String(c.rights);
        form->AjustarRespuesta = [rights](Variant& out) { out[11] = Variant(rights); };
        form->PSecuenciaMostrar();
        EXPECT_EQ(Dump(*form).join(QLatin1Char(10)).toStdString(),
                  Expected(c.right).join(QLatin1Char(10)).toStdString());
        form.reset();
    }
}

// "caption|on/off|visible" per item of a menu, sub-items indented.
QStringList DumpMenu(TMenuItem* menu, const QString& indent = QString()) {
    QStringList out;
    for (int i = 0; i < menu->Count(); ++i) {
        TMenuItem* item = menu->Items(i);
        out << indent + QStringLiteral("%1|%2%3")
                            .arg(item->Caption(), item->Enabled() ? "on" : "off", item->Visible() ? "" : "|hidden");
        out << DumpMenu(item, indent + QStringLiteral("  "));
    }
    return out;
}

// "Herramientas" at show time with and without right five, the export items,
// the "?" menu's hidden calculator; the saved entries of the program come with
// the first query-by-example click only, and each entry runs its command.
TEST_P(MenusMaestroTest, ToolsMenuWithTheProgramsSavedEntriesFromTheFirstQueryByExample) {
    const QString herramientas[] = {
        QStringLiteral("&Correo|on"),           QStringLiteral("-|on"),
        QStringLiteral("&Reportes|%1"),         QStringLiteral("  &Insertar|on"),
        QStringLiteral("  &Eliminar|on"),       QStringLiteral("  E&ditar|on"),
        QStringLiteral("&Graficas|%1"),         QStringLiteral("  &Insertar|on"),
        QStringLiteral("  &Eliminar|on"),       QStringLiteral("  E&ditar|on"),
        QStringLiteral("Combinacion con &Word|on"), QStringLiteral("  &Insertar|on"),
        QStringLiteral("  &Eliminar|on"),       QStringLiteral("  E&ditar|on"),
        QStringLiteral("-|on"),                 QStringLiteral("&Sumatoria Columna|on"),
        QStringLiteral("Calculadora|on")};
    for (const auto& [rights, e] : {std::pair{"1CSSSSNSSSS", "off"}, std::pair{"1CSSSSSSSSS", "on"}}) {
        SCOPED_TRACE(rights);
        form = std::make_unique<TFormaPrueba>();
        const QString r = QLatin1String(rights);
        form->AjustarRespuesta = [r](Variant& out) { out[11] = Variant(r); };
        form->PSecuenciaMostrar();
        QStringList esperado;
        for (const QString& l : herramientas) esperado << (l.contains(QLatin1String("%1")) ? l.arg(e) : l);
        auto* menu = dynamic_cast<TMenuItem*>(form->FindComponent(QStringLiteral("Correo1")));
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->Caption(), QStringLiteral("Herramientas"));
        EXPECT_EQ(DumpMenu(menu).join(QLatin1Char('\n')).toStdString(), esperado.join(QLatin1Char('\n')).toStdString());
        auto* exportar = dynamic_cast<TMenuItem*>(form->FindComponent(QStringLiteral("Exportar1")));
        ASSERT_NE(exportar, nullptr);
        EXPECT_EQ(DumpMenu(exportar).join(QLatin1Char('\n')).toStdString(),
                  QStringLiteral("Texto|on\nXML|on\n&Exportar a Excel|%1\nExportar a MS Acces&s|%1").arg(e).toStdString());
        TMenuItem* ayuda = form->MMnFrm->Items()->Find(QStringLiteral("?"));
        ASSERT_NE(ayuda, nullptr);
        EXPECT_EQ(ayuda->ShortCut(), ShortCut(VK_F1, ssCtrl));
        EXPECT_EQ(DumpMenu(ayuda).join(QLatin1Char('\n')).toStdString(),
                  "Ayuda|on\n-|on|hidden\nCalculadora|on|hidden\n-|on\nAcerca de Vextor|on");
    }

    // Saved entries of this program and of another one.
    const char* filas[] = {
        "INSERT INTO GN_DGRAF (ACT_USUA, ACT_ESTA, FOR_DGRA, RMT_DGRA, NOM_DGRA, DEF_DGRA) "
        "VALUES ('ADMIN', 'A', 'KGnLgqib', 3, 'Por código', 'TIPO=B')",
        "INSERT INTO GN_DGRAF (ACT_USUA, ACT_ESTA, FOR_DGRA, RMT_DGRA, NOM_DGRA, DEF_DGRA) "
        "VALUES ('ADMIN', 'A', 'OTROPROG', 4, 'Ajena', 'TIPO=B')",
        "INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, RUT_DREP) "
        "VALUES ('ADMIN', CURRENT_TIMESTAMP, 'A', 'KGNLGQIB', 7, 'Diario', '-')",
        "INSERT INTO GN_CWORD (ACT_USUA, ACT_ESTA, FOR_CWOR, RMT_CWOR, NOM_CWOR) "
        "VALUES ('ADMIN', 'A', 'kgnlgqib', 9, 'Carta')",
    };
    for (const char* sql : filas) m_data.Owner().Execute(QString::fromUtf8(sql), [](const QString&) { return Variant(); });
    TFormaPrueba& f = *form;
    auto submenu = [&](const char* nombre) {
        auto* m = dynamic_cast<TMenuItem*>(f.FindComponent(QLatin1String(nombre)));
        return m ? DumpMenu(m).mid(3).join(QLatin1Char('\n')).toStdString() : std::string("missing");
    };
    EXPECT_EQ(submenu("Graficas1"), "") << "nothing listed before the first query by example";
    ASSERT_TRUE(f.DBQbe1 && f.DBQbe1->OnClick);
    f.DBQbe1->OnClick(f.DBQbe1);
    EXPECT_FALSE(f.Bandera);
    EXPECT_EQ(submenu("Graficas1"), "-|on\n&3 Por código|on");
    EXPECT_EQ(submenu("Reportes1"), "-|on\n&7 Diario|on") << "the reports' program matches in any case";
    EXPECT_EQ(submenu("CombinacionconWord1"), "") << "the Word program matches exactly";
    EXPECT_FALSE(f.CdsTemporal->Active());

    // Later clicks leave the submenus alone.
    m_data.Owner().Execute(QStringLiteral("DELETE FROM GN_DGRAF"), [](const QString&) { return Variant(); });
    f.DBQbe1->OnClick(f.DBQbe1);
    EXPECT_EQ(submenu("Graficas1"), "-|on\n&3 Por código|on");
}

// "Texto" and "XML" under "E&xportar": the save dialog's extension and filter,
// the file written from the grid's rows; the XML loads back with the same rows.
TEST_P(MenusMaestroTest, TextAndXmlEntriesWriteTheGridRows) {
    TFormaPrueba& f = Mostrar();
    f.AbrirTodo();
    const int filas = f.Maestro->RecordCount();
    ASSERT_GT(filas, 0);
    QTemporaryDir dir;
    struct Case {
        const char* item;
        const char* ext;
        const char* filter;
    } cases[] = {{"Texto1", "txt", "*.txt|Texto"}, {"MnuIExportXML", "xml", "*.xml|Archivos XML"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        const QString file = dir.filePath(QStringLiteral("log.") + QLatin1String(c.ext));
        ui->Files.push_back(file);
        auto* item = dynamic_cast<TMenuItem*>(f.FindComponent(QLatin1String(c.item)));
        ASSERT_NE(item, nullptr);
        item->Click();
        ASSERT_EQ(ui->Last().Kind, QStringLiteral("save"));
        EXPECT_EQ(ui->Last().Filter, QLatin1String(c.filter));
        ASSERT_TRUE(QFile::exists(file));
        if (QLatin1String(c.ext) == QLatin1String("txt")) {
            QFile in(file);
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            EXPECT_EQ(in.readAll().count("\r\n"), filas);
        } else {
            TClientDataSet back;
            back.LoadFromFile(file);
            EXPECT_EQ(back.RecordCount(), filas);
            EXPECT_EQ(back.FieldCount(), f.Maestro->FieldCount());
        }
    }
}

// The column sum over the master query: the main-table alias prefixes the
// column, the label and the sum in "#,###.##", non-numeric columns refused,
// no rows no message.
TEST_P(MenusMaestroTest, ColumnSumOverTheMasterQuery) {
    TFormaPrueba& f = Mostrar();
    f.AbrirTodo();
    ASSERT_GT(f.Maestro->RecordCount(), 0);
    double esperado = 0;
    for (f.Maestro->First(); !f.Maestro->Eof(); f.Maestro->Next())
        esperado += f.Maestro->FieldByName(QStringLiteral("RMT_LOGE"))->AsFloat();
    TField* campo = f.Maestro->FieldByName(QStringLiteral("RMT_LOGE"));
    campo->SetDisplayLabel(QStringLiteral("Consecutivo"));
    const int antes = ui->Count(QStringLiteral("message"));
    PSumatoriaColumna(f.CdsTemporal, f.Maestro, campo, QStringLiteral("l"));
    ASSERT_EQ(ui->Count(QStringLiteral("message")), antes + 1);
    EXPECT_EQ(ui->Last().Text, QStringLiteral("Consecutivo : ") + FormatFloat(QStringLiteral("#,###.##"), esperado));
    EXPECT_TRUE(f.CdsTemporal->CommandText().startsWith(QStringLiteral(" SELECT SUM(L.RMT_LOGE)\r\nFROM GN_LGQIB L")))
        << f.CdsTemporal->CommandText().toStdString();
    try {
        PSumatoriaColumna(f.CdsTemporal, f.Maestro, f.Maestro->FieldByName(QStringLiteral("NOM_FILE")), QString());
        ADD_FAILURE() << "a text column was summed";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, QStringLiteral("Funcionalidad No Aplica Para Este Tipo de Dato!!!"));
    }
    // A master query without rows: nothing is shown.
    f.Maestro->Close();
    f.Maestro->SetCommandText(f.SqlCompleto() + QStringLiteral(" AND L.RMT_LOGE < 0"));
    f.Maestro->Params().FindParam(QStringLiteral("P_COD_EMPR"))->SetValue(Variant(std::int16_t(Application()->Tag())));
    f.Maestro->Open();
    ASSERT_TRUE(f.Maestro->IsEmpty());
    PSumatoriaColumna(f.CdsTemporal, f.Maestro, f.Maestro->FieldByName(QStringLiteral("RMT_LOGE")),
                      QStringLiteral("L"));
    EXPECT_EQ(ui->Count(QStringLiteral("message")), antes + 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, MenusMaestroTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         BackendName);

} // namespace
