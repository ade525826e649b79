#include "widgets/UncoveredRepaint.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QExposeEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

#include "widgets/XDisplay.h"

namespace halvorn {

UncoveredRepaint::UncoveredRepaint() : connection_(ConnectToQtDisplay()) {}

UncoveredRepaint::~UncoveredRepaint() { Unwatch(); }

void UncoveredRepaint::Watch() {
    if (!connection_) return;
    bool asked = false;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->handle() == nullptr) continue;
        const auto id = static_cast<std::uint32_t>(window->winId());
        if (!watched_.insert(id).second) continue;
        // Another client's choice of events on a window is its own: Qt's is untouched.
        const std::uint32_t mask = XCB_EVENT_MASK_EXPOSURE;
        xcb_change_window_attributes(connection_.get(), id, XCB_CW_EVENT_MASK, &mask);
        asked = true;
    }
    if (asked) xcb_flush(connection_.get());
}

void UncoveredRepaint::RepaintUncovered() {
    if (!connection_) return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) {
        // Anything else is an error, such as a window gone before it was watched.
        if ((event->response_type & ~0x80) == XCB_EXPOSE) {
            const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
            exposed_[expose->window] += QRect(expose->x, expose->y, expose->width, expose->height);
        }
        std::free(event);
    }
    if (exposed_.empty()) return;
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->handle() == nullptr) continue;
        const auto found = exposed_.find(static_cast<std::uint32_t>(window->winId()));
        if (found == exposed_.end()) continue;
        // The display counts device pixels; the window, its own.
        const qreal ratio = window->devicePixelRatio();
        QRegion area;
        for (const QRect& rect : found->second) {
            const QRectF device(rect);
            area += QRectF(device.topLeft() / ratio, device.size() / ratio).toAlignedRect();
        }
        // The exposure as Qt itself hands it on: the window's widgets draw
        // what they hold into the area (their opaque children too, which a
        // repaint of the window alone leaves out) and it goes to the screen.
        QExposeEvent expose(area);
        QCoreApplication::sendEvent(window, &expose);
    }
    exposed_.clear();
}

void UncoveredRepaint::Unwatch() {
    if (!connection_ || watched_.empty()) return;
    const std::uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
    for (const std::uint32_t id : watched_)
        xcb_change_window_attributes(connection_.get(), id, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_.get());
    watched_.clear();
}

}  // namespace halvorn
