/*
 * Runs a whole Program on a temporary home directory and checks how its main window moves between
 * screen and tray. The fixture builds the program, shows the window with the sign-in dialog
 * closed, and leaves each test a visible window to start from. Tests then minimise it and act
 * through the icon's activation signal or the menu's actions, comparing the window's visibility
 * with Shown(). Whether a tray exists is a fixture flag that the program reads through a callback.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/Tray.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::Child;

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The callback captures this rather than a value, so a test can still change
        // trayAvailable_ after SetUp has built the program.
        program_ = std::make_unique<Program>(session_, AppLocation{"/opt/halvorn-dns", home_.withSlash()}, prompt_,
                                             ProgramPlaces{home_ / "key", home_ / "autostart",
                                                           [this] { return trayAvailable_; }});
        window_ = &program_->MainFrm();
        // In place before show(), because a dialog run modally would hold this thread until
        // something closed it.
        test::WhenModal login([](QWidget* dialog) { dialog->close(); });  // nobody signs in
        window_->show();
        QApplication::processEvents();
    }
    void Minimise() {
        window_->showMinimized();
        // Lets queued window-state events reach the window, so the checks that follow see the
        // finished change.
        QApplication::processEvents();
    }

    bool trayAvailable_ = true;
    test::TempDir home_;
    SessionState session_;
    test::RecordingPrompt prompt_;
    // Declared after the session, prompt and home it is built from, so it is destroyed before
    // them.
    std::unique_ptr<Program> program_;
    TMainFrm* window_ = nullptr;
};

TEST_F(TrayTest, MinimisingHidesTheWindowBehindTheIcon) {
    EXPECT_FALSE(window_->tray().Shown()) << "the icon exists only while minimised";
    Minimise();
    EXPECT_TRUE(window_->tray().Shown());
    EXPECT_EQ(window_->tray().icon()->toolTip().toStdString(), "Quintrel");
    EXPECT_FALSE(window_->isVisible()) << "no window and no taskbar entry while in the tray";
}

TEST_F(TrayTest, ClickOnTheIconRestoresAndADoubleClickDoesNothingMore) {
    const struct {
        QSystemTrayIcon::ActivationReason reason;
        bool restores;
    } cases[] = {
        {QSystemTrayIcon::Trigger, true},
        {QSystemTrayIcon::DoubleClick, false},
        {QSystemTrayIcon::MiddleClick, false},
        {QSystemTrayIcon::Context, false},
    };
    for (const auto& c : cases) {
        Minimise();
        ASSERT_TRUE(window_->tray().Shown());
        emit window_->tray().Activated(c.reason);
        QApplication::processEvents();
        EXPECT_EQ(window_->isVisible(), c.restores) << c.reason;
        EXPECT_EQ(window_->tray().Shown(), !c.restores) << c.reason;
        if (c.restores) {
            EXPECT_FALSE(window_->isMinimized());
        } else {
            // The ignored reasons leave the window hidden; bringing it back lets the next case
            // minimise from a shown window again.
            window_->tray().RestoreFromTray();
        }
    }
    // The double-click after the restoring press finds the window shown.
    emit window_->tray().Activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->tray().Shown());
}

TEST_F(TrayTest, MenuOffersShowRefreshHistoryAndExitWithShowAsDefault) {
    TrayIcon& tray = window_->tray();
    QMenu* PopupMenu3 = Child<QMenu>(*window_, "PopupMenu3");
    QAction* S1 = Child<QAction>(*PopupMenu3, "S1");
    // The history's item comes before exit; the described three keep their order.
    ASSERT_EQ(PopupMenu3->actions(), (QList<QAction*>{S1, Child<QAction>(*PopupMenu3, "R1"),
                                                       Child<QAction>(*PopupMenu3, "H1"),
                                                       Child<QAction>(*PopupMenu3, "X1")}));
    EXPECT_EQ(S1->text().toStdString(), "显示窗口(&S)");
    EXPECT_EQ(Child<QAction>(*PopupMenu3, "R1")->text().toStdString(), "刷新(R)");
    EXPECT_EQ(Child<QAction>(*PopupMenu3, "H1")->text().toStdString(), "更新历史(&H)");
    EXPECT_EQ(Child<QAction>(*PopupMenu3, "X1")->text().toStdString(), "退出(&X)");
    EXPECT_EQ(PopupMenu3->defaultAction(), S1);
    EXPECT_EQ(tray.icon()->contextMenu(), PopupMenu3);

    Minimise();
    S1->trigger();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(tray.Shown());
}

TEST_F(TrayTest, ExitFromTheTrayRemovesTheIconAndEndsTheProgram) {
    Minimise();
    ASSERT_TRUE(window_->tray().Shown());
    // Queued, so the action fires once exec() is running; exit() called before that would have no
    // loop to end.
    QTimer::singleShot(0, Child<QAction>(*window_, "X1"), &QAction::trigger);
    QTimer giveUp;  // ends the loop only if exit did not
    giveUp.setSingleShot(true);
    // The code 99 makes a timeout differ from the 0 that a normal exit returns.
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    giveUp.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window_->tray().Shown());
}

TEST_F(TrayTest, WithoutANotificationAreaTheWindowStaysOnTheTaskbar) {
    trayAvailable_ = false;
    Minimise();
    EXPECT_FALSE(window_->tray().Shown());
    // Qt counts a minimised window as visible, so these two checks together tell the taskbar state
    // from the hidden one in the tray.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isMinimized());
}

}  // namespace
}  // namespace halvorn
