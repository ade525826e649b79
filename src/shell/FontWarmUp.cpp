#include "shell/FontWarmUp.h"

#include <fontconfig/fontconfig.h>

namespace halvorn {

// FcInit is safe from any thread; Qt's own call later finds it done.
FontWarmUp::FontWarmUp() : reader_([] { FcInit(); }) {}

void FontWarmUp::Wait() {
    if (reader_.joinable()) reader_.join();
}

}  // namespace halvorn
