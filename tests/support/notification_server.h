#pragma once
// A desktop's notification service for tests: a private session bus (a
// dbus-daemon of its own, in a scratch directory, with no services to
// start) and a small server that owns org.freedesktop.Notifications on it,
// records every Notify it is sent and can click a notice (ActionInvoked).
//
// In-process:
//     halvorn::test::PrivateBus bus;
//     halvorn::test::NotificationServer server(bus.address());
//     DesktopNotices notices(bus.address());   // or DBUS_SESSION_BUS_ADDRESS for a child
//     ...
//     ASSERT_TRUE(server.WaitForNotices(1));
//     server.Received()[0].summary
//     server.InvokeAction(id, "default");
// As a child process: NotificationServerProcess below.
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

struct sd_bus;

namespace halvorn::test {

// A dbus-daemon of the test's own; stopped (and its socket gone) with the object.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    // "unix:path=…", for a D-Bus client or DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const { return address_; }
    // Ends the daemon now, as a desktop session ending would.
    void Stop();

private:
    TempDir dir_;
    pid_t pid_ = -1;
    std::string address_;
};

struct ReceivedNotice {
    std::uint32_t id = 0;  // the id the server answered with
    std::string appName;
    std::uint32_t replacesId = 0;
    std::string icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;           // key, label, key, label, ...
    std::map<std::string, std::string> hints;   // string and byte hints, as text
    std::int32_t expireTimeout = 0;
};

class NotificationServer {
public:
    // Connects to `busAddress` and owns the name before it returns; throws
    // std::runtime_error when it cannot.
    explicit NotificationServer(const std::string& busAddress);
    ~NotificationServer();
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    std::vector<ReceivedNotice> Received() const;
    // Waits until at least `count` notices have come; false after `limit`.
    bool WaitForNotices(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // Each Notify, as it comes in (on the server's thread).
    void OnNotice(std::function<void(const ReceivedNotice&)> seen);

    // What a click on the notice sends: ActionInvoked(id, action), then
    // NotificationClosed(id, 2), as the desktops do.
    void InvokeAction(std::uint32_t id, const std::string& action);
    // Holds back the answers to Notify (a service that hangs); they are
    // never given.
    void StopAnswering();

private:
    void Loop();
    void Post(std::function<void()> work);
    struct Handlers;

    sd_bus* bus_ = nullptr;
    int wake_ = -1;
    bool answering_ = true;  // the server's thread only
    std::uint32_t nextId_ = 1;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedNotice> received_;
    std::function<void(const ReceivedNotice&)> seen_;
    std::deque<std::function<void()>> work_;
    bool stop_ = false;
    std::thread thread_;
};

// bin/halvorn-notification-server as a child process: its bus address, the
// lines it prints for each Notify, and its commands (see its source).
class NotificationServerProcess {
public:
    NotificationServerProcess();  // throws std::runtime_error when it does not start
    ~NotificationServerProcess();
    NotificationServerProcess(const NotificationServerProcess&) = delete;
    NotificationServerProcess& operator=(const NotificationServerProcess&) = delete;

    const std::string& address() const { return address_; }
    // The next line it printed; empty when none came within `limit`.
    std::string NextLine(std::chrono::milliseconds limit = std::chrono::seconds(10));
    void Command(const std::string& line);

private:
    pid_t pid_ = -1;
    int commands_ = -1;
    int lines_ = -1;
    std::string buffer_;
    std::string address_;
};

}  // namespace halvorn::test
