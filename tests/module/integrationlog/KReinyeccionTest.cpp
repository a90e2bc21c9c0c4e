// The re-injection engine through the real application server, integration
// service and attachment store (in-process on loopback): each outcome with the
// rows it leaves, the in-flight guard, and the answer that came too late.
#include "erp/attachment-store/AttachmentSoapService.h"
#include "erp/integration-service/IntegrationSoapService.h"
#include "module/dialogs/AjustesProducto.h"
#include "module/integrationlog/KReinyeccion.h"
#include "tests/module/integrationlog/LgqibFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <atomic>
#include <thread>

namespace {

using namespace lgqibtest;
using reinyeccion::TResultado;

::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new LgqibEnvironment);

QString guidOf(int n) { return QStringLiteral("0b7c1a52-4d1e-4b8e-9a10-%1").arg(n, 12, 10, QLatin1Char('0')); }

class KReinyeccionTest : public LgqibServerTest {
protected:
    void SetUp() override {
        LgqibServerTest::SetUp();
        if (IsSkipped()) return;
        if (GetParam() != kg::appserver::Backend::SQLite) GTEST_SKIP() << "los servicios comparten el archivo SQLite";
        kg::integration::IntegrationServiceOptions io;
        io.DatabaseFile = m_data.File();
        io.FileFolder = m_files.filePath(QStringLiteral("quibo"));
        integracion = std::make_unique<kg::integration::IntegrationSoapService>(io);
        integracion->Start();
        kg::attachments::AttachmentServiceOptions ao;
        ao.FileFolder = m_files.filePath(QStringLiteral("anexos"));
        ao.DatabaseFile = m_data.File();
        anexos = std::make_unique<kg::attachments::AttachmentSoapService>(ao);
        anexos->Start();
        // The integration service behind a front that counts the calls and can
        // hold the answer back.
        frente.Route(kg::integration::kServicePath, [this](const SoapRequest& r) {
            ++llamadas;
            const int ahora = ++enVuelo;
            for (int m = maxEnVuelo; ahora > m && !maxEnVuelo.compare_exchange_weak(m, ahora);) {}
            if (alLlegar) alLlegar();
            if (esperaAlLlegar > 0) std::this_thread::sleep_for(std::chrono::milliseconds(esperaAlLlegar));
            auto respuesta = integracion->Handle(r);
            if (esperaTrasAceptar > 0) std::this_thread::sleep_for(std::chrono::milliseconds(esperaTrasAceptar));
            --enVuelo;
            return respuesta;
        });
        frente.Start();
        opciones.URLService = anexos->Url();
        opciones.URLHTTPRIO = frente.BaseUrl() + kg::integration::kServicePath;
        dtm = new TDtmGnLgqib(&owner);
        dtm->AsignarConexion(Connect(&owner));
    }
    void TearDown() override {
        frente.Stop();
        if (integracion) integracion->Stop();
        if (anexos) anexos->Stop();
        LgqibServerTest::TearDown();
    }

    // The failed row `rmt` of the log as the engine reads it.
    reinyeccion::TFilaReinyeccion fila(int rmt) {
        SClientDataSet* log = dtm->SClntDtStGnLgqib;
        if (log->Active()) log->Close();
        QStringList sql = log->SQL()->ToStringList();
        if (sqlLog.isEmpty()) sqlLog = sql;
        sql = sqlLog;
        sql << QStringLiteral("  and a.RMT_LOGE = %1").arg(rmt) << QStringLiteral("  and a.COD_EMPR = 1");
        log->SetSQL(sql);
        log->Open();
        EXPECT_FALSE(log->IsEmpty()) << rmt;
        auto f = reinyeccion::TFilaReinyeccion::DesdeDataSet(log);
        log->Close();
        return f;
    }

    // The demo rows again, as the server's owner writes them.
    void ResetData() {
        kg::appserver::DemoOptions o;
        o.password = kgtest::kTestPassword;
        kg::appserver::SeedDemoData(m_data.Owner(), o);
    }

    int filasDe(const QString& guid, int codResp) {
        return int(Query(QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB WHERE ADJ_GUID = :G AND COD_RESP = :C "
                                        "AND COD_RETO = 0"),
                         {{QStringLiteral("G"), Variant(guid)}, {QStringLiteral("C"), Variant(codResp)}})
                       .rows.size());
    }
    QString uplIntf(const QString& guid) {
        const auto r = Query(QStringLiteral("SELECT UPL_INTF FROM GN_ADJUN WHERE ADJ_GUID = :G"),
                             {{QStringLiteral("G"), Variant(guid)}});
        return r.rows.empty() ? QStringLiteral("<sin fila>") : VarToStr(r.rows[0][0]).trimmed();
    }

    QTemporaryDir m_files;
    std::unique_ptr<kg::integration::IntegrationSoapService> integracion;
    std::unique_ptr<kg::attachments::AttachmentSoapService> anexos;
    SoapHttpServer frente;
    std::atomic<int> llamadas{0};
    std::atomic<int> esperaTrasAceptar{0};
    std::atomic<int> esperaAlLlegar{0};
    std::atomic<int> enVuelo{0}, maxEnVuelo{0}; // calls inside the service at once
    std::function<void()> alLlegar;
    reinyeccion::TOpciones opciones;
    TComponent owner;
    TDtmGnLgqib* dtm = nullptr;
    QStringList sqlLog;
    std::atomic<int> sesionesAbiertas{0};

    // A bulk run as the form and the command line start it: each worker logs in
    // on a session of its own.
    reinyeccion::KReinyeccionMasiva masiva(TDtmGnLgqib& d, const reinyeccion::TOpciones& o) {
        reinyeccion::KReinyeccionMasiva m(d, o);
        m.AbrirSesion = [this, &d] {
            ++sesionesAbiertas;
            return reinyeccion::AbrirSesionComo(*d.Conexion(), LoginRequest(QStringLiteral("ADMIN"), kgtest::kTestPassword));
        };
        return m;
    }
};

// Every outcome of one re-injection, with the calls that reached the service and
// the marks left on the GUID's rows.
TEST_P(KReinyeccionTest, OutcomesAndTheRowsTheyLeave) {
    struct Caso {
        const char* nombre;
        int rmt;     // failed row re-injected
        int archivo; // RAD_CONT of the file put in the store; 0 none
        std::optional<kg::integration::ForcedOutcome> forzado;
        bool servicioCaido;
        TResultado esperado;
        int llamadas;
        int codigo;
        bool marcado;       // IND_REIN "S" on the row afterwards
        bool enlazado;      // RMT_LGRE set on the row afterwards
        bool yaTransferido; // the 409 answer reported
    };
    const QString msg409 = QStringLiteral("El anexo ya fue transferido. Identificador Quibo 777");
    // The store keeps its files between cases: the one without a file goes first.
    const Caso casos[] = {
        {"store without the file", 2, 0, std::nullopt, false, TResultado::SinArchivo, 0, 0, false, false, false},
        {"accepted", 2, 2, std::nullopt, false, TResultado::Aceptado, 1, 0, true, true, false},
        {"refused 409", 4, 4, kg::integration::ForcedOutcome{409, msg409, 1}, false, TResultado::Rechazado, 1, 409,
         true, false, true},
        {"refused 500, no earlier 409", 4, 4, kg::integration::ForcedOutcome{500, QStringLiteral("Falla"), 1}, false,
         TResultado::Rechazado, 1, 500, false, false, false},
        {"service down", 2, 2, std::nullopt, true, TResultado::ServicioCaido, 0, -1, false, false, false},
        {"no attachment row", 90, 0, std::nullopt, false, TResultado::SinAnexo, 0, 0, false, false, false},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Each case on a fresh copy of the demo rows.
        ResetData();
        AddLogRow(90, QStringLiteral("5d1e0000-0000-4000-8000-000000000090"), 0, -1);
        llamadas = 0;
        if (c.archivo) anexos->Files().put(1, c.archivo, 1, QByteArrayLiteral("%PDF-1.4 anexo"));
        integracion->Server().setForcedOutcome(c.forzado);
        reinyeccion::TOpciones o = opciones;
        if (c.servicioCaido) o.URLHTTPRIO = QStringLiteral("http://127.0.0.1:1/IntegrationService");
        const auto f = fila(c.rmt);

        const reinyeccion::TSalida r = reinyeccion::KReinyeccion(*dtm, o).Reinyectar(f);

        EXPECT_EQ(r.Resultado, c.esperado)
            << reinyeccion::NombreResultado(r.Resultado).toStdString() << " " << r.Mensaje.toStdString();
        EXPECT_EQ(llamadas.load(), c.llamadas);
        if (c.llamadas || c.servicioCaido) {
            EXPECT_EQ(r.Codigo, c.codigo);
        }
        EXPECT_EQ(r.YaTransferido, c.yaTransferido);
        if (c.yaTransferido) {
            EXPECT_EQ(r.MensajeTransferido, msg409);
        }
        EXPECT_EQ(LogColumn(f.AdjGuid, QStringLiteral("IND_REIN")).at(c.rmt),
                  c.marcado ? QStringLiteral("S") : QStringLiteral("<null>"));
        const QString lgre = LogColumn(f.AdjGuid, QStringLiteral("RMT_LGRE")).at(c.rmt);
        if (c.enlazado) {
            ASSERT_TRUE(r.Marcado);
            EXPECT_EQ(lgre, QString::number(r.NuevoSecuencial));
            EXPECT_EQ(filasDe(f.AdjGuid, 200), 1);
            EXPECT_EQ(LogColumn(f.AdjGuid, QStringLiteral("IND_REIN")).at(r.NuevoSecuencial), QStringLiteral("<null>"));
        } else {
            EXPECT_EQ(lgre, QStringLiteral("<null>"));
        }
        if (c.esperado != TResultado::SinAnexo) {
            EXPECT_EQ(uplIntf(f.AdjGuid), c.marcado ? QStringLiteral("S") : QStringLiteral("N"));
        }
        EXPECT_FALSE(reinyeccion::EnCurso(f.AdjGuid));
    }
}

// A second re-injection of a GUID that starts while the first is in flight in
// the same process sends nothing; the first one ends normally.
TEST_P(KReinyeccionTest, NoSecondReinjectionOfAGuidInFlight) {
    anexos->Files().put(1, 2, 1, QByteArrayLiteral("%PDF-1.4 cedula"));
    const auto f = fila(2);
    TComponent otroDueno;
    auto* segundo = new TDtmGnLgqib(&otroDueno);
    segundo->AsignarConexion(Connect(&otroDueno));
    std::optional<reinyeccion::TSalida> otra;
    std::atomic<bool> enCursoVisto{false};
    // While the first call is at the service, the user interface thread (which
    // keeps running events) starts another re-injection of the same GUID.
    alLlegar = [&] {
        enCursoVisto = reinyeccion::EnCurso(f.AdjGuid);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { otra = reinyeccion::KReinyeccion(*segundo, opciones).Reinyectar(f); },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };

    const auto r = reinyeccion::KReinyeccion(*dtm, opciones).Reinyectar(f);
    alLlegar = nullptr;

    EXPECT_EQ(r.Resultado, TResultado::Aceptado) << r.Mensaje.toStdString();
    EXPECT_TRUE(enCursoVisto.load());
    ASSERT_TRUE(otra.has_value()) << "the events kept running during the call";
    EXPECT_EQ(otra->Resultado, TResultado::EnCurso);
    EXPECT_EQ(llamadas.load(), 1);
    EXPECT_EQ(filasDe(f.AdjGuid, 200), 1);
    EXPECT_FALSE(reinyeccion::EnCurso(f.AdjGuid));
    // Once over, the GUID is free again and already accepted: nothing is sent.
    const auto despues = reinyeccion::KReinyeccion(*segundo, opciones).Reinyectar(f);
    EXPECT_EQ(despues.Resultado, TResultado::YaAceptado);
    EXPECT_EQ(despues.NuevoSecuencial, r.NuevoSecuencial);
    EXPECT_EQ(llamadas.load(), 1);
}

// The service accepts the file but answers after the module stopped waiting:
// the outcome is unknown and nothing is marked; the next re-injection finds the
// accepted attempt, marks the rows and sends nothing.
TEST_P(KReinyeccionTest, LateAcceptanceIsResolvedWithoutASecondTransfer) {
    anexos->Files().put(1, 2, 1, QByteArrayLiteral("%PDF-1.4 cedula"));
    const auto f = fila(2);
    reinyeccion::TOpciones o = opciones;
    o.TiempoEsperaMs = 1000;
    esperaTrasAceptar = 3000;

    const auto primera = reinyeccion::KReinyeccion(*dtm, o).Reinyectar(f);
    EXPECT_EQ(primera.Resultado, TResultado::Desconocido) << primera.Mensaje.toStdString();
    EXPECT_EQ(llamadas.load(), 1);
    EXPECT_EQ(filasDe(f.AdjGuid, 200), 1) << "the service did accept it";
    EXPECT_EQ(LogColumn(f.AdjGuid, QStringLiteral("IND_REIN")).at(2), QStringLiteral("<null>"));
    EXPECT_EQ(LogColumn(f.AdjGuid, QStringLiteral("RMT_LGRE")).at(2), QStringLiteral("<null>"));

    esperaTrasAceptar = 0;
    const auto segunda = reinyeccion::KReinyeccion(*dtm, opciones).Reinyectar(f);
    EXPECT_EQ(segunda.Resultado, TResultado::YaAceptado);
    EXPECT_EQ(llamadas.load(), 1) << "no second transfer";
    EXPECT_EQ(filasDe(f.AdjGuid, 200), 1);
    ASSERT_TRUE(segunda.Marcado);
    EXPECT_EQ(LogColumn(f.AdjGuid, QStringLiteral("RMT_LGRE")).at(2), QString::number(segunda.NuevoSecuencial));
    EXPECT_EQ(LogColumn(f.AdjGuid, QStringLiteral("IND_REIN")).at(2), QStringLiteral("S"));
    EXPECT_EQ(uplIntf(f.AdjGuid), QStringLiteral("S"));
}

// The failed rows of the GUIDs, in RMT_LOGE order, as the bulk run gets them.
std::vector<reinyeccion::TFilaReinyeccion> fallidas(TDtmGnLgqib* dtm, const QStringList& sqlLog,
                                                    const QStringList& guids) {
    SClientDataSet* log = dtm->SClntDtStGnLgqib;
    if (log->Active()) log->Close();
    QStringList sql = sqlLog;
    QStringList lista;
    for (const QString& g : guids) lista << QLatin1Char('\'') + g + QLatin1Char('\'');
    sql << QStringLiteral("  and a.COD_EMPR = 1 and a.ADJ_GUID in (%1)").arg(lista.join(QLatin1Char(',')))
        << QStringLiteral("  and a.IND_REIN is null and (a.COD_RETO = -1 or (a.COD_RETO = 0 and a.COD_RESP <> 0 "
                          "and a.COD_RESP <> 200))")
        << QStringLiteral(" order by a.RMT_LOGE");
    log->SetSQL(sql);
    log->Open();
    std::vector<reinyeccion::TFilaReinyeccion> r;
    for (log->First(); !log->Eof(); log->Next()) r.push_back(reinyeccion::TFilaReinyeccion::DesdeDataSet(log));
    log->Close();
    return r;
}

class KReinyeccionMasivaTest : public KReinyeccionTest {
protected:
    void SetUp() override {
        KReinyeccionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sqlLog = dtm->SClntDtStGnLgqib->SQL()->ToStringList();
        for (int rad : {2, 3, 4}) anexos->Files().put(1, rad, 1, QByteArrayLiteral("%PDF-1.4 anexo"));
        // 50 failed rows of three GUIDs: the demo's three and 47 more refusals.
        for (int i = 0; i < 47; ++i) AddLogRow(100 + i, guidOf(2 + i % 3), 500, 0);
        filas = fallidas(dtm, sqlLog, {guidOf(2), guidOf(3), guidOf(4)});
        ASSERT_EQ(filas.size(), 50u);
    }
    std::vector<reinyeccion::TFilaReinyeccion> filas;
};

// The report says, row by row, what the database holds afterwards; each GUID is
// transferred once.
TEST_P(KReinyeccionMasivaTest, FiftyRowsOfThreeGuidsMatchTheDatabase) {
    auto run = masiva(*dtm, opciones);
    const auto informe = run.Ejecutar(filas);
    ASSERT_EQ(informe.size(), 50u);
    EXPECT_EQ(llamadas.load(), 3);
    int aceptadas = 0;
    for (size_t i = 0; i < informe.size(); ++i) {
        const auto& r = informe[i];
        SCOPED_TRACE(r.RmtLoge);
        EXPECT_EQ(r.RmtLoge, filas[i].RmtLoge);
        EXPECT_EQ(r.Guid, filas[i].AdjGuid);
        EXPECT_TRUE(r.Aceptada()) << reinyeccion::NombreResultado(r.Resultado).toStdString();
        aceptadas += r.Resultado == TResultado::Aceptado;
        EXPECT_EQ(LogColumn(r.Guid, QStringLiteral("RMT_LGRE")).at(r.RmtLoge), QString::number(r.NuevoSecuencial));
        EXPECT_EQ(LogColumn(r.Guid, QStringLiteral("IND_REIN")).at(r.RmtLoge), QStringLiteral("S"));
        EXPECT_EQ(r.RespuestaAnterior,
                  r.RmtLoge == 2 ? QStringLiteral("-1") : QString::number(r.RmtLoge == 3 ? 409 : 500));
    }
    EXPECT_EQ(aceptadas, 3);
    for (int g : {2, 3, 4}) EXPECT_EQ(filasDe(guidOf(g), 200), 1) << g;
}

// Stopped half-way and run again: every row handled exactly once over both runs.
TEST_P(KReinyeccionMasivaTest, StoppedRunResumedByRunningItAgain) {
    auto primera = masiva(*dtm, opciones);
    int hechas = 0;
    primera.AlTerminarFila = [&](const reinyeccion::TFilaInforme&) { ++hechas; };
    primera.Continuar = [&] { return hechas < 25; };
    const auto a = primera.Ejecutar(filas);
    // The rows in flight when it stops (one per worker at most, two workers per
    // transfer) end and are reported.
    ASSERT_GE(a.size(), 25u);
    ASSERT_LT(a.size(), 25u + 2u * unsigned(opciones.Concurrencia));

    const auto b = masiva(*dtm, opciones).Ejecutar(filas);
    ASSERT_EQ(b.size(), 50u);
    std::map<int, int> veces;
    for (const auto& r : a) veces[r.RmtLoge] += r.Resultado != TResultado::YaProcesada;
    for (const auto& r : b) veces[r.RmtLoge] += r.Resultado != TResultado::YaProcesada;
    for (const auto& f : filas) {
        EXPECT_EQ(veces[f.RmtLoge], 1) << f.RmtLoge;
        EXPECT_NE(LogColumn(f.AdjGuid, QStringLiteral("RMT_LGRE")).at(f.RmtLoge), QStringLiteral("<null>"));
    }
    for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(b[i].Resultado, TResultado::YaProcesada) << b[i].RmtLoge;
    EXPECT_EQ(llamadas.load(), 3);
    for (int g : {2, 3, 4}) EXPECT_EQ(filasDe(guidOf(g), 200), 1) << g;
}

// The service down for the whole run: every row says so and none changes.
TEST_P(KReinyeccionMasivaTest, ServiceDownLeavesTheRowsAsTheyWere) {
    // The GUID with an earlier 409 answer is marked even when the call fails; the others stay.
    const auto sin409 = fallidas(dtm, sqlLog, {guidOf(2), guidOf(4)});
    const int antes = int(Query(QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB")).rows.size());
    reinyeccion::TOpciones o = opciones;
    o.URLHTTPRIO = QStringLiteral("http://127.0.0.1:1/IntegrationService");
    const auto informe = masiva(*dtm, o).Ejecutar(sin409);
    ASSERT_EQ(informe.size(), sin409.size());
    for (const auto& r : informe) {
        SCOPED_TRACE(r.RmtLoge);
        EXPECT_EQ(r.Resultado, TResultado::ServicioCaido);
        EXPECT_EQ(LogColumn(r.Guid, QStringLiteral("IND_REIN")).at(r.RmtLoge), QStringLiteral("<null>"));
        EXPECT_EQ(LogColumn(r.Guid, QStringLiteral("RMT_LGRE")).at(r.RmtLoge), QStringLiteral("<null>"));
    }
    EXPECT_EQ(int(Query(QStringLiteral("SELECT RMT_LOGE FROM GN_LGQIB")).rows.size()), antes);
    EXPECT_EQ(uplIntf(guidOf(2)), QStringLiteral("N"));
}

// The bulk run's settings from the product file: the defaults without it, the
// values given, out-of-range values brought into range.
TEST(KReinyeccionAjustes, ReadFromTheProductFile) {
    const QString archivo = ArchivoAjustesProducto();
    QDir().mkpath(QFileInfo(archivo).absolutePath());
    QFile::remove(archivo);
    qunsetenv("KG_REINYECCION_ESPERA_S");
    struct Caso {
        const char* contenido; // nullptr: no file
        int concurrencia;
        int esperaMs;
    };
    const Caso casos[] = {
        {nullptr, 4, 120000},
        {"[REINYECCION]\nConcurrencia=2\nEsperaSegundos=7\n", 2, 7000},
        {"[reinyeccion]\nconcurrencia=0\nesperasegundos=-5\n", 1, 120000},
        {"[REINYECCION]\nConcurrencia=500\nEsperaSegundos=99999\n", 32, 3600000},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.contenido ? c.contenido : "sin archivo");
        QFile::remove(archivo);
        if (c.contenido) {
            QFile f(archivo);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.contenido);
        }
        const reinyeccion::TAjustes a = reinyeccion::LeerAjustes();
        EXPECT_EQ(a.Concurrencia, c.concurrencia);
        EXPECT_EQ(a.TiempoEsperaMs, c.esperaMs);
    }
    QFile::remove(archivo);
}

// `n` failed rows of as many GUIDs, each with its attachment and file.
class KReinyeccionConcurrenteTest : public KReinyeccionTest {
protected:
    void SetUp() override {
        KReinyeccionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sqlLog = dtm->SClntDtStGnLgqib->SQL()->ToStringList();
        crearFilas(500);
        if (HasFatalFailure()) return;
        // Each call stays a while at the service, so that the transfers overlap.
        esperaAlLlegar = 300;
    }
    // Eight failed rows of new GUIDs, RMT_LOGE and RAD_CONT from `primera` on.
    void crearFilas(int primera) {
        QStringList guids;
        for (int i = 0; i < 8; ++i) {
            const int rad = primera + i;
            AddLogRow(rad, guidOf(rad), 500, 0);
            db().Execute(QStringLiteral("INSERT INTO GN_ADJUN (ACT_USUA,ACT_HORA,ACT_ESTA,COD_EMPR,RAD_CONT,ADJ_CONT,"
                                        "ADJ_NOMB,ADJ_TIPO,TIP_DOCU,ADJ_GUID,UPL_INTF) VALUES ('DIGITA',:H,'A',1,:R,1,"
                                        "'prueba.pdf','P',1,:G,'N')"),
                         [&](const QString& n) -> Variant {
                             const QString u = n.toUpper();
                             if (u == QLatin1String("H")) return Variant::FromDateTime(EncodeDate(2026, 4, 1));
                             if (u == QLatin1String("R")) return Variant(rad);
                             return Variant(guidOf(rad));
                         });
            anexos->Files().put(1, rad, 1, QByteArrayLiteral("%PDF-1.4 anexo"));
            guids << guidOf(rad);
        }
        filas = fallidas(dtm, sqlLog, guids);
        ASSERT_EQ(filas.size(), 8u);
    }
    int aceptadas() {
        int n = 0;
        for (const auto& f : filas) n += filasDe(f.AdjGuid, 200);
        return n;
    }
    std::vector<reinyeccion::TFilaReinyeccion> filas;
};

// Four transfers at the service at once, never more, also when the run keeps
// twice as many rows going on sessions of its own; each row updated as a single
// re-injection does, the report in list order.
TEST_P(KReinyeccionConcurrenteTest, SeveralTransfersInFlightAtOnce) {
    // On the module's connection, then with a session per worker (the rows made
    // failed again in between).
    for (const bool propias : {false, true}) {
        SCOPED_TRACE(propias ? "sesiones propias" : "conexión del módulo");
        if (propias) {
            crearFilas(600);
            if (HasFatalFailure()) return;
        }
        llamadas = 0;
        maxEnVuelo = 0;
        sesionesAbiertas = 0;
        reinyeccion::TOpciones o = opciones;
        o.Concurrencia = 4;
        int terminadas = 0;
        auto run = propias ? masiva(*dtm, o) : reinyeccion::KReinyeccionMasiva(*dtm, o);
        run.AlTerminarFila = [&](const reinyeccion::TFilaInforme&) { ++terminadas; };
        const int sesionesAntes = server->SessionCount();
        const auto informe = run.Ejecutar(filas);
        ASSERT_EQ(informe.size(), filas.size());
        // Two workers per transfer in flight: eight, one per row.
        EXPECT_EQ(sesionesAbiertas.load(), propias ? 8 : 0);
        // The workers' sessions end with the run.
        EXPECT_EQ(server->SessionCount(), sesionesAntes);
        EXPECT_EQ(terminadas, 8);
        EXPECT_EQ(llamadas.load(), 8);
        EXPECT_EQ(maxEnVuelo.load(), 4);
        for (size_t i = 0; i < informe.size(); ++i) {
            const auto& r = informe[i];
            SCOPED_TRACE(r.RmtLoge);
            EXPECT_EQ(r.RmtLoge, filas[i].RmtLoge);
            EXPECT_EQ(r.Resultado, TResultado::Aceptado) << r.Mensaje.toStdString();
            EXPECT_EQ(LogColumn(r.Guid, QStringLiteral("RMT_LGRE")).at(r.RmtLoge),
                      QString::number(r.NuevoSecuencial));
            EXPECT_EQ(LogColumn(r.Guid, QStringLiteral("IND_REIN")).at(r.RmtLoge), QStringLiteral("S"));
            EXPECT_EQ(uplIntf(r.Guid), QStringLiteral("S"));
            EXPECT_FALSE(reinyeccion::EnCurso(r.Guid));
        }
        EXPECT_EQ(aceptadas(), 8);
    }
}

// Stopped while transfers are in flight: those end and are reported, none is
// lost, and a second run does the rest; every row exactly once.
TEST_P(KReinyeccionConcurrenteTest, StopWithTransfersInFlightLosesNone) {
    // Two transfers in flight: four workers, two of them waiting for the service.
    reinyeccion::TOpciones o = opciones;
    o.Concurrencia = 2;
    auto primera = masiva(*dtm, o);
    int terminadas = 0;
    primera.AlTerminarFila = [&](const reinyeccion::TFilaInforme&) { ++terminadas; };
    primera.Continuar = [&] { return terminadas == 0; };
    const auto a = primera.Ejecutar(filas);
    // Four started at once before the first one ended.
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(maxEnVuelo.load(), 2);
    for (const auto& r : a) EXPECT_EQ(r.Resultado, TResultado::Aceptado) << r.RmtLoge;
    EXPECT_EQ(aceptadas(), 4);

    const auto b = masiva(*dtm, opciones).Ejecutar(filas);
    ASSERT_EQ(b.size(), 8u);
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_EQ(b[i].Resultado, i < 4 ? TResultado::YaProcesada : TResultado::Aceptado) << b[i].RmtLoge;
    EXPECT_EQ(llamadas.load(), 8);
    EXPECT_EQ(aceptadas(), 8);
}

// A second bulk run over the same rows starts (from the events the first one
// keeps serving) while the first has four transfers in flight: a GUID in flight
// is never sent twice, whichever run gets to it first. Repeated on new rows.
TEST_P(KReinyeccionConcurrenteTest, SecondRunWhileTransfersAreInFlight) {
    TComponent otroDueno;
    auto* segundo = new TDtmGnLgqib(&otroDueno);
    segundo->AsignarConexion(Connect(&otroDueno));
    for (int vuelta = 0; vuelta < 5; ++vuelta) {
        SCOPED_TRACE(vuelta);
        if (vuelta > 0) {
            crearFilas(1000 + 100 * vuelta);
            if (HasFatalFailure()) return;
        }
        llamadas = 0;
        std::vector<reinyeccion::TFilaInforme> otro;
        std::atomic<bool> lanzado{false};
        alLlegar = [&] {
            if (lanzado.exchange(true)) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [&] { otro = masiva(*segundo, opciones).Ejecutar(filas); },
                Qt::QueuedConnection);
        };
        const auto informe = masiva(*dtm, opciones).Ejecutar(filas);
        alLlegar = nullptr;

        ASSERT_EQ(otro.size(), filas.size()) << "the second run ran during the first";
        ASSERT_EQ(informe.size(), filas.size());
        int enCurso = 0;
        for (size_t i = 0; i < filas.size(); ++i) {
            SCOPED_TRACE(filas[i].RmtLoge);
            const bool primera = informe[i].Resultado == TResultado::Aceptado;
            const bool segunda = otro[i].Resultado == TResultado::Aceptado;
            EXPECT_NE(primera, segunda) << reinyeccion::NombreResultado(informe[i].Resultado).toStdString() << " / "
                                        << reinyeccion::NombreResultado(otro[i].Resultado).toStdString();
            enCurso += otro[i].Resultado == TResultado::EnCurso;
            EXPECT_NE(LogColumn(filas[i].AdjGuid, QStringLiteral("RMT_LGRE")).at(filas[i].RmtLoge),
                      QStringLiteral("<null>"));
        }
        EXPECT_GE(enCurso, 1) << "the second run met a GUID in flight";
        EXPECT_EQ(llamadas.load(), 8);
        EXPECT_EQ(aceptadas(), 8);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, KReinyeccionConcurrenteTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

INSTANTIATE_TEST_SUITE_P(Backends, KReinyeccionMasivaTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

INSTANTIATE_TEST_SUITE_P(Backends, KReinyeccionTest,
                         ::testing::Values(kg::appserver::Backend::SQLite, kg::appserver::Backend::PostgreSQL),
                         kgtest::BackendName);

} // namespace
