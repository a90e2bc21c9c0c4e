#pragma once
// Forms, data modules, the application object and the screen.
#include "platform/ui/Controls.h"
#include "platform/ui/Dialogs.h"

#include <QHash>
#include <QPointer>

class TMainMenu;
class QEventLoop;
class QVBoxLayout;

enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TCloseAction { caNone, caHide, caFree, caMinimize };

using TCloseEvent = std::function<void(TObject* sender, TCloseAction& action)>;
using TCloseQueryEvent = std::function<void(TObject* sender, bool& canClose)>;

class TCustomForm : public TWinControl {
    KG_DECLARE_CLASS(TCustomForm, TWinControl)
    explicit TCustomForm(TComponent* owner = nullptr);
    // Without calling the most-derived class back: bind OnDestroy to a method of a
    // derived class only when that class calls DoDestroy() in its own destructor.
    ~TCustomForm() override;

    // Reads the definition of this form's class (":/forms/<ClassName>.dfm", applied
    // on top of its ancestors' files), then runs Loaded() on every component and
    // OnCreate. The most-derived constructor calls it last.
    void InitForm();
    void InitForm(const QString& className);
    // Runs OnDestroy once.
    void DoDestroy();

    QWidget* ClientWidget() const override { return m_client; }
    void SetCaption(const QString& c) override;

    TBorderStyle BorderStyle() const { return m_borderStyle; }
    void SetBorderStyle(TBorderStyle b);
    TPosition Position() const { return m_position; }
    void SetPosition(TPosition p) { m_position = p; }
    TFormStyle FormStyle() const { return m_formStyle; }
    void SetFormStyle(TFormStyle s);
    TWindowState WindowState() const { return m_windowState; }
    void SetWindowState(TWindowState s);
    bool KeyPreview() const { return m_keyPreview; }
    void SetKeyPreview(bool v) { m_keyPreview = v; }
    TMainMenu* Menu() const { return m_menu; }
    void SetMenu(TMainMenu* menu);
    TControl* ActiveControl() const;
    void SetActiveControl(TControl* c);
    bool Active() const;

    // Puts the form inside a host window (embedded module window).
    void SetParentWindow(QWidget* host);
    QWidget* ParentWindow() const { return m_host; }

    void SetVisible(bool v) override;
    void Show();
    void Close();
    // Frees the form once the current event has been handled.
    void Release();
    bool CloseQuery();
    TModalResult ShowModal();
    TModalResult ModalResult() const { return m_modalResult; }
    void SetModalResult(TModalResult r);
    bool Modal() const { return m_modal; }
    void BringToFront() {
        if (m_widget) {
            m_widget->raise();
            m_widget->activateWindow();
        }
    }

    // Key preview entry points (the focused control calls them first).
    bool DoKeyDown(std::uint16_t& key, TShiftState shift) override;
    bool DoKeyPress(QChar& key) override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TNotifyEvent OnPaint;

    bool WidgetEvent(QEvent* event) override;
    // Used by the desktop interaction while the form runs modally.
    void SetModalLoop(QEventLoop* loop) { m_loop = loop; }

protected:
    bool ClickOnRelease() const override { return false; }
    virtual void DoShow();
    virtual void DoCreate();
    void Resized() override;

private:
    void placeOnScreen();
    QWidget* m_client = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QPointer<QWidget> m_host;
    TMainMenu* m_menu = nullptr;
    TBorderStyle m_borderStyle = bsSizeable;
    TPosition m_position = poDesigned;
    TFormStyle m_formStyle = fsNormal;
    TWindowState m_windowState = wsNormal;
    bool m_keyPreview = false;
    bool m_modal = false;
    bool m_destroyDone = false;
    bool m_closing = false;
    TModalResult m_modalResult = mrNone;
    QEventLoop* m_loop = nullptr;
};

class TForm : public TCustomForm {
    KG_DECLARE_CLASS(TForm, TCustomForm)
    explicit TForm(TComponent* owner = nullptr) : TCustomForm(owner) {}
};

// Non-visual container of datasets and sources with its own definition file.
class TDataModule : public TComponent {
    KG_DECLARE_CLASS(TDataModule, TComponent)
    explicit TDataModule(TComponent* owner = nullptr);
    ~TDataModule() override;
    // As TCustomForm::InitForm.
    void InitDataModule();
    void InitDataModule(const QString& className);
    void DoDestroy();
    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;

private:
    bool m_destroyDone = false;
};

using TExceptionEvent = std::function<void(TObject* sender, const Exception& e)>;

class TApplication : public TComponent {
    KG_DECLARE_CLASS(TApplication, TComponent)
    explicit TApplication(TComponent* owner = nullptr);
    ~TApplication() override;

    QString Title() const { return m_title; }
    void SetTitle(const QString& t) { m_title = t; }
    // Host window that owns the module's windows; 0 = none.
    QWidget* HandleWindow() const { return m_handle; }
    void SetHandleWindow(QWidget* w) { m_handle = w; }
    std::intptr_t Handle() const;
    TCustomForm* MainForm() const { return m_mainForm; }
    void SetMainForm(TCustomForm* f) { m_mainForm = f; }

    QString Hint() const { return m_hint; }
    void SetHint(const QString& h);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool v) { m_showHint = v; }
    // Shows an unhandled exception: OnException when set, otherwise an error box.
    // Never raises: when OnException itself fails, the error box shows that.
    void HandleException(TObject* sender, const Exception& e) noexcept;
    void HandleException(TObject* sender) noexcept; // inside a catch block
    void ShowException(const Exception& e);
    void ProcessMessages();
    void Terminate() { m_terminated = true; }
    bool Terminated() const { return m_terminated; }
    void ResetTerminated() { m_terminated = false; }
    bool UpdateFormatSettings() const { return m_updateFormatSettings; }
    void SetUpdateFormatSettings(bool v) { m_updateFormatSettings = v; }
    void ModalStarted();
    void ModalFinished();
    int ModalLevel() const { return m_modalLevel; }
    // Loads the Spanish translations of Qt's own dialogs once.
    static void InstallTranslations();
    // Message box with the application title when caption is empty.
    int MessageBox(const QString& text, const QString& caption, unsigned flags);

    TNotifyEvent OnHint;
    TExceptionEvent OnException;
    TNotifyEvent OnModalBegin;
    TNotifyEvent OnModalEnd;

    template <class T>
    T* CreateForm() {
        T* f = new T(this);
        if (!m_mainForm)
            if (auto* cf = dynamic_cast<TCustomForm*>(f)) m_mainForm = cf;
        return f;
    }

private:
    QString m_title;
    QString m_hint;
    QPointer<QWidget> m_handle;
    TCustomForm* m_mainForm = nullptr;
    bool m_showHint = true;
    bool m_terminated = false;
    bool m_updateFormatSettings = true;
    int m_modalLevel = 0;
};

// The module's application object (created on first use).
TApplication* Application();

class TScreen {
public:
    TCursor Cursor() const { return m_cursor; }
    void SetCursor(TCursor c);
    // Registered cursors (Cursors[5] = CursorResource("AYUDA")).
    void SetCursorShape(TCursor index, const QCursor& cursor) { m_cursors.insert(index, cursor); }
    QCursor CursorShape(TCursor index) const;
    bool HasCursor(TCursor index) const { return m_cursors.contains(index); }
    TCustomForm* ActiveForm() const;
    TControl* ActiveControl() const;
    int Width() const;
    int Height() const;
    int FormCount() const;
    TCustomForm* Forms(int index) const;

private:
    TCursor m_cursor = crDefault;
    bool m_overridden = false;
    QHash<int, QCursor> m_cursors;
};

TScreen* Screen();

// The form a control sits on, or nullptr.
TCustomForm* GetParentForm(const TControl* control);
