// Parameter markers of a dataset's SQL text (TParams::ParseSQL): every ":NAME"
// outside quotes becomes one '?', one parameter per distinct name is created,
// and parsing without creating gives the same text.
#include "platform/data/DB.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString sql = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    TParams params;
    const QString out = params.ParseSQL(sql, true);
    TParams none;
    if (none.ParseSQL(sql, false) != out || none.Count() != 0) std::abort();
    // Each marker is one '?' in place of at least two characters (":X"); a text
    // with '?' of its own (maybe inside a quoted name) is not counted.
    const qsizetype markers = out.count(QLatin1Char('?'));
    if (!sql.contains(QLatin1Char('?')) && (markers < params.Count() || out.size() > sql.size() - markers)) {
        std::fprintf(stderr, "%lld marcas, %d parámetros\n", static_cast<long long>(markers), params.Count());
        std::abort();
    }
    for (int i = 0; i < params.Count(); ++i) {
        const QString name = params[i]->Name;
        if (name.isEmpty() || params.FindParam(name) != params[i]) std::abort();
    }
    // Parsing again adds nothing to the parameters already there.
    TParams again(params);
    again.ParseSQL(sql, true);
    if (again.Count() != params.Count()) std::abort();
    return 0;
}
