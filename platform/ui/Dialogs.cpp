/*
 * Routes messages, file, folder and colour dialogs, program starts and modal forms through one
 * current IInteraction. The free functions at the end convert their arguments and call
 * Interaction(), which yields g_service or, when that is null, a static desktop object. The
 * desktop class blocks in Qt dialogs, while the scripted class records each request and answers
 * from queues or preset values, so callers run the same path with no user present. Plain C callers
 * arrive by bridgeMessage, whose address is published as a property of the application object.
 * Both classes settle the default button with defaultButtonOf, so they agree on it.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/Dispatch.h"
#include "platform/ui/Forms.h"
#include "platform/os/Shell.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace {
// Not owned. Null means that the static desktop object in Interaction() serves.
IInteraction* g_service = nullptr;

// This order decides three things: how buttons are added to the box, which one is the fallback
// default, and which one an MB_DEFBUTTON index reaches.
const TMsgDlgBtn kOrder[] = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                             mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,  mbClose};

// "Excel (*.xlsx)|*.xlsx|Todos|*.*" -> Qt filter list.
QString qtFilter(const QString& f, int index, QString* selected) {
    QStringList parts = f.split(QLatin1Char('|'));
    QStringList out;
    // Parts come in caption and pattern pairs, so a last caption without a pattern is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString pat = parts[i + 1];
        pat.replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses, separated by spaces: "Fotos|*.png;*.jpg"
        // becomes "Fotos (*.png *.jpg)". A caption that already has a parenthesis is used as it
        // stands, and its own text then supplies the patterns.
        QString item =
            parts[i].contains(QLatin1Char('(')) ? parts[i] : parts[i] + QStringLiteral(" (") + pat + QLatin1Char(')');
        out << item;
        // index counts from 1: the pair at i = 2 is number 2 / 2 + 1 = 2. An index outside the
        // list leaves *selected untouched.
        if (selected && i / 2 + 1 == index) *selected = item;
    }
    return out.join(QStringLiteral(";;"));
}

// Keeps def when the set contains it, otherwise takes the first member in kOrder: with mbYesNo, -1
// gives mbYes and mbNo stays mbNo. The sign test must come first because def becomes a shift count
// in MsgBtn. An empty set gives mbOK.
int defaultButtonOf(TMsgDlgButtons buttons, int def) {
    if (def >= 0 && (buttons & MsgBtn(TMsgDlgBtn(def)))) return def;
    for (TMsgDlgBtn b : kOrder)
        if (buttons & MsgBtn(b)) return b;
    return mbOK;
}
} // namespace

// Buttons and results are numbered differently (mbYes is 0, mrYes is 6), so a button must pass
// through here before it is returned. Help stands for no answer and gives mrNone.
TModalResult ModalResultOf(TMsgDlgBtn b) {
    switch (b) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbClose: return mrClose;
    case mbHelp: return mrNone;
    }
    return mrNone;
}

// The ampersand marks the letter Qt uses as the keyboard shortcut. A value outside the enumeration
// gives a null string.
QString ButtonCaption(TMsgDlgBtn b) {
    switch (b) {
    case mbYes: return QStringLiteral("&Sí");
    case mbNo: return QStringLiteral("&No");
    case mbOK: return QStringLiteral("Aceptar");
    case mbCancel: return QStringLiteral("Cancelar");
    case mbAbort: return QStringLiteral("&Anular");
    case mbRetry: return QStringLiteral("&Reintentar");
    case mbIgnore: return QStringLiteral("&Ignorar");
    case mbAll: return QStringLiteral("&Todos");
    case mbNoToAll: return QStringLiteral("N&o a todo");
    case mbYesToAll: return QStringLiteral("Sí a &todo");
    case mbHelp: return QStringLiteral("Ay&uda");
    case mbClose: return QStringLiteral("&Cerrar");
    }
    return QString();
}

IInteraction& Interaction() {
    static TDesktopInteraction desktop;
    // Repeated on every use because an earlier call may have run before the application object
    // existed, in which case nothing was published.
    PublishInteractionBridge();
    return g_service ? *g_service : desktop;
}

void SetInteraction(IInteraction* service) {
    g_service = service;
    PublishInteractionBridge();
}

namespace {
int bridgeMessage(const char16_t* caption, const char16_t* text, int icon, unsigned buttons) {
    // The caller is plain C: nothing may escape towards it.
    int result = mrCancel;
    // When the call raises, result keeps mrCancel and the caller still gets an ordinary answer. A
    // null caption becomes an empty one, which both services replace with the application title;
    // the final -1 leaves the default to the first button offered.
    kg::ui::CallHandler(nullptr, [&] {
        result = Interaction().Message(caption ? QString::fromUtf16(caption) : QString(),
                                       text ? QString::fromUtf16(text) : QString(), TMsgDlgType(icon), buttons, -1);
    });
    return result;
}
} // namespace

void PublishInteractionBridge() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;
    // The property holds the address of the function, not of a service. bridgeMessage looks the
    // service up on each call, so installing another one never makes the published value stale.
    const TInteractionBridge bridge = &bridgeMessage;
    const auto address = QVariant::fromValue(quintptr(bridge));
    if (app->property(kInteractionBridgeProperty) != address) app->setProperty(kInteractionBridgeProperty, address);
}

// ---------------------------------------------------------------- desktop

TModalResult TDesktopInteraction::Message(const QString& caption, const QString& text, TMsgDlgType icon,
                                          TMsgDlgButtons buttons, int defaultButton) {
    TApplication::InstallTranslations();
    QMessageBox box(Application()->HandleWindow());
    box.setWindowTitle(caption.isEmpty() ? Application()->Title() : caption);
    QString t = text;
    // The pairs must go first: replacing single \r characters first would turn each \r\n into two
    // line breaks.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    box.setText(t);
    switch (icon) {
    case mtWarning: box.setIcon(QMessageBox::Warning); break;
    case mtError: box.setIcon(QMessageBox::Critical); break;
    case mtInformation: box.setIcon(QMessageBox::Information); break;
    case mtConfirmation: box.setIcon(QMessageBox::Question); break;
    case mtCustom: box.setIcon(QMessageBox::NoIcon); break;
    }
    // An empty set becomes OK alone, so the box has a button and def names one that is really
    // there.
    if (!buttons) buttons = mbOKOnly;
    int def = defaultButtonOf(buttons, defaultButton);
    QHash<QAbstractButton*, TMsgDlgBtn> map;
    for (TMsgDlgBtn b : kOrder) {
        if (!(buttons & MsgBtn(b))) continue;
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        // The role tells Qt which buttons refuse. Cancel is also named as the escape button below;
        // without it, Qt chooses one from the roles.
        if (b == mbNo || b == mbCancel || b == mbAbort || b == mbNoToAll) role = QMessageBox::RejectRole;
        QPushButton* pb = box.addButton(ButtonCaption(b), role);
        map.insert(pb, b);
        if (b == def) box.setDefaultButton(pb);
        if (b == mbCancel) box.setEscapeButton(pb);
    }
    box.exec();
    auto it = map.find(box.clickedButton());
    // Reached when the box closed without one of our buttons. Cancel is the answer if it was
    // offered, otherwise the result of the default button, so an OK-only box gives mrOk.
    if (it == map.end()) return (buttons & MsgBtn(mbCancel)) ? mrCancel : ModalResultOf(TMsgDlgBtn(def));
    return ModalResultOf(*it);
}

bool TDesktopInteraction::OpenFile(const TFileDialogRequest& req, QString& fileName) {
    TApplication::InstallTranslations();
    QString sel;
    // sel goes in as the filter to preselect. Qt writes the user's choice back into it, but that
    // is not passed on to the caller.
    QString filter = qtFilter(req.Filter, req.FilterIndex, &sel);
    QString start = req.FileName.isEmpty() ? req.InitialDir : QDir(req.InitialDir).filePath(req.FileName);
    QString r = QFileDialog::getOpenFileName(Application()->HandleWindow(), req.Title, start, filter, &sel);
    // An empty name means the user cancelled; fileName then keeps the caller's value.
    if (r.isEmpty()) return false;
    fileName = r;
    return true;
}

bool TDesktopInteraction::SaveFile(const TFileDialogRequest& req, QString& fileName) {
    TApplication::InstallTranslations();
    QString sel;
    QString filter = qtFilter(req.Filter, req.FilterIndex, &sel);
    QString start = req.FileName.isEmpty() ? req.InitialDir : QDir(req.InitialDir).filePath(req.FileName);
    QFileDialog::Options opts;
    if (!req.OverwritePrompt) opts |= QFileDialog::DontConfirmOverwrite;
    QString r = QFileDialog::getSaveFileName(Application()->HandleWindow(), req.Title, start, filter, &sel, opts);
    if (r.isEmpty()) return false;
    // Adds the extension only when the name has none, with or without a dot in DefaultExt:
    // "informe" becomes "informe.xlsx" for both "xlsx" and ".xlsx", while "informe.csv" stays.
    if (!req.DefaultExt.isEmpty() && QFileInfo(r).suffix().isEmpty())
        r += QLatin1Char('.') + (req.DefaultExt.startsWith(QLatin1Char('.')) ? req.DefaultExt.mid(1) : req.DefaultExt);
    fileName = r;
    return true;
}

bool TDesktopInteraction::SelectFolder(const QString& caption, QString& folder) {
    TApplication::InstallTranslations();
    // folder is both the starting point and the result, and is unchanged on cancel.
    QString r = QFileDialog::getExistingDirectory(Application()->HandleWindow(), caption, folder);
    if (r.isEmpty()) return false;
    folder = r;
    return true;
}

bool TDesktopInteraction::SelectColor(TColor& color) {
    TApplication::InstallTranslations();
    QColor c = QColorDialog::getColor(ToQColor(color), Application()->HandleWindow());
    // Qt reports a cancelled colour dialog as an invalid colour.
    if (!c.isValid()) return false;
    color = FromQColor(c);
    return true;
}

namespace {
// Wraps an argument that is empty or holds a space or a quote, escaping inner quotes: a"b becomes
// "a\"b". An empty one must still be written as a pair of quotes, or it would vanish from the
// command line.
QString quoteArg(const QString& a) {
    if (!a.isEmpty() && !a.contains(QLatin1Char(' ')) && !a.contains(QLatin1Char('"'))) return a;
    QString r = a;
    r.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}
bool openDocument(const QString& target) { return ::ShellOpen(target); }
bool startCommand(const QString& commandLine, const QString& dir) { return ::StartProgram(commandLine, dir) != 0; }
} // namespace

bool TDesktopInteraction::ShellOpen(const QString& file, const QString& parameters, const QString&,
                                    const QString& directory, int) {
    // The Windows browser names open the address with the desktop's browser.
    QString base = QFileInfo(file).fileName().toLower();
    if ((base == QLatin1String("iexplore.exe") || base == QLatin1String("iexplore")) && !parameters.isEmpty())
        return openDocument(parameters);
    // A relative file is looked up in directory; an absolute one is unaffected by it.
    QFileInfo fi(directory.isEmpty() ? file : QDir(directory).filePath(file));
    bool program = fi.isFile() && fi.isExecutable();
    // Parameters alone are enough to make this a command, even if file was not found as a program.
    // Only file is quoted: "mi visor" with -x 1 gives "mi visor" -x 1, so callers must quote
    // inside parameters themselves.
    if (program || !parameters.isEmpty())
        return startCommand(quoteArg(file) + (parameters.isEmpty() ? QString() : QLatin1Char(' ') + parameters),
                            directory);
    // An existing file is passed by absolute path so that directory counts. Anything else, such as
    // a web address, goes through as written.
    return openDocument(fi.exists() ? fi.absoluteFilePath() : file);
}

bool TDesktopInteraction::StartProgram(const QString& commandLine, int) { return startCommand(commandLine, QString()); }

TModalResult TDesktopInteraction::RunModal(TCustomForm* form) {
    QWidget* w = form->Widget();
    // Must precede Show(), since Qt does not apply a change of modality to a window that is
    // already visible.
    w->setWindowModality(Qt::ApplicationModal);
    form->Show();
    // Handlers run by Show() may already have set a result; entering the loop then would wait for
    // an answer that has been given.
    if (form->ModalResult() == mrNone) {
        QEventLoop loop;
        form->SetModalLoop(&loop);
        loop.exec(QEventLoop::DialogExec);
        // loop is a local object, so the form must not keep its address beyond this block.
        form->SetModalLoop(nullptr);
    }
    return form->ModalResult() == mrNone ? mrCancel : form->ModalResult();
}

// ---------------------------------------------------------------- scripted

TScriptedInteraction::TScriptedInteraction() : m_previous(g_service) {
    g_service = this;
    PublishInteractionBridge();
}
TScriptedInteraction::~TScriptedInteraction() {
    // Restores only while this object is still the current one, so a service installed later by
    // SetInteraction stays in place.
    if (g_service == this) g_service = m_previous;
}

int TScriptedInteraction::Count(const QString& kind) const {
    int n = 0;
    for (const auto& c : Calls) n += c.Kind == kind;
    return n;
}

// Answers come first from the queue, then from DefaultAnswer if it is not negative, then from the
// default button. With Answers holding mrNo and a mbYesNo question with default -1, the first call
// returns mrNo and the second mrYes. Queued answers are not checked against the buttons offered.
TModalResult TScriptedInteraction::Message(const QString& caption, const QString& text, TMsgDlgType icon,
                                           TMsgDlgButtons buttons, int defaultButton) {
    if (!buttons) buttons = mbOKOnly;
    TInteractionCall c;
    c.Kind = QStringLiteral("message");
    c.Caption = caption.isEmpty() ? Application()->Title() : caption;
    c.Text = text;
    c.Icon = icon;
    c.Buttons = buttons;
    c.DefaultButton = defaultButton;
    Calls.push_back(c);
    if (!Answers.empty()) {
        TModalResult r = Answers.front();
        Answers.pop_front();
        return r;
    }
    if (DefaultAnswer >= 0) return DefaultAnswer;
    return ModalResultOf(TMsgDlgBtn(defaultButtonOf(buttons, defaultButton)));
}

bool TScriptedInteraction::OpenFile(const TFileDialogRequest& req, QString& fileName) {
    TInteractionCall c;
    c.Kind = QStringLiteral("open");
    c.Caption = req.Title;
    c.Text = req.Title;
    c.Filter = req.Filter;
    c.Directory = req.InitialDir;
    c.FileName = req.FileName;
    Calls.push_back(c);
    // The request is already recorded here, so cancelled dialogs count too. An exhausted queue
    // also means cancel; an empty entry cancels one dialog and is used up.
    if (Files.empty()) return false;
    QString f = Files.front();
    Files.pop_front();
    if (f.isEmpty()) return false;
    fileName = f;
    return true;
}

bool TScriptedInteraction::SaveFile(const TFileDialogRequest& req, QString& fileName) {
    // Shares the record and the Files queue with OpenFile, which always adds a call, so back() is
    // the one to relabel. The name is returned as queued, without DefaultExt.
    bool ok = OpenFile(req, fileName);
    Calls.back().Kind = QStringLiteral("save");
    return ok;
}

bool TScriptedInteraction::SelectFolder(const QString& caption, QString& folder) {
    TInteractionCall c;
    c.Kind = QStringLiteral("folder");
    c.Caption = caption;
    c.Directory = folder;
    Calls.push_back(c);
    if (Files.empty()) return false;
    QString f = Files.front();
    Files.pop_front();
    if (f.isEmpty()) return false;
    folder = f;
    return true;
}

bool TScriptedInteraction::SelectColor(TColor& color) {
    TInteractionCall c;
    c.Kind = QStringLiteral("color");
    c.Text = ColorToString(color);
    Calls.push_back(c);
    if (Colors.empty()) return false;
    TColor r = Colors.front();
    Colors.pop_front();
    if (r == clNone) return false;
    color = r;
    return true;
}

bool TScriptedInteraction::ShellOpen(const QString& file, const QString& parameters, const QString& verb,
                                     const QString& directory, int showCmd) {
    TInteractionCall c;
    c.Kind = QStringLiteral("shell");
    c.Text = file;
    // The record has no fields of its own for a shell call: parameters go in Filter, the verb in
    // Caption and showCmd in DefaultButton.
    c.Filter = parameters;
    c.Caption = verb;
    c.Directory = directory;
    c.DefaultButton = showCmd;
    Calls.push_back(c);
    return ShellResult;
}

bool TScriptedInteraction::StartProgram(const QString& commandLine, int showCmd) {
    TInteractionCall c;
    c.Kind = QStringLiteral("program");
    c.Text = commandLine;
    c.DefaultButton = showCmd;
    Calls.push_back(c);
    return ShellResult;
}

TModalResult TScriptedInteraction::RunModal(TCustomForm* form) {
    TInteractionCall c;
    c.Kind = QStringLiteral("form");
    c.Caption = form->Caption();
    c.Text = form->ClassName();
    Calls.push_back(c);
    form->Show();
    // Stands in for the user: no event loop runs, so a result must be set by the time this
    // returns, or the form counts as cancelled.
    if (OnModalForm) OnModalForm(form);
    return form->ModalResult() == mrNone ? mrCancel : form->ModalResult();
}

// ---------------------------------------------------------------- helpers

TModalResult MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    return Interaction().Message(Application()->Title(), msg, type, buttons, -1);
}

TModalResult MessageDlg(const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons, int, TMsgDlgBtn def) {
    return Interaction().Message(Application()->Title(), msg, type, buttons, def);
}

TModalResult MessageDlgCaption(const QString& caption, const QString& msg, TMsgDlgType type, TMsgDlgButtons buttons,
                               int def) {
    return Interaction().Message(caption, msg, type, buttons, def);
}

void ShowMessage(const QString& msg) { Interaction().Message(Application()->Title(), msg, mtCustom, mbOKOnly, mbOK); }

int MessageBox(const QString& text, const QString& caption, unsigned flags) {
    TMsgDlgButtons buttons = mbOKOnly;
    switch (flags & 0xF) {
    case MB_OKCANCEL: buttons = mbOKCancel; break;
    case MB_ABORTRETRYIGNORE: buttons = mbAbortRetryIgnore; break;
    case MB_YESNOCANCEL: buttons = mbYesNoCancel; break;
    case MB_YESNO: buttons = mbYesNo; break;
    case MB_RETRYCANCEL: buttons = mbRetry | mbCancel; break;
    default: break;
    }
    TMsgDlgType icon = mtCustom;
    switch (flags & 0xF0) {
    case MB_ICONERROR: icon = mtError; break;
    case MB_ICONQUESTION: icon = mtConfirmation; break;
    case MB_ICONWARNING: icon = mtWarning; break;
    case MB_ICONINFORMATION: icon = mtInformation; break;
    default: break;
    }
    // The index counts the offered buttons in kOrder from 0. For MB_YESNO | MB_ICONQUESTION |
    // MB_DEFBUTTON2 (0x124) it is 1: Yes is passed over and No becomes the default. An index past
    // the last button leaves def at -1.
    int defIndex = int((flags & 0xF00) >> 8);
    int def = -1, n = 0;
    for (TMsgDlgBtn b : kOrder)
        if (buttons & MsgBtn(b)) {
            if (n++ == defIndex) {
                def = b;
                break;
            }
        }
    TModalResult r = Interaction().Message(caption, text, icon, buttons, def);
    return r; // mrOk..mrNo equal IDOK..IDNO
}

bool ShellExecute(const QString& file, const QString& parameters, const QString& verb, const QString& directory,
                  int showCmd) {
    return Interaction().ShellOpen(file, parameters, verb, directory, showCmd);
}

bool WinExec(const QString& commandLine, int showCmd) { return Interaction().StartProgram(commandLine, showCmd); }
