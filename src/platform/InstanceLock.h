#pragma once
// One running program per AppPath: an exclusive lock on a file, held through
// an open descriptor for the life of the process, so that the system
// releases it however the process ends. The file is in AppPath; when AppPath
// cannot be written (a read-only data directory), it is in the user's
// runtime directory, named from AppPath, and a lock file left in AppPath by
// an earlier holder is locked as well. The holder writes which way it runs
// into the file, so that a second start knows whether there is a window to
// bring to the front.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace halvorn {

enum class InstanceMode { Window, Headless };

// $XDG_RUNTIME_DIR when it names, by an absolute path, a directory of this
// user that nobody else may enter; empty otherwise.
std::filesystem::path UserRuntimeDir();

class InstanceLock {
public:
    static constexpr std::string_view kFileName = ".halvorn-dns.lock";

    enum class State {
        Held,         // this process holds it
        Busy,         // another process does
        Unavailable,  // no lock file can be had: nothing would be enforced
    };

    // Tries once to take the lock of `appPath`, without waiting for it;
    // `runtimeDir` is where it goes when AppPath cannot be written.
    InstanceLock(const std::filesystem::path& appPath, InstanceMode mode,
                 const std::filesystem::path& runtimeDir = UserRuntimeDir());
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
    // The lock file: in AppPath, or in the runtime directory.
    std::filesystem::path file() const { return file_; }

private:
    // Takes the lock on fd_ (a file at file_), waiting briefly for a busy
    // holder to name its mode.
    void Take(InstanceMode mode);

    std::filesystem::path file_;
    int fd_ = -1;
    int leftover_ = -1;  // AppPath's own file, locked beside the runtime one
    State state_ = State::Unavailable;
    std::optional<InstanceMode> holder_;
    std::string problem_;
};

}  // namespace halvorn
