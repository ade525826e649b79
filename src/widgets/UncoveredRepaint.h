#pragma once
// Repaints what the window system uncovers while the window handles no
// event. Qt's own queue is left alone (input, timers, deferred calls and the
// window system's other news wait there for the event loop, as before): the
// exposures come over a second connection of their own to the X display,
// and the exposed areas of the program's shown windows are drawn again from
// their widgets as they are. Where the display is not X (Wayland keeps the
// windows' pictures itself, offscreen has no screen) it does nothing.
#include <QRegion>

#include <cstdint>
#include <map>
#include <memory>
#include <set>

#include "widgets/XDisplay.h"

namespace halvorn {

class UncoveredRepaint final {
public:
    UncoveredRepaint();
    ~UncoveredRepaint();
    UncoveredRepaint(const UncoveredRepaint&) = delete;
    UncoveredRepaint& operator=(const UncoveredRepaint&) = delete;

    // Starts hearing of the exposures of every shown window of the program
    // (one shown since the last call too).
    void Watch();
    // Draws again what was uncovered since the last call.
    void RepaintUncovered();
    // Stops hearing of them; what is still on its way is drawn at the next
    // RepaintUncovered.
    void Unwatch();

private:
    XConnection connection_;
    std::set<std::uint32_t> watched_;
    std::map<std::uint32_t, QRegion> exposed_;
};

}  // namespace halvorn
