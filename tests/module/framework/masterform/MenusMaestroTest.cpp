// The top band's buttons and the "Archivo" entries under the print-and-export
// right: the band dumped as text for a user with and without it.
#include "tests/module/framework/masterform/MasterFormFixture.h"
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
            ASSERT_EQ(back.FieldCount(), f.Maestro->FieldCount());
            // The same rows, value by value.
            back.First();
            for (f.Maestro->First(); !f.Maestro->Eof(); f.Maestro->Next(), back.Next())
                for (int i = 0; i < back.FieldCount(); ++i)
                    EXPECT_EQ(back.Fields().Fields(i)->AsString(), f.Maestro->Fields().Fields(i)->AsString())
                        << back.Fields().Fields(i)->FieldName().toStdString() << " row " << back.RecNo();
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
