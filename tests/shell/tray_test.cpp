#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>

#include "shell/Main.h"
#include "shell/Tray.h"
#include "support/recording_prompt.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<TMainFrm>(session_, AppLocation{"/opt/halvorn-dns", home_.withSlash()}, prompt_, home_.path() / "key",
                                             [this] { return trayAvailable_; });
        window_->show();
        QApplication::processEvents();
    }
    void Minimise() {
        window_->showMinimized();
        QApplication::processEvents();
    }

    bool trayAvailable_ = true;
    test::TempDir home_;
    SessionState session_;
    test::RecordingPrompt prompt_;
    std::unique_ptr<TMainFrm> window_;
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
            window_->RestoreFromTray();
        }
    }
    // The double-click after the restoring press finds the window shown.
    emit window_->tray().Activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->tray().Shown());
}

TEST_F(TrayTest, MenuOffersShowRefreshAndExitWithShowAsDefault) {
    TrayIcon& tray = window_->tray();
    ASSERT_EQ(tray.PopupMenu3->actions().size(), 3);
    EXPECT_EQ(tray.S1->text().toStdString(), "显示窗口(&S)");
    EXPECT_EQ(tray.R1->text().toStdString(), "刷新(R)");
    EXPECT_EQ(tray.X1->text().toStdString(), "退出(&X)");
    EXPECT_EQ(tray.PopupMenu3->defaultAction(), tray.S1);
    EXPECT_EQ(tray.icon()->contextMenu(), tray.PopupMenu3);

    Minimise();
    tray.S1->trigger();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(tray.Shown());
}

TEST_F(TrayTest, ExitFromTheTrayRemovesTheIconAndEndsTheProgram) {
    Minimise();
    ASSERT_TRUE(window_->tray().Shown());
    QTimer::singleShot(0, window_->tray().X1, &QAction::trigger);
    QTimer giveUp;  // ends the loop only if exit did not
    giveUp.setSingleShot(true);
    QObject::connect(&giveUp, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    giveUp.start(5000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window_->tray().Shown());
}

TEST_F(TrayTest, WithoutANotificationAreaTheWindowStaysOnTheTaskbar) {
    trayAvailable_ = false;
    Minimise();
    EXPECT_FALSE(window_->tray().Shown());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->isMinimized());
}

}  // namespace
}  // namespace halvorn
