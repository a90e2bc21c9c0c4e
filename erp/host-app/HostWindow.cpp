#include "erp/host-app/HostWindow.h"
#include "erp/host-app/LoginDialog.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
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

    m_report = [this](const QString& caption, const QString& text) {
        QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, this);
        box.button(QMessageBox::Ok)->setText(QStringLiteral("Aceptar"));
        box.exec();
    };
    resize(1024, 700);
}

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

bool HostWindow::login() {
    LoginDialog dlg(m_options.Sesion, this);
    if (dlg.exec() != QDialog::Accepted) return false;
    m_options.Sesion = dlg.session();
    return true;
}

bool HostWindow::openProgram() {
    if (m_library.Loaded()) {
        if (m_form) m_form->setFocus();
        return true;
    }
    if (!m_options.Sesion.Completa() && !login()) return false;
    std::uintptr_t handle = 0;
    try {
        m_library.Open(modulePath());
        handle = m_library.Load(static_cast<std::uintptr_t>(m_area->winId()), m_options.Sesion, m_options.UsarExportW);
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
        return false;
    }

    QWidget* form = QWidget::find(static_cast<WId>(handle));
    if (!form) {
        // A window of another toolkit: wrap it.
        QWindow* foreign = QWindow::fromWinId(static_cast<WId>(handle));
        form = QWidget::createWindowContainer(foreign, m_area);
    }
    if (form->parentWidget() != m_area) form->setParent(m_area);
    m_area->layout()->addWidget(form);
    form->show();
    m_form = form;
    setWindowTitle(QStringLiteral("Tervane - ") + QString::fromUtf8(kProgramCaption));
    sendSize();
    return true;
}

void HostWindow::closeProgram() {
    if (!m_library.Loaded()) return;
    try {
        m_library.Unload();
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    }
    if (m_form) {
        // The module frees its form; a wrapper of a foreign window is ours.
        if (m_form->inherits("QWindowContainer")) delete m_form.data();
    }
    m_form = nullptr;
    setWindowTitle(QStringLiteral("Tervane"));
}

void HostWindow::sendSize() {
    try {
        m_library.Resize(m_area->height(), m_area->width());
    } catch (const std::exception& e) {
        reportError(QString::fromUtf8(e.what()));
    }
}

bool HostWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area && event->type() == QEvent::Resize) sendSize();
    return QMainWindow::eventFilter(watched, event);
}

void HostWindow::closeEvent(QCloseEvent* event) {
    closeProgram();
    event->accept();
}
