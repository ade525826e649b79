#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace halvorn {
namespace {

constexpr std::string_view kWindowWord = "window";
constexpr std::string_view kHeadlessWord = "headless";

std::optional<InstanceMode> ReadMode(int fd) {
    char buf[64] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
    if (n <= 0) return std::nullopt;
    const std::string_view text(buf, static_cast<std::size_t>(n));
    const std::string_view word = text.substr(0, text.find_first_of(" \n"));
    if (word == kWindowWord) return InstanceMode::Window;
    if (word == kHeadlessWord) return InstanceMode::Headless;
    return std::nullopt;
}

void WriteMode(int fd, InstanceMode mode) {
    const std::string line = std::string(mode == InstanceMode::Window ? kWindowWord : kHeadlessWord) + " " +
                             std::to_string(::getpid()) + "\n";
    // Only a hint for the next start: the lock itself is what counts.
    if (::ftruncate(fd, 0) == 0 && ::pwrite(fd, line.data(), line.size(), 0) == static_cast<ssize_t>(line.size()))
        ::fdatasync(fd);
}

}  // namespace

InstanceLock::InstanceLock(const std::filesystem::path& appPath, InstanceMode mode)
    : file_(appPath / kFileName) {
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        problem_ = "cannot open " + file_.string() + ": " + std::strerror(errno);
        return;
    }
    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + 2s;
    while (true) {
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            state_ = State::Held;
            WriteMode(fd_, mode);
            return;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            problem_ = "cannot lock " + file_.string() + ": " + std::strerror(errno);
            ::close(fd_);
            fd_ = -1;
            return;
        }
        state_ = State::Busy;
        holder_ = ReadMode(fd_);
        if (holder_ || std::chrono::steady_clock::now() >= giveUp) break;
        std::this_thread::sleep_for(50ms);
    }
    ::close(fd_);
    fd_ = -1;
}

InstanceLock::~InstanceLock() {
    if (fd_ < 0) return;
    // Emptied while still held, so that the next holder's first moments do
    // not show this one's mode; after a crash the next holder overwrites it.
    if (state_ == State::Held) {
        [[maybe_unused]] const int emptied = ::ftruncate(fd_, 0);
    }
    ::close(fd_);
}

}  // namespace halvorn
