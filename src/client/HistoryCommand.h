#pragma once
// halvorn-dns --history [N]: the last N passes of the history in data.mdb
// on standard output, newest first. It only reads: no lock, no Qt, nothing
// made or seeded, so it runs beside a window or an updater that holds the store.
#include <cstddef>
#include <cstdio>

namespace halvorn {

inline constexpr std::size_t kHistoryShown = 20;  // with no N

// The exit status: 0 when printed, 1 when the history could not be read
// (the reason on `err`).
int PrintHistoryCommand(std::size_t count, std::FILE* out, std::FILE* err);

}  // namespace halvorn
