/*
 * Gives a test its own D-Bus session bus with a gnome-keyring-daemon on it, all kept under one
 * scratch directory. The bus comes up first and lives as long as the object, while the keyring
 * daemon can be stopped and started again on the same address and data. Readiness is found by
 * polling with dbus-send, not by fixed sleeps. A separate helper runs a function in a forked child
 * with changed environment variables and brings its result back as text.
 */
#include "support/private_keyring.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <thread>

#include "support/shell_tools.h"

extern char** environ;

namespace halvorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kKeyringPassword = "private-keyring-password";

}  // namespace

PrivateKeyring::PrivateKeyring(Daemon daemon) {
    for (const char* sub : {"home", "data", "config", "run", "services"}) fs::create_directories(dir_ / sub);
    // The umask may leave group or other access on a new directory; a runtime directory is
    // expected to belong to its owner alone.
    fs::permissions(dir_ / "run", fs::perms::owner_all, fs::perm_options::replace);
    address_ = "unix:path=" + (dir_ / "run" / "bus").string();
    WriteFile(dir_ / "bus.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>" + address_ + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <servicedir>" + (dir_ / "services").string() + "</servicedir>\n"
              "  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n");
    bus_ = SpawnQuiet({"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(), "--nofork"}, {PathEntry()}, -1);
    // Any reply will do, even "boolean false": it shows that the bus answers. A failed call prints
    // nothing, as its error output is discarded.
    const auto answers = [this] { return !Shell(NameHasOwnerCommand()).empty(); };
    if (!WaitFor(answers, 10s)) {
        // No destructor runs after a throw from here, so the bus process is ended first.
        EndProcess(bus_);
        throw std::runtime_error("dbus-daemon did not start");
    }
    StartDaemon(daemon);
}

PrivateKeyring::~PrivateKeyring() {
    // The daemon goes first, because StopDaemon asks the bus whether the name has been given up.
    StopDaemon();
    EndProcess(bus_);
}

// Points at a socket path that nothing here creates, so a client fails to connect instead of
// looking for the machine's real bus, as it might with the variable unset.
std::string PrivateKeyring::NoBusEnv() const {
    return "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir_ / "run" / "no-bus-here").string();
}

// The directories stay in place, so the new daemon finds the keyrings that the old one stored.
void PrivateKeyring::Restart(Daemon daemon) {
    StopDaemon();
    StartDaemon(daemon);
}

std::string PrivateKeyring::NameHasOwnerCommand() const {
    return "dbus-send --bus=" + address_ +
           " --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner "
           "string:org.freedesktop.secrets 2>/dev/null";
}

// False both when nobody owns the name and when the bus does not answer. The reply is indented,
// hence the comparison at its end.
bool PrivateKeyring::SecretsOwned() const { return Shell(NameHasOwnerCommand()).ends_with("boolean true"); }

void PrivateKeyring::StartDaemon(Daemon daemon) {
    if (daemon == Daemon::None) return;
    const std::vector<std::string> env = {
        PathEntry(),
        "HOME=" + (dir_ / "home").string(),
        "XDG_DATA_HOME=" + (dir_ / "data").string(),
        "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
        "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
        "DBUS_SESSION_BUS_ADDRESS=" + address_,
    };
    std::vector<std::string> args = {"gnome-keyring-daemon", "--foreground", "--components=secrets"};
    int input[2] = {-1, -1};
    if (daemon == Daemon::Unlocked) {
        args.push_back("--unlock");  // reads the login keyring's password from stdin
        if (::pipe2(input, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    }
    daemon_ = SpawnQuiet(args, env, input[0]);
    // The password is sent without a line break; closing the write end is what marks its end for
    // the daemon.
    if (input[0] >= 0) {
        ::close(input[0]);
        const std::string password = kKeyringPassword;
        const bool written = ::write(input[1], password.data(), password.size()) == static_cast<ssize_t>(password.size());
        ::close(input[1]);
        if (!written) throw std::runtime_error("cannot give gnome-keyring-daemon its password");
    }
    // The keyrings are opened after the name is taken: ready once the
    // default one is there.
    const std::string defaultAlias = "dbus-send --bus=" + address_ +
                                     " --print-reply=literal --dest=org.freedesktop.secrets /org/freedesktop/secrets "
                                     "org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null";
    if (!WaitFor([&] { return Shell(defaultAlias).ends_with("/collection/login"); }, 10s)) {
        // Ends the daemon that did not become ready before reporting it, so it does not keep
        // running on the bus.
        StopDaemon();
        throw std::runtime_error("gnome-keyring-daemon did not start");
    }
}

void PrivateKeyring::StopDaemon() {
    EndProcess(daemon_);
    // Its name goes with it; a next daemon must not meet the old one there.
    WaitFor([this] { return !SecretsOwned(); }, 5s);
}

// Runs body in a fork without an exec, so it sees the parent's memory as it was, while its changes
// to variables and globals stay in the child. Failures come back in the same string as results,
// such as "exception: ..." or "child timed out".
std::string InChild(const std::vector<std::string>& env, const std::function<std::string()>& body) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        ::close(out[0]);
        ::unsetenv("DISPLAY");
        for (const std::string& e : env) {
            // Splits at the first equals sign, so in "A=unix:path=/x" the value is "unix:path=/x".
            const std::size_t eq = e.find('=');
            ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        std::string result;
        try {
            result = body();
        } catch (const std::exception& e) {
            result = std::string("exception: ") + e.what();
        }
        std::size_t done = 0;
        // A pipe may take less than the whole result in one write, so the rest is sent in further
        // rounds.
        while (done < result.size()) {
            const ssize_t n = ::write(out[1], result.data() + done, result.size() - done);
            if (n <= 0) ::_exit(3);
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);  // none of the parent's exit handlers
    }
    ::close(out[1]);
    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    char buf[4096];
    bool timedOut = false;
    // Reads to end of file before waiting for the child, because a child blocked on a full pipe
    // would never exit. The 60 seconds cover the whole run; an interrupted or expired poll just
    // goes back to the deadline check.
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        result.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    // Without the kill, waitpid would block for as long as the child hangs.
    if (timedOut) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (timedOut) return "child timed out";
    // The number is the raw wait status: exit code 3 shows as 768 (3 * 256), and death by signal 9
    // without a core dump as 9.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child ended with status " + std::to_string(status);
    return result;
}

}  // namespace halvorn::test
