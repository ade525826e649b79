/*
 * Reaches the X display through Qt's native interface, for callers that borrow Qt's connection or
 * open a second one that they own.
 */
#include "widgets/XDisplay.h"

#include <QGuiApplication>

#include <xcb/xcb.h>

#include <string>

// Last: its macros (None, Bool, Status) would clash with Qt's names.
#include <X11/Xlib.h>

namespace halvorn {

void XDisconnect::operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }

namespace {

const QNativeInterface::QX11Application* X11() {
    // Also nullptr before the application object exists, when there is no native interface to ask
    // for.
    if (qGuiApp == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
}

}  // namespace

xcb_connection_t* QtXConnection() {
    const auto* x11 = X11();
    return x11 != nullptr ? x11->connection() : nullptr;
}

XConnection ConnectToQtDisplay() {
    const auto* x11 = X11();
    if (x11 == nullptr) return {};
    const std::string display = x11->display() != nullptr ? XDisplayString(x11->display()) : "";
    XConnection connection(xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr));
    // xcb_connect returns an object even when it fails, so the error must be asked for; returning
    // early still disconnects it.
    if (xcb_connection_has_error(connection.get()) != 0) return {};
    return connection;
}

}  // namespace halvorn
