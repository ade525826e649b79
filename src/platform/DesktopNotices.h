#pragma once
// Desktop notices through the desktop's notification service
// (org.freedesktop.Notifications on the session bus), over sd-bus from
// libsystemd, which is opened at the first notice. Nothing here waits for
// the bus: a notice is queued and sent as the connection allows, every call
// gives up after kNoticeCallTimeout, and the answers and the service's
// signals come in through fd(), which the caller's event loop watches.
// With no session bus, no such service or no libsystemd, a notice is
// dropped without a word; the next one tries again.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

struct sd_bus;

namespace halvorn {

inline constexpr std::chrono::milliseconds kNoticeCallTimeout{1000};
inline constexpr const char* kNoticeAppName = "Halvorn智能DNS";
inline constexpr const char* kNoticeIcon = "halvorn-dns";

class DesktopNotices {
public:
    // `busAddress`: a D-Bus address; empty for the user's session bus as
    // the environment names it.
    explicit DesktopNotices(std::string busAddress = {});
    ~DesktopNotices();
    DesktopNotices(const DesktopNotices&) = delete;
    DesktopNotices& operator=(const DesktopNotices&) = delete;

    // Called when the user clicks one of our notices (its default action).
    void OnActivated(std::function<void()> activated) { activated_ = std::move(activated); }

    // Queues a notice; `replacePrevious` shows it in the place of the last
    // one, where that is still on screen. Returns at once.
    void Show(const std::string& summary, const std::string& body, bool replacePrevious = false);

    // The connection's descriptor, -1 while there is none. It changes when a
    // connection is made or lost (see ConnectionNumber): watch the one it
    // gives after each Show and Process.
    int fd() const;
    // What to wait for on fd(): POLLIN, and POLLOUT while output waits.
    short Events() const;
    // Milliseconds until Process must run even if fd() stays quiet (a call
    // timing out); -1 for no such time.
    int TimeoutMs() const;
    // Counts the connections made, so that a watcher can tell a new one
    // that got the old descriptor number.
    std::uint64_t ConnectionNumber() const { return connections_; }

    // Handles whatever has come in or is due, without waiting.
    void Process();
    // Waits, up to `limit`, until every notice sent has been answered or
    // has timed out: for a program about to end. True when none is left.
    bool Settle(std::chrono::milliseconds limit);

private:
    bool Connect();
    void Drop();
    struct Callbacks;  // the bus's handlers, beside the library's types
    bool Ours(std::uint32_t id) const;

    std::string address_;
    sd_bus* bus_ = nullptr;
    std::uint64_t connections_ = 0;
    int pending_ = 0;              // notices sent and not yet answered
    std::uint32_t lastId_ = 0;     // the service's id of the last notice shown
    std::deque<std::uint32_t> ids_;  // ours, the latest few
    std::function<void()> activated_;
};

}  // namespace halvorn
