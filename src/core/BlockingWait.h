#pragma once
// How lower code blocks on a long exchange without knowing who waits: the
// window runs the work elsewhere and keeps only its busy clip moving, so no
// input, timer or other event is handled until the work is done.
#include <functional>

namespace halvorn {

class BlockingWait {
public:
    virtual ~BlockingWait() = default;
    // Runs `work` to its end before returning, and rethrows what escapes it.
    // `work` must not touch the window.
    virtual void Wait(const std::function<void()>& work) = 0;
};

}  // namespace halvorn
