#pragma once
// The X display Qt draws on, for what speaks to the X server beside Qt.
#include <memory>

struct xcb_connection_t;

namespace halvorn {

struct XDisconnect {
    void operator()(xcb_connection_t* connection) const;
};
using XConnection = std::unique_ptr<xcb_connection_t, XDisconnect>;

// Qt's own connection; nullptr off X.
xcb_connection_t* QtXConnection();
// A connection of its own to the display Qt opened, whatever named it
// (-display or $DISPLAY; with no Xlib under Qt's connection, $DISPLAY's).
// Empty off X or when it cannot be made.
XConnection ConnectToQtDisplay();

}  // namespace halvorn
