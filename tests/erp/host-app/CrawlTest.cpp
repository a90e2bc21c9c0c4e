// A user walking the host with the integration log open: every menu item, popup
// item, tool bar button and company of the module's form, found in the live
// widget tree (commands added later join by themselves), in the states a user
// meets (table and record view, a row that can be re-injected, a row with a
// file in Quibo, the log closed), and every button of each dialog they open,
// every answer of each question. The scripted interaction service answers and
// drives the dialogs. After each step: nothing escaped, the host and the module
// are there, every error raised reached the user as a message, and the database
// changed only for the commands that are meant to change it. At the end: every
// command did something a user sees (no empty handler), and the graph, mail
// and report-manager commands reached their library (recording builds).
//
// The servers are real and in-process on loopback ports: the application
// server on a temporary SQLite database with the demo data, the integration
// service and the attachment store. The host opens the program through its own
// menu; the module's exports come from this program (the module is linked in).
//
// With KG_SHOTS set to a folder the walk also saves pictures there: the tool
// bar, the query-by-example dialog as it opens and the window at 700 x 450.
#include "erp/app-server/Schema.h"
#include "erp/app-server/SoapService.h"
#include "erp/attachment-store/AttachmentSoapService.h"
#include "erp/host-app/HostWindow.h"
#include "erp/integration-service/IntegrationSoapService.h"
#include "module/host/CGnLgqib.h"
#include "module/integrationlog/UGnLgqib.h"
#include "module/integrationlog/UVisorArchivo.h"
#include "platform/os/ComObj.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportPreview.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Menus.h"
#include "tests/erp/app-server/AppServerFixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <iostream>
#include <map>

namespace {

using namespace kgtest;

// Choices explored below each command: at most this many runs, branching at the
// first choice points only (deeper ones take their first option).
constexpr int kMaxRuns = 12;
constexpr size_t kBranchDepth = 4;

// Commands meant to change data. Everything else must leave the database as it was.
bool mayChangeData(const QString& id) {
    for (const char* k :
         {"Reinyectar Mensaje", "Reinyectar seleccionados", "Borrado en Grupo", "Actualizacion en Grupo",
          "navegador Borrar", "navegador Aplicar", "SpBAyuda", "Combinacion con Word", "SpdBttnReportes",
          "Reportes / Insertar", "Reportes / Editar", "Reportes / Eliminar"})
        if (id.contains(QString::fromUtf8(k))) return true;
    return false;
}

// The scripted service taking one planned choice at each question, file or
// colour dialog and modal form.
class TInteraccionRecorrido : public TScriptedInteraction {
public:
    std::vector<int> Plan;
    std::vector<int> Arity; // options met at each choice point of the run
    QStringList Forms;      // classes of the modal forms shown
    QString Folder;
    std::function<void(TCustomForm*)> OnForm;

    TInteraccionRecorrido() {
        OnModalForm = [this](TCustomForm* form) { drive(form); };
    }
    void Reset(std::vector<int> plan) {
        Plan = std::move(plan);
        Arity.clear();
        m_next = 0;
        Calls.clear();
        Answers.clear();
        Files.clear();
        Colors.clear();
        Forms.clear();
    }
    // The next plan after this run, or false when every choice was tried.
    bool Advance() {
        std::vector<int> p = Plan;
        p.resize(Arity.size(), 0);
        for (size_t i = Arity.size(); i-- > 0;) {
            if (p[i] + 1 < Arity[i]) {
                p.resize(i + 1);
                ++p[i];
                Plan = p;
                return true;
            }
        }
        return false;
    }

    TModalResult Message(const QString& caption, const QString& text, TMsgDlgType icon, TMsgDlgButtons buttons,
                         int defaultButton) override {
        std::vector<TMsgDlgBtn> options;
        for (TMsgDlgBtn b :
             {mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbClose})
            if (buttons & MsgBtn(b)) options.push_back(b);
        if (options.empty()) options.push_back(mbOK);
        Answers.clear();
        Answers.push_back(ModalResultOf(options[size_t(choose(int(options.size())))]));
        return TScriptedInteraction::Message(caption, text, icon, buttons, defaultButton);
    }
    bool OpenFile(const TFileDialogRequest& req, QString& fileName) override {
        Files.clear();
        Files.push_back(choose(2) ? fileFor(req) : QString());
        return TScriptedInteraction::OpenFile(req, fileName);
    }
    bool SaveFile(const TFileDialogRequest& req, QString& fileName) override {
        Files.clear();
        Files.push_back(choose(2) ? fileFor(req) : QString());
        return TScriptedInteraction::SaveFile(req, fileName);
    }
    bool SelectFolder(const QString& caption, QString& folder) override {
        Files.clear();
        Files.push_back(choose(2) ? Folder : QString());
        return TScriptedInteraction::SelectFolder(caption, folder);
    }
    bool SelectColor(TColor& color) override {
        Colors.clear();
        Colors.push_back(choose(2) ? clRed : clNone);
        return TScriptedInteraction::SelectColor(color);
    }
    TModalResult RunModal(TCustomForm* form) override {
        Forms << form->ClassName();
        return TScriptedInteraction::RunModal(form);
    }

private:
    int choose(int options) {
        const size_t i = m_next++;
        int c = i < Plan.size() ? Plan[i] : 0;
        c = std::clamp(c, 0, options - 1);
        Arity.push_back(i < kBranchDepth ? options : 1);
        return c;
    }
    QString fileFor(const TFileDialogRequest& req) const {
        QString ext = req.DefaultExt;
        if (ext.startsWith(QLatin1Char('.'))) ext.remove(0, 1);
        return QDir(Folder).filePath(QStringLiteral("recorrido%1.%2").arg(m_next).arg(ext.isEmpty() ? "txt" : ext));
    }
    // A modal form: one of its buttons, or none (the user closes it).
    void drive(TCustomForm* form) {
        if (OnForm) OnForm(form);
        QList<QAbstractButton*> buttons;
        for (QAbstractButton* b : form->Widget()->findChildren<QAbstractButton*>())
            if (b->isVisibleTo(form->Widget()) && b->isEnabled() &&
                (qobject_cast<QToolButton*>(b) || b->inherits("QPushButton")))
                buttons << b;
        const int c = choose(int(buttons.size()) + 1);
        if (c < buttons.size()) buttons[c]->click();
    }
    size_t m_next = 0;
};

struct Comando {
    QString id;
    std::function<bool()> enabled;
    std::function<void()> run;
};

struct Estado {
    const char* name;
    bool open;
    int row; // RMT_LOGE of the current row
    bool recordView;
};

// A value as text that does not depend on the format settings (the module sets
// the session's date format at login).
QString valueText(const Variant& v) {
    if (v.IsClear()) return QStringLiteral("<nulo>");
    if (v.VarType() == varDate) return QString::number(v.toDouble(), 'f', 8);
    try {
        return VarToStr(v);
    } catch (const Exception&) {
        return QStringLiteral("<valor>");
    }
}

using Snapshot = std::map<QString, QStringList>;

class CrawlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        qputenv("VEXTOR_REGISTRY_DIR", dir().filePath(QStringLiteral("registro")).toLocal8Bit());
        qputenv("VEXTOR_DRIVE_C", dir().filePath(QStringLiteral("c")).toLocal8Bit());
        qputenv("VEXTOR_LIB_PATH", QByteArray(KG_LIB_DIR));
        qputenv("TMPDIR", dir().filePath(QStringLiteral("tmp")).toLocal8Bit());
        // The error dialog goes through the interaction service.
        qunsetenv("VTXERROR_REGISTRO");
        // The note library prints to a file instead of opening its own preview window,
        // which the walk could not answer (it lives outside the module).
        qputenv("VTXNOTA_REGISTRO", dir().filePath(QStringLiteral("notas-impresas.txt")).toLocal8Bit());
        // So do the graph, mail and report-manager libraries: each call is a line of its record.
        for (const auto& [variable, archivo] : libraryRecords())
            qputenv(variable, dir().filePath(QLatin1String(archivo)).toLocal8Bit());
        QDir().mkpath(dir().filePath(QStringLiteral("tmp")));
        // Word combinations write to the desktop folder: a private one.
        qputenv("XDG_CONFIG_HOME", dir().filePath(QStringLiteral("config")).toLocal8Bit());
        QDir().mkpath(dir().filePath(QStringLiteral("config")));
        QFile dirs(dir().filePath(QStringLiteral("config/user-dirs.dirs")));
        if (dirs.open(QIODevice::WriteOnly | QIODevice::Truncate))
            dirs.write("XDG_DESKTOP_DIR=\"" + dir().filePath(QStringLiteral("escritorio")).toLocal8Bit() + "\"\n");
        if (!QApplication::instance()) {
            static int argc = 1;
            static char name[] = "test_crawl";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
    static QTemporaryDir& dir() {
        static QTemporaryDir d;
        return d;
    }
    static std::vector<std::pair<const char*, const char*>> libraryRecords() {
        return {{"VTXRGRAFICA_REGISTRO", "graficas.txt"},
                {"VTXCORREO_REGISTRO", "correo.txt"},
                {"VTXMANREPO_REGISTRO", "reportes.txt"}};
    }
    // The functions each auxiliary library was called with so far, in order.
    static std::vector<QStringList> libraryCalls() {
        std::vector<QStringList> out;
        for (const auto& [variable, archivo] : libraryRecords()) {
            QStringList calls;
            QFile f(dir().filePath(QLatin1String(archivo)));
            if (f.open(QIODevice::ReadOnly))
                for (const QString& l : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
                    calls << l.section(QLatin1Char('|'), 0, 0);
            out.push_back(calls);
        }
        return out;
    }
    static QStringList newCalls(const std::vector<QStringList>& before) {
        const std::vector<QStringList> now = libraryCalls();
        QStringList out;
        for (size_t i = 0; i < now.size(); ++i) out << now[i].mid(before[i].size());
        return out;
    }
    // What a command may change inside the form without asking anything.
    QString formState() const {
        TDataSet* log = form->Dtm()->SClntDtStGnLgqib;
        auto* fecha = dynamic_cast<TControl*>(form->FindComponent(QStringLiteral("PnlFecFilt")));
        return QStringList{QString::number(log->Active()),         QString::number(log->Active() ? log->RecNo() : 0),
                           QString::number(int(log->State())),     QString::number(form->ScBFrm->Visible()),
                           QString::number(Sesion().gSmCodEmpr()), QString::number(fecha && fecha->Visible())}
            .join(QLatin1Char(','));
    }

    void SetUp() override {
        ASSERT_TRUE(m_data.Open(Backend::SQLite));
        server = std::make_unique<AppServer>(*m_data.db);
        service = std::make_unique<kg::appserver::KWsPxWCFService>(*server);
        http = std::make_unique<SoapHttpServer>();
        service->Install(*http);
        http->Start();
        const QString url = QStringLiteral("http://%COMPUTER%:%1/KWsPxWCF").arg(http->Port());
        RegisterServerClass(kStServerName, StringToGUID(kStServerGUID), url);
        RegisterServerClass(kStServerNameNet, StringToGUID(kStServerGUIDNet), url);

        kg::integration::IntegrationServiceOptions io;
        io.DatabaseFile = m_data.File();
        io.FileFolder = dir().filePath(QStringLiteral("quibo"));
        integration = std::make_unique<kg::integration::IntegrationSoapService>(io);
        integration->Start();
        kg::attachments::AttachmentServiceOptions ao;
        ao.FileFolder = dir().filePath(QStringLiteral("anexos"));
        ao.DatabaseFile = m_data.File();
        attachments = std::make_unique<kg::attachments::AttachmentSoapService>(ao);
        attachments->Start();
        demo.password = kTestPassword;
        demo.integrationUrl = integration->Url();
        demo.attachmentUrl = attachments->Url();
        SeedDemoData(db(), demo);
        for (const auto& row :
             Query(QStringLiteral("SELECT COD_EMPR, RAD_CONT, ADJ_CONT, ADJ_NOMB FROM GN_ADJUN")).rows)
            attachments->Files().put(row[0].toInt(), row[1].toInt(), quint32(row[2].toInt()),
                                     QByteArrayLiteral("%PDF-1.4\n% anexo ") + VarToStr(row[3]).toUtf8());
        initial = snapshot(&initialRows);

        report::previewExecHook() = [this](QDialog& d) {
            previews << d.windowTitle();
            if (!previewShot.isEmpty()) {
                d.resize(1000, 740);
                d.show();
                settle();
                d.grab().save(previewShot);
                d.hide();
            }
            return int(QDialog::Rejected);
        };
        report::saveFileHook() = [](QWidget*, const QString&, const QString&) { return QString(); };
        report::designerExecHook() = [this](report::ReportDesigner& d) {
            previews << d.windowTitle();
            return int(QDialog::Rejected);
        };
        // The viewer's print dialog is declined, as the report preview is.
        DialogoImpresionVisor() = [this](QPrinter&, QWidget*) {
            previews << QStringLiteral("impresión del visor");
            return false;
        };
        // A dialog shown outside the interaction service would wait for a real
        // user: it is noted and closed.
        watchdog.setInterval(100);
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            if (QWidget* w = QApplication::activeModalWidget()) {
                stray << (w->windowTitle().isEmpty() ? QString::fromLatin1(w->metaObject()->className())
                                                     : w->windowTitle());
                if (auto* d = qobject_cast<QDialog*>(w))
                    d->reject();
                else
                    w->close();
            }
        });
        watchdog.start();
    }
    void TearDown() override {
        {
            // Closing asks whether to keep changed grid colours: no.
            TScriptedInteraction closing;
            closing.DefaultAnswer = mrNo;
            if (window) window->closeProgram();
            window.reset();
        }
        watchdog.stop();
        report::previewExecHook() = [](QDialog& d) { return d.exec(); };
        report::designerExecHook() = [](report::ReportDesigner& d) { return d.exec(); };
        if (attachments) attachments->Stop();
        if (integration) integration->Stop();
        if (http) http->Stop();
    }

    Database& db() { return *m_data.db; }
    ResultSet Query(const QString& sql) {
        return db().Select(sql, [](const QString&) { return Variant::Null(); });
    }
    Snapshot snapshot(std::map<QString, ResultSet>* rows = nullptr) {
        Snapshot out;
        for (const kg::appserver::TableDef& t : kg::appserver::Tables()) {
            ResultSet rs = Query(QStringLiteral("SELECT * FROM ") + t.name);
            QStringList lines;
            for (const auto& row : rs.rows) {
                QStringList cells;
                for (const Variant& v : row) cells << valueText(v);
                lines << cells.join(QLatin1Char('|'));
            }
            lines.sort();
            out[t.name] = lines;
            if (rows) (*rows)[t.name] = std::move(rs);
        }
        return out;
    }
    static QStringList changedTables(const Snapshot& a, const Snapshot& b) {
        QStringList out;
        for (const auto& [table, rows] : a) {
            auto it = b.find(table);
            if (it == b.end() || it->second != rows) out << table;
        }
        return out;
    }
    // The tables a command changed, back as they started.
    void restore(const QStringList& tables) {
        for (const QString& table : tables) {
            const ResultSet& rs = initialRows.at(table);
            db().Execute(QStringLiteral("DELETE FROM ") + table, [](const QString&) { return Variant::Null(); });
            QStringList names, marks;
            for (size_t i = 0; i < rs.fields.size(); ++i) {
                names << rs.fields[i].name;
                marks << QStringLiteral(":P%1").arg(i);
            }
            const QString insert = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
            for (const auto& row : rs.rows)
                db().Execute(insert, [&row](const QString& n) { return row.at(size_t(n.mid(1).toInt())); });
        }
        const QStringList still = changedTables(initial, snapshot());
        EXPECT_TRUE(still.isEmpty()) << "no se pudo dejar como estaba: " << still.join(", ").toStdString();
    }

    static void settle() {
        for (int i = 0; i < 4; ++i) QApplication::processEvents();
        while (QWidget* popup = QApplication::activePopupWidget()) {
            popup->close();
            QApplication::processEvents();
        }
    }

    // Opens the program as a user does: the host's own menu.
    void openProgram() {
        THostOptions o;
        o.Sesion.Usuario = QStringLiteral("ADMIN");
        o.Sesion.Clave = kTestPassword;
        o.Sesion.Empresa = QStringLiteral("1");
        o.Sesion.Servidor = QStringLiteral("127.0.0.1");
        o.Sesion.TipoConexion = QStringLiteral("DCOM");
        window = std::make_unique<HostWindow>(std::move(o));
        window->setErrorReporter([this](const QString&, const QString& text) { hostErrors << text; });
        window->library().OpenRunningProgram();
        window->resize(1024, 700);
        window->show();
        settle();
        window->programAction()->trigger();
        settle();
        ASSERT_TRUE(hostErrors.isEmpty()) << hostErrors.join('\n').toStdString();
        ASSERT_NE(window->moduleForm(), nullptr);
        form = FrmGnLgqib;
        ASSERT_NE(form, nullptr);
        ASSERT_EQ(form->Widget(), window->moduleForm());
        // Every error that reaches the application's handler is noted before it is shown.
        TExceptionEvent shown = Application()->OnException;
        ASSERT_TRUE(shown);
        Application()->OnException = [this, shown](TObject* s, const Exception& e) {
            raised << e.Message;
            shown(s, e);
        };
    }

    void setState(const Estado& e) {
        TDataSet* log = form->Dtm()->SClntDtStGnLgqib;
        if (log->Active() && log->State() != dsBrowse) log->Cancel();
        if (Sesion().gSmCodEmpr() != 1) {
            form->cmbEmpresa->SeleccionarCodigo(QStringLiteral("1"));
            form->cmbEmpresaChange(form->cmbEmpresa);
        }
        if (form->ScBFrm->Visible() != e.recordView) form->SpeedButton1Click(form->SpeedButton1);
        if (e.open) {
            form->DBQbe1->Kquery(QString());
            ASSERT_TRUE(log->Locate(QStringLiteral("RMT_LOGE"), Variant(e.row))) << e.row;
        } else {
            log->Close();
        }
        settle();
    }

    // The commands of the form as the widget tree shows them now.
    std::vector<Comando> commands() {
        std::vector<Comando> out;
        QWidget* root = window->moduleForm();
        std::function<void(QMenu*, const QString&)> addMenu = [&](QMenu* menu, const QString& path) {
            for (QAction* a : menu->actions()) {
                if (a->isSeparator() || !a->isVisible()) continue;
                const QString id = path + QStringLiteral(" / ") + StripHotkey(a->text());
                if (a->menu())
                    addMenu(a->menu(), id);
                else
                    // A submenu rebuilt by an earlier command holds new items: the
                    // command then finds its item again by its path.
                    out.push_back({id,
                                   [this, id, p = QPointer<QAction>(a)] {
                                       QAction* x = p ? p.data() : menuAction(id);
                                       return x && x->isEnabled();
                                   },
                                   [this, id, p = QPointer<QAction>(a)] {
                                       if (QAction* x = p ? p.data() : menuAction(id)) x->trigger();
                                   }});
            }
        };
        for (QMenuBar* bar : root->findChildren<QMenuBar*>())
            for (QAction* a : bar->actions()) {
                if (a->isSeparator() || !a->isVisible()) continue;
                const QString id = QStringLiteral("menú ") + StripHotkey(a->text());
                if (a->menu())
                    addMenu(a->menu(), id);
                else
                    out.push_back({id, [a] { return a->isEnabled(); }, [a] { a->trigger(); }});
            }
        // Popups of the controls that have one, opened as the user opens them.
        QList<QMenu*> seen;
        for (QWidget* w : root->findChildren<QWidget*>()) {
            TControl* c = FindControlOfWidget(w);
            if (!c || !c->PopupMenu() || !w->isVisible()) continue;
            if (w != c->Widget() && w->parentWidget() != c->Widget()) continue;
            QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), w->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(w, &e);
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && !seen.contains(menu)) {
                seen << menu;
                addMenu(menu, QStringLiteral("emergente ") + c->Name());
            }
            settle();
        }
        for (QToolButton* b : root->findChildren<QToolButton*>()) {
            if (!b->isVisible() || !b->menu() || seen.contains(b->menu())) continue;
            seen << b->menu();
            b->menu()->popup(b->mapToGlobal(QPoint(0, b->height())));
            addMenu(b->menu(), QStringLiteral("desplegable ") + buttonName(b));
            settle();
        }
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) {
            if (!b->isVisible() || !(qobject_cast<QToolButton*>(b) || b->inherits("QPushButton"))) continue;
            out.push_back({QStringLiteral("botón ") + buttonName(b),
                           [p = QPointer<QAbstractButton>(b)] { return p && p->isVisible() && p->isEnabled(); },
                           [p = QPointer<QAbstractButton>(b)] {
                               if (p) p->click();
                           }});
        }
        if (QComboBox* companies = qobject_cast<QComboBox*>(form->cmbEmpresa->Widget()))
            for (int i = 0; i < companies->count(); ++i)
                out.push_back({QStringLiteral("empresa ") + companies->itemText(i), [] { return true; },
                               [companies, i] {
                                   companies->setCurrentIndex(i);
                                   emit companies->activated(i);
                               }});
        return out;
    }
    // The main-menu item at `id` ("menú A / B / C"), null when there is none.
    QAction* menuAction(const QString& id) const {
        std::function<QAction*(const QList<QAction*>&, const QString&)> find = [&](const QList<QAction*>& actions,
                                                                                   const QString& path) -> QAction* {
            for (QAction* a : actions) {
                if (a->isSeparator() || !a->isVisible()) continue;
                const QString here = path + StripHotkey(a->text());
                if (here == id) return a->menu() ? nullptr : a;
                if (a->menu() && id.startsWith(here + QStringLiteral(" / ")))
                    if (QAction* x = find(a->menu()->actions(), here + QStringLiteral(" / "))) return x;
            }
            return nullptr;
        };
        for (QMenuBar* bar : window->moduleForm()->findChildren<QMenuBar*>())
            if (QAction* a = find(bar->actions(), QStringLiteral("menú "))) return a;
        return nullptr;
    }
    static QString buttonName(QAbstractButton* b) {
        TControl* c = FindControlOfWidget(b);
        const QString tip = b->toolTip().isEmpty() ? b->text() : b->toolTip();
        if (c && c->Widget() == b) return c->Name() + QStringLiteral(" «") + tip + QStringLiteral("»");
        if (c && dynamic_cast<TDBNavigator*>(c)) return QStringLiteral("navegador ") + tip;
        return tip;
    }

    TestDatabase m_data;
    std::unique_ptr<AppServer> server;
    std::unique_ptr<kg::appserver::KWsPxWCFService> service;
    std::unique_ptr<SoapHttpServer> http;
    std::unique_ptr<kg::integration::IntegrationSoapService> integration;
    std::unique_ptr<kg::attachments::AttachmentSoapService> attachments;
    DemoOptions demo;
    Snapshot initial;
    std::map<QString, ResultSet> initialRows;
    QTimer watchdog;
    QStringList stray, previews, hostErrors, raised;
    QString previewShot; // where the next report preview is pictured
    std::unique_ptr<HostWindow> window;
    TFrmGnLgqib* form = nullptr;
};

TEST_F(CrawlTest, EveryCommandOfTheLogFormWithEveryAnswer) {
    TInteraccionRecorrido ui;
    ui.Folder = dir().filePath(QStringLiteral("salidas"));
    QDir().mkpath(ui.Folder);
    const QString shots = qEnvironmentVariable("KG_SHOTS");
    if (!shots.isEmpty()) QDir().mkpath(shots);
    // The first query-by-example dialog and the first export field chooser are pictured.
    QSet<QString> pictured;
    ui.OnForm = [&](TCustomForm* f) {
        if (shots.isEmpty()) return;
        QString file;
        if (f->ClassName().contains(QLatin1String("QBE"), Qt::CaseInsensitive))
            file = QStringLiteral("qbe.png");
        else if (f->ClassName() == QLatin1String("TFrmExcelex"))
            file = QStringLiteral("exportar-campos.png");
        if (file.isEmpty() || pictured.contains(file)) return;
        pictured.insert(file);
        QApplication::processEvents();
        f->Widget()->grab().save(QDir(shots).filePath(file));
    };
    openProgram();
    if (HasFatalFailure()) return;

    // Alt+letter: the host's menus and the program's never share a letter.
    QSet<QChar> moduleLetters;
    for (QMenuBar* bar : window->moduleForm()->findChildren<QMenuBar*>())
        for (QAction* a : bar->actions()) moduleLetters.insert(MnemonicOf(a->text()));
    for (QAction* a : window->menuBar()->actions())
        EXPECT_FALSE(moduleLetters.contains(MnemonicOf(a->text()))) << a->text().toStdString();

    const Estado states[] = {
        {"tabla, fila reinyectable", true, 2, false},
        {"forma, fila reinyectable", true, 2, true},
        {"forma, fila con anexo en Quibo", true, 3, true},
        {"tabla, log cerrado", false, 0, false},
    };
    if (!shots.isEmpty()) {
        // The window as the user first sees it at a small size.
        window->resize(700, 450);
        setState(states[0]);
        window->grab().save(QDir(shots).filePath(QStringLiteral("ventana-700x450.png")));
        window->resize(1024, 700);
        settle();
        // The tools menu open with its reports submenu, after the first query-by-example click.
        form->DBQbe1Click(form->DBQbe1);
        settle();
        QPixmap picture = window->grab();
        QMenuBar* bar = window->moduleForm()->findChildren<QMenuBar*>().value(0);
        QAction* tools = nullptr;
        for (QAction* a : bar ? bar->actions() : QList<QAction*>())
            if (a->text() == QLatin1String("Herramientas")) tools = a;
        if (tools && tools->menu()) {
            QMenu* menu = tools->menu();
            menu->popup(bar->mapToGlobal(bar->actionGeometry(tools).bottomLeft()));
            settle();
            QMenu* sub = nullptr;
            QRect row;
            for (QAction* a : menu->actions())
                if (a->menu() && a->text() == QLatin1String("&Reportes")) {
                    sub = a->menu();
                    row = menu->actionGeometry(a);
                }
            QPainter p(&picture);
            p.drawPixmap(window->mapFromGlobal(menu->pos()), menu->grab());
            if (sub) {
                sub->popup(menu->mapToGlobal(row.topRight()));
                QApplication::processEvents();
                p.drawPixmap(window->mapFromGlobal(sub->pos()), sub->grab());
                sub->close();
            }
            menu->close();
        }
        picture.save(QDir(shots).filePath(QStringLiteral("menu-herramientas.png")));
        settle();
        // The log report from the toolbar's preview button.
        previewShot = QDir(shots).filePath(QStringLiteral("reporte-log.png"));
        if (auto* b = dynamic_cast<TControl*>(form->FindComponent(QStringLiteral("spbPreview"))))
            if (auto* button = qobject_cast<QAbstractButton*>(b->Widget())) button->click();
        settle();
        previewShot.clear();
    }
    // What each command showed, over every state and answer; whether it did
    // anything at all; the library functions it reached.
    std::map<QString, QStringList> shown, formsShown;
    std::map<QString, bool> acted;
    std::map<QString, QStringList> reached;
    int runs = 0, walked = 0;
    // KG_CRAWL_VERBOSE=1 prints every step.
    const bool verbose = qEnvironmentVariableIntValue("KG_CRAWL_VERBOSE") == 1;
    for (const Estado& state : states) {
        SCOPED_TRACE(state.name);
        setState(state);
        if (HasFatalFailure()) return;
        if (!shots.isEmpty() && state.open && !state.recordView)
            form->GridPanel1->Widget()->grab().save(QDir(shots).filePath(QStringLiteral("barra-herramientas.png")));
        const std::vector<Comando> list = commands();
        ASSERT_GT(list.size(), 20u);
        for (const Comando& command : list) {
            setState(state);
            if (HasFatalFailure()) return;
            if (!command.enabled()) {
                if (verbose) std::cout << state.name << " | " << command.id.toStdString() << " | deshabilitado\n";
                continue;
            }
            ++walked;
            SCOPED_TRACE(command.id.toStdString());
            std::vector<int> plan;
            for (int run = 0; run < kMaxRuns; ++run) {
                if (run > 0) setState(state);
                raised.clear();
                stray.clear();
                ui.Reset(plan);
                const Snapshot before = snapshot();
                const qsizetype previewsBefore = previews.size();
                const std::vector<QStringList> callsBefore = libraryCalls();
                const QString stateBefore = formState();
                const std::string step =
                    command.id.toStdString() + " / respuestas " + QString::number(run).toStdString();
                try {
                    command.run();
                } catch (...) {
                    ADD_FAILURE() << step << ": una excepción salió del manejador";
                }
                settle();
                ++runs;
                // The host and the module go on.
                ASSERT_TRUE(window->isVisible()) << step;
                ASSERT_TRUE(window->library().Loaded()) << step;
                ASSERT_NE(window->moduleForm(), nullptr) << step;
                ASSERT_FALSE(Application()->Terminated()) << step;
                EXPECT_TRUE(stray.isEmpty())
                    << step << ": diálogo fuera del servicio: " << stray.join(", ").toStdString();
                // Every error raised was shown.
                QStringList messages, kinds;
                for (const TInteractionCall& c : ui.Calls) {
                    kinds << c.Kind;
                    if (c.Kind == QLatin1String("message")) messages << c.Text;
                }
                for (const QString& error : raised) {
                    bool found = false;
                    for (const QString& m : messages) found = found || m.contains(error.trimmed());
                    EXPECT_TRUE(found) << step << ": error sin mensaje: " << error.toStdString();
                }
                const QStringList calls = newCalls(callsBefore);
                reached[command.id] << calls;
                shown[command.id] << messages;
                formsShown[command.id] << ui.Forms;
                if (verbose)
                    std::cout << state.name << " | " << step << " | formas: " << ui.Forms.join(',').toStdString()
                              << " | opciones: " << ui.Arity.size() << " | llamadas: " << kinds.join(',').toStdString()
                              << " | mensajes: " << messages.join(" // ").replace('\r', ' ').toStdString()
                              << " | librerías: " << calls.join(',').toStdString() << "\n";
                const QStringList changed = changedTables(before, snapshot());
                acted[command.id] = acted[command.id] || !ui.Calls.empty() || !ui.Forms.isEmpty() ||
                                    previews.size() > previewsBefore || !calls.isEmpty() || !raised.isEmpty() ||
                                    !changed.isEmpty() || formState() != stateBefore;
                if (!changed.isEmpty()) {
                    EXPECT_TRUE(mayChangeData(command.id)) << step << ": cambió " << changed.join(", ").toStdString();
                    restore(changed);
                }
                if (!ui.Advance()) break;
                plan = ui.Plan;
            }
        }
    }
    std::cout << "recorrido: " << walked << " órdenes, " << runs << " pasos\n";

    // No empty handlers: every command that was enabled did something a user
    // sees (a question, a form, a preview, a library, data, the form's state),
    // except these, whose effect stays where the walk does not look.
    const std::pair<const char*, const char*> quiet[] = {
        {"emergente DBGFrm / ", "column and colour choices, kept by the grid itself"},
        {"botón navegador ", "moves the current row; on the first or last row nothing moves"},
        {"empresa ", "the current company chosen again"},
        {"menú Edición / Copiar Registro", "the record is kept for Pegar Registro"},
        {"botón SpeedButton2 «Copiar Registro»", "the record is kept for Pegar Registro"},
        {"menú Archivo / Preparar Página ...", "no behaviour in the master form; module forms bind it"},
        {"botón TBtnFiltro «Ejecutar Filtros»", "runs the saved filters chosen in its list; the walk chooses none"},
    };
    for (const auto& [id, did] : acted) {
        if (did) continue;
        const QString why = [&] {
            for (const auto& [prefix, reason] : quiet)
                if (id.startsWith(QString::fromUtf8(prefix))) return QString::fromUtf8(reason);
            return QString();
        }();
        EXPECT_FALSE(why.isEmpty()) << id.toStdString() << ": no hizo nada";
    }
    // The library commands reach their library with the function of the command.
    const std::pair<const char*, const char*> libraries[] = {
        {"botón SpdBttnGraph «Cubo / Gráficas»", "FGenerarGrafica"},
        {"botón SpdBttnCorreo «Correo Electrónico»", "FGenerarCorreo"},
        {"menú Archivo / Generar Reportes", "MostrarPantalla"},
        {"menú Herramientas / Correo", "FGenerarCorreo"},
        {"menú Herramientas / Graficas / Insertar", "FGenerarGrafica"},
        {"menú Herramientas / Graficas / Editar", "FEditarGraficaDinamica"},
        {"menú Herramientas / Graficas / Eliminar", "FEliminarGraficaDinamica"},
    };
    for (const auto& [id, function] : libraries) {
        SCOPED_TRACE(id);
        auto it = reached.find(QString::fromUtf8(id));
        ASSERT_NE(it, reached.end()) << "la orden no apareció en el recorrido";
        EXPECT_TRUE(it->second.contains(QLatin1String(function))) << it->second.join(", ").toStdString();
    }

    // The actions that used to end the host show their message.
    const std::pair<const char*, const char*> expected[] = {
        {"menú Edición / Pegar Registro", "No se puede modificar un conjunto de datos de solo lectura"},
        {"botón SpeedButton4 «Pegar Registro»", "No se puede modificar un conjunto de datos de solo lectura"},
        {"menú Edición / Borrado en Grupo / Log Registro",
         "No se puede modificar un conjunto de datos de solo lectura"},
        {"menú Edición / Borrado en Grupo / Log General", "La consulta principal debe ser de una única tabla."},
        {"menú Edición / Actualizacion en Grupo / Log Registro",
         "No se puede modificar un conjunto de datos de solo lectura"},
        {"menú Edición / Actualizacion en Grupo / Log General", "La consulta principal debe ser de una única tabla."},
    };
    for (const auto& [id, text] : expected) {
        SCOPED_TRACE(id);
        auto it = shown.find(QString::fromUtf8(id));
        ASSERT_NE(it, shown.end()) << "la orden no apareció en el recorrido";
        EXPECT_TRUE(it->second.join(QLatin1Char('\n')).contains(QString::fromUtf8(text)))
            << it->second.join(QLatin1Char('\n')).toStdString();
    }

    // The bulk re-injection, from the menu and from its button, got as far as
    // its report window (whose buttons the walk then pressed).
    for (const char* id : {"menú Edición / Reinyectar seleccionados…",
                           "botón SpdBttnReinyectarSel «Reinyectar seleccionados…»"}) {
        SCOPED_TRACE(id);
        auto it = formsShown.find(QString::fromUtf8(id));
        ASSERT_NE(it, formsShown.end()) << "la orden no apareció en el recorrido";
        EXPECT_TRUE(it->second.contains(QStringLiteral("TFrmInformeReinyeccion")))
            << it->second.join(QLatin1Char(',')).toStdString();
    }
}

} // namespace
