#include "shell/FirstPaint.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

namespace halvorn {
namespace {

// A window that is never exposed (shown on another workspace) holds the
// session start back no longer than this.
constexpr int kFirstPaintWaitMs = 500;

// Ends a wait once the window's first exposure has been handled, which draws it.
class ExposeWatch final : public QObject {
public:
    ExposeWatch(QWindow* window, QEventLoop* wait) : wait_(wait) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QMetaObject::invokeMethod(wait_, &QEventLoop::quit, Qt::QueuedConnection);
        return false;
    }

private:
    QEventLoop* wait_;
};

}  // namespace

void AwaitFirstPaint(QWindow* window) {
    if (window == nullptr || window->isExposed()) return;
    QEventLoop wait;
    const ExposeWatch watch(window, &wait);
    QTimer::singleShot(kFirstPaintWaitMs, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void WaitForTheDisplay() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

}  // namespace halvorn
