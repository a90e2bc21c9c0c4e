// The application server's readers of client statements and stored date texts:
// ParseStatement (":NAME" markers to '?'), TablesInStatement and FindColumnFor
// (result column types), TextToDateTime. A statement without ':' passes through
// unchanged; every marker stands for one occurrence; a date text that reads
// writes back to a text that reads as the same moment.
#include "erp/app-server/Database.h"
#include "erp/app-server/Schema.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace kg::appserver;

namespace {
[[noreturn]] void fail(const char* what, const QString& text) {
    std::fprintf(stderr, "%s: '%s'\n", what, qPrintable(text));
    std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString st = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    const ParsedStatement p = ParseStatement(st);
    if (!st.contains(QLatin1Char(':')) && p.sql != st) fail("sentencia sin parámetros cambiada", st);
    if (p.sql.count(QLatin1Char('?')) - st.count(QLatin1Char('?')) != p.occurrences.size())
        fail("marcas y apariciones", st);
    if (p.distinctNames.size() > p.occurrences.size()) fail("nombres distintos", st);
    for (const QString& n : p.occurrences) {
        if (n.isEmpty()) fail("parámetro sin nombre", st);
        int same = 0;
        for (const QString& d : p.distinctNames) same += d.compare(n, Qt::CaseInsensitive) == 0;
        if (same != 1) fail("nombre de parámetro repetido o perdido", st);
    }

    const QStringList tables = TablesInStatement(st);
    for (int i = 0; i < tables.size(); ++i) {
        if (!FindTable(tables[i]) || tables.indexOf(tables[i]) != i) fail("tabla", st);
    }
    // Result columns are looked up by the words of the statement.
    for (const QString& word : st.split(QLatin1Char(' '), Qt::SkipEmptyParts).mid(0, 16))
        if (const ColumnDef* c = FindColumnFor(word, tables); c && c->name.isEmpty()) fail("columna", st);

    // A moment written as text reads back as the same moment (compared as text:
    // between -1 and 0 two values stand for the same moment).
    auto readsBack = [](TDateTime v) {
        const QString written = DateTimeToText(v);
        TDateTime back = 0;
        if (!TextToDateTime(written, back) || DateTimeToText(back) != written) fail("fecha escrita y leída", written);
    };
    TDateTime d = 0;
    if (TextToDateTime(st, d)) {
        if (!std::isfinite(d)) fail("fecha no finita", st);
        readsBack(d);
    }
    if (size >= sizeof(double)) {
        double v;
        std::memcpy(&v, data, sizeof v);
        if (std::isfinite(v) && v > -693593 && v < 2958466) readsBack(v);
    }
    return 0;
}
