#pragma once
// The notice shown while the window waits on the network: a small white
// panel with the busy clip and one line of text. It is also how the window
// waits: while it shows, a blocking exchange runs on a thread of its own and
// the window only keeps the clip moving.
#include <QFrame>

#include <chrono>

#include <functional>
#include <memory>
#include <string>

#include "core/BlockingWait.h"
#include "core/BusyIndicator.h"
#include "widgets/UncoveredRepaint.h"

class QLabel;
class QMovie;

namespace halvorn {

class BusyPanel final : public QFrame, public BusyIndicator, public BlockingWait {
    Q_OBJECT
public:
    explicit BusyPanel(QWidget* parent);
    // Reads the clip, if not yet done; showing the panel reads it anyway.
    void LoadClip();

    // The clip plays only while the panel shows, so an idle window has no
    // wake-ups from it.
    void ShowBusy(const std::string& text) override;
    void HideBusy() override;

    // While the panel shows, `work` runs on a thread of its own; this thread
    // meanwhile turns the clip's frames and paints Animate1 at once, and
    // draws again what the window system uncovers of the program's windows,
    // but handles no event at all, so no input, timer or other event is
    // taken until the work is done. Hidden, the work simply runs here. The frames
    // keep their own time across waits: one that came due between two
    // waits is painted as the next one starts, so a pass of many short
    // requests moves the clip as a long one does.
    void Wait(const std::function<void()>& work) override;

    QLabel* Animate1;
    QLabel* Lb_Msg;

private:
    void NextFrame();
    // The step to the frame after the current one.
    std::chrono::milliseconds FrameStep() const;

    QMovie* clip_ = nullptr;
    // Made at the first wait, once the display is known.
    std::unique_ptr<UncoveredRepaint> uncovered_;
    std::chrono::steady_clock::time_point frameDue_{};
};

}  // namespace halvorn
