/*
 * Shows notices as asynchronous D-Bus calls and learns their fate through callbacks. Show connects
 * on demand, queues a Notify call and runs Process, which dispatches replies to NotifyReply and
 * signals to Signal. NotifyReply records the ids the service hands out, and Signal acts only on
 * ids recorded there. When a call on an open connection fails, Drop clears the connection state
 * and the next Show connects afresh. Between notices the caller polls with fd, Events and
 * TimeoutMs and then calls Process; Settle is the one method that blocks.
 */
#include "platform/DesktopNotices.h"

#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <climits>
#include <ctime>

#include "platform/SharedLibrary.h"

namespace halvorn {
namespace {

struct SdBusApi {
    static constexpr const char* kSoname = "libsystemd.so.0";

    decltype(&sd_bus_open_user) open_user;
    decltype(&sd_bus_new) create;
    decltype(&sd_bus_set_address) set_address;
    decltype(&sd_bus_set_bus_client) set_bus_client;
    decltype(&sd_bus_start) start;
    decltype(&sd_bus_close_unref) close_unref;
    decltype(&sd_bus_get_fd) get_fd;
    decltype(&sd_bus_get_events) get_events;
    decltype(&sd_bus_get_timeout) get_timeout;
    decltype(&sd_bus_process) process;
    decltype(&sd_bus_call_async) call_async;
    decltype(&sd_bus_match_signal_async) match_signal_async;
    decltype(&sd_bus_message_new_method_call) new_method_call;
    decltype(&sd_bus_message_append) append;
    decltype(&sd_bus_message_read) read;
    decltype(&sd_bus_message_is_method_error) is_method_error;
    decltype(&sd_bus_message_get_member) get_member;
    decltype(&sd_bus_message_unref) message_unref;

    void Bind(SharedLibrary& lib) {
        lib.Bind(open_user, "sd_bus_open_user");
        lib.Bind(create, "sd_bus_new");
        lib.Bind(set_address, "sd_bus_set_address");
        lib.Bind(set_bus_client, "sd_bus_set_bus_client");
        lib.Bind(start, "sd_bus_start");
        lib.Bind(close_unref, "sd_bus_close_unref");
        lib.Bind(get_fd, "sd_bus_get_fd");
        lib.Bind(get_events, "sd_bus_get_events");
        lib.Bind(get_timeout, "sd_bus_get_timeout");
        lib.Bind(process, "sd_bus_process");
        lib.Bind(call_async, "sd_bus_call_async");
        lib.Bind(match_signal_async, "sd_bus_match_signal_async");
        lib.Bind(new_method_call, "sd_bus_message_new_method_call");
        lib.Bind(append, "sd_bus_message_append");
        lib.Bind(read, "sd_bus_message_read");
        lib.Bind(is_method_error, "sd_bus_message_is_method_error");
        lib.Bind(get_member, "sd_bus_message_get_member");
        lib.Bind(message_unref, "sd_bus_message_unref");
    }
};

// Connect is the one place that tests this for null. The other uses run with bus_ set or inside a
// callback, and both require an earlier successful Connect.
const SdBusApi* Bus() { return LoadOnce<SdBusApi>(); }

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
// How many of our notices a click is recognised for.
constexpr std::size_t kKeptIds = 16;

// sd-bus gives its deadlines as absolute CLOCK_MONOTONIC microseconds, so TimeoutMs must compare
// them with the same clock.
std::uint64_t NowUsec() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

}  // namespace

// Nested in the class so that these plain functions, which get the object as `self`, can reach its
// private members.
struct DesktopNotices::Callbacks {
    static int NotifyReply(sd_bus_message* m, void* self, sd_bus_error* error);
    static int Signal(sd_bus_message* m, void* self, sd_bus_error* error);
};

DesktopNotices::DesktopNotices(std::string busAddress) : address_(std::move(busAddress)) {}

DesktopNotices::~DesktopNotices() { Drop(); }

// bus_ is set only once the whole set-up has succeeded. Until then the connection is held in a
// local, and each failure after its creation must close it here.
bool DesktopNotices::Connect() {
    if (bus_) return true;
    const SdBusApi* api = Bus();
    if (!api) return false;
    sd_bus* bus = nullptr;
    if (address_.empty()) {
        if (api->open_user(&bus) < 0) return false;
    } else {
        if (api->create(&bus) < 0) return false;
        // A connection built by hand must be marked as a bus client before it starts, or sd-bus
        // skips the Hello handshake that a message bus demands.
        if (api->set_address(bus, address_.c_str()) < 0 || api->set_bus_client(bus, 1) < 0 || api->start(bus) < 0) {
            api->close_unref(bus);
            return false;
        }
    }
    // The service's signals go to every listener on some desktops and to
    // the sender alone on others; which notice they are about is checked
    // against our own.
    if (api->match_signal_async(bus, nullptr, nullptr, kPath, kInterface, "ActionInvoked", &Callbacks::Signal, nullptr, this) < 0 ||
        api->match_signal_async(bus, nullptr, nullptr, kPath, kInterface, "NotificationClosed", &Callbacks::Signal, nullptr, this) <
            0) {
        api->close_unref(bus);
        return false;
    }
    bus_ = bus;
    ++connections_;
    return true;
}

// Replies to calls on the closed connection can no longer arrive, so pending_ returns to 0 and
// Settle does not wait for them. ids_ is kept.
void DesktopNotices::Drop() {
    if (bus_) Bus()->close_unref(bus_);
    bus_ = nullptr;
    pending_ = 0;
    lastId_ = 0;
}

void DesktopNotices::Show(const std::string& summary, const std::string& body, bool replacePrevious) {
    if (!Connect()) return;
    const SdBusApi& api = *Bus();
    sd_bus_message* m = nullptr;
    if (api.new_method_call(bus_, &m, kService, kPath, kInterface, "Notify") < 0) {
        Drop();
        return;
    }
    // Id 0 asks the service for a new notice. In the arguments below, the first 2 counts the
    // action strings (a key and its label), the second 2 counts the hints, and -1 leaves the
    // expiry to the service.
    const std::uint32_t replaces = replacePrevious ? lastId_ : 0;
    // A click on the notice itself is its "default" action.
    int rc = api.append(m, "susssasa{sv}i", kNoticeAppName, replaces, kNoticeIcon, summary.c_str(), body.c_str(), 2,
                        "default", "显示窗口", 2, "desktop-entry", "s", kNoticeIcon, "urgency", "y", 1, -1);
    // sd-bus takes the time-out in microseconds: 1000 ms becomes 1,000,000.
    if (rc >= 0)
        rc = api.call_async(bus_, nullptr, m, &Callbacks::NotifyReply, this,
                            static_cast<std::uint64_t>(kNoticeCallTimeout.count()) * 1000u);
    // Releases our reference whether or not the call was queued; sd-bus holds its own while it
    // needs the message.
    api.message_unref(m);
    if (rc < 0) {
        Drop();
        return;
    }
    // Counted before Process runs, since a reply dispatched there already takes one off. A call
    // that times out also ends in NotifyReply.
    ++pending_;
    Process();
}

int DesktopNotices::Callbacks::NotifyReply(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& me = *static_cast<DesktopNotices*>(self);
    me.pending_ = std::max(0, me.pending_ - 1);
    std::uint32_t id = 0;
    // An error (no such service, the time-out) is no notice shown.
    if (Bus()->is_method_error(m, nullptr) || Bus()->read(m, "u", &id) < 0 || id == 0) return 0;
    me.lastId_ = id;
    // A replaced notice may keep its id, so an id already listed is not added twice. Once 16 are
    // held, a new one pushes out the oldest.
    if (std::find(me.ids_.begin(), me.ids_.end(), id) == me.ids_.end()) {
        me.ids_.push_back(id);
        if (me.ids_.size() > kKeptIds) me.ids_.pop_front();
    }
    return 0;
}

bool DesktopNotices::Ours(std::uint32_t id) const { return std::find(ids_.begin(), ids_.end(), id) != ids_.end(); }

int DesktopNotices::Callbacks::Signal(sd_bus_message* m, void* self, sd_bus_error*) {
    auto& me = *static_cast<DesktopNotices*>(self);
    // A message without a member name gives an empty string, which matches neither branch.
    const std::string member = Bus()->get_member(m) ? Bus()->get_member(m) : "";
    std::uint32_t id = 0;
    if (member == "ActionInvoked") {
        const char* action = nullptr;
        if (Bus()->read(m, "us", &id, &action) < 0 || !me.Ours(id)) return 0;
        if (action && std::string(action) == "default" && me.activated_) me.activated_();
    } else if (member == "NotificationClosed") {
        std::uint32_t reason = 0;
        if (Bus()->read(m, "uu", &id, &reason) < 0 || !me.Ours(id)) return 0;
        // Gone from the screen: the next notice comes as a new one.
        if (id == me.lastId_) me.lastId_ = 0;
    }
    return 0;
}

int DesktopNotices::fd() const { return bus_ ? Bus()->get_fd(bus_) : -1; }

// If sd-bus reports an error, waiting for input still lets the loop wake up and Process find out
// what is wrong.
short DesktopNotices::Events() const {
    if (!bus_) return 0;
    const int events = Bus()->get_events(bus_);
    return static_cast<short>(events < 0 ? POLLIN : events);
}

// Turns the absolute deadline into a wait, where UINT64_MAX means there is none. The wait is
// rounded up, as waking early would find nothing due: 1500 µs ahead gives (1500 + 999) / 1000 = 2
// ms. A deadline already past gives 0.
int DesktopNotices::TimeoutMs() const {
    if (!bus_) return -1;
    std::uint64_t at = 0;
    if (Bus()->get_timeout(bus_, &at) < 0 || at == UINT64_MAX) return -1;
    const std::uint64_t now = NowUsec();
    if (at <= now) return 0;
    return static_cast<int>(std::min<std::uint64_t>((at - now + 999) / 1000, INT_MAX));
}

void DesktopNotices::Process() {
    while (bus_) {
        // Each call handles at most one step; a positive result means there may be more, and 0
        // that nothing is left to do for now.
        const int rc = Bus()->process(bus_, nullptr);
        if (rc < 0) {
            // The bus went away; the next notice connects afresh.
            Drop();
            return;
        }
        if (rc == 0) return;
    }
}

// A lost connection also counts as settled, because Drop sets pending_ to 0. With less than a
// whole millisecond left, the limit counts as reached.
bool DesktopNotices::Settle(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    Process();
    while (bus_ && pending_ > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        int wait = static_cast<int>(left.count());
        const int due = TimeoutMs();
        // Wakes at sd-bus's own deadline if that comes first, so that Process can deliver the
        // time-out of an unanswered call.
        if (due >= 0) wait = std::min(wait, due);
        pollfd p{fd(), Events(), 0};
        ::poll(&p, 1, wait);
        Process();
    }
    return true;
}

}  // namespace halvorn
