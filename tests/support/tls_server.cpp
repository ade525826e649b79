/*
 * Makes a short-lived certificate with one openssl process, then runs a second one as the HTTPS
 * server that tests connect to. The constructor works in a fixed order: it waits for the
 * certificate, takes a port, starts the server and tries the port until a connection is accepted,
 * so a finished object is ready for use. The server's process id is the state that ties startup to
 * shutdown, and -1 there means nothing is running.
 */
#include "support/tls_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

extern char** environ;

namespace halvorn::test {
namespace {

pid_t Spawn(const std::vector<std::string>& args) {
    // argv borrows the strings of args, which outlive the call. The null pointer at the end marks
    // where the list stops.
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start openssl");
    return pid;
}

}  // namespace

TlsServer::TlsServer(const std::filesystem::path& dir)
    : cert_((dir / "cert.pem").string()), key_((dir / "key.pem").string()) {
    const pid_t gen = Spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                             "-nodes", "-keyout", key_, "-out", cert_, "-days", "2", "-subj", "/CN=127.0.0.1",
                             "-addext", "subjectAltName=IP:127.0.0.1"});
    int status = 0;
    // s_server reads both files at its start, so they must be complete first. Death by a signal
    // counts as failure too, since WIFEXITED is then false.
    if (::waitpid(gen, &status, 0) != gen || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl req failed");
    port_ = ClosedPort();
    pid_ = Spawn({"openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert", cert_, "-key",
                  key_, "-www", "-quiet"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!Accepting()) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A constructor that throws gets no destructor call, so the child has to be ended
            // here.
            Stop();
            throw std::runtime_error("openssl s_server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TlsServer::~TlsServer() { Stop(); }

bool TlsServer::Accepting() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

void TlsServer::Stop() {
    // kill() with -1 would signal every process the user may signal, so an unset pid must never
    // reach it.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

}  // namespace halvorn::test
