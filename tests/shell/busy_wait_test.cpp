// A request of the window blocks it, yet the busy clip moves: through the
// window's own service client, against the stand-in holding its answer back.
#include "shell/Main.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <vector>

#include "widgets/BusyPanel.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"
#include "shell/Program.h"
#include "support/find_child.h"
#include "support/modal.h"

namespace halvorn {
namespace {

using test::Child;

using test::Fault;

class BusyWaitTest : public ::testing::Test {
protected:
    BusyWaitTest() {
        test::WriteFile(home_ / "Config.ini", "[SERVICE]\nApiBaseUrl=" + standin_.baseUrl() + "\n[WT2]\nM1=成功\n");
        program_ = std::make_unique<Program>(session_, AppLocation{"/opt/halvorn/halvorn-dns", home_.withSlash()},
                                             prompt_,
                                             ProgramPlaces{home_ / "key", home_ / "autostart", [] { return false; }});
        window_ = &program_->MainFrm();
        // Has to be in place before the window is shown: the sign-in dialog is modal and would
        // otherwise wait for a user. The account is put straight into the session below instead.
        test::WhenModal login([](QWidget* dialog) { dialog->close(); });  // nobody signs in
        window_->show();
        QApplication::processEvents();
        session_.UserName = "demo@qelvio.example";
        session_.UserPwd = "demo-pass";
    }

    // Posts a click on the button, as the window system would deliver it.
    static void PostClick(QToolButton* button) {
        const QPointF at(button->width() / 2.0, button->height() / 2.0);
        const QPointF global = button->mapToGlobal(at);
        // Posting only queues the event, so it can lie waiting while a request blocks the window;
        // sending it would handle it at once. The queue takes ownership and deletes the event.
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
    }
    // A button is clicked by Space on the release of the key, so both halves are needed, as with
    // the mouse.
    static void PostSpace(QToolButton* button) {
        QCoreApplication::postEvent(button, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
        QCoreApplication::postEvent(button, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
    }

    test::StandinProcess standin_;
    test::TempDir home_;
    SessionState session_;
    test::RecordingPrompt prompt_;
    // Declared after the session and the prompt it was built with, so it is destroyed before them.
    std::unique_ptr<Program> program_;
    // Owned by program_ and valid only as long as that lives.
    TMainFrm* window_ = nullptr;
};

TEST_F(BusyWaitTest, TheClipMovesDuringABlockingRequestAndNothingElseIsHandled) {
    TMainFrm& w = *window_;
    // What is handled, and whether the request had returned by then.
    bool returned = false;
    // One entry for each thing handled, holding the value of returned at that moment: false means
    // during the request, true after it.
    std::vector<bool> frames, ticks, clicks, keys;
    QObject::connect(Child<BusyPanel>(w, "MsgPan")->Animate1->movie(), &QMovie::frameChanged,
                     [&] { frames.push_back(returned); });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ticks.push_back(returned); });
    QObject::connect(Child<QAction>(w, "Act_RefreshDomain"), &QAction::triggered, [&] { clicks.push_back(returned); });
    QObject::connect(Child<QAction>(w, "Act_AddDomain"), &QAction::triggered, [&] { keys.push_back(returned); });

    // The delayed answer keeps the request open long enough for several frames of the clip and for
    // the 20 ms timer to fall due.
    standin_.InjectFault({Fault::Delay, 1, "Domain.List", 800});
    w.ShowBusy("正在获取域名列表...");
    timer.start(20);
    // Timer, click and key press are all pending before the request starts, so a wait that ran the
    // ordinary event loop would handle them too early and record false.
    PostClick(Child<QToolButton>(w, "SpeedButton9"));
    PostSpace(Child<QToolButton>(w, "SpeedButton3"));
    // Drops the frames that came with showing the panel, so that the count below covers the
    // request alone.
    frames.clear();
    const std::string message = w.client().Api().ApiCall(kDomainList, "").message;
    // Set before anything else can run, so that whatever is handled from here on records true.
    returned = true;
    w.HideBusy();
    // The key press opens the add-domain dialog once it is handled.
    test::WhenModal addDomain([](QWidget* dialog) { dialog->close(); });

    EXPECT_EQ(message, "成功");
    // Checked before events are processed again, so the queued click on refresh cannot have added
    // a request of its own.
    ASSERT_EQ(standin_.RequestLog().size(), 1u);
    EXPECT_EQ(standin_.RequestLog()[0].fault, "delay");
    // A lower bound, since the exact number of frames depends on timing.
    EXPECT_GE(std::count(frames.begin(), frames.end(), false), 3) << "the clip stood still while the window waited";

    // Here the held-back tick, click and key press are delivered, with returned already true.
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_FALSE(ticks.empty()) << "the timer never ticked, so the check below proves nothing";
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), false), 0) << "a tick was handled during the request";
    // Equal only if there is exactly one entry and it is true: a click handled early gives false,
    // one handled twice gives two entries, and a lost one gives none.
    EXPECT_EQ(clicks, std::vector<bool>{true}) << "the click is handled once, after the request";
    EXPECT_EQ(keys, std::vector<bool>{true}) << "the key press is handled once, after the request";
    EXPECT_TRUE(prompt_.errors.empty());
}

}  // namespace
}  // namespace halvorn
