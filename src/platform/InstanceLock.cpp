#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// Errors that say the directory (or its file system) takes no new file from us.
bool NotWritable(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The same name for the same directory from every start: the path as the
// file system resolves it, hashed (FNV-1a, 64 bits).
std::string RuntimeLockName(const std::filesystem::path& appPath) {
    std::error_code ec;
    std::filesystem::path dir = std::filesystem::weakly_canonical(appPath, ec);
    if (ec) dir = appPath.lexically_normal();
    std::string key = dir.string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    std::uint64_t hash = 1469598103934665603ull;
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return std::string("halvorn-dns-") + hex + ".lock";
}

}  // namespace

std::filesystem::path UserRuntimeDir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime != '/') return {};
    struct stat st {};
    if (::lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        return {};
    return runtime;
}

InstanceLock::InstanceLock(const std::filesystem::path& appPath, InstanceMode mode,
                           const std::filesystem::path& runtimeDir)
    : file_(appPath / kFileName) {
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ >= 0) {
        Take(mode);
        return;
    }
    const int error = errno;
    if (!NotWritable(error) || runtimeDir.empty()) {
        problem_ = "cannot open " + file_.string() + ": " + std::strerror(error);
        if (NotWritable(error)) problem_ += ", and $XDG_RUNTIME_DIR names no private directory to hold the lock instead";
        return;
    }
    // A holder that started while AppPath could be written holds the file
    // there: it is locked too, read-only, so that neither start misses the other.
    leftover_ = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (leftover_ >= 0 && ::flock(leftover_, LOCK_EX | LOCK_NB) != 0) {
        state_ = State::Busy;
        holder_ = ReadMode(leftover_);
        ::close(leftover_);
        leftover_ = -1;
        return;
    }
    const std::filesystem::path appFile = file_;
    file_ = runtimeDir / RuntimeLockName(appPath);
    fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        problem_ = "cannot open " + file_.string() + " (" + appFile.string() + ": " + std::strerror(error) +
                   "): " + std::strerror(errno);
        if (leftover_ >= 0) ::close(leftover_);
        leftover_ = -1;
        return;
    }
    Take(mode);
    if (state_ != State::Held && leftover_ >= 0) {
        ::close(leftover_);
        leftover_ = -1;
    }
}

void InstanceLock::Take(InstanceMode mode) {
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
    if (leftover_ >= 0) ::close(leftover_);
    if (fd_ < 0) return;
    // Emptied while still held, so that the next holder's first moments do
    // not show this one's mode; after a crash the next holder overwrites it.
    if (state_ == State::Held) {
        [[maybe_unused]] const int emptied = ::ftruncate(fd_, 0);
    }
    ::close(fd_);
}

}  // namespace halvorn
