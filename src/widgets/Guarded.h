#pragma once
// Wraps an event handler so that an error escaping it reaches the top-level
// report and the program carries on.
#include <exception>
#include <utility>

#include "core/BusyIndicator.h"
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

// The same in a window with a busy panel: an error that escapes while the
// panel shows takes it down before the report, so the window can be used again.
template <class Handler>
auto Guarded(Prompt& prompt, BusyIndicator& busy, Handler handler) {
    return [&prompt, &busy, handler = std::move(handler)]() {
        try {
            handler();
        } catch (const std::exception& e) {
            busy.HideBusy();
            prompt.Error(e.what());
        }
    };
}

}  // namespace halvorn
