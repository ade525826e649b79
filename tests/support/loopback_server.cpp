/*
 * Serves HTTP requests to a test from a background thread, one connection after another. The
 * constructor binds and listens before it starts the thread, so a client can connect as soon as
 * the object exists. For each connection the thread reads a whole request, stores it under the
 * mutex, calls the handler and sends back the bytes it returns, then closes. The test's thread
 * shares the recorded list through that mutex and ends the loop through an atomic flag.
 */
#include "support/loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>

namespace halvorn::test {
namespace {

bool WaitReadable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

// Reads until the blank line, then until the body is complete. With a 40-byte head and
// Content-Length 5, need is 40 + 4 + 5 = 49 bytes; without that header the body counts as empty.
// Returns false when the peer closes early, a read fails or 5 seconds pass without data.
bool ReadRequest(int fd, RawRequest& request) {
    std::string data;
    std::size_t headEnd = std::string::npos;
    std::size_t need = std::string::npos;
    char buf[8192];
    while (true) {
        if (headEnd == std::string::npos) {
            headEnd = data.find("\r\n\r\n");
            if (headEnd != std::string::npos) {
                // The head must be stored first, because Header() searches it.
                request.head = data.substr(0, headEnd);
                const std::string length = request.Header("Content-Length");
                need = headEnd + 4 + (length.empty() ? 0 : std::stoul(length));
            }
        }
        if (need != std::string::npos && data.size() >= need) break;
        if (!WaitReadable(fd, 5000)) return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        data.append(buf, static_cast<std::size_t>(n));
    }
    request.body = data.substr(headEnd + 4, need - headEnd - 4);
    return true;
}

}  // namespace

std::string RawRequest::Header(std::string_view name) const {
    std::string value;
    Find(name, value);
    return value;
}

bool RawRequest::HasHeader(std::string_view name) const {
    std::string value;
    return Find(name, value);
}

// Starts at the first line break, so the request line is never taken for a header. The name must
// fill the line exactly up to the colon, and the first match wins. Telling "found" apart from
// "empty value" is what HasHeader needs and Header gives up.
bool RawRequest::Find(std::string_view name, std::string& value) const {
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end == std::string::npos ? end : end - start);
        const std::size_t colon = line.find(':');
        if (colon == name.size()) {
            bool same = true;
            for (std::size_t i = 0; i < colon && same; ++i)
                same = std::tolower(static_cast<unsigned char>(line[i])) ==
                       std::tolower(static_cast<unsigned char>(name[i]));
            if (same) {
                std::size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                value = line.substr(v);
                return true;
            }
        }
        at = end;
    }
    return false;
}

LoopbackServer::LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_ < 0) throw std::runtime_error("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so bind picks a free one and getsockname reads it back.
    socklen_t len = sizeof addr;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listen_);
        throw std::runtime_error("bind");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
    // Run polls for 20 ms at a time and so notices the flag soon; the listening socket is closed
    // after the join because the thread still uses it.
    stop_ = true;
    thread_.join();
    ::close(listen_);
}

std::vector<RawRequest> LoopbackServer::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

// Each extra header must bring its own line break, as in "Retry-After: 1\r\n", since the one added
// after them is the blank line before the body.
std::string LoopbackServer::Response(int status, std::string_view body, std::string_view extraHeaders) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n" + std::string(extraHeaders) + "\r\n" + std::string(body);
}

void LoopbackServer::Run() {
    while (!stop_) {
        if (!WaitReadable(listen_, 20)) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) continue;
        RawRequest request;
        request.remotePort = ntohs(peer.sin_port);
        if (ReadRequest(fd, request)) {
            {
                // Recorded before the handler runs, so a client that has its answer finds its
                // request in requests(). The lock is released first, so the handler may call
                // requests() itself.
                const std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            const std::string response = handler_(request);
            std::string_view rest = response;
            while (!rest.empty()) {
                // MSG_NOSIGNAL turns a peer that has gone away into an error return instead of a
                // SIGPIPE that would end the test program.
                const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (n <= 0) break;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
        }
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

}  // namespace halvorn::test
