/*
 * Accepts connections on a loopback port of its own and carries each one to one of two other
 * loopback ports, noting its request line first. One thread accepts and starts a thread per
 * connection; that thread reads the request head, logs its first line, then either opens a byte
 * tunnel (CONNECT) or forwards a rewritten request, and relays bytes until both directions end.
 * The log and the thread list share one mutex, and an atomic stop flag, polled in each waiting
 * loop, lets the destructor join everything.
 */
#include "support/logging_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace halvorn::test {
namespace {

constexpr std::size_t kMaxHead = 64 * 1024;
constexpr int kIdleMs = 10'000;  // a connection with no traffic this long is dropped

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the whole test process. A send may take only part of the data, so
        // the loop continues with what is left.
        const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Gives a connected socket that the caller must close, or -1 with nothing left open.
int ConnectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// The request in origin form with the connection closed after the answer;
// empty when the target is not an absolute http address.
std::string OriginForm(const std::string& head) {
    const std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t sp1 = line.find(' ');
    const std::size_t sp2 = line.rfind(' ');
    // With fewer than two spaces there is no target between method and version, so the line is
    // refused.
    if (sp1 == std::string::npos || sp2 == sp1) return {};
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (!StartsWithNoCase(target, "http://")) return {};
    const std::size_t slash = target.find('/', 7);
    std::string out = line.substr(0, sp1 + 1) + (slash == std::string::npos ? "/" : target.substr(slash)) +
                      line.substr(sp2) + "\r\n";
    std::size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        std::size_t end = head.find("\r\n", at);
        // The head comes without its closing blank line, so the last header has no line end of its
        // own and runs to the end of the text.
        if (end == std::string::npos) end = head.size();
        const std::string_view header(head.data() + at, end - at);
        // Dropped so that the "Connection: close" added below is the only word on it: just the
        // first request of a connection is rewritten, and a second one would pass through the
        // relay unlogged.
        if (!StartsWithNoCase(header, "connection:") && !StartsWithNoCase(header, "proxy-connection:") &&
            !StartsWithNoCase(header, "keep-alive:"))
            out.append(header).append("\r\n");
        at = end + 2;
    }
    return out + "Connection: close\r\n\r\n";
}

// Carries bytes both ways until both sides have finished, or nothing moves
// for a while, or the proxy stops.
void Relay(int a, int b, const std::atomic<bool>& stop) {
    bool open[2] = {true, true};  // a -> b, b -> a
    const int from[2] = {a, b};
    const int to[2] = {b, a};
    char buf[16384];
    int idle = 0;
    while ((open[0] || open[1]) && !stop && idle < kIdleMs) {
        pollfd p[2] = {{a, static_cast<short>(open[0] ? POLLIN : 0), 0}, {b, static_cast<short>(open[1] ? POLLIN : 0), 0}};
        // Waking every 50 ms bounds how long a stop goes unnoticed; 200 quiet rounds in a row make
        // up kIdleMs.
        const int ready = ::poll(p, 2, 50);
        if (ready < 0) return;
        if (ready == 0) {
            idle += 50;
            continue;
        }
        idle = 0;
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || (p[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = ::recv(from[i], buf, sizeof buf, 0);
            if (n <= 0 || !SendAll(to[i], std::string_view(buf, static_cast<std::size_t>(n)))) {
                // Only this direction ends. Shutting down the write side passes the end of stream
                // on, while the other direction can still carry the rest of an answer.
                open[i] = false;
                ::shutdown(to[i], SHUT_WR);
            }
        }
    }
}

}  // namespace

LoggingProxy::LoggingProxy(int plainPort, int tunnelPort) : plainPort_(plainPort), tunnelPort_(tunnelPort) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left 0, so the kernel picks a free one and getsockname reads it back.
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_);
        throw std::runtime_error("bind");
    }
    port_ = ntohs(addr.sin_port);
    // Started last, once the listening socket and port are set.
    acceptor_ = std::thread([this] { Accept(); });
}

LoggingProxy::~LoggingProxy() {
    // The flag must be set before the joins, or the loops would not end. The joins are made
    // without mutex_, since a connection thread may still need it to log its line.
    stop_ = true;
    acceptor_.join();
    // No new connection starts once the acceptor is gone.
    for (std::thread& t : connections_) t.join();
    ::close(listen_);
}

std::vector<std::string> LoggingProxy::RequestLines() const {
    const std::lock_guard lock(mutex_);
    return lines_;
}

void LoggingProxy::ClearLog() {
    const std::lock_guard lock(mutex_);
    lines_.clear();
}

void LoggingProxy::Accept() {
    while (!stop_) {
        pollfd p{listen_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const std::lock_guard lock(mutex_);
        connections_.emplace_back([this, client] {
            Serve(client);
            ::close(client);
        });
    }
}

void LoggingProxy::Serve(int client) {
    std::string data;
    std::size_t headEnd = std::string::npos;
    char buf[8192];
    int idle = 0;
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (stop_ || data.size() > kMaxHead || idle >= kIdleMs) return;
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) {
            idle += 50;
            continue;
        }
        const ssize_t n = ::recv(client, buf, sizeof buf, 0);
        if (n <= 0) return;
        data.append(buf, static_cast<std::size_t>(n));
    }
    const std::string head = data.substr(0, headEnd);
    // Bytes that arrived together with the head, such as the start of a body; they must be sent on
    // before the relay, which sees only what is still unread.
    const std::string rest = data.substr(headEnd + 4);
    {
        const std::lock_guard lock(mutex_);
        // Logged before anything is sent on or answered, so a test that has its answer finds the
        // line here, even for a refused request.
        lines_.push_back(head.substr(0, head.find("\r\n")));
    }

    if (StartsWithNoCase(head, "CONNECT ")) {
        const int upstream = ConnectLoopback(tunnelPort_);
        if (upstream < 0) {
            SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
            return;
        }
        if (SendAll(client, "HTTP/1.1 200 Connection established\r\n\r\n") && SendAll(upstream, rest))
            Relay(client, upstream, stop_);
        ::close(upstream);
        return;
    }
    const std::string forwarded = OriginForm(head);
    if (forwarded.empty()) {
        SendAll(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const int upstream = ConnectLoopback(plainPort_);
    if (upstream < 0) {
        SendAll(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (SendAll(upstream, forwarded) && SendAll(upstream, rest)) Relay(client, upstream, stop_);
    ::close(upstream);
}

}  // namespace halvorn::test
