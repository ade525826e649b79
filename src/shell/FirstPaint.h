#pragma once
// Waiting for a window's first frame: the work that follows it must not hold
// back the window's own pixels.
class QWindow;

namespace halvorn {

// Until `window` is first drawn, or half a second at most (a window shown on
// another workspace is never exposed); user input waits meanwhile.
void AwaitFirstPaint(QWindow* window);

// Until the X server has taken in what was sent so far; nothing without X.
void WaitForTheDisplay();

}  // namespace halvorn
