#pragma once
// One running program per AppPath: an exclusive lock on a file in that
// directory, held through an open descriptor for the life of the process, so
// that the system releases it however the process ends. The holder writes
// which way it runs into the file, so that a second start knows whether
// there is a window to bring to the front.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvorn {

enum class InstanceMode { Window, Headless };

class InstanceLock {
public:
    static constexpr std::string_view kFileName = ".halvorn-dns.lock";

    enum class State {
        Held,         // this process holds it
        Busy,         // another process does
        Unavailable,  // the lock file cannot be opened; nothing is enforced
    };

    // Tries once to take the lock of `appPath`, without waiting for it.
    InstanceLock(const std::filesystem::path& appPath, InstanceMode mode);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State state() const { return state_; }
    // When Busy: how the holder runs, as its file says; nullopt when the
    // file names no mode (a holder that is only starting writes it a moment
    // after taking the lock, and the constructor waits briefly for that).
    std::optional<InstanceMode> holder() const { return holder_; }
    // When Unavailable: why, in one line.
    const std::string& problem() const { return problem_; }
    std::filesystem::path file() const { return file_; }

private:
    std::filesystem::path file_;
    int fd_ = -1;
    State state_ = State::Unavailable;
    std::optional<InstanceMode> holder_;
    std::string problem_;
};

}  // namespace halvorn
