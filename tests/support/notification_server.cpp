/*
 * Runs a private dbus-daemon and answers the desktop notification interface on it, in the test's
 * process or in a child. All traffic on the bus connection after the constructor happens on one
 * loop thread; other threads hand it work through a queue and wake it with an eventfd. An incoming
 * Notify is decoded, given an id and recorded under the mutex, then waiting tests and the callback
 * are told, and last the caller gets its reply. The child-process variant is driven by lines over
 * two pipes. The bus has to be running before a server connects to it.
 */
#include "support/notification_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <stdexcept>

namespace halvorn::test {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// A session bus that starts no services, so no notification daemon of the
// machine can step in, and that lets anyone own and send anything.
std::string BusConfig(const std::string& socket) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" + socket + "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

// sd-bus calls return a negative errno value on failure, hence the sign change for strerror.
void Check(int rc, const char* what) {
    if (rc < 0) throw std::runtime_error(std::string("notification server: ") + what + ": " + std::strerror(-rc));
}

int Capabilities(sd_bus_message* m, void*, sd_bus_error*) {
    // For an array the element count comes before the elements, so the 3 must match the strings
    // that follow.
    return sd_bus_reply_method_return(m, "as", 3, "actions", "body", "body-markup");
}
int Information(sd_bus_message* m, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(m, "ssss", "test-notices", "halvorn tests", "1", "1.2");
}
// Acknowledges the call and nothing more: no NotificationClosed signal is sent and the recorded
// notices stay as they are.
int Close(sd_bus_message* m, void*, sd_bus_error*) { return sd_bus_reply_method_return(m, ""); }

// Reads a{sv}, keeping the values a notice's hints take as text.
int ReadHints(sd_bus_message* m, std::map<std::string, std::string>& hints) {
    int rc = sd_bus_message_enter_container(m, 'a', "{sv}");
    if (rc < 0) return rc;
    // Entering the next entry gives 0 at the end of the array, which ends the loop, and a negative
    // value on an error, which is returned after it.
    while ((rc = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* key = nullptr;
        if ((rc = sd_bus_message_read(m, "s", &key)) < 0) return rc;
        char type = 0;
        const char* contents = nullptr;
        // The variant's own signature is needed both to enter it and to choose how to read the
        // value.
        if ((rc = sd_bus_message_peek_type(m, &type, &contents)) < 0) return rc;
        std::string value;
        if ((rc = sd_bus_message_enter_container(m, 'v', contents)) < 0) return rc;
        const std::string signature = contents ? contents : "";
        if (signature == "s") {
            const char* s = nullptr;
            if ((rc = sd_bus_message_read(m, "s", &s)) < 0) return rc;
            value = s;
        } else if (signature == "y") {
            std::uint8_t y = 0;
            if ((rc = sd_bus_message_read(m, "y", &y)) < 0) return rc;
            value = std::to_string(y);
        } else if (signature == "b") {
            int b = 0;
            if ((rc = sd_bus_message_read(m, "b", &b)) < 0) return rc;
            value = b ? "true" : "false";
        } else if (signature == "i") {
            std::int32_t i = 0;
            if ((rc = sd_bus_message_read(m, "i", &i)) < 0) return rc;
            value = std::to_string(i);
        } else {
            // A value of another type must still be consumed, or the variant could not be left.
            // Its signature is kept in its place, so a hint of type "x" is stored as "(x)".
            if ((rc = sd_bus_message_skip(m, contents)) < 0) return rc;
            value = "(" + signature + ")";
        }
        // Leaves the variant first and then the dictionary entry, in the reverse order of entering
        // them.
        if ((rc = sd_bus_message_exit_container(m)) < 0) return rc;
        if ((rc = sd_bus_message_exit_container(m)) < 0) return rc;
        hints[key] = value;
    }
    if (rc < 0) return rc;
    return sd_bus_message_exit_container(m);
}

}  // namespace

// Being nested gives the callback access to the server's private members, while a static function
// has the plain signature that the sd-bus table takes.
struct NotificationServer::Handlers {
    static int Notify(sd_bus_message* m, void* self, sd_bus_error* error);
};

// Starts the daemon and returns once it has printed its address, which means that it is listening.
// A failed exec ends the child with 127, which closes the pipe and leads to the exception below.
PrivateBus::PrivateBus() {
    const std::string socket = (dir_ / "bus").string();
    const std::string config = (dir_ / "bus.conf").string();
    WriteFile(config, BusConfig(socket));
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::string configArg = "--config-file=" + config;
    // The array points into configArg, which must therefore stay alive and unchanged until the
    // exec. It is built before the fork so that the child has no strings to build.
    std::vector<char*> argv = {const_cast<char*>("dbus-daemon"), configArg.data(), const_cast<char*>("--nofork"),
                               const_cast<char*>("--print-address"), nullptr};
    // Its complaints (it cannot raise its fd limit as root in a container)
    // go to a file beside the socket.
    const std::string log = (dir_ / "dbus-daemon.log").string();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err >= 0) ::dup2(err, STDERR_FILENO);
        // It ends with whoever started it, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::dup2(out[1], STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    ::close(out[1]);
    std::string line;
    char c = 0;
    pollfd wait{out[0], POLLIN, 0};
    // Reads byte by byte up to the line break; the 15 seconds apply to each byte. The parent has
    // closed its copy of the write end, so a daemon that dies shows up as end of file rather than
    // as a full wait.
    while (line.find('\n') == std::string::npos) {
        if (::poll(&wait, 1, 15'000) <= 0 || ::read(out[0], &c, 1) != 1) break;
        line += c;
    }
    ::close(out[0]);
    if (line.find('\n') == std::string::npos) {
        // The destructor does not run when a constructor throws, so the child has to be ended and
        // reaped here.
        Stop();
        throw std::runtime_error("dbus-daemon did not start (is the package dbus-daemon installed?)");
    }
    address_ = line.substr(0, line.find('\n'));
}

PrivateBus::~PrivateBus() { Stop(); }

// Returns after the daemon has been reaped. Resetting the pid makes a second call do nothing, so a
// test may stop the bus early and the destructor can still call this.
void PrivateBus::Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// Everything up to the thread's start runs on the caller's thread; from then on the connection
// belongs to the loop.
NotificationServer::NotificationServer(const std::string& busAddress) {
    Check(sd_bus_new(&bus_), "sd_bus_new");
    Check(sd_bus_set_address(bus_, busAddress.c_str()), "address");
    Check(sd_bus_set_bus_client(bus_, 1), "client");
    Check(sd_bus_start(bus_), "connect");
    // Static because sd-bus keeps using the table after the call that registers it.
    static const sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", &Handlers::Notify, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetCapabilities", "", "as", &Capabilities, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetServerInformation", "", "ssss", &Information, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("CloseNotification", "u", "", &Close, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("ActionInvoked", "us", 0),
        SD_BUS_SIGNAL("NotificationClosed", "uu", 0),
        SD_BUS_VTABLE_END,
    };
    Check(sd_bus_add_object_vtable(bus_, nullptr, kPath, kInterface, kVtable, this), "object");
    // The object is registered before the name is taken, so a client that sees the name can call
    // it at once. With no flags, a name that already has an owner is an error and throws.
    Check(sd_bus_request_name(bus_, kName, 0), "own the name");
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_ = std::thread([this] { Loop(); });
}

NotificationServer::~NotificationServer() {
    // Sent through the queue so that the flag changes on the loop's thread and a sleeping poll
    // wakes up. The connection and the eventfd are released after the join, as the loop uses both.
    Post([this] { stop_ = true; });
    if (thread_.joinable()) thread_.join();
    sd_bus_flush_close_unref(bus_);
    if (wake_ >= 0) ::close(wake_);
}

// The work is queued before the wake-up is written. The eventfd stays readable until it is
// drained, so a post that arrives just before the loop starts to poll is not missed.
void NotificationServer::Post(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        work_.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_, &one, sizeof one);
}

// Each round runs the queued work, handles bus messages until none are left, then sleeps until the
// bus, a post or an sd-bus timeout needs it. The eventfd is drained before the queue is taken
// again, so work posted in between is found either in the queue or by the next poll.
void NotificationServer::Loop() {
    for (;;) {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            // Swapping the queue out lets the work run without the lock, so a piece of work may
            // itself call Post.
            work.swap(work_);
        }
        for (auto& w : work) w();
        if (stop_) return;
        int rc = 0;
        while ((rc = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (rc < 0) return;  // the bus is gone
        // sd-bus gives an absolute monotonic time in microseconds, or UINT64_MAX for none, while
        // poll wants milliseconds from now. With 2500 microseconds left the wait is 2500 / 1000 +
        // 1 = 3 ms; rounding up keeps the loop from waking early and spinning.
        std::uint64_t at = UINT64_MAX;
        sd_bus_get_timeout(bus_, &at);
        int waitMs = -1;
        if (at != UINT64_MAX) {
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            const std::uint64_t now = std::uint64_t(ts.tv_sec) * 1'000'000u + std::uint64_t(ts.tv_nsec) / 1000u;
            waitMs = at <= now ? 0 : static_cast<int>(std::min<std::uint64_t>((at - now) / 1000 + 1, INT_MAX));
        }
        pollfd fds[] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0}, {wake_, POLLIN, 0}};
        ::poll(fds, 2, waitMs);
        std::uint64_t count = 0;
        while (::read(wake_, &count, sizeof count) > 0) {
        }
    }
}

// Runs on the loop's thread, which is why nextId_ needs no lock. An id to replace that was never
// given out counts as new: with nextId_ at 4, replacing 2 keeps 2, but replacing 7 yields 4 and
// moves nextId_ to 5.
int NotificationServer::Handlers::Notify(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& me = *static_cast<NotificationServer*>(self);
    ReceivedNotice n;
    const char* app = nullptr;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    int rc = sd_bus_message_read(m, "susss", &app, &n.replacesId, &icon, &summary, &body);
    if (rc < 0) return rc;
    // The strings read above belong to the message, so they are copied into the notice.
    n.appName = app;
    n.icon = icon;
    n.summary = summary;
    n.body = body;
    char** actions = nullptr;
    // Unlike those strings, this list is allocated for the caller, who frees each element and then
    // the array. It may be null when there are no actions.
    if ((rc = sd_bus_message_read_strv(m, &actions)) < 0) return rc;
    for (char** a = actions; a && *a; ++a) {
        n.actions.emplace_back(*a);
        free(*a);
    }
    free(actions);
    if ((rc = ReadHints(m, n.hints)) < 0) return rc;
    if ((rc = sd_bus_message_read(m, "i", &n.expireTimeout)) < 0) return rc;
    // A notice that replaces one keeps its id, as the desktops do.
    n.id = n.replacesId != 0 && n.replacesId < me.nextId_ ? n.replacesId : me.nextId_++;
    // The callback is copied under the lock and called outside it, so it may call Received()
    // without a deadlock.
    std::function<void(const ReceivedNotice&)> seen;
    {
        std::lock_guard lock(me.mutex_);
        me.received_.push_back(n);
        seen = me.seen_;
    }
    me.changed_.notify_all();
    if (seen) seen(n);
    // A positive result tells sd-bus that the call is handled, so no reply goes out and the caller
    // is left waiting. The notice has been recorded all the same.
    if (!me.answering_) return 1;
    return sd_bus_reply_method_return(m, "u", n.id);
}

std::vector<ReceivedNotice> NotificationServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

// Counts the notices since the server started, not since the call: after one has come, waiting for
// the next means asking for 2.
bool NotificationServer::WaitForNotices(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return received_.size() >= count; });
}

// Replaces an earlier callback and does not replay notices already received.
void NotificationServer::OnNotice(std::function<void(const ReceivedNotice&)> seen) {
    std::lock_guard lock(mutex_);
    seen_ = std::move(seen);
}

void NotificationServer::InvokeAction(std::uint32_t id, const std::string& action) {
    // The id and action are captured by value because the work runs after this call may have
    // returned.
    Post([this, id, action] {
        sd_bus_emit_signal(bus_, kPath, kInterface, "ActionInvoked", "us", id, action.c_str());
        sd_bus_emit_signal(bus_, kPath, kInterface, "NotificationClosed", "uu", id, 2u);
        sd_bus_flush(bus_);
    });
}

// Must not be called from an OnNotice callback: that runs on the loop's thread, which would then
// wait for itself.
void NotificationServer::StopAnswering() {
    Post([this] { answering_ = false; });
    // Done once the loop has run it: a marker behind it in the queue.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    Post([&] {
        // Notifying while holding the lock keeps the waiter from returning, and destroying cv,
        // before notify_all is finished.
        std::lock_guard lock(m);
        done = true;
        cv.notify_all();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return done; });
}

NotificationServerProcess::NotificationServerProcess() {
    int in[2];
    int out[2];
    // With O_CLOEXEC the child keeps just the two ends that dup2 puts on its standard streams. If
    // it also held the write end of its own input, it would never see that input end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const std::string exe = std::string(HALVORN_BIN_DIR) + "/halvorn-notification-server";
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    pid_ = pid;
    ::close(in[0]);
    ::close(out[1]);
    commands_ = in[1];
    lines_ = out[0];
    const std::string first = NextLine(std::chrono::seconds(15));
    const std::string prefix = "DBUS_SESSION_BUS_ADDRESS=";
    // Also catches the empty string that NextLine returns on a timeout or when the child has
    // exited.
    if (first.rfind(prefix, 0) != 0) throw std::runtime_error("halvorn-notification-server did not start: " + exe);
    address_ = first.substr(prefix.size());
}

NotificationServerProcess::~NotificationServerProcess() {
    // The end of its input ends it, and its bus with it.
    if (commands_ >= 0) ::close(commands_);
    int status = 0;
    if (pid_ > 0)
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    if (lines_ >= 0) ::close(lines_);
}

// The limit covers the whole call, however many reads it takes. Text after the line break stays in
// the buffer: a chunk "a\nb\nc" gives "a", then "b" without another read, while "c" waits for its
// line break. An unfinished line survives a timeout.
std::string NotificationServerProcess::NextLine(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const std::size_t at = buffer_.find('\n');
        if (at != std::string::npos) {
            std::string line = buffer_.substr(0, at);
            buffer_.erase(0, at + 1);
            return line;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        pollfd wait{lines_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return {};
        char chunk[512];
        const ssize_t n = ::read(lines_, chunk, sizeof chunk);
        if (n <= 0) return {};
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

// Does not wait for the command to take effect; the line break is what makes the child act on it.
void NotificationServerProcess::Command(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(commands_, text.data(), text.size());
}

}  // namespace halvorn::test
