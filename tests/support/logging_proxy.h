#pragma once
// A small HTTP proxy on 127.0.0.1 that logs the request line of every request
// it is given and carries it, whatever host it names, to a server of the
// test's on loopback: so a name that nothing else resolves (such as
// "api.qelvio.test") reaches the test's server only through the proxy.
//
// Plain requests come in absolute form ("GET http://host/path HTTP/1.1") and
// go on to `plainPort` in origin form, with "Connection: close"; a CONNECT
// request is answered "200" and becomes a byte tunnel to `tunnelPort`. One
// request per connection. Anything else is answered 400 (and still logged).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvorn::test {

class LoggingProxy {
public:
    LoggingProxy(int plainPort, int tunnelPort);
    ~LoggingProxy();  // ends every connection and waits for its thread
    LoggingProxy(const LoggingProxy&) = delete;
    LoggingProxy& operator=(const LoggingProxy&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // The request lines in the order they arrived.
    std::vector<std::string> RequestLines() const;
    void ClearLog();

private:
    void Accept();
    void Serve(int client);

    int plainPort_;
    int tunnelPort_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::thread> connections_;  // guarded by mutex_
    std::thread acceptor_;
};

}  // namespace halvorn::test
