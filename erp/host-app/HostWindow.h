#pragma once
// Main window of the host: the program menu, the central area where the
// module's form is embedded, resizing and unloading.
#include "erp/host-app/HostSession.h"
#include "erp/host-app/ModuleLibrary.h"

#include <QMainWindow>
#include <QPointer>
#include <functional>

class QAction;

class HostWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit HostWindow(THostOptions options, QWidget* parent = nullptr);
    ~HostWindow() override;

    // Shows an error to the user; tests replace it. Default: a critical message box.
    using ErrorReporter = std::function<void(const QString& caption, const QString& text)>;
    void setErrorReporter(ErrorReporter reporter) { m_report = std::move(reporter); }

    void setSession(const THostSession& session) { m_options.Sesion = session; }
    const THostSession& session() const { return m_options.Sesion; }

    // Loads the integration log program and embeds its form. Returns false
    // (after showing the error) when the load failed.
    bool openProgram();
    // Unloads the program (VtxUnLoadDll) when one is loaded.
    void closeProgram();
    // Asks for the session; false when the user cancelled.
    bool login();

    QWidget* centralArea() const { return m_area; }
    QWidget* moduleForm() const { return m_form; }
    QAction* programAction() const { return m_programAction; }
    TModuleLibrary& library() { return m_library; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reportError(const QString& text);
    // Alt+letter belongs to the embedded program where both menus have it: the
    // host's own menus move to letters the program's menus do not use.
    void avoidProgramMnemonics();
    void restoreMnemonics();
    void sendSize();
    QString modulePath() const;

    THostOptions m_options;
    TModuleLibrary m_library;
    QWidget* m_area;
    QPointer<QWidget> m_form;
    QAction* m_programAction;
    ErrorReporter m_report;
    // The host's menu captions as designed, by menu action.
    QList<QPair<QAction*, QString>> m_captions;
    bool m_fixingMnemonics = false;
};

// The letter after the single '&' of a caption, lower case; null without one.
QChar MnemonicOf(const QString& caption);
