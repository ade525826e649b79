/*
 * Carries a short exchange between two local processes over a Unix stream socket. One side calls
 * ListenLocal once and then AcceptLocal for each connection; the other calls AskLocal, which
 * connects, sends its request and reads up to the first newline. The sockets are non-blocking, so
 * AskLocal tries each call first and turns to WaitFor only when it cannot go on at once.
 */
#include "platform/LocalSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halvorn {
namespace {

using Clock = std::chrono::steady_clock;

// The path must be shorter than sun_path, so that the zeroed structure still ends it with a null
// byte. An empty path is refused too.
bool Address(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.data(), path.size());
    return true;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Worked out afresh each round, so an interrupted poll does not extend the wait. Less than
        // a whole millisecond counts as expired, and poll never gets a negative timeout, which
        // would mean waiting without end.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left));
        // An error or hangup on the descriptor also ends the wait; the caller's next call on the
        // socket finds out which it was.
        if (n > 0) return true;
        if (n < 0 && errno != EINTR) return false;
    }
}

}  // namespace

FileDescriptor ListenLocal(const std::string& path, std::string& error) {
    sockaddr_un address;
    if (!Address(path, address)) {
        error = "socket path too long";
        return FileDescriptor();
    }
    FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) {
        error = std::strerror(errno);
        return FileDescriptor();
    }
    struct stat st {};
    // bind fails on a name that exists, so an old socket has to go first. lstat does not follow
    // links, and anything but a socket is left alone, which makes bind fail.
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
    // Made with no rights for others from the start, not narrowed afterwards.
    const mode_t saved = ::umask(077);
    const int bound = ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    const int bindError = errno;
    ::umask(saved);
    if (bound != 0 || ::listen(fd.get(), 8) != 0) {
        error = std::strerror(bound != 0 ? bindError : errno);
        return FileDescriptor();
    }
    return fd;
}

FileDescriptor AcceptLocal(int listener) {
    // On Linux an accepted socket does not inherit these flags from the listener, so they are
    // asked for again.
    return FileDescriptor(::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

std::optional<std::string> AskLocal(const std::string& path, std::string_view request, std::chrono::milliseconds wait,
                                    std::size_t longestAnswer) {
    // Fixed once, so that connecting, sending and reading share `wait` instead of each getting its
    // own.
    const auto deadline = Clock::now() + wait;
    sockaddr_un address;
    if (!Address(path, address)) return std::nullopt;
    const FileDescriptor fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return std::nullopt;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // A full backlog answers EAGAIN on a non-blocking local connect.
        if (errno != EINPROGRESS && errno != EAGAIN) return std::nullopt;
        if (!WaitFor(fd.get(), POLLOUT, deadline)) return std::nullopt;
        int pending = 0;
        socklen_t size = sizeof pending;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0) return std::nullopt;
    }
    while (!request.empty()) {
        // Without MSG_NOSIGNAL, a peer that has closed would raise SIGPIPE, which by default ends
        // the process; with it, send just fails.
        const ssize_t n = ::send(fd.get(), request.data(), request.size(), MSG_NOSIGNAL);
        if (n > 0) {
            request.remove_prefix(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd.get(), POLLOUT, deadline)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    std::string answer;
    char chunk[64];
    while (answer.find('\n') == std::string::npos) {
        // Tested before each read, so a line may run over the limit by up to one chunk: at a limit
        // of 64, 64 bytes without a newline still allow another 64.
        if (answer.size() > longestAnswer) return std::nullopt;
        const ssize_t n = ::recv(fd.get(), chunk, sizeof chunk, 0);
        if (n > 0) {
            answer.append(chunk, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!WaitFor(fd.get(), POLLIN, deadline)) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // Drops whatever came after the newline in the same chunk.
    answer.resize(answer.find('\n') + 1);
    return answer;
}

}  // namespace halvorn
