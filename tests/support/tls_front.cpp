/*
 * Puts a TLS listener on loopback in front of a plain TCP backend. The constructor has openssl
 * write a key and a self-signed certificate, then starts socat to decrypt connections and pass
 * them on, and returns only once the port accepts. Both programs must be on the PATH. Stop ends
 * socat and may be called before the destructor, which calls it again.
 */
#include "support/tls_front.h"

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

// Starts a program with its standard streams on /dev/null and returns without waiting, so the
// caller must reap the pid. With ownGroup the child leads a new process group, which lets Stop
// signal it together with its own children.
pid_t Spawn(const std::vector<std::string>& args, bool ownGroup) {
    std::vector<char*> argv;
    // These pointers borrow from args, which outlives the spawn call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    if (ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        // Group 0 means the child's own pid becomes the group id.
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno.
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

// Probes with a real connection that is closed at once without sending a byte.
bool Accepting(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

TlsFront::TlsFront(const std::filesystem::path& dir, const std::string& hostName, int backendPort)
    : cert_((dir / (hostName + ".pem")).string()), key_((dir / (hostName + ".key")).string()) {
    // The key is left unencrypted so that socat can load it without a passphrase. The host name
    // also goes into subjectAltName, where TLS clients look for it.
    const pid_t gen = Spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                             "-nodes", "-keyout", key_, "-out", cert_, "-days", "2", "-subj", "/CN=" + hostName,
                             "-addext", "subjectAltName=DNS:" + hostName},
                            false);
    int status = 0;
    // The certificate must be complete before socat is given its path, so this waits for openssl
    // to exit with 0.
    if (::waitpid(gen, &status, 0) != gen || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("openssl req failed");
    port_ = ClosedPort();
    // With fork, socat serves each connection in a child and goes on listening; verify=0 means
    // clients need no certificate.
    pid_ = Spawn({"socat",
                  "OPENSSL-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,reuseaddr,fork,verify=0,cert=" + cert_ +
                      ",key=" + key_,
                  "TCP:127.0.0.1:" + std::to_string(backendPort)},
                 true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Tries every 20 ms for about 10 seconds, since socat needs a moment before it listens.
    while (!Accepting(port_)) {
        if (std::chrono::steady_clock::now() > deadline) {
            // A throwing constructor skips the destructor, so socat has to be stopped here.
            Stop();
            throw std::runtime_error("socat did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

TlsFront::~TlsFront() { Stop(); }

void TlsFront::Stop() {
    // Also guards the negated pid below: a pid of 0 would signal the test's own process group.
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);  // socat and the children it forked per connection
    ::waitpid(pid_, nullptr, 0);
    // Makes a second call do nothing, so a reused pid is never signalled.
    pid_ = -1;
}

}  // namespace halvorn::test
