// Stored reports (users keep them in the database, so a stored report is input
// from another user): refused with EReadError, or loaded so that saving it gives
// bytes that load back to the same bytes; a loaded report lays out over a few
// rows of every dataset it names, or refuses with an Exception.
#include "platform/report/ReportCursor.h"
#include "platform/report/ReportLayout.h"
#include "platform/report/ReportStorage.h"

#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace report;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz_report_storage";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    ensureReportFonts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReportDefinition r;
    try {
        loadReport(r, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const EReadError&) {
        return 0;
    }
    const QByteArray saved = saveReport(r);
    ReportDefinition again;
    loadReport(again, saved);
    if (saveReport(again) != saved) {
        std::fprintf(stderr, "guardado de nuevo distinto:\n%s\n", saved.constData());
        std::abort();
    }

    std::vector<std::unique_ptr<TMemoryReportCursor>> cursors;
    for (const ReportDataset& d : std::vector<ReportDataset>(again.datasets)) {
        auto c = std::make_unique<TMemoryReportCursor>(
            QStringList{QStringLiteral("COD_EMPR"), QStringLiteral("NOM_FILE"), QStringLiteral("FEC_TRAN")});
        c->AddRow({Variant(1), Variant(QStringLiteral("uno.pdf")), Variant::FromDateTime(45292.5)});
        c->AddRow({Variant::Null(), Variant(QString(300, QLatin1Char('x'))), Variant::Null()});
        again.bindDataset(d.name, c.get());
        cursors.push_back(std::move(c));
    }
    again.now = 45292.75;
    try {
        const PreparedReport p = prepareReport(again);
        (void)p.dump();
    } catch (const Exception&) {
        // A definition that cannot run says so.
    }
    return 0;
}
