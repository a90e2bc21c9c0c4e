// Texts of report objects with [expressions] (they come from stored reports):
// the first byte picks the display kind, the rest is the text and, after a NUL
// byte, the display format. A text always evaluates to a text (a bad expression
// gives its error text in place); a bare expression raises only Exception.
#include "platform/report/ReportCursor.h"
#include "platform/report/ReportExpression.h"

#include <cstdint>
#include <memory>

using namespace report;

namespace {
struct Fixture {
    ReportDefinition report;
    TMemoryReportCursor log{{QStringLiteral("COD_EMPR"), QStringLiteral("NOM_FILE"), QStringLiteral("FEC_TRAN"),
                             QStringLiteral("VAL_MONT"), QStringLiteral("IMG")}};
    Fixture() {
        log.AddRow({Variant(1), Variant(QStringLiteral("uno.pdf")), Variant::FromDateTime(45292.5), Variant(12.5),
                    Variant::FromBytes(QByteArray("\x89PNG", 4))});
        report.addDataset(QStringLiteral("frxDBDGnLgqib"), QStringLiteral("QryGnLgqib"), &log);
        report.addDataset(QStringLiteral("frxDBDGnEmpre"), QStringLiteral("QryGnEmpre"));
        report.setVariable(QStringLiteral("Generales"), QStringLiteral("Titulo"), QStringLiteral("[DATE] [PAGE#]"));
        report.addFunction(QStringLiteral("Mayusculas"), QStringLiteral("Texto"), QStringLiteral("En mayúsculas"),
                           [](const std::vector<Variant>& a) {
                               return a.empty() ? Variant(QString()) : Variant(VarToStr(a[0]).toUpper());
                           });
        report.addFunction(QStringLiteral("Suma"), QStringLiteral("Números"), QStringLiteral("Suma"),
                           [](const std::vector<Variant>& a) {
                               double s = 0;
                               for (const Variant& v : a) s += v.toDouble();
                               return Variant(s);
                           });
        report.onGetValue = [](const QString& name, Variant& v) {
            if (name.compare(QLatin1String("Empresa"), Qt::CaseInsensitive) == 0) v = Variant(std::int16_t(1));
        };
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Fixture* f = new Fixture;
    if (size == 0) return 0;
    const DisplayKind kind = DisplayKind(data[0] % 4);
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype nul = rest.indexOf('\0');
    const QString text = QString::fromUtf8(nul < 0 ? rest : rest.left(nul));
    const QString format = nul < 0 ? QString() : QString::fromUtf8(rest.mid(nul + 1));

    EvalContext ctx;
    ctx.report = &f->report;
    ctx.page = 2;
    ctx.totalPages = data[0] & 0x80 ? 0 : 3;
    ctx.now = 45292.75;
    f->log.First();
    const CompiledText compiled(text);
    (void)compiled.evaluate(ctx, kind, format);
    try {
        (void)compiled.value(ctx);
    } catch (const Exception&) {
        // A single expression that cannot be evaluated raises.
    }
    try {
        (void)evaluateExpression(text, ctx);
    } catch (const Exception&) {
        // Refused with the reason.
    }
    return 0;
}
