// Saved queries of the query-by-example dialog (".kqb" files, written by users
// and copied between machines): the input is the file. It is loaded into the
// dialog, whose condition text is then built; the sort clause names offered
// fields only, whatever the file's ORDER section says.
#include "module/framework/components/UGNDLG.h"
#include "platform/rtl/SysUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {
struct Fixture {
    QTemporaryDir drive;
    QString folder;
    TKQBE* dialog = nullptr;
    std::vector<TCampoQbe> campos = {
        {QStringLiteral("a.NOM_FILE"), QStringLiteral("Archivo"), QStringLiteral("S"), QString()},
        {QStringLiteral("a.FEC_TRAN"), QStringLiteral("Fecha"), QStringLiteral("D"), QString()},
        {QStringLiteral("a.COD_RESP"), QStringLiteral("Codigo Respuesta"), QStringLiteral("I"), QString()},
        {QStringLiteral("DES_RESP"), QStringLiteral("Respuesta"), QStringLiteral("S"), QString()},
    };
};
Fixture* g = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_qbe_saved_query";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    g = new Fixture;
    std::atexit([] { g->drive.remove(); }); // the dialog stays to the end; its folder does not
    qputenv("VEXTOR_DRIVE_C", g->drive.path().toLocal8Bit());
    g->folder = g->drive.filePath(QStringLiteral("Vextor/Consultas/TFrmGnLgqib"));
    QDir().mkpath(g->folder);
    g->dialog = new TKQBE(nullptr);
    g->dialog->SetFormatoFechaQBE(QStringLiteral("dd/mm/yyyy"));
    g->dialog->SetFormaDueno(QStringLiteral("TFrmGnLgqib"));
    g->dialog->PCargarGrilla(g->campos);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        QDir().mkpath(g->folder); // a temporary folder can be cleaned away under a long run
        QFile f(g->folder + QStringLiteral("/SQL001.kqb"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TKQBE& d = *g->dialog;
    d.PListarConsultas();
    if (d.LstHistorial->Count() != 1) std::abort();
    d.PCargarConsulta(0);
    std::vector<TCampoQbe> campos = g->campos;
    const QString sql = d.AsignarSQL(campos, size % 2 == 0, int(campos.size()));
    if (d.AsignarSQL(campos, size % 2 == 0, int(campos.size())) != sql) std::abort();
    if (d.LstOrden->Count() > 0) {
        const qsizetype at = sql.lastIndexOf(QLatin1String(" order by "));
        if (at < 0) std::abort();
        for (const QString& part : sql.mid(at + 10).split(QLatin1Char(','))) {
            bool offered = false;
            for (const TCampoQbe& c : g->campos)
                offered |= part == c.CAMPO + QStringLiteral(" ASC") || part == c.CAMPO + QStringLiteral(" DESC");
            if (!offered) {
                std::fprintf(stderr, "orden no ofrecido: '%s' en '%s'\n", qPrintable(part), qPrintable(sql));
                std::abort();
            }
        }
    }
    return 0;
}
