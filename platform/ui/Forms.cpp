/*
 * Implements top-level windows on Qt widgets, the non-visual data module, and the application and
 * screen objects. A form is built in two phases: its constructor makes an empty hidden window,
 * then InitForm applies the definition and runs OnCreate. Closing asks CloseQuery and then
 * OnClose, through Close for a modeless form and SetModalResult for a modal one. Constructors and
 * destructors keep a shared list of live forms, which the screen object reads. Exceptions given to
 * the application end in OnException or an error box.
 */
#include "platform/ui/Forms.h"

#include "platform/rtl/ScopeExit.h"
#include "platform/ui/Components.h"
#include "platform/ui/Dispatch.h"
#include "platform/ui/FormReader.h"
#include "platform/ui/Menus.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLibraryInfo>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {
// Holds plain pointers in creation order and owns none of them. As a local static it exists from
// the first call, whatever the start-up order of other units.
std::vector<TCustomForm*>& liveForms() {
    static std::vector<TCustomForm*> forms;
    return forms;
}
} // namespace

// ---------------------------------------------------------------- TCustomForm

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner) {
    auto* w = new QWidget(nullptr, Qt::Window);
    m_layout = new QVBoxLayout(w);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_client = new QWidget(w);
    m_layout->addWidget(m_client);
    SetWidget(w);
    m_visible = false;
    m_color = clBtnFace;
    w->resize(320, 240);
    // ClientWidth and ClientHeight read before the first layout measure this.
    m_client->setGeometry(0, 0, 320, 240);
    liveForms().push_back(this);
}

// OnDestroy runs first, while the form is still listed and its components exist. The components
// are destroyed here so that this class's members are still alive meanwhile.
TCustomForm::~TCustomForm() {
    DoDestroy();
    auto& lf = liveForms();
    lf.erase(std::remove(lf.begin(), lf.end(), this), lf.end());
    if (Application()->MainForm() == this) Application()->SetMainForm(nullptr);
    if (m_loop) m_loop->quit();
    SetDestroying();
    DestroyComponents();
}

void TCustomForm::InitForm() { InitForm(ClassName()); }

// A definition that cannot be read raises before DoCreate, so OnCreate runs only on a fully read
// form.
void TCustomForm::InitForm(const QString& className) {
    ReadComponentDefinition(this, className);
    DoCreate();
}

void TCustomForm::DoCreate() {
    // Aligns the controls first, so OnCreate sees their final positions.
    Realign();
    if (OnCreate) OnCreate(this);
}

void TCustomForm::DoDestroy() {
    if (m_destroyDone) return;
    // Set before the handler runs, so a repeated call, such as the destructor's after a derived
    // class has called this, does nothing.
    m_destroyDone = true;
    // Goes through CallHandler because an exception leaving a destructor would end the program.
    if (OnDestroy) kg::ui::CallHandler(this, [this] { OnDestroy(this); });
}

void TCustomForm::SetCaption(const QString& c) {
    TWinControl::SetCaption(c);
    if (m_widget) m_widget->setWindowTitle(c);
}

void TCustomForm::SetBorderStyle(TBorderStyle b) {
    m_borderStyle = b;
    if (!m_widget || m_host) return;
    Qt::WindowFlags f = m_widget->windowFlags();
    f.setFlag(Qt::FramelessWindowHint, b == bsNone);
    if (b == bsDialog) f |= Qt::Dialog;
    // Qt hides a window when its flags change, so a visible one has to be shown again afterwards.
    bool vis = m_widget->isVisible();
    m_widget->setWindowFlags(f);
    if (vis) m_widget->show();
}

// Only fsStayOnTop changes the window; the MDI styles are just stored. A form inside a host keeps
// the value without touching its flags.
void TCustomForm::SetFormStyle(TFormStyle s) {
    m_formStyle = s;
    if (!m_widget || m_host) return;
    Qt::WindowFlags f = m_widget->windowFlags();
    f.setFlag(Qt::WindowStaysOnTopHint, s == fsStayOnTop);
    m_widget->setWindowFlags(f);
}

void TCustomForm::SetWindowState(TWindowState s) {
    m_windowState = s;
    if (!m_widget) return;
    Qt::WindowStates st = s == wsMaximized   ? Qt::WindowMaximized
                          : s == wsMinimized ? Qt::WindowMinimized
                                             : Qt::WindowNoState;
    // On a hidden window Qt applies the state at the next show.
    m_widget->setWindowState(st);
}

void TCustomForm::SetMenu(TMainMenu* menu) {
    m_menu = menu;
    if (menu && m_layout)
        m_layout->setMenuBar(menu->MenuBar());
    else if (m_layout)
        m_layout->setMenuBar(nullptr);
}

// Focus is application-wide, so it counts only when it lies within this window. Focus that maps to
// the form itself yields nullptr.
TControl* TCustomForm::ActiveControl() const {
    QWidget* f = QApplication::focusWidget();
    if (!f || !m_widget || !m_widget->isAncestorOf(f)) return nullptr;
    TControl* c = FindControlOfWidget(f);
    return c == this ? nullptr : c;
}

void TCustomForm::SetActiveControl(TControl* c) {
    if (c) c->SetFocus();
}
bool TCustomForm::Active() const { return m_widget && m_widget->isActiveWindow(); }

void TCustomForm::SetParentWindow(QWidget* host) {
    m_host = host;
    if (!m_widget) return;
    // Changing the parent hides the widget and may move it, so the geometry is saved here and
    // restored below, and the form is shown again if it was meant to be visible.
    QRect g = m_widget->geometry();
    if (host) {
        m_widget->setParent(host, Qt::Widget);
    } else {
        m_widget->setParent(nullptr, Qt::Window);
    }
    m_widget->setGeometry(g);
    if (m_visible) m_widget->show();
}

void TCustomForm::SetVisible(bool v) {
    m_visible = v;
    // While the definition is being read only the flag is kept, so a half-built form does not
    // appear.
    if (!m_widget || Loading()) return;
    if (v) {
        placeOnScreen();
        m_widget->show();
    } else
        m_widget->hide();
}

void TCustomForm::Show() {
    SetVisible(true);
    if (m_widget) m_widget->raise();
}

// Centres the form just before it is shown. One already on screen stays where the user put it, and
// a hosted one is left to its host.
void TCustomForm::placeOnScreen() {
    if (m_host || !m_widget || m_widget->isVisible()) return;
    if (m_position == poScreenCenter || m_position == poDesktopCenter || m_position == poMainFormCenter ||
        m_position == poOwnerFormCenter) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            QRect a = s->availableGeometry();
            // All four centred positions use the primary screen's free area. With 1920x1040 at
            // (0,0) the centre is (959,519), so a 320x240 form moves to (799,399).
            m_widget->move(a.center() - QPoint(Width() / 2, Height() / 2));
        }
    }
}

bool TCustomForm::CloseQuery() {
    bool can = true;
    if (OnCloseQuery) OnCloseQuery(this, can);
    return can;
}

// A modal form is closed as a cancel, and SetModalResult then asks the query and runs OnClose.
// Otherwise this does so itself and hides the form unless OnClose picks another action.
void TCustomForm::Close() {
    if (m_modal) {
        SetModalResult(mrCancel);
        return;
    }
    // Stops a handler that calls Close again from starting a second round.
    if (m_closing) return;
    m_closing = true;
    // Clears the flag on each way out, exceptions included. It refers to a member, so the form
    // must still exist when Close returns; caFree therefore uses the deferred Release.
    struct Reset {
        bool& b;
        ~Reset() { b = false; }
    } reset{m_closing};
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    switch (action) {
    case caNone: break;
    case caHide: SetVisible(false); break;
    case caMinimize:
        if (m_widget) m_widget->showMinimized();
        break;
    case caFree:
        SetVisible(false);
        Release();
        break;
    }
}

void TCustomForm::Release() {
    if (!m_widget) return;
    // The widget is the timer's context: if it is destroyed first, the call is dropped and the
    // form is not deleted twice.
    QTimer::singleShot(0, m_widget.data(), [this] { delete this; });
}

// Outside a modal run, or with mrNone, the value is only stored. Otherwise assigning it tries to
// close the form: a refusal by CloseQuery or caNone puts mrNone back and the loop goes on. Any
// other action ends the loop without freeing the form, which stays with the caller of ShowModal.
void TCustomForm::SetModalResult(TModalResult r) {
    m_modalResult = r;
    if (!m_modal || r == mrNone) return;
    if (!CloseQuery()) {
        m_modalResult = mrNone;
        return;
    }
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) {
        m_modalResult = mrNone;
        return;
    }
    if (m_loop) m_loop->quit();
}

TModalResult TCustomForm::ShowModal() {
    if (m_modal) throw EInvalidOperation(QStringLiteral("No se puede mostrar modal una ventana que ya es modal"));
    m_modal = true;
    m_modalResult = mrNone;
    Application()->ModalStarted();
    TModalResult r = mrCancel;
    {
        // Runs also when RunModal raises, so the modal level is always lowered again. The flag is
        // cleared before hiding, so OnHide already sees a form that is not modal.
        auto finish = ScopeExit([&] {
            m_modal = false;
            SetVisible(false);
            if (m_widget) m_widget->setWindowModality(Qt::NonModal);
            Application()->ModalFinished();
        });
        r = Interaction().RunModal(this);
    }
    // Keeps ModalResult() equal to the returned value, whatever the handlers run while finishing
    // have assigned.
    m_modalResult = r;
    return r;
}

bool TCustomForm::DoKeyDown(std::uint16_t& key, TShiftState shift) { return TWinControl::DoKeyDown(key, shift); }
bool TCustomForm::DoKeyPress(QChar& key) { return TWinControl::DoKeyPress(key); }

void TCustomForm::Resized() {
    if (m_widget && !m_widget->isVisible()) {
        // The layout runs only for shown windows; place the client area now.
        int menuH = 0;
        if (m_menu && m_menu->MenuBar()) menuH = m_menu->MenuBar()->sizeHint().height();
        // With a height of 240 and a 22-pixel menu the client area starts at 22 and is 218 high. A
        // window lower than its menu gets 0, not a negative height.
        m_client->setGeometry(0, menuH, m_widget->width(), std::max(0, m_widget->height() - menuH));
    }
    TWinControl::Resized();
}

void TCustomForm::DoShow() {
    if (OnShow) OnShow(this);
}

bool TCustomForm::WidgetEvent(QEvent* e) {
    switch (e->type()) {
    case QEvent::Show:
        if (!Loading()) {
            Realign();
            // The show continues whatever OnShow raised.
            kg::ui::CallHandler(this, [this] { DoShow(); });
        }
        return false;
    case QEvent::Hide:
        if (OnHide) OnHide(this);
        return false;
    case QEvent::Close:
        // Qt's own close is refused and Close decides, so the close button obeys the same handlers
        // as a call from code. A form already marked hidden lets the event through.
        if (m_visible) {
            e->ignore();
            Close();
            return true;
        }
        return false;
    case QEvent::WindowActivate:
        if (OnActivate) OnActivate(this);
        return false;
    case QEvent::WindowDeactivate:
        if (OnDeactivate) OnDeactivate(this);
        return false;
    default: return TWinControl::WidgetEvent(e);
    }
}

// The search starts at the control itself, so a form returns itself. With nested forms the nearest
// one wins, and a null control gives nullptr.
TCustomForm* GetParentForm(const TControl* c) {
    for (const TControl* p = c; p; p = p->Parent())
        if (auto* f = dynamic_cast<const TCustomForm*>(p)) return const_cast<TCustomForm*>(f);
    return nullptr;
}

// ---------------------------------------------------------------- TDataModule

TDataModule::TDataModule(TComponent* owner) : TComponent(owner) {}

// Same order as for forms: OnDestroy can still use the datasets and other components, which go
// afterwards.
TDataModule::~TDataModule() {
    DoDestroy();
    SetDestroying();
    DestroyComponents();
}

void TDataModule::InitDataModule() { InitDataModule(ClassName()); }

void TDataModule::InitDataModule(const QString& className) {
    ReadComponentDefinition(this, className);
    if (OnCreate) OnCreate(this);
}

void TDataModule::DoDestroy() {
    if (m_destroyDone) return;
    m_destroyDone = true;
    if (OnDestroy) kg::ui::CallHandler(this, [this] { OnDestroy(this); });
}

// ---------------------------------------------------------------- TApplication

TApplication::TApplication(TComponent* owner) : TComponent(owner) {}
TApplication::~TApplication() {
    SetDestroying();
    DestroyComponents();
}

TApplication* Application() {
    // Not deleted at exit, so a form destroyed late can still call Application() from its
    // destructor.
    static TApplication* app = new TApplication;
    return app;
}

// Asking Qt for the id creates the native window if there was none. The host is held weakly, so a
// destroyed one gives 0.
std::intptr_t TApplication::Handle() const { return m_handle ? std::intptr_t(m_handle->winId()) : 0; }

void TApplication::SetHint(const QString& h) {
    m_hint = h;
    if (OnHint) OnHint(this);
    // Loops over a copy, since a handler may change the list of instances.
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(TApplicationEvents::Instances()))
        if (e->OnHint) e->OnHint(e);
}

// Anything that escaped this noexcept method would end the program, so each fallback is guarded by
// the next: OnException, the error box, then stderr. EAbort is dropped silently, both as the
// incoming exception and when the handler raises it.
void TApplication::HandleException(TObject* sender, const Exception& e) noexcept {
    if (e.InheritsFrom(QStringLiteral("EAbort"))) return;
    try {
        // The error library shows through the interaction service.
        PublishInteractionBridge();
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e);
    } catch (const EAbort&) {
    } catch (...) {
        // The handler failed (no error library, an error it raises again): the
        // plain error box shows what it raised, and it goes no further.
        try {
            try {
                // Raises the handler's exception again to sort it by type and get its text.
                throw;
            } catch (const Exception& again) {
                ShowException(again);
            } catch (const std::exception& again) {
                ShowException(Exception(QString::fromUtf8(again.what())));
            } catch (...) {
                ShowException(Exception(QStringLiteral("Error desconocido")));
            }
        } catch (...) {
            // The box failed too, so the original message is written, not the later one.
            std::fprintf(stderr, "%s\n", e.Message.toLocal8Bit().constData());
        }
    }
}

void TApplication::HandleException(TObject* sender) noexcept { kg::ui::HandleCurrentException(sender); }

void TApplication::ShowException(const Exception& e) {
    QString msg = e.Message.trimmed();
    // "Error" is shown as "Error."; a text that already ends in a full stop, or is empty, stays as
    // it is.
    if (!msg.isEmpty() && !msg.endsWith(QLatin1Char('.'))) msg += QLatin1Char('.');
    Interaction().Message(m_title, msg, mtError, mbOKOnly, mbOK);
}

void TApplication::ProcessMessages() {
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

void TApplication::ModalStarted() {
    // Raised before the handlers run, so they see the new level: 2 when a second modal form opens
    // over the first. They run for each level, not just the outermost.
    ++m_modalLevel;
    if (OnModalBegin) OnModalBegin(this);
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(TApplicationEvents::Instances()))
        if (e->OnModalBegin) e->OnModalBegin(e);
}

void TApplication::ModalFinished() {
    if (m_modalLevel > 0) --m_modalLevel;
    if (OnModalEnd) OnModalEnd(this);
    for (TApplicationEvents* e : std::vector<TApplicationEvents*>(TApplicationEvents::Instances()))
        if (e->OnModalEnd) e->OnModalEnd(e);
}

void TApplication::InstallTranslations() {
    static bool done = false;
    // A call made before the Qt application exists leaves the flag unset, so a later one can still
    // load. Once tried, a failed load is not repeated.
    if (done || !QCoreApplication::instance()) return;
    done = true;
    auto* tr = new QTranslator(QCoreApplication::instance());
    if (tr->load(QStringLiteral("qtbase_es"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(tr);
    else
        delete tr;
}

int TApplication::MessageBox(const QString& text, const QString& caption, unsigned flags) {
    // The leading :: selects the free function; without it the method would call itself.
    return ::MessageBox(text, caption.isEmpty() ? m_title : caption, flags);
}

// ---------------------------------------------------------------- TScreen

TScreen* Screen() {
    static TScreen screen;
    return &screen;
}

QCursor TScreen::CursorShape(TCursor index) const {
    // Registered shapes come first, so registering a built-in index replaces its cursor. Unknown
    // indexes give the arrow.
    auto it = m_cursors.find(index);
    if (it != m_cursors.end()) return *it;
    switch (index) {
    case crHourGlass: return QCursor(Qt::WaitCursor);
    case crSQLWait: return QCursor(Qt::BusyCursor);
    case crHandPoint: return QCursor(Qt::PointingHandCursor);
    case crIBeam: return QCursor(Qt::IBeamCursor);
    case crCross: return QCursor(Qt::CrossCursor);
    case crHelp: return QCursor(Qt::WhatsThisCursor);
    case crNoDrop: return QCursor(Qt::ForbiddenCursor);
    case crDrag: return QCursor(Qt::DragMoveCursor);
    case crNone: return QCursor(Qt::BlankCursor);
    default: return QCursor(Qt::ArrowCursor);
    }
}

// Qt keeps override cursors on a stack, and this class holds at most one entry there. Setting
// crHourGlass, crSQLWait and crDefault in turn pushes one, changes it and pops it, so no restore
// is left over.
void TScreen::SetCursor(TCursor c) {
    m_cursor = c;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    if (c == crDefault) {
        if (m_overridden) {
            QGuiApplication::restoreOverrideCursor();
            m_overridden = false;
        }
        return;
    }
    if (m_overridden)
        QGuiApplication::changeOverrideCursor(CursorShape(c));
    else {
        QGuiApplication::setOverrideCursor(CursorShape(c));
        m_overridden = true;
    }
}

// Compares with the active top-level window, so a form embedded in a host is not found here.
TCustomForm* TScreen::ActiveForm() const {
    QWidget* w = QApplication::activeWindow();
    for (TCustomForm* f : liveForms())
        if (f->Widget() == w) return f;
    return nullptr;
}

TControl* TScreen::ActiveControl() const {
    QWidget* f = QApplication::focusWidget();
    return f ? FindControlOfWidget(f) : nullptr;
}

int TScreen::Width() const {
    auto* s = QGuiApplication::primaryScreen();
    // Without a screen a 1024x768 one is assumed.
    return s ? s->geometry().width() : 1024;
}
int TScreen::Height() const {
    auto* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().height() : 768;
}
int TScreen::FormCount() const { return int(liveForms().size()); }
// Forms come in creation order, and destroying one shifts those after it. An index out of range
// raises std::out_of_range, a negative one too, as it becomes a huge unsigned value.
TCustomForm* TScreen::Forms(int index) const { return liveForms().at(size_t(index)); }
