/*
 * Loads the demo report's definition from a resource built into the program and stores it in
 * GN_DREPO as the only report of program KGnLgqib.
 */
#include "erp/app-server/DemoReporte.h"

#include "platform/rtl/Exceptions.h"

#include <QFile>

namespace kg::appserver {

QByteArray DefinicionReporteDemo() {
    QFile f(QStringLiteral(":/appserver/ReporteDemoGnLgqib.xml"));
    if (!f.open(QIODevice::ReadOnly)) throw EInOutError(QStringLiteral("Falta el reporte de demostración"));
    return f.readAll();
}

void SembrarReporteDemo(Database& db, const Variant& now) {
    // Ignoring case catches every spelling of the program code. A report 1 left behind would clash
    // with the insert on the key (FOR_DREP, RMT_DREP).
    db.Execute(QStringLiteral("DELETE FROM GN_DREPO WHERE UPPER(FOR_DREP) = 'KGNLGQIB'"), {});
    const QByteArray plan = DefinicionReporteDemo();
    db.Execute(QStringLiteral("INSERT INTO GN_DREPO (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_DREP, RMT_DREP, NOM_DREP, "
                              "RUT_DREP, REP_PLAN) VALUES ('ADMIN', :HORA, 'A', 'KGnLgqib', 1, :NOMBRE, "
                              "'PLANTILLA DINAMICA FASTREPORTS', :PLAN)"),
               [&](const QString& name) {
                   // Called with a parameter name; whatever is neither HORA nor NOMBRE gets the
                   // definition's bytes, so a new parameter needs its own branch.
                   if (name.compare(QLatin1String("HORA"), Qt::CaseInsensitive) == 0) return now;
                   if (name.compare(QLatin1String("NOMBRE"), Qt::CaseInsensitive) == 0)
                       return Variant(QStringLiteral("Reporte Dinámico Log de Integración"));
                   return Variant::FromBytes(plan);
               });
}

} // namespace kg::appserver
