// What the user learns of the passes while the window sits in the tray: the
// real program with a remembered sign-in against the stand-in, a real
// data.mdb, and a real notification service on a private session bus.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Seal.h"
#include "service/LoginSettings.h"
#include "shell/History.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/Tray.h"
#include "store/PassHistory.h"
#include "support/find_child.h"
#include "support/notification_server.h"
#include "support/program_home.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/store_file.h"
#include "support/temp_dir.h"
#include "widgets/Pictures.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Child;
using test::Fault;

constexpr const char* kFirst = "198.51.100.7";
constexpr const char* kSecond = "203.0.113.9";

// Runs the event loop until `done`, or for `limit` at most.
bool Until(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        QTest::qWait(20);
    }
    return true;
}

bool SamePicture(const QIcon& a, const QIcon& b) { return a.pixmap(32).toImage() == b.pixmap(32).toImage(); }

class PassFollowWindowTest : public ::testing::Test {
protected:
    PassFollowWindowTest() {
        test::InstallConfigFor(dir_ / "Config.ini", standin_);
        SaveLogin((dir_ / "Config.ini").string(), Seal(dir_ / "key"), "demo@qelvio.example", "demo-pass", true);
        SaveAutoLogin((dir_ / "Config.ini").string(), true);
        test::StoreFile::Shipped(dir_ / "data.mdb", "INSERT INTO reclist VALUES ('101', 1);");
        standin_.SetEchoAddress(kFirst);
    }
    // Signed in from the saved settings, straight into the tray, with its first pass.
    void Start() {
        program_ = std::make_unique<Program>(
            session_, AppLocation{"/usr/bin/halvorn-dns", dir_.withSlash()}, prompt_,
            ProgramPlaces{dir_ / "key", dir_ / "autostart", [] { return true; }, bus_.address()});
        w().show();
        ASSERT_TRUE(Until([&] { return Passes().size() == 1; })) << "no first pass";
    }
    TMainFrm& w() { return program_->MainFrm(); }
    std::vector<PassEntry> Passes() { return ReadPassHistory((dir_ / "data.mdb").string(), kPassHistoryLimit); }
    // "刷新(R)" in the tray menu, and the pass it asks for at the next tick.
    void RefreshFromTheTray() {
        const std::size_t before = Passes().size();
        Child<QAction>(w(), "R1")->trigger();
        ASSERT_TRUE(Until([&] { return Passes().size() == before + 1; })) << "no pass after 刷新(R)";
    }
    // The notices received, once `atLeast` have come (or ten seconds have
    // passed) and then a moment more, in which no other may come.
    std::vector<test::ReceivedNotice> Notices(std::size_t atLeast) {
        Until([&] { return server_.Received().size() >= atLeast; });
        QTest::qWait(300);
        return server_.Received();
    }

    test::TempDir dir_;
    test::StandinProcess standin_;
    test::PrivateBus bus_;
    test::NotificationServer server_{bus_.address()};
    SessionState session_;
    test::RecordingPrompt prompt_;
    std::unique_ptr<Program> program_;
};

// As a user meets it with the window in the tray: an address change shows
// one notice and one history entry, a failure one notice and the error
// icon, recovery one notice; the same state twice shows nothing new, and a
// click on a notice brings the window back.
TEST_F(PassFollowWindowTest, OneNoticePerChangeTheErrorIconAndAClickBringsTheWindowBack) {
    ASSERT_NO_FATAL_FAILURE(Start());
    TrayIcon& tray = w().tray();
    ASSERT_TRUE(tray.Shown());
    std::vector<test::ReceivedNotice> seen = Notices(1);
    ASSERT_EQ(seen.size(), 1u) << "the first pass rewrote 101";
    EXPECT_EQ(seen[0].summary, std::string("1 条记录已更新为 ") + kFirst);
    EXPECT_EQ(seen[0].body, "www.example.com");
    EXPECT_FALSE(tray.ShowsError());
    EXPECT_TRUE(SamePicture(tray.icon()->icon(), ProgramIcon()));
    EXPECT_TRUE(tray.icon()->toolTip().startsWith(QStringLiteral("Quintrel\n")));
    EXPECT_TRUE(tray.icon()->toolTip().endsWith(QStringLiteral(" 更新完成"))) << tray.icon()->toolTip().toStdString();

    standin_.SetEchoAddress(kSecond);
    ASSERT_NO_FATAL_FAILURE(RefreshFromTheTray());
    seen = Notices(2);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].summary, std::string("1 条记录已更新为 ") + kSecond);
    std::vector<PassEntry> passes = Passes();
    ASSERT_EQ(passes.size(), 2u) << "one entry for the change";
    ASSERT_EQ(passes[0].addresses.size(), 1u);
    EXPECT_EQ(passes[0].addresses[0].address, kSecond);
    EXPECT_EQ(passes[0].addresses[0].previous, kFirst);

    // Nothing new: an entry, and no notice.
    ASSERT_NO_FATAL_FAILURE(RefreshFromTheTray());
    EXPECT_EQ(Notices(2).size(), 2u);

    standin_.InjectFault({.kind = Fault::Http500, .count = 100, .action = "Domain.List"});
    ASSERT_NO_FATAL_FAILURE(RefreshFromTheTray());
    seen = Notices(3);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].summary, "更新失败");
    EXPECT_EQ(seen[2].body, w().PanelText(0)) << "the message panel 0 shows";
    EXPECT_TRUE(tray.ShowsError());
    EXPECT_TRUE(SamePicture(tray.icon()->icon(), ProgramErrorIcon()));
    EXPECT_FALSE(SamePicture(ProgramErrorIcon(), ProgramIcon()));
    EXPECT_EQ(tray.icon()->toolTip().section('\n', 1).section(' ', 1).toStdString(),
              "更新失败：" + w().PanelText(0));

    ASSERT_NO_FATAL_FAILURE(RefreshFromTheTray());
    EXPECT_EQ(Notices(3).size(), 3u) << "the same failure again says nothing";
    EXPECT_TRUE(tray.ShowsError());

    standin_.ClearFaults();
    ASSERT_NO_FATAL_FAILURE(RefreshFromTheTray());
    seen = Notices(4);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[3].summary, "更新已恢复正常");
    EXPECT_EQ(seen[3].replacesId, seen[2].id) << "it takes the failure's place";
    EXPECT_FALSE(tray.ShowsError());
    EXPECT_TRUE(SamePicture(tray.icon()->icon(), ProgramIcon()));
    EXPECT_EQ(Passes().size(), 6u);

    ASSERT_FALSE(w().isVisible());
    server_.InvokeAction(seen[3].id, "default");
    EXPECT_TRUE(Until([&] { return w().isVisible(); })) << "the click did not bring the window back";
    EXPECT_FALSE(tray.Shown());
    EXPECT_TRUE(prompt_.errors.empty()) << prompt_.errors.front();
}

TEST_F(PassFollowWindowTest, NoticesOffInConfigIniSendNoneAndTheIconStillTells) {
    IniFile((dir_ / "Config.ini").string()).WriteString("NOTICES", "Enabled", "0");
    standin_.InjectFault({.kind = Fault::Http500, .count = 100, .action = "Domain.List"});
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_TRUE(w().tray().ShowsError());
    standin_.ClearFaults();
    ASSERT_NO_FATAL_FAILURE(RefreshFromTheTray());
    EXPECT_FALSE(w().tray().ShowsError());
    EXPECT_EQ(Notices(0).size(), 0u);
    EXPECT_EQ(Passes().size(), 2u);
}

// The history dialog from each way in: the tray menu, a double-click on the
// address panel and Ctrl+H; newest first, and copied as the text of every pass.
TEST_F(PassFollowWindowTest, TheHistoryOpensFromTheTrayThePanelAndTheKeyboardAndCopiesAsText) {
    ASSERT_NO_FATAL_FAILURE(Start());
    standin_.SetEchoAddress(kSecond);
    ASSERT_NO_FATAL_FAILURE(RefreshFromTheTray());

    Child<QAction>(w(), "H1")->trigger();
    THistoryFrm& history = w().HistoryFrm();
    ASSERT_TRUE(history.isVisible()) << "not opened from the tray menu";
    auto* grid = Child<QTableWidget>(history, "HistoryGrid");
    ASSERT_EQ(grid->rowCount(), 2);
    EXPECT_EQ(grid->item(0, 3)->text().toStdString(), kSecond) << "newest first";
    EXPECT_EQ(grid->item(1, 3)->text().toStdString(), kFirst);
    EXPECT_EQ(grid->item(0, 2)->text().toStdString(), "完成");
    EXPECT_EQ(grid->item(0, 4)->text().toStdString(), "1") << "records rewritten";
    const std::string details = Child<QPlainTextEdit>(history, "HistoryText")->toPlainText().toStdString();
    EXPECT_NE(details.find(std::string("已更新 www.example.com：") + kFirst + " → " + kSecond), std::string::npos)
        << details;

    // A pass while it is open shows there too.
    ASSERT_NO_FATAL_FAILURE(RefreshFromTheTray());
    EXPECT_EQ(grid->rowCount(), 3);

    QTest::mouseClick(Child<QPushButton>(history, "CopyBtn"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), PassHistoryText(Passes()));
    QTest::mouseClick(Child<QPushButton>(history, "CloseBtn"), Qt::LeftButton);
    EXPECT_FALSE(history.isVisible());

    w().tray().RestoreFromTray();
    ASSERT_TRUE(w().isVisible());
    QTest::mouseDClick(Child<QLabel>(w(), "SB1Panel2"), Qt::LeftButton);
    EXPECT_TRUE(history.isVisible()) << "not opened by a double-click on the address panel";
    history.close();

    QApplication::setActiveWindow(&w());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
    QTest::keyClick(&w(), Qt::Key_H, Qt::ControlModifier);
    EXPECT_TRUE(history.isVisible()) << "not opened by Ctrl+H";
    EXPECT_TRUE(prompt_.errors.empty()) << prompt_.errors.front();
}

}  // namespace
}  // namespace halvorn
