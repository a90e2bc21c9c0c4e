#pragma once
// Message boxes, questions and the common dialogs, all through one interaction
// service: the desktop one shows Qt dialogs, tests install a scripted one.
#include "platform/ui/Graphics.h"

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TCustomForm;
class QWidget;

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
using TMsgDlgButtons = unsigned;
constexpr TMsgDlgButtons MsgBtn(TMsgDlgBtn b) { return 1u << unsigned(b); }
constexpr TMsgDlgButtons operator|(TMsgDlgBtn a, TMsgDlgBtn b) { return MsgBtn(a) | MsgBtn(b); }
constexpr TMsgDlgButtons operator|(TMsgDlgButtons a, TMsgDlgBtn b) { return a | MsgBtn(b); }
constexpr TMsgDlgButtons mbYesNo = mbYes | mbNo;
constexpr TMsgDlgButtons mbYesNoCancel = mbYes | mbNo | mbCancel;
constexpr TMsgDlgButtons mbOKCancel = mbOK | mbCancel;
constexpr TMsgDlgButtons mbAbortRetryIgnore = mbAbort | mbRetry | mbIgnore;
constexpr TMsgDlgButtons mbOKOnly = MsgBtn(mbOK);

using TModalResult = int;
constexpr TModalResult mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
                       mrAll = 8, mrNoToAll = 9, mrYesToAll = 10, mrClose = 11;
TModalResult ModalResultOf(TMsgDlgBtn b);

// Windows-style message box flags and answers.
constexpr unsigned MB_OK = 0x0, MB_OKCANCEL = 0x1, MB_ABORTRETRYIGNORE = 0x2, MB_YESNOCANCEL = 0x3, MB_YESNO = 0x4,
                   MB_RETRYCANCEL = 0x5, MB_ICONHAND = 0x10, MB_ICONERROR = 0x10, MB_ICONSTOP = 0x10,
                   MB_ICONQUESTION = 0x20, MB_ICONEXCLAMATION = 0x30, MB_ICONWARNING = 0x30, MB_ICONASTERISK = 0x40,
                   MB_ICONINFORMATION = 0x40, MB_DEFBUTTON1 = 0x0, MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200,
                   MB_APPLMODAL = 0x0, MB_SYSTEMMODAL = 0x1000, MB_TASKMODAL = 0x2000;
constexpr int IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7;

constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_NORMAL = 1, SW_SHOWMINIMIZED = 2, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5;

// One request to the user, as recorded by the scripted service.
struct TInteractionCall {
    QString Kind; // "message", "open", "save", "folder", "color", "shell", "program", "form"
    QString Caption;
    QString Text; // message text, dialog title, file or command line
    TMsgDlgType Icon = mtInformation;
    TMsgDlgButtons Buttons = 0;
    int DefaultButton = -1; // TMsgDlgBtn, -1 = the first one
    QString Filter;         // file dialogs: filter; shell: parameters
    QString Directory;      // file dialogs: initial folder; shell: verb
    QString FileName;       // file dialogs: initial name
};

struct TFileDialogRequest {
    QString Title;
    QString Filter; // "Excel (*.xlsx)|*.xlsx|Todos (*.*)|*.*"
    int FilterIndex = 1;
    QString InitialDir;
    QString FileName;
    QString DefaultExt;
    bool OverwritePrompt = true;
};

class IInteraction {
public:
    virtual ~IInteraction() = default;
    // Returns the modal result of the button pressed.
    virtual TModalResult Message(const QString& caption, const QString& text, TMsgDlgType icon, TMsgDlgButtons buttons,
                                 int defaultButton) = 0;
    virtual bool OpenFile(const TFileDialogRequest& req, QString& fileName) = 0;
    virtual bool SaveFile(const TFileDialogRequest& req, QString& fileName) = 0;
    virtual bool SelectFolder(const QString& caption, QString& folder) = 0;
    virtual bool SelectColor(TColor& color) = 0;
    // Shell "open" of a document, page or program; true when it started.
    virtual bool ShellOpen(const QString& file, const QString& parameters, const QString& verb,
                           const QString& directory, int showCmd) = 0;
    // Starts a program from a command line; true when it started.
    virtual bool StartProgram(const QString& commandLine, int showCmd) = 0;
    // Runs a form modally until its ModalResult is set; returns it.
    virtual TModalResult RunModal(TCustomForm* form) = 0;
};

// The service in use (the desktop one unless a test installed another).
IInteraction& Interaction();

// Libraries that show messages of their own without linking the form library
// (the error library) reach the service of the process through the application
// object: its property kInteractionBridgeProperty holds the address (quintptr)
// of a TInteractionBridge. Texts are null-terminated UTF-16; icon is a
// TMsgDlgType, buttons a TMsgDlgButtons set; the result is the TModalResult.
using TInteractionBridge = int (*)(const char16_t* caption, const char16_t* text, int icon, unsigned buttons);
inline constexpr char kInteractionBridgeProperty[] = "kgInteraccion";
// Publishes the bridge on the running application object (done on every use of
// the service; harmless when repeated).
void PublishInteractionBridge();
// Installs a service; nullptr puts the desktop one back. The caller keeps ownership.
void SetInteraction(IInteraction* service);

class TDesktopInteraction : public IInteraction {
public:
    TModalResult Message(const QString& caption, const QString& text, TMsgDlgType icon, TMsgDlgButtons buttons,
                         int defaultButton) override;
    bool OpenFile(const TFileDialogRequest& req, QString& fileName) override;
    bool SaveFile(const TFileDialogRequest& req, QString& fileName) override;
    bool SelectFolder(const QString& caption, QString& folder) override;
    bool SelectColor(TColor& color) override;
    bool ShellOpen(const QString& file, const QString& parameters, const QString& verb, const QString& directory,
                   int showCmd) override;
    bool StartProgram(const QString& commandLine, int showCmd) override;
    TModalResult RunModal(TCustomForm* form) override;
};

// Records every call and answers from queues; never blocks. Installs itself on
// construction and restores the previous service on destruction.
class TScriptedInteraction : public IInteraction {
public:
    TScriptedInteraction();
    ~TScriptedInteraction() override;

    std::vector<TInteractionCall> Calls;
    std::deque<TModalResult> Answers; // message answers
    std::deque<QString> Files;        // open/save/folder answers; "" = cancelled
    std::deque<TColor> Colors;        // colour answers; clNone = cancelled
    // Called when a form's ShowModal starts; it may fill the form and set its
    // ModalResult. A form left without a result returns mrCancel.
    std::function<void(TCustomForm*)> OnModalForm;
    // Shell open and program start succeed unless set false.
    bool ShellResult = true;
    // Answer when the queue is empty: -1 = the default button (or the first one).
    TModalResult DefaultAnswer = -1;

    const TInteractionCall& Last() const { return Calls.back(); }
    int Count(const QString& kind) const;

    TModalResult Message(const QString& caption, const QString& text, TMsgDlgType icon, TMsgDlgButtons buttons,
                         int defaultButton) override;
    bool OpenFile(const TFileDialogRequest& req, QString& fileName) override;
    bool SaveFile(const TFileDialogRequest& req, QString& fileName) override;
    bool SelectFolder(const QString& caption, QString& folder) override;
    bool SelectColor(TColor& color) override;
    bool ShellOpen(const QString& file, const QString& parameters, const QString& verb, const QString& directory,
                   int showCmd) override;
    bool StartProgram(const QString& commandLine, int showCmd) override;
    TModalResult RunModal(TCustomForm* form) override;

private:
    IInteraction* m_previous = nullptr;
};

// Spanish texts of the buttons ("Sí", "No", "Aceptar", "Cancelar", ...).
QString ButtonCaption(TMsgDlgBtn b);

// Caption is the application title.
TModalResult MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx = 0);
TModalResult MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int helpCtx,
                        TMsgDlgBtn defaultButton);
TModalResult MessageDlgCaption(const QString& caption, const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                               int defaultButton = -1);
void ShowMessage(const QString& msg);
// Windows-style: flags MB_YESNO | MB_ICONQUESTION ...; returns IDYES, IDNO, ...
int MessageBox(const QString& text, const QString& caption, unsigned flags);

// Shell "open" and program start through the interaction service (named as the
// platform calls them, so they do not clash with the raw functions of platform/os).
bool ShellExecute(const QString& file, const QString& parameters = QString(),
                  const QString& verb = QStringLiteral("open"), const QString& directory = QString(),
                  int showCmd = SW_SHOWNORMAL);
bool WinExec(const QString& commandLine, int showCmd = SW_SHOWNORMAL);
