// The count in panel 1 while the window shows it on an X display and no
// screen reader runs: the panel draws each second's text itself, from a
// thread of its own, and the program's main thread sleeps to the tick that
// reaches zero. What the screen shows at each second, the pass at zero,
// the window hidden and shown again, and a screen reader that starts.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "client/ClientCore.h"
#include "updater/UpdateCycle.h"
#include "core/ComVar.h"
#include "platform/IniFile.h"
#include "shell/CountdownPanel.h"
#include "shell/Main.h"
#include "support/find_child.h"
#include "support/recording_prompt.h"
#include "support/screen_pixels.h"
#include "support/signed_in_window.h"

namespace halvorn::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class CountdownAhead : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "drawn ahead on X only";
        if (QAccessible::isActive()) GTEST_SKIP() << "a screen reader runs: the count ticks";
        // The address is looked up on the stand-in, where its log shows it.
        ASSERT_NO_FATAL_FAILURE(window_.Open({.configure = [](IniFile& ini, const StandinProcess& standin) {
            ini.WriteString("SERVICE", "AddressPageUrl", standin.baseUrl() + "/ip2city.asp");
        }}));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
        panel_ = Child<CountdownPanel>(w(), "SB1Panel1");
        timer_ = Child<QTimer>(w(), "Timer1");
        QObject::connect(timer_, &QTimer::timeout, [this] {
            ++ticks_;
            lastTick_ = Clock::now();
        });
    }

    TMainFrm& w() { return window_.w(); }
    // The count starts over now, as after a pass; `count` ticks before
    // zero (the ticks before handed in at once).
    void StartCount(std::int32_t count = 300) {
        UpdateCycle& cycle = w().client().Cycle();
        cycle.RestartCount();
        if (count < cycle.Period()) w().RunGuarded([&] { cycle.Timer1Timer(cycle.Period() - count); });
        ASSERT_EQ(w().client().Pass().Countdown, count);
        window_.standin.ClearLog();
        started_ = Clock::now();
        w().timer1().Start();
        count_ = count;
    }
    // What a tick each second would show at that much past the start.
    std::string Expected(Clock::duration since) const {
        const auto k = static_cast<std::int32_t>(since / 1s);
        return "剩余更新时间：" + SecondsToText(count_ - k + 1);
    }
    // Waits, handling events, until that much past the start.
    void WaitUntil(Clock::duration since) const {
        while (Clock::now() < started_ + since) QTest::qWait(10);
    }
    // The screen shows Qt's painting of the text the panel says it shows.
    void ExpectOnScreen(const std::string& text) {
        EXPECT_EQ(panel_->CountText().toStdString(), text);
        EXPECT_EQ(w().PanelText(1), text);
        EXPECT_EQ(Differing(ShownOnScreen(*panel_), panel_->grab().toImage()), 0) << text;
    }

    RecordingPrompt prompt_;
    SignedInWindow window_{prompt_};
    CountdownPanel* panel_ = nullptr;
    QTimer* timer_ = nullptr;
    int ticks_ = 0;
    Clock::time_point lastTick_;
    Clock::time_point started_;
    std::int32_t count_ = 0;
};

TEST_F(CountdownAhead, EachSecondIsOnScreenWhileTheMainThreadSleeps) {
    ASSERT_NO_FATAL_FAILURE(StartCount());
    ASSERT_TRUE(panel_->RunsAhead());
    QImage before;
    for (int k = 1; k <= 3; ++k) {
        WaitUntil(k * 1s + 400ms);
        SCOPED_TRACE(k);
        ExpectOnScreen(Expected(k * 1s + 400ms));
        // The first may be what the count before showed already.
        const QImage shown = ShownOnScreen(*panel_);
        if (k > 1) {
            EXPECT_GT(Differing(shown, before), 0) << "the screen did not change";
        }
        before = shown;
    }
    EXPECT_EQ(ticks_, 0) << "Timer1 woke the main thread for the count";
    EXPECT_EQ(w().client().Pass().Countdown, 300) << "lowered only by the ticks handed in";
}

// The ticks before zero are drawn ahead; the one that reaches it comes to
// the main thread, shows its text and looks up the address, and the new
// count is drawn ahead again.
TEST_F(CountdownAhead, AtZeroTheTickLooksUpTheAddressAndTheNewCountIsDrawnAhead) {
    ASSERT_NO_FATAL_FAILURE(StartCount(3));
    WaitUntil(2s + 400ms);
    ExpectOnScreen("剩余更新时间：00时00分02秒");
    EXPECT_EQ(ticks_, 0);
    EXPECT_TRUE(window_.Paths().empty()) << "the address looked up before zero";

    while (ticks_ == 0 && Clock::now() < started_ + 10s) QTest::qWait(10);
    ASSERT_EQ(ticks_, 1) << "no tick at zero";
    EXPECT_GE(lastTick_ - started_, 3s - 5ms);
    EXPECT_FALSE(window_.Paths().empty()) << "the address not looked up at zero";
    EXPECT_EQ(w().client().Pass().Countdown, 300) << "the count did not start over";

    const Clock::time_point passEnded = lastTick_;
    while (Clock::now() < passEnded + 1400ms) QTest::qWait(10);
    EXPECT_TRUE(panel_->RunsAhead());
    ExpectOnScreen("剩余更新时间：00时05分00秒");
    EXPECT_EQ(ticks_, 1);
}

// Hidden, nothing draws the count; shown again, the count is right at once
// and drawn ahead again.
TEST_F(CountdownAhead, HiddenAndShownAgainTheCountIsRightAtOnce) {
    ASSERT_NO_FATAL_FAILURE(StartCount());
    WaitUntil(1s + 400ms);
    w().hide();
    QApplication::processEvents();
    EXPECT_FALSE(panel_->RunsAhead());
    WaitUntil(3s + 100ms);
    w().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
    QTest::qWait(100);
    EXPECT_TRUE(panel_->RunsAhead());
    ExpectOnScreen(Expected(Clock::now() - started_));
    WaitUntil(4s + 400ms);
    ExpectOnScreen(Expected(4s + 400ms));
    EXPECT_EQ(ticks_, 0);
}

// A screen reader hears of each count from the main thread: once one
// starts, the count ticks again, its name follows, and it is never behind.
TEST_F(CountdownAhead, AScreenReaderThatStartsGetsTheCountTickedAgain) {
    ASSERT_NO_FATAL_FAILURE(StartCount());
    WaitUntil(2s + 400ms);
    ASSERT_TRUE(panel_->RunsAhead());
    QAccessible::setActive(true);
    EXPECT_FALSE(panel_->RunsAhead());
    EXPECT_EQ(panel_->accessibleName().toStdString(), Expected(2s + 400ms)) << "the name at once";
    WaitUntil(4s + 400ms);
    EXPECT_FALSE(panel_->RunsAhead());
    EXPECT_GE(ticks_, 2) << "the count does not tick while a screen reader runs";
    EXPECT_EQ(panel_->accessibleName().toStdString(), Expected(4s + 400ms));
    ExpectOnScreen(Expected(4s + 400ms));
    QAccessible::setActive(false);
}

}  // namespace
}  // namespace halvorn::test
