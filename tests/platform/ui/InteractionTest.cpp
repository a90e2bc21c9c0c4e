// The interaction service: recorded questions and answers, message box flags,
// Spanish buttons, modal forms driven by the test.
#include "UiTestEnv.h"

#include "platform/ui/Components.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/StdCtrls.h"

#include <gtest/gtest.h>

namespace {

// The script is never handed to MessageDlg; having one alive in the scope is enough for the call
// to reach it. Answers is used up first, and the call's default button answers once it is empty.
TEST(ScriptedInteraction, RecordsAQuestionAndAnswersFromTheQueue) {
    TScriptedInteraction script;
    // MessageDlg has no caption argument, so the recorded Caption comes from this title.
    Application()->SetTitle(QStringLiteral("Log de Integración"));
    script.Answers.push_back(mrNo);
    TModalResult r = MessageDlg(QStringLiteral("¿Desea continuar?"), mtConfirmation, mbYesNo, 0, mbNo);
    EXPECT_EQ(r, mrNo);
    // ASSERT stops the test here, because Last() needs at least one recorded call.
    ASSERT_EQ(script.Calls.size(), 1u);
    const TInteractionCall& c = script.Last();
    EXPECT_EQ(c.Kind, QStringLiteral("message"));
    EXPECT_EQ(c.Caption, QStringLiteral("Log de Integración"));
    EXPECT_EQ(c.Text, QStringLiteral("¿Desea continuar?"));
    EXPECT_EQ(c.Icon, mtConfirmation);
    EXPECT_EQ(c.Buttons, mbYesNo);
    EXPECT_EQ(c.DefaultButton, int(mbNo));
    // Queue empty: the default button answers.
    EXPECT_EQ(MessageDlg(QStringLiteral("x"), mtConfirmation, mbYesNo, 0, mbNo), mrNo);
    EXPECT_EQ(MessageDlg(QStringLiteral("x"), mtError, mbOKOnly), mrOk);
}

TEST(ScriptedInteraction, MessageBoxFlagsMapToButtonsIconAndDefault) {
    struct Case {
        unsigned flags;
        TMsgDlgButtons buttons;
        TMsgDlgType icon;
        int def;
        int answer;
    };
    // The first two rows differ only in MB_DEFBUTTON2, which moves the default from Yes to No.
    // With no queued answer that turns the result from IDYES into IDNO.
    const Case cases[] = {
        {MB_YESNO | MB_ICONQUESTION, mbYesNo, mtConfirmation, mbYes, IDYES},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, mbYesNo, mtConfirmation, mbNo, IDNO},
        {MB_OK | MB_ICONERROR, mbOKOnly, mtError, mbOK, IDOK},
        {MB_OKCANCEL | MB_ICONWARNING, mbOKCancel, mtWarning, mbOK, IDOK},
        {MB_OK | MB_ICONINFORMATION, mbOKOnly, mtInformation, mbOK, IDOK},
    };
    for (const Case& k : cases) {
        // A new script for each row keeps Answers empty and makes Last() refer to this row's call.
        // MessageBox returns ID codes, not the mr values MessageDlg gives.
        TScriptedInteraction script;
        int r = MessageBox(QStringLiteral("texto"), QStringLiteral("Vextor - X"), k.flags);
        EXPECT_EQ(r, k.answer);
        EXPECT_EQ(script.Last().Buttons, k.buttons);
        EXPECT_EQ(script.Last().Icon, k.icon);
        EXPECT_EQ(script.Last().Caption, QStringLiteral("Vextor - X"));
    }
}

TEST(ScriptedInteraction, DialogsAndShellCallsAreRecorded) {
    TScriptedInteraction script;
    // One path is queued for two Execute calls: the first takes it, the second finds nothing and
    // returns false.
    script.Files.push_back(QStringLiteral("/tmp/salida.xlsx"));
    TSaveDialog dlg;
    dlg.SetTitle(QStringLiteral("Vextor - Exportar "));
    dlg.SetFilter(QStringLiteral("Excel|*.xlsx"));
    EXPECT_TRUE(dlg.Execute());
    EXPECT_EQ(dlg.FileName(), QStringLiteral("/tmp/salida.xlsx"));
    EXPECT_FALSE(dlg.Execute()); // nothing queued: cancelled
    TColorDialog color;
    script.Colors.push_back(clRed);
    EXPECT_TRUE(color.Execute());
    EXPECT_EQ(color.Color(), clRed);
    EXPECT_TRUE(ShellExecute(QStringLiteral("iexplore.exe"), QStringLiteral("http://x/?K=1"), QStringLiteral("open")));
    EXPECT_TRUE(WinExec(QStringLiteral("prog.exe \"AND A=1\"")));
    // The cancelled dialog is recorded as well, hence 2.
    EXPECT_EQ(script.Count(QStringLiteral("save")), 2);
    EXPECT_EQ(script.Count(QStringLiteral("color")), 1);
    // Calls are kept in order: save 0, save 1, color 2, shell 3, then WinExec. The shell call
    // keeps its parameters in Filter, while WinExec keeps its whole command line in Text.
    EXPECT_EQ(script.Calls[3].Kind, QStringLiteral("shell"));
    EXPECT_EQ(script.Calls[3].Filter, QStringLiteral("http://x/?K=1"));
    EXPECT_EQ(script.Last().Text, QStringLiteral("prog.exe \"AND A=1\""));
}

TEST(ScriptedInteraction, DrivesModalFormsAndTheModalEvents) {
    TScriptedInteraction script;
    TForm form;
    form.SetCaption(QStringLiteral("Vextor Calendario"));
    TButton ok;
    ok.SetParent(&form);
    ok.SetModalResult(mrOk);
    int begins = 0, ends = 0;
    TApplicationEvents events;
    events.OnModalBegin = [&](TObject*) { ++begins; };
    events.OnModalEnd = [&](TObject*) { ++ends; };
    bool sawModal = false;
    // Runs inside ShowModal, while the form counts as modal. Clicking ok passes its mrOk to the
    // parent form, which ends the modal run. sawModal starts false, so the later check also fails
    // if this callback never runs.
    script.OnModalForm = [&](TCustomForm* f) {
        sawModal = f->Modal() && Application()->ModalLevel() == 1;
        ok.Click();
    };
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_TRUE(sawModal);
    // Checked before the second ShowModal, so the counts belong to a single modal run.
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(form.Visible());
    // A test that does nothing gets a cancelled form.
    script.OnModalForm = nullptr;
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(script.Count(QStringLiteral("form")), 2);
    // Both runs, accepted and cancelled, must bring the level back to 0.
    EXPECT_EQ(Application()->ModalLevel(), 0);
}

TEST(ScriptedInteraction, CloseQueryCanKeepAModalFormOpen) {
    TScriptedInteraction script;
    TForm form;
    int asked = 0;
    // The first query makes asked 1 and refuses (1 > 1 is false); the second makes it 2 and allows
    // the close.
    form.OnCloseQuery = [&](TObject*, bool& can) { can = ++asked > 1; };
    script.OnModalForm = [&](TCustomForm* f) {
        // The query runs within SetModalResult itself: the refused mrOk is already back to mrNone
        // on the next line. The second attempt is accepted and becomes ShowModal's result.
        f->SetModalResult(mrOk);
        EXPECT_EQ(f->ModalResult(), mrNone);
        f->SetModalResult(mrOk);
    };
    EXPECT_EQ(form.ShowModal(), mrOk);
    // Exactly two queries, so ShowModal does not ask again on its way out.
    EXPECT_EQ(asked, 2);
}

TEST(Buttons, SpanishCaptions) {
    EXPECT_EQ(ButtonCaption(mbYes), QStringLiteral("&Sí"));
    EXPECT_EQ(ButtonCaption(mbNo), QStringLiteral("&No"));
    EXPECT_EQ(ButtonCaption(mbOK), QStringLiteral("Aceptar"));
    EXPECT_EQ(ButtonCaption(mbCancel), QStringLiteral("Cancelar"));
}

TEST(ApplicationObject, HandleExceptionGoesToOnExceptionAndSkipsAbort) {
    TScriptedInteraction script;
    QString seen;
    // The handler captures a local by reference while the Application object outlives this test,
    // so it must be cleared before the test ends.
    Application()->OnException = [&](TObject*, const Exception& e) {
        seen = e.ClassName() + QLatin1Char(':') + e.Message;
    };
    Application()->HandleException(nullptr, EDatabaseError(QStringLiteral("fallo")));
    EXPECT_EQ(seen, QStringLiteral("EDatabaseError:fallo"));
    // Emptied first, so that a still empty string proves EAbort never reached the handler.
    seen.clear();
    Application()->HandleException(nullptr, EAbort(QStringLiteral("x")));
    EXPECT_TRUE(seen.isEmpty());
    Application()->OnException = nullptr;
    // Without a handler the exception becomes an error message box. The single recorded call also
    // shows that the two earlier exceptions opened none.
    Application()->HandleException(nullptr, EConvertError(QStringLiteral("'x' no es una fecha")));
    ASSERT_EQ(script.Calls.size(), 1u);
    EXPECT_EQ(script.Last().Icon, mtError);
    // The shown text gains a final full stop that the exception's message lacks.
    EXPECT_EQ(script.Last().Text, QStringLiteral("'x' no es una fecha."));
}

} // namespace
