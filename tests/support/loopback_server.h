#pragma once
// A tiny HTTP server on 127.0.0.1 for transport tests: it records each
// request as raw bytes and answers with whatever bytes the test's handler
// returns (empty = close without answering). One connection at a time.
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace halvorn::test {

struct RawRequest {
    std::string head;  // request line and headers, up to the blank line
    std::string body;
    int remotePort = 0;

    std::string RequestLine() const { return head.substr(0, head.find("\r\n")); }
    // The value of a header, matched without regard to case; empty when missing.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;

private:
    bool Find(std::string_view name, std::string& value) const;
};

class LoopbackServer {
public:
    using Handler = std::function<std::string(const RawRequest&)>;

    explicit LoopbackServer(Handler handler);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    std::string url(std::string_view path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
    }
    std::vector<RawRequest> requests() const;

    static std::string Response(int status, std::string_view body, std::string_view extraHeaders = "");

private:
    void Run();

    Handler handler_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<RawRequest> requests_;
    std::thread thread_;
};

// A loopback port with nothing listening on it.
int ClosedPort();

}  // namespace halvorn::test
