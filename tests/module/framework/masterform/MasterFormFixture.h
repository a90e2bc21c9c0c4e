/*
 * Points the process at private folders once, then gives each test its own HTTP endpoint, a
 * rewritten session and a form created on demand. Both server identities are registered with the
 * same URL, so whichever one the form chooses reaches the same service. The form's login passes
 * through an override that keeps the request and lets a test alter the answer before the form
 * reads it. Session, date format and application state are process-wide, so the fixture sets them
 * again before each test, and on the way out it destroys the form before the HTTP server stops.
 */
#pragma once
// Fixture of the master-form tests: the application server in-process on
// loopback with the demo data, the module's server classes registered on its
// address, a session for ADMIN, the scripted interaction service, and private
// folders for the registry, drive C and the error library's record.
#include "erp/app-server/SoapService.h"
#include "module/framework/masterform/Ugnnorma.h"
#include "module/host/CGnLgqib.h"
#include "platform/os/ComObj.h"
#include "platform/rtl/SysUtils.h"
#include "platform/ui/Dialogs.h"
#include "tests/erp/app-server/AppServerFixture.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace kgtest {

class MasterFormEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("VEXTOR_REGISTRY_DIR", m_dir.filePath(QStringLiteral("registro")).toLocal8Bit());
        qputenv("VEXTOR_DRIVE_C", m_dir.filePath(QStringLiteral("c")).toLocal8Bit());
        qputenv("VEXTOR_LIB_PATH", QByteArray(KG_LIB_DIR));
        qputenv("VTXERROR_REGISTRO", ErrorRecord().toLocal8Bit());
        if (!QApplication::instance()) {
            // QApplication keeps a reference to argc and uses argv for as long as it lives, so
            // both have static storage.
            static int argc = 1;
            static char name[] = "test_masterform";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    static QString ErrorRecord() { return dir().filePath(QStringLiteral("vtxerror.txt")); }
    static QString DriveC() { return dir().filePath(QStringLiteral("c")); }

private:
    static QTemporaryDir& dir() { return m_dir; }
    static inline QTemporaryDir m_dir;
};

// A module form: the master form with a master dataset on the integration log.
class TFormaPrueba : public TfrmFormaMaestro {
public:
    explicit TFormaPrueba(TComponent* owner = nullptr) : TfrmFormaMaestro(owner, false) {
        InitForm(QStringLiteral("TfrmFormaMaestro"));
        Maestro = new SClientDataSet(this);
        Maestro->SetName(QStringLiteral("CdsMaestro"));
        Maestro->SetRemoteServer(DCOMCnction);
        Maestro->SetProviderName(QStringLiteral("DtsPTemporal"));
        Maestro->SetSMainTable(QStringLiteral("GN_LGQIB"));
        Maestro->SetCommandText(QStringLiteral(
            "SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE, L.IND_REIN, L.COD_EMPL, L.ACT_USUA, L.ACT_HORA, L.ACT_ESTA "
            "FROM GN_LGQIB L WHERE L.COD_EMPR = :P_COD_EMPR"));
        dtsFrm->SetDataSet(Maestro);
    }
    // Runs while this class's part of the object still exists; inside the base destructor, virtual
    // calls would no longer reach the overrides here.
    ~TFormaPrueba() override { DoDestroy(); }

    // Login answers may be shaped before the form reads them.
    std::function<void(Variant& answer)> AjustarRespuesta;
    Variant UltimaSolicitud;

    // Reopens the master query with all rows of the current company.
    void AbrirTodo() {
        Maestro->Close();
        // The form's first open leaves a condition that matches no row at the end of the command
        // text, so the full query is put back before opening.
        Maestro->SetCommandText(SqlCompleto());
        Maestro->Params()
            .FindParam(QStringLiteral("P_COD_EMPR"))
            ->SetValue(Variant(std::int16_t(Application()->Tag())));
        Maestro->Open();
    }
    QString SqlCompleto() const {
        return QStringLiteral(
            "SELECT L.COD_EMPR, L.RMT_LOGE, L.NOM_FILE, L.IND_REIN, L.COD_EMPL, L.ACT_USUA, L.ACT_HORA, L.ACT_ESTA "
            "FROM GN_LGQIB L WHERE L.COD_EMPR = :P_COD_EMPR");
    }

    SClientDataSet* Maestro = nullptr;

protected:
    int LlamarProgramLogin(const Variant& in, Variant& out, QString& error) override {
        // Stored before the call, so the request can be inspected even when the login throws.
        UltimaSolicitud = in;
        const int r = TfrmFormaMaestro::LlamarProgramLogin(in, out, error);
        // Applied after the real login, so the server session is genuine and only the form's view
        // of the answer changes.
        if (AjustarRespuesta) AjustarRespuesta(out);
        return r;
    }
};

class MasterFormTest : public AppServerTest {
protected:
    void SetUp() override {
        AppServerTest::SetUp();
        // A skip in the base SetUp does not end this function; without the return it would go on
        // to build the service.
        if (IsSkipped()) return;
        service = std::make_unique<kg::appserver::KWsPxWCFService>(*server);
        http = std::make_unique<SoapHttpServer>();
        service->Install(*http);
        http->Start();
        // The port is read after Start. arg fills only the numbered marker %1, so %COMPUTER% stays
        // in the registered URL.
        const QString url = QStringLiteral("http://%COMPUTER%:%1/KWsPxWCF").arg(http->Port());
        RegisterServerClass(kStServerName, StringToGUID(kStServerGUID), url);
        RegisterServerClass(kStServerNameNet, StringToGUID(kStServerGUIDNet), url);

        Sesion().gStTipoConexion = QStringLiteral("DCOM");
        Sesion().gStDatoSesion = QStringLiteral("sesion");
        Sesion().gStServidor = QStringLiteral("127.0.0.1");
        Sesion().gStUsuarioHost = QStringLiteral("ADMIN");
        Sesion().gStClaveHost = kTestPassword;
        // Company 1, user type C and nine flags, all S.
        Sesion().gStPermisosHost = QStringLiteral("1CSSSSSSSSS");
        Sesion().gStFiltroInicial.clear();
        Sesion().gStFechaCliente = QStringLiteral("15/03/2026");
        Sesion().gStNomProg = QStringLiteral("KGnLgqib");
        Sesion().gStServerGUID = kStServerGUID;
        Sesion().gStServerName = kStServerName;
        Sesion().gStServerGUIDNet = kStServerGUIDNet;
        Sesion().gStServerNameNet = kStServerNameNet;
        Sesion().gStPublicKeyToken = kStPublicKeyToken;
        ResetFormatSettings();
        FormatSettings().ShortDateFormat = QStringLiteral("dd/mm/yyyy");
        // A blocked login leaves the application terminated, and that state would carry over to
        // the next test.
        Application()->ResetTerminated();
        Application()->SetTag(0);
        Application()->SetTitle(QStringLiteral("Log Integración Quibo"));
        QFile::remove(MasterFormEnvironment::ErrorRecord());
        ui = std::make_unique<TScriptedInteraction>();
    }
    void TearDown() override {
        // The form goes first, while the interaction service and the HTTP server still exist.
        form.reset();
        ui.reset();
        // Null when SetUp returned early on a skip.
        if (http) http->Stop();
    }

    // Creates the form and runs its show sequence; errors escape.
    TFormaPrueba& Mostrar() {
        // Owned by the fixture before the show sequence runs, so a form whose login throws is
        // still destroyed. On a second call the new form is constructed before the old one goes.
        form = std::make_unique<TFormaPrueba>();
        form->PSecuenciaMostrar();
        return *form;
    }

    // Messages shown through the interaction service.
    QStringList Mensajes() const {
        QStringList out;
        for (const auto& c : ui->Calls)
            if (c.Kind == QLatin1String("message")) out << c.Text;
        return out;
    }

    std::unique_ptr<kg::appserver::KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    std::unique_ptr<TScriptedInteraction> ui;
    std::unique_ptr<TFormaPrueba> form;
};

} // namespace kgtest
