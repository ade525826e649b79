#pragma once
// An HTTPS server on 127.0.0.1 with a self-signed certificate made at test
// time: `openssl s_server -www`, which answers a GET with a status page.
// The certificate names 127.0.0.1, so trusting its file makes it valid.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace halvorn::test {

class TlsServer {
public:
    // The certificate and its key are written into `dir`.
    explicit TlsServer(const std::filesystem::path& dir);
    ~TlsServer();
    TlsServer(const TlsServer&) = delete;
    TlsServer& operator=(const TlsServer&) = delete;

    std::string url(const std::string& path = "/") const {
        return "https://127.0.0.1:" + std::to_string(port_) + path;
    }
    const std::string& certificatePath() const { return cert_; }

private:
    bool Accepting() const;
    void Stop();

    std::string cert_, key_;
    int port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace halvorn::test
