// Fuzz target: how the application server reads a client statement for the rights
// (writes, their tables, companies named) on both backends. No crash, no hang, and
// a leading blank changes nothing.
#include "erp/app-server/Security.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    int calls = 0;
    const kg::appserver::ParamValue param = [&](const QString& name) {
        ++calls;
        return calls % 3 == 0 ? Variant::Null() : calls % 3 == 1 ? Variant(name) : Variant(calls);
    };
    for (const kg::appserver::Backend b : {kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL}) {
        const kg::appserver::StatementScan a = kg::appserver::ScanStatement(sql, b);
        const kg::appserver::StatementScan c = kg::appserver::ScanStatement(QLatin1Char(' ') + sql, b);
        if (a.writes != c.writes || a.targets != c.targets || a.identifiers != c.identifiers) std::abort();
        (void)kg::appserver::CompaniesNamed(sql, b, param);
    }
    return 0;
}
