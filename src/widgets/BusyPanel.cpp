#include "widgets/BusyPanel.h"

#include <QLabel>
#include <QMovie>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace halvorn {
namespace {

// For a clip that gives no delay of its own.
constexpr int kDefaultFrameMs = 100;
// Shortest step between frames, so that a clip with zero delays cannot spin.
constexpr int kShortestFrameMs = 20;

}  // namespace

BusyPanel::BusyPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("MsgPan"));
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette p = palette();
    // A fixed white ground takes a fixed black text: the theme's text colour
    // may be light.
    p.setColor(QPalette::Window, Qt::white);
    p.setColor(QPalette::WindowText, Qt::black);
    setPalette(p);
    setGeometry(226, 212, 297, 73);

    Animate1 = new QLabel(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setGeometry(15, 23, 24, 24);
    Animate1->setAccessibleName(QStringLiteral("正在处理"));

    Lb_Msg = new QLabel(this);
    Lb_Msg->setObjectName(QStringLiteral("Lb_Msg"));
    Lb_Msg->move(48, 29);

    hide();
}

void BusyPanel::LoadClip() {
    if (clip_ != nullptr) return;
    clip_ = new QMovie(QStringLiteral(":/busy.gif"), QByteArray(), this);
    clip_->setCacheMode(QMovie::CacheAll);
    Animate1->setMovie(clip_);
    clip_->jumpToFrame(0);
}

void BusyPanel::ShowBusy(const std::string& text) {
    LoadClip();
    Lb_Msg->setText(QString::fromStdString(text));
    Lb_Msg->adjustSize();
    show();
    raise();
    if (clip_->state() != QMovie::Running) {
        clip_->start();
        frameDue_ = std::chrono::steady_clock::now() + FrameStep();
    }
    repaint();
}

void BusyPanel::HideBusy() {
    hide();
    if (clip_ != nullptr) clip_->stop();
    if (uncovered_) uncovered_->Unwatch();
}

std::chrono::milliseconds BusyPanel::FrameStep() const {
    const int delay = clip_->nextFrameDelay();
    return std::chrono::milliseconds(delay > 0 ? std::max(delay, kShortestFrameMs) : kDefaultFrameMs);
}

void BusyPanel::NextFrame() {
    const int count = clip_->frameCount();
    if (count > 0)
        clip_->jumpToFrame((clip_->currentFrameNumber() + 1) % count);
    else
        clip_->jumpToNextFrame();
    // Painted now, without the event loop: repaint() draws at once.
    Animate1->repaint();
    // From now: a frame late by a long stretch of work is not followed by
    // a burst of the ones it missed.
    frameDue_ = std::chrono::steady_clock::now() + FrameStep();
}

void BusyPanel::Wait(const std::function<void()>& work) {
    if (!isVisible() || QThread::currentThread() != thread()) {
        work();
        return;
    }
    LoadClip();
    if (!uncovered_) uncovered_ = std::make_unique<UncoveredRepaint>();
    uncovered_->Watch();
    // What was uncovered between two waits, when nothing could draw it.
    uncovered_->RepaintUncovered();
    if (std::chrono::steady_clock::now() >= frameDue_) NextFrame();
    std::packaged_task<void()> task([&work] { work(); });
    std::future<void> done = task.get_future();
    const std::jthread worker(std::move(task));
    while (done.wait_until(frameDue_) != std::future_status::ready) {
        NextFrame();
        uncovered_->RepaintUncovered();
    }
    done.get();
}

}  // namespace halvorn
