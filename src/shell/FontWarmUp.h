#pragma once
// Reading the font configuration is the largest single step of a start, and
// nothing but the fonts needs it: it runs on a thread of its own while the
// application connects to the display, and the window waits for it only
// when it is about to lay out its first text.
#include <thread>

namespace halvorn {

class FontWarmUp {
public:
    FontWarmUp();
    // Until the configuration is read; once.
    void Wait();

private:
    std::jthread reader_;
};

}  // namespace halvorn
