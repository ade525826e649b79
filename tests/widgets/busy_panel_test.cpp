/*
 * Checks that BusyPanel's clip moves just while the panel is shown, and where Wait runs the work
 * it is given. The fixture counts the clip's frames in frames_, which tests set back to zero
 * before the stretch they measure. With the panel shown, Wait uses another thread and keeps the
 * clip painting while timers stay unhandled; with it hidden, the work runs on the calling thread.
 * Exceptions come back to the caller either way.
 */
#include "widgets/BusyPanel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMovie>
#include <QTimer>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "support/paint_counter.h"

namespace halvorn {
namespace {

using test::PaintCounter;

class BusyPanelTest : public ::testing::Test {
protected:
    BusyPanelTest() {
        window_.resize(750, 516);
        window_.show();
        QApplication::processEvents();
        panel_->LoadClip();  // as the main window does once it is on screen
        // Connected after LoadClip, so a frame announced by the loading itself isn't counted.
        QObject::connect(clip(), &QMovie::frameChanged, [this] { ++frames_; });
    }
    QMovie* clip() { return panel_->Animate1->movie(); }
    // Lets the event loop run for a few of the clip's frame steps.
    void RunEventLoop() {
        // The delay can be zero or less, when 100 ms stands in; a 40 ms clip runs the loop for 160
        // ms.
        const int step = clip()->nextFrameDelay() > 0 ? clip()->nextFrameDelay() : 100;
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 4 * step) QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    // Declared before panel_, whose initializer takes its address: members are built in this
    // order.
    QWidget window_;
    BusyPanel* panel_ = new BusyPanel(&window_);
    int frames_ = 0;
};

TEST_F(BusyPanelTest, TheClipPlaysOnlyWhileThePanelShows) {
    // A clip of one frame could not show whether it moves.
    ASSERT_GT(clip()->frameCount(), 1);
    EXPECT_EQ(clip()->state(), QMovie::NotRunning);
    RunEventLoop();
    EXPECT_EQ(frames_, 0) << "a hidden clip wakes the window";

    panel_->ShowBusy("正在获取域名列表...");
    EXPECT_EQ(clip()->state(), QMovie::Running);
    frames_ = 0;
    RunEventLoop();
    // Four frame steps have passed; asking for two leaves room for a slow machine.
    EXPECT_GE(frames_, 2);

    panel_->ShowBusy("正在更新数据...");  // showing again keeps it playing
    EXPECT_EQ(clip()->state(), QMovie::Running);

    panel_->HideBusy();
    EXPECT_EQ(clip()->state(), QMovie::NotRunning);
    frames_ = 0;
    RunEventLoop();
    EXPECT_EQ(frames_, 0);
}

TEST_F(BusyPanelTest, WhileShownTheWorkRunsElsewhereAndOnlyTheClipMoves) {
    panel_->ShowBusy("正在获取域名列表...");
    PaintCounter clipPaints;
    PaintCounter textPaints;
    panel_->Animate1->installEventFilter(&clipPaints);
    panel_->Lb_Msg->installEventFilter(&textPaints);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    // Over the 600 ms of work this would tick some 60 times if the wait handled timers.
    timer.start(10);
    frames_ = 0;

    std::thread::id worker;
    panel_->Wait([&] {
        worker = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    // Reading worker without a lock relies on Wait returning only after the work has finished.
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_GE(frames_, 3) << "the clip stood still during the wait";
    EXPECT_GE(clipPaints.paints, frames_) << "each frame is painted as it comes";
    EXPECT_EQ(textPaints.paints, 0);
    EXPECT_EQ(ticks, 0) << "a timer tick was handled during the wait";

    QApplication::processEvents();
    EXPECT_GE(ticks, 1) << "the tick that fell due is handled after the wait";
}

// A pass of many requests, each shorter than a frame, with work of the
// window between them: the clip keeps its pace across the waits.
TEST_F(BusyPanelTest, ManyShortWaitsMoveTheClipAsOneLongWaitDoes) {
    panel_->ShowBusy("正在更新数据...");
    PaintCounter clipPaints;
    panel_->Animate1->installEventFilter(&clipPaints);
    frames_ = 0;
    const int step = clip()->nextFrameDelay() > 0 ? clip()->nextFrameDelay() : 100;
    QElapsedTimer elapsed;
    elapsed.start();
    // With a 40 ms step this lasts 320 ms, in rounds of at least 5 ms. A clip that began its delay
    // anew at each wait would never reach 40 ms, so the frame count below would stay too low.
    while (elapsed.elapsed() < 8 * step) {
        panel_->Wait([] { std::this_thread::sleep_for(std::chrono::milliseconds(3)); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // the window's own work between requests
    }
    EXPECT_GE(frames_, 4) << "the clip stood still through " << elapsed.elapsed() << " ms of short waits";
    EXPECT_GE(clipPaints.paints, frames_);
}

// The fixture never calls ShowBusy, so the panel is still hidden here.
TEST_F(BusyPanelTest, HiddenTheWorkRunsHereAndNothingMoves) {
    PaintCounter clipPaints;
    panel_->Animate1->installEventFilter(&clipPaints);
    std::thread::id worker;
    panel_->Wait([&] {
        worker = std::this_thread::get_id();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_EQ(worker, std::this_thread::get_id());
    EXPECT_EQ(frames_, 0);
    EXPECT_EQ(clipPaints.paints, 0);
}

TEST_F(BusyPanelTest, WhatEscapesTheWorkReachesTheCaller) {
    // Shown and hidden take different paths: an exception leaving a thread's own function would
    // end the program, so the shown case must carry it across to the caller.
    for (bool shown : {true, false}) {
        if (shown)
            panel_->ShowBusy("正在更新数据...");
        else
            panel_->HideBusy();
        EXPECT_THROW(panel_->Wait([] { throw std::runtime_error("broken"); }), std::runtime_error) << shown;
    }
}

}  // namespace
}  // namespace halvorn
