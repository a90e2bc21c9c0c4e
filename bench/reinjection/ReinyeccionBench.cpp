// 1,000 failed log rows, each of its own GUID with a 100 KB file, re-injected
// one at a time through the engine and then (the same rows made failed again)
// by the bulk run with its default concurrency, in the same run. The application
// server, the attachment store and the integration service run as their own
// programs on loopback, so the peak memory printed is the module's process.
//
//   bench_reinyeccion [--filas N] [--kb K] [--concurrencia C]
#include "erp/app-server/Database.h"
#include "module/connection/USDCOMConnection.h"
#include "module/integrationlog/DGnLgqib.h"
#include "module/integrationlog/KReinyeccion.h"
#include "platform/os/ComObj.h"
#include "platform/rtl/DateTime.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>

namespace {

using kg::appserver::Database;
using kg::appserver::DbConfig;

// Registration and connection must agree on this ProgID and on the GUID below: main registers the
// class under both, then hands the same pair to the connection.
const QString kProgId = QStringLiteral("KGnLgqib.KGnLgqibDmr");
const QString kGuid = QStringLiteral("{A354F7F2-E591-4A1E-B715-C484D22D6A2D}");
// One password for both ends: the demo data is created with it and ProgramLogin sends it.
const QString kClave = QStringLiteral("clave-de-medidas");
constexpr int kPrimera = 10000; // RMT_LOGE and RAD_CONT of the first row

// Pads the number to twelve digits, so 10000 ends the GUID in 000000010000. The fixed first group
// is what the LIKE patterns in deshacer and aceptadasEnBase match; change it in all three places
// together.
QString guidDe(int n) { return QStringLiteral("be0c1a52-4d1e-4b8e-9a10-%1").arg(n, 12, 10, QLatin1Char('0')); }

// Takes the field name with its colon. A line such as "VmHWM:  51200 kB" loses the label, is
// trimmed, and its first word gives 51200. Returns -1 if the file can't be opened or has no such
// field.
long estadoKb(const char* campo) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (l.startsWith(campo)) return l.mid(int(qstrlen(campo))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Writing 5 to clear_refs makes Linux lower VmHWM to the present resident size, so a later reading
// covers only what came after. If the file can't be opened the old peak stays in force.
void reiniciarPico() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// Owns its process through unique_ptr, so it can be moved out of iniciar but not copied.
struct TPrograma {
    std::unique_ptr<QProcess> Proceso;
    QString Url;
};

// Starts a program and returns once it has announced its address. The programs get port 0 and pick
// a free port themselves, so their output is the only place to learn the address. Any failure ends
// the bench through qFatal.
TPrograma iniciar(const QString& programa, const QStringList& args) {
    TPrograma p;
    p.Proceso = std::make_unique<QProcess>();
    // Errors go straight to the bench's own stderr, which leaves standard output for the
    // announcement alone.
    p.Proceso->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.Proceso->start(programa, args);
    if (!p.Proceso->waitForStarted(10000)) qFatal("no se pudo iniciar %s", qPrintable(programa));
    QByteArray salida;
    const QRegularExpression re(QStringLiteral("escuchando en (http://\\S+)"));
    // The match is tried on all the text gathered so far, since the announcement may come in
    // several reads. The 120 seconds limit each wait for more output, not the whole start.
    for (;;) {
        const QRegularExpressionMatch m = re.match(QString::fromUtf8(salida));
        if (m.hasMatch()) {
            p.Url = m.captured(1);
            return p;
        }
        if (!p.Proceso->waitForReadyRead(120000)) qFatal("%s no indicó su dirección", qPrintable(programa));
        salida += p.Proceso->readAllStandardOutput();
    }
}

// Asks politely first and kills only after ten seconds without an exit, which gives the program
// time to close its files.
void detener(TPrograma& p) {
    p.Proceso->terminate();
    if (!p.Proceso->waitForFinished(10000)) p.Proceso->kill();
}

// The failed rows (a GUID each) and their attachment rows.
void sembrar(Database& db, int filas) {
    // Both inserts of each row share one transaction, so 1,000 rows mean 2,000 inserts and a
    // single commit.
    db.Begin();
    for (int i = 0; i < filas; ++i) {
        // Row i gets number 10000 + i, used as RMT_LOGE, as RAD_CONT and in the GUID; that shared
        // number is what ties log row, attachment row and stored file together.
        const int n = kPrimera + i;
        // COD_RESP 500 with IND_REIN null is the state the bench treats as failed and pending:
        // leerFallidas selects on the null mark, and deshacer leaves rows with code 500 in place.
        db.Execute(QStringLiteral(
                       "INSERT INTO GN_LGQIB (ACT_USUA,ACT_HORA,ACT_ESTA,CAS_CONT,ADJ_GUID,COD_EMPR,RMT_LOGE,SID_RESP,"
                       "COD_RESP,MEN_RESP,IDF_QUIB,COD_DEPA,COD_SEDC,COD_SUDC,COD_DOCU,COD_USUA,NOM_FILE,FEC_TRAN,"
                       "IND_REIN,RMT_LGRE,COD_EMPL,COD_RETO) VALUES ('INTEGRA',:H,'A',0,:G,1,:R,:R,500,'falla','0',"
                       "10,100,1,1,'DIGITA','anexo.pdf',:H,NULL,NULL,1001,0)"),
                   [&](const QString& p) -> Variant {
                       // Values are supplied by parameter name, in whatever case it arrives. H and
                       // G are singled out and the rest, here :R for both RMT_LOGE and SID_RESP,
                       // gets the row number.
                       const QString u = p.toUpper();
                       if (u == QLatin1String("H")) return Variant::FromDateTime(EncodeDate(2026, 4, 1));
                       if (u == QLatin1String("G")) return Variant(guidDe(n));
                       return Variant(n);
                   });
        // COD_EMPR 1, RAD_CONT n and ADJ_CONT 1 must spell the same key under which main puts the
        // file in the store, 1:10000:1 for the first row.
        db.Execute(QStringLiteral("INSERT INTO GN_ADJUN (ACT_USUA,ACT_HORA,ACT_ESTA,COD_EMPR,RAD_CONT,ADJ_CONT,"
                                  "ADJ_NOMB,ADJ_TIPO,TIP_DOCU,ADJ_GUID,UPL_INTF) VALUES ('DIGITA',:H,'A',1,:R,1,"
                                  "'anexo.pdf','P',1,:G,'N')"),
                   [&](const QString& p) -> Variant {
                       const QString u = p.toUpper();
                       if (u == QLatin1String("H")) return Variant::FromDateTime(EncodeDate(2026, 4, 1));
                       if (u == QLatin1String("G")) return Variant(guidDe(n));
                       return Variant(n);
                   });
    }
    db.Commit();
}

// The rows failed again: the accepted attempts go, the marks are cleared.
void deshacer(Database& db, int filas) {
    // Serves the three statements below. BETWEEN includes both ends, hence the -1: 1,000 rows
    // cover 10000 to 10999. The DELETE has no parameters, so it asks for none.
    auto p = [&](const QString& n) -> Variant {
        return n.toUpper() == QLatin1String("A") ? Variant(kPrimera) : Variant(kPrimera + filas - 1);
    };
    db.Begin();
    // Only rows with code 200 go; the seeded ones carry 500 and survive. Without this the second
    // count in aceptadasEnBase would include the first run's successes.
    db.Execute(QStringLiteral("DELETE FROM GN_LGQIB WHERE COD_EMPR = 1 AND COD_RESP = 200 AND ADJ_GUID LIKE "
                              "'be0c1a52-%'"),
               p);
    // A null IND_REIN brings the rows back into leerFallidas; a row left marked would make the
    // second count check in main abort.
    db.Execute(QStringLiteral("UPDATE GN_LGQIB SET IND_REIN = NULL, RMT_LGRE = NULL WHERE COD_EMPR = 1 AND "
                              "RMT_LOGE BETWEEN :A AND :B"),
               p);
    // Back to the value sembrar wrote, so both runs start from the same attachment rows.
    db.Execute(QStringLiteral("UPDATE GN_ADJUN SET UPL_INTF = 'N' WHERE COD_EMPR = 1 AND RAD_CONT BETWEEN :A AND :B"),
               p);
    db.Commit();
}

// Counts the accepted attempts from the table itself, as a check on what the engine reports. It is
// only printed and has no part in the exit code.
int aceptadasEnBase(Database& db) {
    return int(db.Select(QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB WHERE COD_EMPR = 1 AND COD_RESP = 200 AND "
                                        "ADJ_GUID LIKE 'be0c1a52-%'"),
                         [](const QString&) { return Variant::Null(); })
                   .rows.size());
}

// Reads the pending rows in RMT_LOGE order. The unchanged base query is passed in because SetSQL
// replaces the dataset's text: building on the current text would add the filters and the ORDER BY
// a second time.
std::vector<reinyeccion::TFilaReinyeccion> leerFallidas(TDtmGnLgqib& dtm, const QStringList& sqlBase) {
    SClientDataSet* log = dtm.SClntDtStGnLgqib;
    if (log->Active()) log->Close();
    QStringList sql = sqlBase;
    // The fragment opens with "and", so the base query must end inside a WHERE clause and call the
    // log table a. There is no upper limit on RMT_LOGE; main compares the number of rows read with
    // the number seeded.
    sql << QStringLiteral("  and a.COD_EMPR = 1 and a.RMT_LOGE >= %1 and a.IND_REIN is null").arg(kPrimera)
        << QStringLiteral(" order by a.RMT_LOGE");
    log->SetSQL(sql);
    log->Open();
    std::vector<reinyeccion::TFilaReinyeccion> r;
    // Each row is turned into a TFilaReinyeccion while the cursor stands on it, because the
    // dataset is closed before the runs begin.
    for (log->First(); !log->Eof(); log->Next()) r.push_back(reinyeccion::TFilaReinyeccion::DesdeDataSet(log));
    log->Close();
    return r;
}

} // namespace

// Returns 0 when both runs had all rows accepted, 1 when either fell short and 2 for wrong
// arguments; failures during preparation abort through qFatal.
int main(int argc, char** argv) {
    // Has to precede QApplication, which picks its platform plugin on construction. Offscreen lets
    // the bench run without a display; a platform chosen by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int filas = 1000, kb = 100, concurrencia = reinyeccion::TOpciones().Concurrencia;
    // PostgreSQL instead of a SQLite file: the servers' role and the tables' owner.
    QString urlBase, urlDueno;
    const QStringList args = app.arguments();
    // Options are read in pairs, name then value. A last name without a value is not looked at,
    // and an unknown pair is passed over.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--filas"))
            filas = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--kb"))
            kb = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--concurrencia"))
            concurrencia = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--base"))
            urlBase = args[i + 1];
        else if (args[i] == QLatin1String("--dueno"))
            urlDueno = args[i + 1];
    }
    // A number that doesn't parse becomes 0 and is refused here. The comparison of the two isEmpty
    // results refuses one PostgreSQL URL given without the other.
    if (filas <= 0 || kb <= 0 || concurrencia <= 0 || urlBase.isEmpty() != urlDueno.isEmpty()) {
        std::fprintf(stderr, "uso: bench_reinyeccion [--filas N] [--kb K] [--concurrencia C] "
                             "[--base URL-postgresql --dueno URL-del-dueño]\n");
        return 2;
    }

    QTemporaryDir dir;
    const bool postgres = !urlBase.isEmpty();
    const QString base = postgres ? urlBase : dir.filePath(QStringLiteral("erp.db"));
    // On PostgreSQL the bench seeds and clears the rows as the tables' owner.
    const QString baseBanco = postgres ? urlDueno : base;
    const QStringList argsDueno = postgres ? QStringList{QStringLiteral("--owner-url"), urlDueno} : QStringList();
    // Set before the first child starts, since QProcess hands on the environment as it is at that
    // moment. Both folders lie in the temporary directory and go with it.
    qputenv("VEXTOR_REGISTRY_DIR", dir.filePath(QStringLiteral("registro")).toLocal8Bit());
    qputenv("VEXTOR_DRIVE_C", dir.filePath(QStringLiteral("c")).toLocal8Bit());

    // The demo database, then the rows of the run.
    {
        // A first, short-lived run of the application server creates the tables and demo data. It
        // is stopped before sembrar opens the database, and the server used for the measurements
        // is started later without the demo options.
        QProcess demo;
        demo.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        demo.start(QStringLiteral(KG_APPSERVER_PROGRAM),
                   QStringList{QStringLiteral("--database"), base, QStringLiteral("--demo-data"),
                               QStringLiteral("--demo-password"), kClave, QStringLiteral("--port"), QStringLiteral("0")} +
                       argsDueno);
        // It serves once loaded; the seed is all that is wanted here.
        demo.waitForStarted(10000);
        QByteArray salida;
        while (!salida.contains("escuchando") && demo.waitForReadyRead(120000)) salida += demo.readAllStandardOutput();
        demo.terminate();
        demo.waitForFinished(10000);
    }
    // The bench's own connection to the file is opened for each step only: an
    // idle one would hold the write-ahead log back from its checkpoints.
    auto enLaBase = [&](const std::function<void(Database&)>& fn) {
        Database db(DbConfig::Parse(baseBanco));
        fn(db);
    };
    enLaBase([&](Database& db) { sembrar(db, filas); });

    QByteArray contenido(kb * 1024, Qt::Uninitialized);
    // The multiplier alone would repeat every 256 bytes; i / 4096 shifts the pattern by one in
    // each 4 KB block. Byte 0 is 0, byte 1 is 131 and byte 4096 is 1.
    for (int i = 0; i < contenido.size(); ++i) contenido[i] = char((i * 131 + i / 4096) & 0xFF);
    const QString archivo = dir.filePath(QStringLiteral("anexo.bin"));
    {
        // The block closes the file, and so flushes it, before the store is started and told to
        // read it.
        QFile f(archivo);
        if (!f.open(QIODevice::WriteOnly) || f.write(contenido) != contenido.size()) qFatal("no se escribió el anexo");
    }
    // One file on disk serves all the rows, but it is put once per row under its own key,
    // 1:10000:1, 1:10001:1 and so on, so each re-injection asks for a different attachment.
    QStringList anexos = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--files"),
                          dir.filePath(QStringLiteral("anexos"))};
    for (int i = 0; i < filas; ++i)
        anexos << QStringLiteral("--put") << QStringLiteral("1:%1:1=%2").arg(kPrimera + i).arg(archivo);

    TPrograma servidor = iniciar(QStringLiteral(KG_APPSERVER_PROGRAM),
                                 QStringList{QStringLiteral("--database"), base, QStringLiteral("--port"),
                                             QStringLiteral("0")} +
                                     argsDueno);
    TPrograma almacen = iniciar(QStringLiteral(KG_ATTACHMENT_STORE_PROGRAM), anexos);
    TPrograma integracion = iniciar(QStringLiteral(KG_INTEGRATION_SERVICE_PROGRAM),
                                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--database"), base,
                                     QStringLiteral("--files"), dir.filePath(QStringLiteral("quibo"))});

    // The module's connection finds the server through the class registry.
    const QUrl url(servidor.Url);
    // QString::arg fills in %1 with the port and %2 with the path; %COMPUTER% is left as it is in
    // the registered text. The port is known only now, so the class can't be registered before the
    // server is up.
    RegisterServerClass(kProgId, StringToGUID(kGuid),
                        QStringLiteral("http://%COMPUTER%:%1%2").arg(url.port()).arg(url.path()));
    TComponent dueno;
    auto* conexion = new SDCOMConnection(&dueno);
    conexion->SetName(QStringLiteral("DCOMCnction"));
    conexion->SetComputerName(QStringLiteral("127.0.0.1"));
    conexion->SetServerGUID(kGuid);
    conexion->SetServerName(kProgId);
    // Kept in a variable because it is used twice: for the login here and for the sessions the
    // bulk run's workers open. The order of the elements is part of the call.
    Variant in = VarArrayOf({QStringLiteral("sesion"), QStringLiteral("ADMIN"), kClave, QStringLiteral("C"), Variant(1),
                             QStringLiteral("KGnLgqib"), QStringLiteral("127.0.0.1"), QStringLiteral("WCF")});
    Variant out, error;
    // Zero means logged in; any other result ends the bench with the text returned in error.
    if (conexion->GetAppServer()->Invoke(QStringLiteral("ProgramLogin"), {&in, &out, &error}).toInt() != 0)
        qFatal("ProgramLogin: %s", qPrintable(VarToStr(error)));
    auto* dtm = new TDtmGnLgqib(&dueno);
    dtm->AsignarConexion(conexion);
    // Taken before the first leerFallidas, which overwrites the dataset's SQL.
    const QStringList sqlBase = dtm->SClntDtStGnLgqib->SQL()->ToStringList();

    reinyeccion::TOpciones opciones;
    opciones.URLService = almacen.Url;
    opciones.URLHTTPRIO = integracion.Url;
    opciones.AtenderInterfaz = false;
    opciones.Concurrencia = concurrencia;

    // One at a time through the engine.
    auto filasA = leerFallidas(*dtm, sqlBase);
    // The rates divide by filas, so a run over fewer or more rows would print wrong figures;
    // better to stop. Reading the rows lies outside the timed part in both runs.
    if (int(filasA.size()) != filas) qFatal("se esperaban %d filas fallidas, hay %zu", filas, filasA.size());
    // The peak restarts from what is resident now, loaded rows included, so the figure printed is
    // the whole process and not just the growth caused by the run.
    reiniciarPico();
    QElapsedTimer reloj;
    reloj.start();
    int aceptadasA = 0;
    {
        // The engine is built and destroyed inside the timed span, as the time is read after its
        // block ends.
        reinyeccion::KReinyeccion motor(*dtm, opciones);
        for (const auto& f : filasA) aceptadasA += motor.Reinyectar(f).Resultado == reinyeccion::TResultado::Aceptado;
    }
    const double segA = reloj.nsecsElapsed() / 1e9;
    // Read before the table is checked, so the bench's own database connection doesn't add to the
    // peak.
    const long picoA = estadoKb("VmHWM:");
    int enBaseA = 0;
    enLaBase([&](Database& db) { enBaseA = aceptadasEnBase(db); });

    // The same rows failed again, then the bulk run.
    enLaBase([&](Database& db) { deshacer(db, filas); });
    {
        // The accepted files go; the service's folder stays.
        QDir quibo(dir.filePath(QStringLiteral("quibo")));
        for (const QString& f : quibo.entryList(QDir::Files)) quibo.remove(f);
    }
    auto filasB = leerFallidas(*dtm, sqlBase);
    if (int(filasB.size()) != filas) qFatal("se esperaban %d filas fallidas, hay %zu", filas, filasB.size());
    // Without a second reset the bulk run could never show less than the peak of the first.
    reiniciarPico();
    reloj.restart();
    reinyeccion::KReinyeccionMasiva masiva(*dtm, opciones);
    // Its workers log in as the module did, each on a session of its own.
    masiva.AbrirSesion = [&] { return reinyeccion::AbrirSesionComo(*conexion, in); };
    const auto informe = masiva.Ejecutar(filasB);
    const double segB = reloj.nsecsElapsed() / 1e9;
    const long picoB = estadoKb("VmHWM:");
    int aceptadasB = 0;
    std::map<QString, int> resultados;
    // Accepted rows are grouped under the result's name alone and the others under name plus
    // message, so two different failures show as separate lines with their own counts.
    for (const auto& r : informe) {
        aceptadasB += r.Resultado == reinyeccion::TResultado::Aceptado;
        ++resultados[reinyeccion::NombreResultado(r.Resultado) +
                     (r.Resultado == reinyeccion::TResultado::Aceptado ? QString() : QStringLiteral(" ") + r.Mensaje)];
    }
    int enBaseB = 0;
    enLaBase([&](Database& db) { enBaseB = aceptadasEnBase(db); });

    std::printf("reinyección de %d filas fallidas con archivos de %d KB (un GUID por fila)\n", filas, kb);
    std::printf("%-28s %10s %12s %10s %16s\n", "modo", "segundos", "filas/s", "aceptadas", "pico memoria KB");
    std::printf("%-28s %10.2f %12.1f %10d %16ld\n", "una a una (motor)", segA, filas / segA, aceptadasA, picoA);
    std::printf("%-28s %10.2f %12.1f %10d %16ld\n",
                qPrintable(QStringLiteral("masiva, concurrencia %1").arg(concurrencia)), segB, filas / segB, aceptadasB,
                picoB);
    // 12 seconds one at a time against 3 in bulk prints 4.00x. The goal is only shown; missing it
    // doesn't change the exit code.
    std::printf("razón una a una / masiva: %.2fx (meta >= 3x)\n", segA / segB);
    std::printf("filas aceptadas en la base: %d y %d\n", enBaseA, enBaseB);
    for (const auto& [r, n] : resultados) std::printf("  masiva: %d %s\n", n, qPrintable(r));

    // Destroyed while the servers still run, so whatever it closes on the way out still finds
    // them.
    delete dtm;
    // Reverse order of starting: the integration service, which works on the same database, goes
    // before the application server.
    for (TPrograma* p : {&integracion, &almacen, &servidor}) detener(*p);
    return aceptadasA == filas && aceptadasB == filas ? 0 : 1;
}
