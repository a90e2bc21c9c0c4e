/*
 * Embeds the form of a loaded module in the central area and keeps both in step. openProgram makes
 * sure there is a session, opens the library, loads the module, places the returned window and
 * sends it the size; closeProgram undoes this, also when the window closes. Whether a program is
 * open is decided by m_library.Loaded(), while m_form is a guarded pointer that turns null once
 * the form is destroyed. The event filter passes on resizes of the area and reacts to changes in
 * the program's menus.
 */
#include "erp/host-app/HostWindow.h"
#include "erp/host-app/LoginDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QWindow>

namespace {
const char* const kProgramCaption = "Log de Integración Quibo (KGnLgqib)";
}

HostWindow::HostWindow(THostOptions options, QWidget* parent) : QMainWindow(parent), m_options(std::move(options)) {
    setWindowTitle(QStringLiteral("Tervane"));
    m_area = new QWidget(this);
    m_area->setObjectName(QStringLiteral("AreaPrograma"));
    auto* layout = new QVBoxLayout(m_area);
    layout->setContentsMargins(0, 0, 0, 0);
    setCentralWidget(m_area);
    m_area->installEventFilter(this);

    QMenu* file = menuBar()->addMenu(QStringLiteral("&Archivo"));
    QAction* exit = file->addAction(QStringLiteral("&Salir"));
    connect(exit, &QAction::triggered, this, &QWidget::close);
    QMenu* programs = menuBar()->addMenu(QStringLiteral("&Programas"));
    m_programAction = programs->addAction(QString::fromUtf8(kProgramCaption));
    connect(m_programAction, &QAction::triggered, this, [this] { openProgram(); });

    // Taken before any accelerator is moved: later passes start from these texts, not from the
    // current ones.
    for (QAction* a : menuBar()->actions()) m_captions.append({a, a->text()});

    m_report = [this](const QString& caption, const QString& text) {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
        box.exec();
    };
    resize(1024, 700);
}

// Runs while the area and its children still exist, since the base class deletes them later. After
// a normal close nothing is loaded and Unload returns at once.
HostWindow::~HostWindow() {
    // A window destroyed without a close event still frees the module's form.
    try {
        m_library.Unload();
    } catch (...) {}
}

QString HostWindow::modulePath() const {
    if (!m_options.RutaModulo.isEmpty()) return m_options.RutaModulo;
    return DefaultModulePath(QCoreApplication::applicationDirPath());
}

void HostWindow::reportError(const QString& text) {
    if (m_report) m_report(windowTitle(), text);
}

// The stored session is replaced only on acceptance; cancelling leaves it as it was.
bool HostWindow::login() {
    LoginDialog dlg(m_options.Sesion, this);
    if (dlg.exec() != QDialog::Accepted) return false;
    m_options.Sesion = dlg.session();
    return true;
}

// A second call while the program is loaded only moves the focus to its form. A cancelled login
// returns false without an error message.
bool HostWindow::openProgram() {
    if (m_library.Loaded()) {
        if (m_form) m_form->setFocus();
        return true;
    }
    if (!m_options.Sesion.Completa() && !login()) return false;
    std::uintptr_t handle = 0;
    try {
        m_library.Open(modulePath());
        // winId() makes the area a native window, which the module receives as its host. Open must
        // come first, since Load raises an error without an open library.
        handle = m_library.Load(static_cast<std::uintptr_t>(m_area->winId()), m_options.Sesion, m_options.UsarExportW);
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
        return false;
    } catch (...) {
        reportError(QStringLiteral("No se pudo abrir el programa: error desconocido."));
        return false;
    }

    // find() knows only the widgets of this process's Qt, so null means the handle belongs to
    // something else.
    QWidget* form = QWidget::find(static_cast<WId>(handle));
    if (!form) {
        // A window of another toolkit: wrap it.
        QWindow* foreign = QWindow::fromWinId(static_cast<WId>(handle));
        form = QWidget::createWindowContainer(foreign, m_area);
    }
    if (form->parentWidget() != m_area) form->setParent(m_area);
    m_area->layout()->addWidget(form);
    // Needed after setParent, which hides the widget.
    form->show();
    m_form = form;
    setWindowTitle(QStringLiteral("Tervane - ") + QString::fromUtf8(kProgramCaption));
    // Resizes that came before the load were dropped by Resize, so the form gets its first size
    // here.
    sendSize();
    // Menus the program builds or renames later count too.
    for (QMenuBar* bar : form->findChildren<QMenuBar*>()) bar->installEventFilter(this);
    avoidProgramMnemonics();
    return true;
}

// A doubled "&&" is a literal ampersand and is skipped as a pair: "R&&D &Ver" gives 'v'. A
// trailing '&' counts for nothing.
QChar MnemonicOf(const QString& caption) {
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != QLatin1Char('&')) continue;
        if (caption[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return caption[i + 1].toLower();
    }
    return QChar();
}

// Recomputes the host captions from their designed texts, so a letter the program gives up returns
// to its menu. The flag stops a nested call while captions are being set.
void HostWindow::avoidProgramMnemonics() {
    if (!m_form || m_fixingMnemonics) return;
    m_fixingMnemonics = true;
    QSet<QChar> taken;
    for (QMenuBar* bar : m_form->findChildren<QMenuBar*>())
        for (QAction* a : bar->actions())
            if (a->isVisible())
                if (const QChar m = MnemonicOf(a->text()); !m.isNull()) taken.insert(m);
    // With 'a' and 'p' taken by the program, "&Archivo" becomes "A&rchivo"; 'r' is then taken too,
    // so "&Programas" becomes "Pr&ogramas".
    for (const auto& [action, designed] : m_captions) {
        QString plain = designed;
        plain.remove(QLatin1Char('&'));
        QString caption = designed;
        const QChar own = MnemonicOf(designed);
        if (own.isNull() || taken.contains(own)) {
            // The first letter of the caption that nobody uses; none: no accelerator.
            caption = plain;
            for (qsizetype i = 0; i < plain.size(); ++i)
                if (plain[i].isLetter() && !taken.contains(plain[i].toLower())) {
                    caption.insert(i, QLatin1Char('&'));
                    break;
                }
        }
        if (const QChar m = MnemonicOf(caption); !m.isNull()) taken.insert(m);
        if (action->text() != caption) action->setText(caption);
    }
    m_fixingMnemonics = false;
}

void HostWindow::restoreMnemonics() {
    for (const auto& [action, designed] : m_captions) action->setText(designed);
}

// Unload clears its loaded mark before calling the module, so after an exception the error is
// shown, the cleanup below still runs and a second call does nothing.
void HostWindow::closeProgram() {
    if (!m_library.Loaded()) return;
    try {
        m_library.Unload();
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("El programa terminó con un error desconocido."));
    }
    // Already null when the unload destroyed the form; only a widget that outlived it gets here.
    if (m_form) {
        // The module frees its form; a wrapper of a foreign window is ours.
        if (m_form->inherits("QWindowContainer")) delete m_form.data();
    }
    // Cleared before the captions are restored, so that a late menu event cannot move them again.
    m_form = nullptr;
    restoreMnemonics();
    setWindowTitle(QStringLiteral("Tervane"));
}

// Height goes first, in the order Resize takes them. Without a loaded program the call has no
// effect.
void HostWindow::sendSize() {
    try {
        m_library.Resize(m_area->height(), m_area->width());
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        reportError(QStringLiteral("El programa no aceptó el tamaño: error desconocido."));
    }
}

// Only observes: the events go on to the base class, so the area and the menu bars still handle
// them.
bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area && event->type() == QEvent::Resize) sendSize();
    if (watched != m_area && qobject_cast<QMenuBar*>(watched)) {
        switch (event->type()) {
        case QEvent::ActionAdded:
        case QEvent::ActionChanged:
        case QEvent::ActionRemoved: avoidProgramMnemonics(); break;
        default: break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// The close is accepted even when unloading reported an error.
void HostWindow::closeEvent(QCloseEvent* event) {
    closeProgram();
    event->accept();
}
