#pragma once
// Wraps an event handler so that an error escaping it reaches the top-level
// report and the program carries on.
#include <exception>
#include <utility>

#include "core/Prompt.h"

namespace halvorn {

template <class Handler>
auto Guarded(Prompt& prompt, Handler handler) {
    return [&prompt, handler = std::move(handler)]() {
        try {
            handler();
        } catch (const std::exception& e) {
            prompt.Error(e.what());
        }
    };
}

}  // namespace halvorn
