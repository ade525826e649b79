// The update cycle inside the real program: a remembered sign-in against the
// stand-in, a real data.mdb, the real Timer1.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/Seal.h"
#include "service/LoginSettings.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/Tray.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/program_home.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::Child;

using test::WhenModal;

class UpdatePassTest : public ::testing::Test {
protected:
    UpdatePassTest() {
        test::InstallConfigFor(dir_ / "Config.ini", standin_);
        // Sealed with the key file that Start() names in ProgramPlaces, so the program reads the
        // sign-in back with the same key.
        SaveLogin((dir_ / "Config.ini").string(), Seal(dir_ / "key"), "demo@qelvio.example", "demo-pass", true);
        SaveAutoLogin((dir_ / "Config.ini").string(), true);

        test::StoreFile::Shipped(dir_ / "data.mdb", "INSERT INTO reclist VALUES ('101', 1);");
        standin_.SetEchoAddress("198.51.100.7");
    }
    // Returns with the first pass already finished: the first test checks its results straight
    // afterwards, without waiting.
    void Start() {
        program_ = std::make_unique<Program>(session_, AppLocation{"/usr/bin/halvorn-dns", dir_.withSlash()},
                                             prompt_, ProgramPlaces{dir_ / "key", dir_ / "autostart", [] { return true; }});
        program_->MainFrm().show();
        QApplication::processEvents();
    }
    TMainFrm& w() { return program_->MainFrm(); }
    // Counts since the last ClearLog(); each comparison adds 1 or 0. One complete pass makes two
    // of these requests.
    int DomainLists() {
        int n = 0;
        for (const auto& r : standin_.RequestLog()) n += r.path == "/API/Domain.List";
        return n;
    }
    // Cuts record 101's line out of the tab-separated dump and returns its seventh field: the loop
    // steps past six tabs, counting "record" and "101" as the first two fields. If the record is
    // gone, substr throws and the test fails.
    std::string Value101() {
        const std::string dump = standin_.StateDump();
        const auto at = dump.find("record\t101\t");
        const auto end = dump.find('\n', at);
        const std::string line = dump.substr(at, end - at);
        std::size_t pos = 0;
        for (int field = 0; field < 6; ++field) pos = line.find('\t', pos) + 1;
        return line.substr(pos, line.find('\t', pos) - pos);
    }

    test::TempDir dir_;
    test::StandinProcess standin_;
    SessionState session_;
    test::RecordingPrompt prompt_;
    std::unique_ptr<Program> program_;
};

TEST_F(UpdatePassTest, TheFirstPassRunsAtStartWhileTheWindowIsInTheTray) {
    Start();
    EXPECT_TRUE(w().tray().Shown());
    EXPECT_EQ(DomainLists(), 2) << "the pass's own, then the closing refresh of the domain page";
    EXPECT_EQ(Value101(), "198.51.100.7");
    EXPECT_EQ(w().PanelText(2), "本机当前IP：198.51.100.7");
    EXPECT_TRUE(w().client().Pass().IPValid);
    EXPECT_EQ(w().client().Pass().Countdown, 300);
    EXPECT_TRUE(Child<QTimer>(w(), "Timer1")->isActive());
    EXPECT_TRUE(prompt_.errors.empty()) << prompt_.errors.front();
}

TEST_F(UpdatePassTest, LoginCommandAndTrayRefreshForceAPassAboutASecondLater) {
    Start();
    // The login command starts Timer1 afresh, so its first tick comes a
    // second later; the tray's refresh leaves the timer running.
    const struct {
        const char* what;
        std::function<void()> ask;
        // 800 leaves slack below the full second of a restarted timer; 0 is for the running timer,
        // whose next tick may be due at once.
        qint64 earliestMs;
    } ways[] = {
        {"login command, dialog closed",
         [this] {
             WhenModal login([](QWidget* dialog) { dialog->close(); });
             Child<QAction>(w(), "Act_Login")->trigger();
         },
         800},
        {"刷新(R) in the tray menu", [this] { Child<QAction>(w(), "R1")->trigger(); }, 0},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        // With a valid address and a count still running, no pass is due by itself, so the one
        // seen below comes from the request.
        ASSERT_TRUE(w().client().Pass().IPValid) << "the last pass was complete and the address holds";
        standin_.ClearLog();
        way.ask();
        // Zero makes the pass due at the next tick. It is read before events run again, since the
        // pass sets the count back to 300.
        ASSERT_EQ(w().client().Pass().Countdown, 0);
        QElapsedTimer clock;
        clock.start();
        while (DomainLists() == 0 && clock.elapsed() < 5000) QTest::qWait(20);
        const qint64 after = clock.elapsed();
        // The pass and its closing refresh run in one tick.
        ASSERT_EQ(DomainLists(), 2) << "no pass within five seconds";
        EXPECT_GE(after, way.earliestMs);
        EXPECT_LE(after, 3000);
        // The tick shows the count it found, zero, before the pass restarts it, so the panel and
        // Countdown differ here.
        EXPECT_EQ(w().PanelText(1), "剩余更新时间：00时00分00秒");
        EXPECT_EQ(w().client().Pass().Countdown, 300);
        EXPECT_TRUE(Child<QTimer>(w(), "Timer1")->isActive());
        EXPECT_TRUE(w().client().Pass().IPValid);
    }
}

// In the tray nothing shows the count, so nothing ticks; back on screen,
// the next tick shows the count as a tick every second would have left it.
TEST_F(UpdatePassTest, InTheTrayTheCountSleepsAndTheNextTickOnScreenShowsItRight) {
    Start();
    ASSERT_TRUE(w().tray().Shown());
    ASSERT_EQ(w().client().Pass().Countdown, 300);
    QElapsedTimer counting;  // the count restarted a moment ago, at the end of the first pass
    counting.start();
    int ticks = 0;
    QObject::connect(Child<QTimer>(w(), "Timer1"), &QTimer::timeout, [&] { ++ticks; });
    const std::string shownBefore = w().PanelText(1);
    // Long enough for two ticks of a one-second timer, had it been left running.
    QTest::qWait(2500);
    EXPECT_EQ(ticks, 0) << "the hidden window woke for the count";
    EXPECT_EQ(w().PanelText(1), shownBefore);
    EXPECT_EQ(w().client().Pass().Countdown, 300) << "lowered only by the ticks handed in";

    w().tray().RestoreFromTray();
    QElapsedTimer restored;
    restored.start();
    while (ticks == 0 && restored.elapsed() < 3000) QTest::qWait(10);
    ASSERT_EQ(ticks, 1) << "no tick within three seconds of showing";
    EXPECT_LE(restored.elapsed(), 1100);
    // The tick at second k of the count shows 300 - (k - 1) and leaves 300 - k.
    const qint64 second = counting.elapsed() / 1000;
    // Traced: shown after about 2.5 seconds, the window gets its tick at second 3, which displays
    // 298 and leaves 297. The bounds allow one either way, because the stopwatch started slightly
    // after the count did.
    const std::int32_t left = w().client().Pass().Countdown;
    EXPECT_GE(left, 300 - second - 1);
    EXPECT_LE(left, 300 - second + 1);
    EXPECT_EQ(w().PanelText(1), "剩余更新时间：" + SecondsToText(left + 1));
    // A count that had merely paused in the tray would stand at 299 after this single tick.
    EXPECT_LE(left, 298) << "the seconds in the tray were not counted";
}

TEST_F(UpdatePassTest, TrayRefreshAsksForAPassOnlyWhenSignedIn) {
    Start();
    ASSERT_TRUE(w().client().Pass().IPValid);
    ASSERT_EQ(w().client().Pass().Countdown, 300);
    // The program works on this same session object, so changing the flag signs the user out
    // without a dialog or a request.
    session_.IsLogin = false;
    Child<QAction>(w(), "R1")->trigger();
    EXPECT_EQ(w().client().Pass().Countdown, 300) << "nobody signed in: nothing to refresh";
    EXPECT_TRUE(w().client().Pass().IPValid);

    session_.IsLogin = true;
    Child<QAction>(w(), "R1")->trigger();
    // No events run between the trigger and these checks, so they see the request itself and not
    // the pass that follows it.
    EXPECT_EQ(w().client().Pass().Countdown, 0);
    EXPECT_FALSE(w().client().Pass().IPValid);
}

}  // namespace
}  // namespace halvorn
