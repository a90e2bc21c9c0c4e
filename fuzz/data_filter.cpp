// Filter texts of datasets: the first byte gives the filter options, the rest is
// the Filter. A text is either refused with EDatabaseError or filters the rows;
// the rows the filtered dataset shows are those the expression accepts one by one.
#include "platform/data/ClientDataSet.h"
#include "platform/data/FilterExpr.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
std::unique_ptr<TClientDataSet> makeRows() {
    auto ds = std::make_unique<TClientDataSet>();
    ds->FieldDefs().Add(QStringLiteral("COD_EMPR"), ftInteger);
    ds->FieldDefs().Add(QStringLiteral("NOM_FILE"), ftString, 255);
    ds->FieldDefs().Add(QStringLiteral("VAL_MONT"), ftFloat);
    ds->FieldDefs().Add(QStringLiteral("FEC_TRAN"), ftDateTime);
    ds->FieldDefs().Add(QStringLiteral("IND_REIN"), ftBoolean);
    ds->FieldDefs().Add(QStringLiteral("COD_RESP"), ftSmallint);
    ds->CreateDataSet();
    ds->AppendRecord({Variant(1), Variant(QStringLiteral("factura_001.pdf")), Variant(1250.5),
                      Variant::FromDateTime(45292.5), Variant(true), Variant(std::int16_t(200))});
    ds->AppendRecord({Variant(2), Variant(QString(255, QLatin1Char('a'))), Variant(-0.01), Variant::FromDateTime(-1.25),
                      Variant(false), Variant(std::int16_t(-1))});
    ds->AppendRecord(
        {Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null(), Variant::Null()});
    ds->AppendRecord({Variant(3), Variant(QStringLiteral("Año ñandú 'x' *")), Variant(1e300),
                      Variant::FromDateTime(2958465.99), Variant(true), Variant(std::int16_t(409))});
    ds->MergeChangeLog();
    return ds;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const TFilterOptions options = data[0] & (foCaseInsensitive | foNoPartialCompare);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    std::shared_ptr<TFilterExpression> expr;
    try {
        expr = TFilterExpression::Parse(text);
    } catch (const EDatabaseError&) {
        return 0;
    }
    auto ds = makeRows();
    int accepted = 0;
    try {
        for (ds->First(); !ds->Eof(); ds->Next())
            if (!expr || expr->Evaluate(*ds, options)) ++accepted;
    } catch (const Exception&) {
        // A comparison that cannot be made (a text against a number) is refused.
        return 0;
    }
    ds->SetFilterOptions(options);
    ds->SetFilter(text);
    ds->SetFiltered(true);
    int shown = 0;
    for (ds->First(); !ds->Eof(); ds->Next()) ++shown;
    if (shown != accepted || ds->RecordCount() != accepted) {
        std::fprintf(stderr, "filtro: %d aceptadas, %d mostradas\n", accepted, shown);
        std::abort();
    }
    return 0;
}
