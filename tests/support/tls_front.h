#pragma once
// TLS on 127.0.0.1 in front of a plain loopback server (the stand-in):
// socat ends TLS with a certificate made at test time for one host name and
// passes the bytes on unchanged. With the certificate trusted, an https
// address of that name is valid, once something (a proxy) leads the
// connection here.
#include <sys/types.h>

#include <filesystem>
#include <string>

namespace halvorn::test {

class TlsFront {
public:
    // Throws std::runtime_error when openssl or socat cannot make it.
    TlsFront(const std::filesystem::path& dir, const std::string& hostName, int backendPort);
    ~TlsFront();  // ends socat and its connections
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    int port() const { return port_; }
    const std::string& certificatePath() const { return cert_; }

private:
    void Stop();

    std::string cert_, key_;
    int port_ = 0;
    pid_t pid_ = -1;  // socat, leader of its own process group
};

}  // namespace halvorn::test
