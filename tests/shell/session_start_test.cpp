// The start of a session through the real program: the saved settings in a
// real Config.ini, the real login dialog driven through its widgets.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QStackedWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Seal.h"
#include "service/Base64.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/Tray.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::Child;

using test::WhenModal;

// Fixture for a program started against a temporary directory. Nothing is built up front: a test
// first writes its settings with Save(), arms a WhenModal handler for the login dialog, and then
// calls Start(). The program works on session_ itself, so a test reads the outcome of a sign-in
// there.
class SessionStartTest : public ::testing::Test {
protected:
    // The key path has to be the one Save() seals with, or the program could not open the saved
    // password.
    ProgramPlaces Places() {
        return {dir_ / "key", dir_ / "autostart", [] { return true; }};
    }
    // Writes a remembered sign-in in the form the program reads: the password is sealed with the
    // key file, then Base64 encoded. Call it before Start(), since the session start reads these
    // values. With autoLogin "1" the program signs in without a dialog; with "0" the dialog still
    // opens.
    void Save(const std::string& name, const std::string& password, const char* autoLogin) {
        IniFile ini((dir_ / "Config.ini").string());
        ini.WriteString("LOGIN", "USERNAME", name);
        ini.WriteString("LOGIN", "USERPWD", Base64Encode(Seal(dir_ / "key").SealValue(password), false));
        ini.WriteString("LOGIN", "AUTO", autoLogin);
    }
    // Starts the program the way main does and lets the session start run.
    void Start() {
        program_ = std::make_unique<Program>(session_, AppLocation{"/usr/bin/halvorn-dns", dir_.withSlash()},
                                             prompt_, Places());
        // Showing the window is what leads to the session start, which then runs inside
        // processEvents(). A login dialog opens and closes within that call, so its handler must
        // be armed beforehand.
        program_->MainFrm().show();
        QApplication::processEvents();
    }
    TMainFrm& w() { return program_->MainFrm(); }

    // keyClicks() adds to what a field already holds, so the fields must be empty; a caller whose
    // dialog may be filled in clears them first.
    static void SignIn(QWidget* dialog, const std::string& name, const std::string& password) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("UName"), QString::fromStdString(name));
        QTest::keyClicks(dialog->findChild<QLineEdit*>("UPwd"), QString::fromStdString(password));
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("LoginBtn"), Qt::LeftButton);
    }

    test::TempDir dir_;
    SessionState session_;
    test::RecordingPrompt prompt_;
    // Declared last so that it is destroyed first, while the session, the prompt and the directory
    // it was given still exist.
    std::unique_ptr<Program> program_;
};

TEST_F(SessionStartTest, FirstStartAsksForALoginAndStartsTheCountdown) {
    WhenModal login([](QWidget* dialog) { SignIn(dialog, "demo@qelvio.example", "demo-pass"); });
    Start();
    ASSERT_EQ(login.seen(), static_cast<QWidget*>(&program_->LoginFrm())) << "the login dialog opens over the window";
    EXPECT_TRUE(w().isVisible());
    EXPECT_TRUE(session_.IsLogin);
    EXPECT_EQ(session_.UserName, "demo@qelvio.example");
    EXPECT_EQ(Child<QLabel>(w(), "Panel1")->text().toStdString(), "用户：demo@qelvio.example");
    EXPECT_EQ(w().client().Pass().Countdown, 300) << "the count starts from five minutes after the first pass";
    EXPECT_TRUE(Child<QTimer>(w(), "Timer1")->isActive());
    EXPECT_TRUE(prompt_.errors.empty());
}

// The window appears without waiting for the dialogs; they are all there, in
// their order, before the session starts.
TEST_F(SessionStartTest, TheDialogsAreMadeOnceTheWindowIsOnScreen) {
    // Built here and not through Start(), because the checks below need the moment between
    // construction and show().
    program_ = std::make_unique<Program>(session_, AppLocation{"/usr/bin/halvorn-dns", dir_.withSlash()}, prompt_,
                                         Places());
    EXPECT_TRUE(w().findChildren<QDialog*>(Qt::FindDirectChildrenOnly).isEmpty());
    EXPECT_EQ(w().findChild<QWidget*>("pgRecordList"), nullptr) << "nor the record page";
    // Filled inside the login handler, the earliest point at which the session start can be
    // observed. Class names are copied as strings, so the comparison can wait until the dialog has
    // closed.
    std::vector<std::string> atLogin;
    bool recordPageAtLogin = false;
    WhenModal login([&](QWidget* dialog) {
        // Qt lists direct children in the order they were added, so this gives the order in which
        // the dialogs were made.
        for (const QDialog* d : w().findChildren<QDialog*>(Qt::FindDirectChildrenOnly))
            atLogin.push_back(d->metaObject()->className());
        const auto* page = w().findChild<QWidget*>("pgRecordList");
        // The null check comes first; index 1 is the second page of the stack.
        recordPageAtLogin = page != nullptr && Child<QStackedWidget>(w(), "ViewSel")->indexOf(page) == 1;
        dialog->close();
    });
    w().show();
    QApplication::processEvents();
    ASSERT_EQ(login.seen(), static_cast<QWidget*>(&program_->LoginFrm()));
    // The login dialog is second here although it is the first to open: the order is that of
    // making, not of showing.
    const std::vector<std::string> order = {"halvorn::TFindPwdFrm",   "halvorn::TLoginFrm",  "halvorn::TRegFrm",
                                            "halvorn::TAddDomainFrm", "halvorn::TRecordFrm", "halvorn::TAboutFrm"};
    EXPECT_EQ(atLogin, order);
    EXPECT_TRUE(recordPageAtLogin) << "the record page is the second page by the time the session starts";
}

TEST_F(SessionStartTest, RememberedSignInGoesStraightToTheTray) {
    Save("demo@qelvio.example", "demo-pass", "1");
    // Expected never to run. Should a dialog open after all, closing it lets Start() return and
    // the check on seen() report it.
    WhenModal none([](QWidget* dialog) { dialog->close(); });
    Start();
    EXPECT_EQ(none.seen(), nullptr) << "no dialog is shown";
    EXPECT_FALSE(w().isVisible());
    EXPECT_TRUE(w().tray().Shown());
    EXPECT_EQ(session_.UserPwd, "demo-pass");
    EXPECT_EQ(w().client().Pass().Countdown, 300);
    EXPECT_TRUE(Child<QTimer>(w(), "Timer1")->isActive());
    EXPECT_EQ(Child<QLabel>(w(), "Panel1")->text().toStdString(), "用户：demo@qelvio.example");
}

// Closing the dialog is not a refusal when credentials are saved: the session signs in with them.
// Unlike the "1" case, the window stays visible.
TEST_F(SessionStartTest, DialogClosedAfterStartWithSavedCredentialsSignsInWithThem) {
    Save("demo@qelvio.example", "demo-pass", "0");
    WhenModal login([](QWidget* dialog) { dialog->close(); });
    Start();
    ASSERT_NE(login.seen(), nullptr);
    EXPECT_TRUE(w().isVisible());
    EXPECT_TRUE(session_.IsLogin);
    EXPECT_EQ(session_.UserPwd, "demo-pass");
    EXPECT_EQ(w().client().Pass().Countdown, 300);
    EXPECT_TRUE(Child<QTimer>(w(), "Timer1")->isActive());
}

TEST_F(SessionStartTest, NothingSavedAndTheDialogClosedLeavesTheClientSignedOut) {
    const struct {
        const char* name;
        const char* password;
        const char* autoLogin;
    } cases[] = {
        {nullptr, nullptr, nullptr},           // no Config.ini at all
        {"demo@qelvio.example", "", "1"},     // remembered, but no password
    };
    // Both cases share dir_, so the one without a Config.ini has to come first; the Save() of the
    // second creates the file.
    for (const auto& c : cases) {
        if (c.name) Save(c.name, c.password, c.autoLogin);
        // Clears what the previous case left, so that IsLogin and the names come from this start
        // alone.
        session_ = {};
        WhenModal login([](QWidget* dialog) { dialog->close(); });
        Start();
        EXPECT_NE(login.seen(), nullptr) << "the dialog is the way in";
        EXPECT_FALSE(session_.IsLogin);
        EXPECT_EQ(w().PanelText(0), "未登录");
        EXPECT_EQ(w().PanelText(1), "剩余更新时间：");
        EXPECT_EQ(Child<QLabel>(w(), "Panel1")->text().toStdString(), "用户：");
        EXPECT_FALSE(Child<QTimer>(w(), "Timer1")->isActive());
        // Start() assigns a new Program, which would be constructed before the old one is
        // destroyed. Resetting here keeps two of them from existing at once over the same session
        // and directory.
        program_.reset();
    }
}

TEST_F(SessionStartTest, LoginCommandWhileSignedInAndCancelledForcesAPass) {
    // A service to complete the first pass against, so that the command has
    // a complete pass to undo.
    test::StandinProcess standin;
    // The shipped file goes in first; copied after Save(), it would overwrite the saved sign-in.
    test::WriteFile(dir_ / "Config.ini",
                    test::ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini"));
    Save("demo@qelvio.example", "demo-pass", "1");
    {
        IniFile ini((dir_ / "Config.ini").string());
        ini.WriteString("SERVICE", "ApiBaseUrl", standin.baseUrl());
        ini.WriteString("SERVICE", "AddressPageUrl", standin.baseUrl() + "/ip2city.asp");
    }
    test::StoreFile::Shipped(dir_ / "data.mdb");
    Start();
    // Without a complete first pass, IPValid would be false anyway and the check after the command
    // would prove nothing.
    ASSERT_TRUE(w().client().Pass().IPValid) << w().PanelText(0);
    WhenModal login([](QWidget* dialog) { dialog->close(); });
    Child<QAction>(w(), "Act_Login")->trigger();
    ASSERT_NE(login.seen(), nullptr);
    EXPECT_EQ(session_.UserName, "demo@qelvio.example");
    EXPECT_EQ(session_.UserPwd, "demo-pass");
    // Cancelling keeps the account and password but undoes the pass: the countdown drops from 300
    // to 0 and IPValid is cleared.
    EXPECT_EQ(w().client().Pass().Countdown, 0) << "the next tick runs a pass";
    EXPECT_FALSE(w().client().Pass().IPValid);
    EXPECT_TRUE(Child<QTimer>(w(), "Timer1")->isActive());
}

TEST_F(SessionStartTest, LoginCommandSwitchesToAnotherAccount) {
    Save("demo@qelvio.example", "demo-pass", "1");
    Start();
    WhenModal login([](QWidget* dialog) {
        // The dialog may open with the current account filled in, and SignIn() would type after
        // it.
        dialog->findChild<QLineEdit*>("UName")->clear();
        dialog->findChild<QLineEdit*>("UPwd")->clear();
        SignIn(dialog, "vip@qelvio.example", "vip-pass");
    });
    Child<QAction>(w(), "Act_Login")->trigger();
    EXPECT_EQ(session_.UserName, "vip@qelvio.example");
    EXPECT_EQ(Child<QLabel>(w(), "Panel1")->text().toStdString(), "用户：vip@qelvio.example");
    EXPECT_EQ(w().client().Pass().Countdown, 0);
}

TEST_F(SessionStartTest, TheTimerIsOffWhileTheLoginDialogIsOpen) {
    Save("demo@qelvio.example", "demo-pass", "1");
    Start();
    ASSERT_TRUE(Child<QTimer>(w(), "Timer1")->isActive());
    // A recognisable remaining time, so that the bare label seen in the handler must have been
    // written by the login command.
    w().SetPanelText(1, "剩余更新时间：00时04分10秒");
    // Starts as true so that the check fails if the handler never runs. The timer has to be read
    // while the dialog is open, as it may run again afterwards.
    bool timerWasOn = true;
    std::string countdownPanel;
    WhenModal login([&](QWidget* dialog) {
        timerWasOn = Child<QTimer>(w(), "Timer1")->isActive();
        countdownPanel = w().PanelText(1);
        dialog->close();
    });
    Child<QAction>(w(), "Act_Login")->trigger();
    EXPECT_FALSE(timerWasOn);
    EXPECT_EQ(countdownPanel, "剩余更新时间：");
}

// The window is on screen, drawn, before the login dialog opens over it.
TEST_F(SessionStartTest, TheWindowIsDrawnBeforeTheLoginOpensOverIt) {
    // Event filter that calls back when the watched object receives its Show event, which is
    // earlier than a WhenModal handler could be relied on to look. It returns false, so the dialog
    // still handles the event as usual.
    class AtShow final : public QObject {
    public:
        explicit AtShow(std::function<void()> then) : then_(std::move(then)) {}

    protected:
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Show) then_();
            return false;
        }

    private:
        std::function<void()> then_;
    };
    program_ = std::make_unique<Program>(session_, AppLocation{"/usr/bin/halvorn-dns", dir_.withSlash()}, prompt_,
                                         Places());
    // Two flags tell a dialog that never opened from one that opened too early: shown is asserted
    // first, then drawn.
    bool drawn = false;
    bool shown = false;
    AtShow atShow([&] {
        shown = true;
        // windowHandle() is null until the window has a native window, hence the check before
        // isExposed().
        drawn = w().windowHandle() != nullptr && w().windowHandle()->isExposed();
    });
    // Installed before show(), because the dialog opens during the processEvents() below.
    program_->LoginFrm().installEventFilter(&atShow);
    WhenModal login([](QWidget* dialog) { dialog->close(); });
    w().show();
    QApplication::processEvents();
    ASSERT_TRUE(shown) << "the login dialog opened";
    EXPECT_TRUE(drawn);
    // The program outlives the local filter, so it is taken off before atShow goes out of scope.
    program_->LoginFrm().removeEventFilter(&atShow);
}

// Before a sign-in nothing counts: Timer1 stays off, with the dialog open and
// after it closes without one.
TEST_F(SessionStartTest, NothingCountsBeforeASignIn) {
    // Starts as false, so it can become true only through the handler; the check after Start()
    // covers the time once the dialog has closed.
    bool offWhileOpen = false;
    WhenModal login([&](QWidget* dialog) {
        offWhileOpen = !Child<QTimer>(w(), "Timer1")->isActive();
        dialog->close();
    });
    Start();
    ASSERT_NE(login.seen(), nullptr);
    EXPECT_TRUE(offWhileOpen);
    EXPECT_FALSE(Child<QTimer>(w(), "Timer1")->isActive());
}

}  // namespace
}  // namespace halvorn
