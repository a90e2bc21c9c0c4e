// Settings of the service programs: the database setting (SQLite file or
// PostgreSQL URL, DbConfig::Parse), the integration service's forced outcome
// ("CODE[:MESSAGE][@COUNT]") and the host program's command line (one argument
// per line). Each is accepted or refused with its own error, never anything else.
#include "erp/app-server/Database.h"
#include "erp/host-app/HostSession.h"
#include "erp/integration-service/IntegrationServer.h"

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace kg::appserver;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    try {
        const DbConfig c = DbConfig::Parse(text);
        if (c.backend == Backend::PostgreSQL && (c.host.isEmpty() || c.database.isEmpty() || c.port < 0)) std::abort();
        if (c.backend == Backend::SQLite && c.file.isEmpty()) std::abort();
        // The description never depends on the password.
        DbConfig other = c;
        other.password = QStringLiteral("otra-clave");
        if (other.Describe() != c.Describe()) std::abort();
    } catch (const EDatabaseError&) {}

    QString error;
    const auto outcome = kg::integration::ParseForcedOutcome(text, &error);
    if (!outcome && error.isEmpty()) std::abort();
    if (outcome && outcome->count < -1) std::abort();

    QStringList args{QStringLiteral("tervane-host")};
    for (const QString& a : text.split(QLatin1Char('\n')))
        if (!a.contains(QLatin1String("password-file"))) args << a; // names a file to read, not an option text
    try {
        const THostOptions o = ParseHostArguments(args, QStringLiteral("clave-entorno"));
        (void)o.Sesion.CadenaPermisos();
        if (!o.Sesion.Empresa.trimmed().isEmpty()) {
            bool ok = false;
            o.Sesion.Empresa.trimmed().toShort(&ok);
            if (!ok) std::abort();
        }
    } catch (const std::runtime_error&) {}
    return 0;
}
