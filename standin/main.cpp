// qelvio-standin: a local stand-in for the Qelvio service, for tests and the demo.
//
//   qelvio-standin --port N --seed FILE [--encoding gb2312|utf-8|gbk-as-gb2312] [--watch-stdin]
//       Serves on 127.0.0.1:N and [::1]:N, the same port on both (0 picks
//       one free on both; without IPv6 on the loopback, 127.0.0.1 alone,
//       with a note on stderr). gbk-as-gb2312 declares
//       GB2312 and sends GBK bytes for what GB2312 lacks. The port is printed alone
//       on the first line of stdout once the server accepts connections.
//       --watch-stdin ends the server when stdin reaches its end, so a test
//       process that dies takes its stand-in with it.
//   qelvio-standin --list-codes
//       Prints "<action number>\t<action name>\t<code>\t<message>" for every
//       status code each action can answer with.
#include "codes.h"
#include "frontend.h"
#include "service.h"
#include "state.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int port = -1;
    std::string seed;
    qelvio::Encoding encoding = qelvio::Encoding::Gb2312;
    bool watchStdin = false;
    bool listCodes = false;
};

[[noreturn]] void Usage(const std::string& why) {
    std::cerr << "qelvio-standin: " << why << "\n"
              << "usage: qelvio-standin --port N --seed FILE [--encoding gb2312|utf-8|gbk-as-gb2312] [--watch-stdin]\n"
              << "       qelvio-standin --list-codes\n";
    std::exit(2);
}

Options ParseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--port") {
            std::string text = value();
            try {
                size_t used = 0;
                o.port = std::stoi(text, &used);
                if (used != text.size() || o.port < 0 || o.port > 65535) throw std::out_of_range(text);
            } catch (const std::exception&) {
                Usage("bad port '" + text + "'");
            }
        } else if (arg == "--seed") {
            o.seed = value();
        } else if (arg == "--encoding") {
            std::string text = value();
            if (text == "gb2312") o.encoding = qelvio::Encoding::Gb2312;
            else if (text == "utf-8") o.encoding = qelvio::Encoding::Utf8;
            else if (text == "gbk-as-gb2312") o.encoding = qelvio::Encoding::GbkAsGb2312;
            else Usage("encoding must be gb2312, utf-8 or gbk-as-gb2312");
        } else if (arg == "--watch-stdin") {
            o.watchStdin = true;
        } else if (arg == "--list-codes") {
            o.listCodes = true;
        } else {
            Usage("unknown argument " + arg);
        }
    }
    if (!o.listCodes && (o.port < 0 || o.seed.empty())) Usage("--port and --seed are required");
    return o;
}

void ListCodes() {
    for (int n = 0; n < qelvio::kActionCount; ++n) {
        auto action = static_cast<qelvio::Action>(n);
        for (auto status : qelvio::StatusesOf(action))
            std::cout << n << '\t' << qelvio::ActionName(action) << '\t' << qelvio::StatusCode(status) << '\t'
                      << qelvio::StatusMessage(status) << '\n';
    }
}

class Pipe {
public:
    Pipe() {
        if (::pipe(fds_) != 0) throw std::runtime_error("pipe failed");
    }
    ~Pipe() {
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    int readEnd() const { return fds_[0]; }
    int writeEnd() const { return fds_[1]; }

private:
    int fds_[2];
};

// Waits for stdin to end or for the wake pipe; on end of stdin asks the
// process to stop as a SIGTERM would.
void WatchStdin(int wakeFd) {
    for (;;) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents) {
            char buf[256];
            ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ::kill(::getpid(), SIGTERM);
                return;
            }
        }
    }
}

// Whether ::1 can be bound at all: a machine without IPv6 has no ::1.
bool HasIPv6Loopback() {
    const int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return bound;
}

// One listening socket. Only SO_REUSEADDR: httplib's default, SO_REUSEPORT,
// would let a second stand-in bind the same address and port and take half
// of the connections meant for this one.
class Listener {
public:
    explicit Listener(qelvio::Frontend& frontend) {
        server_.set_socket_options([this](int sock) {
            socket_ = sock;
            int yes = 1;
            ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        });
        frontend.Mount(server_);
    }
    // httplib closes only a socket it has listened on.
    ~Listener() {
        if (!listened_ && socket_ >= 0) ::close(socket_);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // httplib closes the socket of a failed bind itself.
    bool Bind(const char* host, int port) {
        socket_ = -1;
        const bool bound = server_.bind_to_port(host, port);
        if (!bound) socket_ = -1;
        return bound;
    }
    int BindAny(const char* host) {
        socket_ = -1;
        const int port = server_.bind_to_any_port(host);
        if (port < 0) socket_ = -1;
        return port;
    }
    bool Listen() {
        listened_ = true;
        return server_.listen_after_bind();
    }
    httplib::Server& server() { return server_; }

private:
    httplib::Server server_;
    int socket_ = -1;
    bool listened_ = false;
};

struct Listeners {
    std::unique_ptr<Listener> v4, v6;  // v6 empty without IPv6
    int port = 0;
};

// Binds 127.0.0.1 and ::1 on one port; a port that is free on one and not
// on the other is given up for another one.
Listeners BindBoth(qelvio::Frontend& frontend, int wanted) {
    const bool ipv6 = HasIPv6Loopback();
    if (!ipv6) std::cerr << "qelvio-standin: no IPv6 on the loopback; serving 127.0.0.1 only\n";
    for (int attempt = 0; attempt < 50; ++attempt) {
        Listeners l;
        l.v4 = std::make_unique<Listener>(frontend);
        l.port = wanted;
        if (wanted == 0) l.port = l.v4->BindAny("127.0.0.1");
        else if (!l.v4->Bind("127.0.0.1", wanted)) l.port = -1;
        if (l.port < 0) {
            std::cerr << "qelvio-standin: cannot bind 127.0.0.1:" << (wanted ? std::to_string(wanted) : "any") << "\n";
            std::exit(1);
        }
        if (!ipv6) return l;
        l.v6 = std::make_unique<Listener>(frontend);
        if (l.v6->Bind("::1", l.port)) return l;
        if (wanted != 0) {
            std::cerr << "qelvio-standin: cannot bind [::1]:" << wanted << "\n";
            std::exit(1);
        }
    }
    std::cerr << "qelvio-standin: found no port free on both 127.0.0.1 and ::1\n";
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseArgs(argc, argv);
    if (options.listCodes) {
        ListCodes();
        return 0;
    }

    qelvio::State seed;
    try {
        std::ifstream in(options.seed, std::ios::binary);
        if (!in) throw qelvio::SeedError("cannot read the file");
        std::stringstream text;
        text << in.rdbuf();
        seed = qelvio::ParseSeed(text.str());
    } catch (const qelvio::SeedError& e) {
        std::cerr << "qelvio-standin: " << options.seed << ": " << e.what() << "\n";
        return 1;
    }

    // Every thread started from here on inherits this mask; the signal
    // thread alone takes SIGTERM and SIGINT.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);  // a client that hangs up must not end the server

    qelvio::Service service(std::move(seed));
    qelvio::Frontend frontend(service, options.encoding);
    Listeners listeners = BindBoth(frontend, options.port);

    std::atomic<int> listening{listeners.v6 ? 2 : 1};
    std::thread signalThread([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        frontend.Shutdown();
        // stop() does nothing before listen_after_bind() has begun, so repeat it.
        while (listening > 0) {
            listeners.v4->server().stop();
            if (listeners.v6) listeners.v6->server().stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Pipe wake;
    std::thread stdinThread;
    if (options.watchStdin) stdinThread = std::thread(WatchStdin, wake.readEnd());

    // The listening sockets are bound, so connections queue from here on.
    std::cout << listeners.port << std::endl;
    std::atomic<bool> v6ok{true};
    std::thread v6Thread;
    if (listeners.v6)
        v6Thread = std::thread([&] {
            v6ok = listeners.v6->Listen();
            --listening;
            // One face gone ends the other, as a stop does.
            pthread_kill(signalThread.native_handle(), SIGTERM);
        });
    bool ok = listeners.v4->Listen();
    --listening;

    pthread_kill(signalThread.native_handle(), SIGTERM);  // in case listening ended on its own
    if (v6Thread.joinable()) v6Thread.join();
    signalThread.join();
    if (stdinThread.joinable()) {
        char byte = 0;
        if (::write(wake.writeEnd(), &byte, 1) < 0) std::cerr << "qelvio-standin: cannot wake the stdin watcher\n";
        stdinThread.join();
    }
    ok = ok && v6ok;
    return ok ? 0 : 1;
}
