#pragma once
// A stream socket with a name in the file system, for a few words between two
// processes of the same user on this machine.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/FileWrite.h"

namespace halvorn {

// Listens at `path`, replacing a socket file left there (the caller makes sure
// nobody serves it, e.g. by holding a lock). The socket is non-blocking and
// readable and writable by the user only. An invalid descriptor, with the
// reason in `error`, on failure.
FileDescriptor ListenLocal(const std::string& path, std::string& error);

// The next waiting connection, non-blocking; invalid when none waits.
FileDescriptor AcceptLocal(int listener);

// Connects to `path`, sends `request` and reads one line of answer (up to
// '\n', which is kept), all within `wait`; nullopt when nobody listens, the
// peer closes first or the time runs out.
std::optional<std::string> AskLocal(const std::string& path, std::string_view request, std::chrono::milliseconds wait,
                                    std::size_t longestAnswer = 64);

}  // namespace halvorn
