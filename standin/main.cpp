// qelvio-standin: a local stand-in for the Qelvio service, for tests and the demo.
//
//   qelvio-standin --port N --seed FILE [--encoding gb2312|utf-8|gbk-as-gb2312] [--watch-stdin]
//       Serves on 127.0.0.1:N (0 picks a free port). gbk-as-gb2312 declares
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
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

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
    httplib::Server server;
    frontend.Mount(server);

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port("127.0.0.1");
        if (port < 0) {
            std::cerr << "qelvio-standin: cannot bind a port on 127.0.0.1\n";
            return 1;
        }
    } else if (!server.bind_to_port("127.0.0.1", port)) {
        std::cerr << "qelvio-standin: cannot bind 127.0.0.1:" << port << "\n";
        return 1;
    }

    std::atomic<bool> listening{true};
    std::thread signalThread([&] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        frontend.Shutdown();
        // stop() does nothing before listen_after_bind() has begun, so repeat it.
        while (listening) {
            server.stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    Pipe wake;
    std::thread stdinThread;
    if (options.watchStdin) stdinThread = std::thread(WatchStdin, wake.readEnd());

    // The listening socket is bound, so connections queue from here on.
    std::cout << port << std::endl;
    bool ok = server.listen_after_bind();
    listening = false;

    pthread_kill(signalThread.native_handle(), SIGTERM);  // in case listening ended on its own
    signalThread.join();
    if (stdinThread.joinable()) {
        char byte = 0;
        if (::write(wake.writeEnd(), &byte, 1) < 0) std::cerr << "qelvio-standin: cannot wake the stdin watcher\n";
        stdinThread.join();
    }
    return ok ? 0 : 1;
}
