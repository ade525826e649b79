/*
 * Runs a private session bus and accessibility bus, and reads and drives programs over them as an
 * assistive tool would. Constructing the bus object spawns the two daemons; the first call that
 * needs events or objects goes through Listen, which starts libatspi on a thread of its own and
 * registers the listener. Requests are handed to that thread as jobs while the caller keeps its Qt
 * events moving, and incoming events are stored there under a mutex, filed by process id. Callers
 * copy the stored data out under the same mutex, but never hold it while they wait for the thread.
 */
#include "support/accessibility_bus.h"

#include <QCoreApplication>
#include <atspi/atspi.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <optional>
#include <thread>

#include "support/shell_tools.h"
#include "support/temp_dir.h"

namespace halvorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Listen registers these and StopListening deregisters them from the same list, so the two stay
// matched. The prefixes tested in OnEvent depend on them; name changes have no list of their own
// and reach only the general event list.
constexpr const char* kEvents[] = {"object:state-changed:focused", "object:state-changed:showing",
                                   "object:property-change:accessible-name", "object:text-changed"};

// A call's error, if it had one, fails the test: the program did not answer.
class Report {
public:
    // Keeps the pointer and not a copy, so `what` has to outlive the object; the callers pass
    // string literals.
    explicit Report(const char* what) : what_(what) {}
    // Meant to be used as a temporary inside the call's own argument list: it lives until the end
    // of the full expression, so the error is looked at after the call has returned and filled it
    // in.
    ~Report() {
        if (error_ == nullptr) return;
        ADD_FAILURE() << what_ << ": " << error_->message;
        g_error_free(error_);
    }
    // A copy would hold the same GError and free it a second time.
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;
    GError** in() { return &error_; }

private:
    const char* what_;
    // GLib wants the error location to be null before a call, so one Report serves one call.
    GError* error_ = nullptr;
};

// A GObject reference that lets go.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    // Takes over the reference that the caller owns and adds none, which suits the libatspi
    // getters that return a new reference. A borrowed pointer needs g_object_ref first.
    explicit Ref(T* q) : p(q) {}
    // Copying, unlike construction from a raw pointer, adds a reference, so each copy releases its
    // own.
    Ref(const Ref& o) : p(o.p ? static_cast<T*>(g_object_ref(o.p)) : nullptr) {}
    // The argument is taken by value, so the swap leaves the old pointer in `o`, which releases it
    // on return. Assigning an object to itself works for the same reason.
    Ref& operator=(Ref o) {
        std::swap(p, o.p);
        return *this;
    }
    ~Ref() {
        if (p) g_object_unref(p);
    }
    explicit operator bool() const { return p != nullptr; }
};

// Copies a string that the caller owns and frees it. A null, which libatspi gives on failure,
// becomes an empty string, so a failed call and an empty name look alike to the callers.
std::string Take(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

pid_t PidOf(AtspiAccessible* a) { return static_cast<pid_t>(atspi_accessible_get_process_id(a, nullptr)); }

// Takes a snapshot of one object, to be called on the bus's thread. Errors of the single calls are
// dropped, so a program that goes away midway gives a node with empty fields and `found` still
// true; a null object gives a node that is not filled in at all.
AccessibleNode ReadNode(AtspiAccessible* a) {
    AccessibleNode n;
    if (a == nullptr) return n;
    // libatspi keeps names, states and children it has once read; without this a second read could
    // return the values of the first.
    atspi_accessible_clear_cache(a);
    n.found = true;
    n.name = Take(atspi_accessible_get_name(a, nullptr));
    n.role = Take(atspi_accessible_get_role_name(a, nullptr));
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(a));
    if (states) {
        GArray* list = atspi_state_set_get_states(states.p);
        // The enum class has to be referenced while its values are looked up. It turns each state
        // into its nick, such as "focused", which is the spelling that AccessibleNode::Has
        // compares.
        auto* type = static_cast<GEnumClass*>(g_type_class_ref(ATSPI_TYPE_STATE_TYPE));
        for (guint i = 0; i < list->len; ++i) {
            const GEnumValue* v = g_enum_get_value(type, g_array_index(list, AtspiStateType, i));
            if (v) n.states.emplace_back(v->value_nick);
        }
        g_type_class_unref(type);
        g_array_free(list, TRUE);
    }
    if (Ref<AtspiText> text(atspi_accessible_get_text_iface(a)); text) {
        const gint count = atspi_text_get_character_count(text.p, nullptr);
        n.text = Take(atspi_text_get_text(text.p, 0, count, nullptr));
    }
    // Gives -1 for an object without the table interface, which keeps "not a table" apart from a
    // table of no columns. Below, only a positive count is used as a divisor.
    const auto columnsOf = [](AtspiAccessible* table) {
        Ref<AtspiTable> t(atspi_accessible_get_table_iface(table));
        return t ? static_cast<int>(atspi_table_get_n_columns(t.p, nullptr)) : -1;
    };
    // A table keeps its own column count. The cell branch below runs only when this is negative,
    // so a table inside another table is not taken for a cell.
    n.columns = columnsOf(a);
    if (Ref<AtspiAccessible> parent(atspi_accessible_get_parent(a, nullptr)); parent) {
        n.parentName = Take(atspi_accessible_get_name(parent.p, nullptr));
        // A table's children are its heading cells, then its rows' cells.
        if (const int columns = columnsOf(parent.p); columns > 0 && n.columns < 0) {
            const int index = static_cast<int>(atspi_accessible_get_index_in_parent(a, nullptr));
            // The position is worked out from the child index: with 3 columns, index 7 gives row 7
            // / 3 = 2 and column 7 % 3 = 1. The heading cells come first and so are row 0, and the
            // first row of data is row 1. A negative index means the place is unknown, and row and
            // column stay untouched.
            if (index >= 0) {
                n.columns = columns;
                n.row = index / columns;
                n.column = index % columns;
            }
        }
    }
    if (Ref<AtspiAction> action(atspi_accessible_get_action_iface(a)); action) {
        const gint count = atspi_action_get_n_actions(action.p, nullptr);
        for (gint i = 0; i < count; ++i) n.actions.push_back(Take(atspi_action_get_action_name(action.p, i, nullptr)));
    }
    return n;
}


// Where every libatspi call is made: a thread of its own, with its own
// main context, so that the program that answers may be the calling
// thread's own QApplication, which keeps handling its events meanwhile.
class AtspiThread {
public:
    // Returns only once libatspi has started or failed to, so that a failure on the new thread
    // reaches the caller as an exception.
    explicit AtspiThread(const std::string& a11yAddress) {
        std::exception_ptr failed;
        bool ready = false;
        std::mutex m;
        std::condition_variable cv;
        thread_ = std::thread([&] {
            context_ = g_main_context_new();
            // Makes this the default context for GLib work started on this thread, so that its
            // sources are served by the loop below and not by the application's main loop.
            g_main_context_push_thread_default(context_);
            try {
                // libatspi reads the address once, at its start. Programs started
                // later must not see it: they find the bus through the session
                // bus, as on a desktop.
                ::setenv("AT_SPI_BUS_ADDRESS", a11yAddress.c_str(), 1);
                // Gives 0 for a first start and 1 if libatspi was already running; both are
                // usable, and larger values are errors.
                const int started = atspi_init();
                ::unsetenv("AT_SPI_BUS_ADDRESS");
                if (started > 1) throw std::runtime_error("libatspi cannot reach the accessibility bus");
                // Has libatspi deliver its bus traffic through this context, so event callbacks
                // run on this thread, between the posted jobs.
                atspi_set_main_context(context_);
            } catch (...) {
                failed = std::current_exception();
            }
            {
                const std::lock_guard lock(m);
                ready = true;
            }
            cv.notify_one();
            if (failed) return;
            while (!stop_) g_main_context_iteration(context_, TRUE);
            atspi_exit();
        });
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return ready; });
        // The destructor does not run when a constructor throws, so the thread is joined and the
        // context released here. Destroying a std::thread that is still joinable would end the
        // process.
        if (failed) {
            thread_.join();
            g_main_context_unref(context_);
            std::rethrow_exception(failed);
        }
    }
    ~AtspiThread() {
        // The posted job also wakes the loop, which otherwise sleeps in a blocking iteration. Jobs
        // posted earlier have the same priority and run before it, so releases still queued are
        // carried out before atspi_exit.
        Post([this] { stop_ = true; });
        thread_.join();
        g_main_context_unref(context_);
    }
    AtspiThread(const AtspiThread&) = delete;
    AtspiThread& operator=(const AtspiThread&) = delete;

    // Runs `job` there, handling this thread's Qt events until it is done.
    void Run(const std::function<void()>& job) {
        struct Done {
            std::mutex m;
            std::condition_variable cv;
            bool done = false;
            std::exception_ptr error;
        };
        // Shared with the job because the waiter may see `done` and return while the thread is
        // still about to call notify_one; the job's copy keeps the mutex and condition alive until
        // then.
        auto done = std::make_shared<Done>();
        Post([job, done] {
            try {
                job();
            } catch (...) {
                // Carried over to the caller, since an exception must not pass through GLib's C
                // frames. A job given straight to Post has no such cover and must not throw.
                done->error = std::current_exception();
            }
            {
                const std::lock_guard lock(done->m);
                done->done = true;
            }
            done->cv.notify_one();
        });
        std::unique_lock lock(done->m);
        while (!done->done) {
            // Unlocked while Qt handles events, so that the job can report its end meanwhile. The
            // events must be handled here: when the program being asked is this thread's own
            // application, its answer comes from this very loop, and a plain wait would hold up
            // both sides.
            lock.unlock();
            if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            lock.lock();
            // The short limit brings the loop back to Qt's events; the condition only makes it end
            // sooner when the job finishes.
            done->cv.wait_for(lock, 1ms, [&] { return done->done; });
        }
        if (done->error) std::rethrow_exception(done->error);
    }
    // Runs `job` there, without waiting.
    void Post(std::function<void()> job) {
        auto* held = new std::function<void()>(std::move(job));  // NOLINT: owned by the source until it runs
        // From another thread this queues the job and wakes the loop. On the bus's own thread,
        // while it runs the loop, GLib calls the job at once, so a Run made from inside a job
        // returns instead of waiting for itself.
        g_main_context_invoke_full(
            context_, G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_REMOVE;
            },
            held, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    }

private:
    std::thread thread_;
    GMainContext* context_ = nullptr;
    bool stop_ = false;  // written and read on the thread alone
};

}  // namespace

// Joins the untyped pointer held by AccessibleObject to libatspi's type, so that the rest of the
// code need not cast it. `Of` lends the pointer without adding a reference.
struct AccessibleAccess {
    static AtspiAccessible* Of(const AccessibleObject& o) { return static_cast<AtspiAccessible*>(o.ref_.get()); }
    // Takes `a`'s reference; on the bus's thread.
    static AccessibleObject Make(AtspiAccessible* a, const std::weak_ptr<AtspiThread>& thread) {
        AccessibleObject o;
        if (a == nullptr) return o;
        // The bus name comes before the path because a path is unique only within one application:
        // two programs may both have an object at the same path.
        o.id_ = std::string(ATSPI_OBJECT(a)->app && ATSPI_OBJECT(a)->app->bus_name ? ATSPI_OBJECT(a)->app->bus_name : "") +
                (ATSPI_OBJECT(a)->path ? ATSPI_OBJECT(a)->path : "");
        // The last handle may be dropped on any thread, so the release is posted to the bus's
        // thread. The weak pointer keeps a handle from prolonging the thread's life; once the
        // thread has ended, the deleter does nothing.
        o.ref_ = std::shared_ptr<void>(a, [thread](void* p) {
            if (const auto t = thread.lock()) t->Post([p] { g_object_unref(p); });
        });
        return o;
    }
};

// The interface of an object, as libatspi gives it.
template <class Interface>
Interface* InterfaceOf(AtspiAccessible* a);
// The specializations name the getter for each interface that Asked can be used with; another
// interface needs its own here. The getter returns a new reference, which Asked puts into a Ref.
template <>
AtspiTable* InterfaceOf<AtspiTable>(AtspiAccessible* a) { return atspi_accessible_get_table_iface(a); }
template <>
AtspiAction* InterfaceOf<AtspiAction>(AtspiAccessible* a) { return atspi_accessible_get_action_iface(a); }

// What `ask` gives of the object's interface, asked on the bus's thread;
// `none` for an invalid object or one without that interface.
template <class Interface, class T, class Ask>
T Asked(AtspiThread& thread, const AccessibleObject& object, T none, const Ask& ask) {
    if (!object.valid()) return none;
    // `none` is captured by reference and doubles as the result: it is overwritten only when the
    // interface exists. Run waits for the job, so the captured locals stay alive for as long as it
    // uses them.
    thread.Run([&] {
        Ref<Interface> i(InterfaceOf<Interface>(AccessibleAccess::Of(object)));
        if (i) none = ask(i.p);
    });
    return none;
}

// The listener is given the address of this object as its user data, so the State must not move
// while listening; AccessibilityBus holds it by pointer.
struct AccessibilityBus::State {
    TempDir dir;
    std::string sessionAddress;
    std::string a11yAddress;
    pid_t sessionBus = -1;
    pid_t launcher = -1;
    // Null until the first Listen. StopListening leaves it running, so a later Listen only makes a
    // new listener.
    std::shared_ptr<AtspiThread> thread;
    AtspiEventListener* listener = nullptr;  // on the thread
    std::mutex m;                            // guards what follows, written on the thread
    // The object that last reported gaining focus in each process. Losing focus does not remove
    // it, so it may no longer have focus; the states read from it tell.
    std::map<pid_t, AccessibleObject> focus;
    std::vector<HeardEvent> events;
    std::vector<std::pair<pid_t, TextEvent>> texts;
    std::vector<std::pair<pid_t, ShowingEvent>> showings;

    AccessibleObject Make(AtspiAccessible* a) const { return AccessibleAccess::Make(a, thread); }

    // Called by libatspi on the bus's thread. The source's name and role are asked for at once,
    // since the object may be gone by the time a test looks, and before the mutex is taken, so
    // that no call to another program is made while it is held.
    static void OnEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<State*>(data);
        const std::string type = event->type ? event->type : "";
        HeardEvent heard;
        heard.type = type;
        heard.detail1 = event->detail1;
        heard.pid = PidOf(event->source);
        // Make takes over a reference, and the event still releases its own when it is freed
        // below, hence the extra one.
        heard.source = self->Make(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        std::optional<TextEvent> text;
        std::optional<ShowingEvent> showing;
        if (type.starts_with("object:text-changed:")) {
            TextEvent t;
            // What follows the prefix is kept: "object:text-changed:insert" gives the kind
            // "insert".
            t.kind = type.substr(std::string("object:text-changed:").size());
            if (G_VALUE_HOLDS_STRING(&event->any_data)) t.text = g_value_get_string(&event->any_data) ?: "";
            t.sourceName = Take(atspi_accessible_get_name(event->source, nullptr));
            t.sourceRole = Take(atspi_accessible_get_role_name(event->source, nullptr));
            text = std::move(t);
        } else if (type.starts_with("object:state-changed:showing")) {
            ShowingEvent e;
            e.shown = event->detail1 == 1;
            e.sourceName = Take(atspi_accessible_get_name(event->source, nullptr));
            e.sourceRole = Take(atspi_accessible_get_role_name(event->source, nullptr));
            showing = std::move(e);
        }
        {
            const std::lock_guard lock(self->m);
            if (type.starts_with("object:state-changed:focused") && event->detail1 == 1)
                self->focus[heard.pid] = heard.source;
            if (text) self->texts.emplace_back(heard.pid, std::move(*text));
            if (showing) self->showings.emplace_back(heard.pid, std::move(*showing));
            // Last, because the move empties `heard`, whose pid and source the lines above still
            // use.
            self->events.push_back(std::move(heard));
        }
        // The callback is handed a copy of the event and has to free it.
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
};

// Built on the first call and destroyed at exit. If the constructor throws, the next call tries
// again.
AccessibilityBus& AccessibilityBus::Get() {
    static AccessibilityBus bus;
    return bus;
}

AccessibilityBus::AccessibilityBus() : state_(std::make_unique<State>()) {
    State& s = *state_;
    for (const char* sub : {"run", "home"}) fs::create_directories(s.dir / sub);
    // The XDG rules want the runtime directory open to its owner alone.
    fs::permissions(s.dir / "run", fs::perms::owner_all, fs::perm_options::replace);
    // Choosing the socket's path here means the address is known before the daemon runs and need
    // not be read from its output.
    s.sessionAddress = "unix:path=" + (s.dir / "session").string();
    WriteFile(s.dir / "session.conf",
              "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
              "<busconfig>\n"
              "  <type>session</type>\n"
              "  <listen>" + s.sessionAddress + "</listen>\n"
              "  <auth>EXTERNAL</auth>\n"
              "  <policy context=\"default\">\n"
              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
              "    <allow eavesdrop=\"true\"/>\n"
              "    <allow own=\"*\"/>\n"
              "  </policy>\n"
              "</busconfig>\n");
    // With --nofork the spawned process stays the daemon itself, so the pid kept here is the one
    // that the destructor has to end.
    s.sessionBus = SpawnQuiet({"dbus-daemon", "--config-file=" + (s.dir / "session.conf").string(), "--nofork"}, {PathEntry()});
    const std::string ask = "dbus-send --bus=" + s.sessionAddress +
                            " --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null";
    // GetId is answered by the daemon itself, so any output shows that it accepts connections.
    // Until then dbus-send fails and prints nothing on its standard output.
    const auto owned = [&] {
        return Shell("dbus-send --bus=" + s.sessionAddress +
                     " --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId 2>/dev/null") != "";
    };
    if (!WaitFor(owned, 10s)) throw std::runtime_error("dbus-daemon did not start");
    // No DISPLAY: the launcher would publish its bus on the X display, which
    // other tests share.
    // Accessibility on, as a desktop with a screen reader has it.
    s.launcher = SpawnQuiet({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"},
                       {PathEntry(), "DBUS_SESSION_BUS_ADDRESS=" + s.sessionAddress,
                        "XDG_RUNTIME_DIR=" + (s.dir / "run").string(), "HOME=" + (s.dir / "home").string()});
    std::string address;
    if (!WaitFor([&] { return (address = Shell(ask)).find("unix:") != std::string::npos; }, 10s))
        throw std::runtime_error("at-spi-bus-launcher did not start (is the package at-spi2-core installed?)");
    // The literal reply may have blanks before the address, so everything ahead of "unix:" is cut
    // off.
    s.a11yAddress = address.substr(address.find("unix:"));
}

// Safe to repeat, and called first by the methods that need the thread. The thread and the
// listener are checked separately, as the thread outlives StopListening.
void AccessibilityBus::Listen() {
    State& s = *state_;
    if (!s.thread) s.thread = std::make_shared<AtspiThread>(s.a11yAddress);
    if (s.listener != nullptr) return;
    s.thread->Run([&s] {
        s.listener = atspi_event_listener_new(&State::OnEvent, &s, nullptr);
        for (const char* event : kEvents) atspi_event_listener_register(s.listener, event, nullptr);
    });
    // Gives programs a moment to learn of the new listener. Pump calls Listen in turn, which now
    // returns early because the listener is set.
    Pump(200ms);
}

void AccessibilityBus::StopListening() {
    State& s = *state_;
    if (s.listener == nullptr) return;
    s.thread->Run([&s] {
        for (const char* event : kEvents) atspi_event_listener_deregister(s.listener, event, nullptr);
        g_object_unref(s.listener);
        s.listener = nullptr;
    });
    // Cleared only after Run has removed the listener, so no late event can fill the lists again.
    // The focus handles dropped here post their releases to the thread, which must still be
    // running.
    const std::lock_guard lock(s.m);
    s.focus.clear();
    s.events.clear();
    s.texts.clear();
    s.showings.clear();
}

// Taken down in the reverse order of its making: listener, libatspi's thread, launcher, and last
// the session bus that the launcher is connected to.
AccessibilityBus::~AccessibilityBus() {
    State& s = *state_;
    if (s.thread) {
        StopListening();
        s.thread.reset();  // lets go of what is still held, then ends libatspi
    }
    EndProcess(s.launcher);
    EndProcess(s.sessionBus);
}

const std::string& AccessibilityBus::address() const { return state_->sessionAddress; }

std::vector<std::string> AccessibilityBus::Env() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + state_->sessionAddress};
}

// Lets events arrive for at least `time`. The body runs once even for a zero time, so work already
// queued on the thread is finished in any case.
void AccessibilityBus::Pump(std::chrono::milliseconds time) {
    Listen();
    const auto until = std::chrono::steady_clock::now() + time;
    do {
        state_->thread->Run([] {});  // what the bus's thread had to do first is done
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < until);
}

AccessibleNode AccessibilityBus::Read(const AccessibleObject& object) {
    Listen();
    AccessibleNode n;
    if (!object.valid()) return n;
    state_->thread->Run([&] { n = ReadNode(AccessibleAccess::Of(object)); });
    return n;
}

// Reads the focused object afresh, so the node shows its present state and not the one at the time
// of the event. A process that has reported no focus gives a node that was not found.
AccessibleNode AccessibilityBus::Focus(pid_t pid) {
    Pump(50ms);
    AccessibleObject focused;
    {
        // Only the handle is copied under the lock. Holding it during Read could block for good:
        // OnEvent would wait for the mutex on the thread, and Read would wait for the thread.
        const std::lock_guard lock(state_->m);
        const auto it = state_->focus.find(pid);
        if (it != state_->focus.end()) focused = it->second;
    }
    return Read(focused);
}

// Tries at least once, and each try takes 50 ms or more through Focus. On timeout it returns the
// last node read, which does not satisfy `wanted`, so the caller has to check it; Describe helps
// to print it.
AccessibleNode AccessibilityBus::WaitForFocus(pid_t pid, const std::function<bool(const AccessibleNode&)>& wanted,
                                              std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    AccessibleNode last;
    do {
        last = Focus(pid);
        if (last.found && wanted(last)) return last;
    } while (std::chrono::steady_clock::now() < until);
    return last;
}

// Does the first action of that name on the object that last took focus. False means that there
// was no such object, no action interface, no action of that name, or that the program refused.
bool AccessibilityBus::DoFocusAction(pid_t pid, const std::string& name) {
    Pump(50ms);
    AccessibleObject focused;
    {
        const std::lock_guard lock(state_->m);
        const auto it = state_->focus.find(pid);
        if (it == state_->focus.end()) return false;
        focused = it->second;
    }
    bool done = false;
    state_->thread->Run([&] {
        Ref<AtspiAction> action(atspi_accessible_get_action_iface(AccessibleAccess::Of(focused)));
        if (!action) return;
        const gint count = atspi_action_get_n_actions(action.p, nullptr);
        for (gint i = 0; i < count; ++i)
            if (Take(atspi_action_get_action_name(action.p, i, nullptr)) == name) {
                done = atspi_action_do_action(action.p, i, nullptr);
                return;
            }
    });
    return done;
}

namespace {

// Copies the events of one process in the order in which they were heard.
template <class Event>
std::vector<Event> From(pid_t pid, const std::vector<std::pair<pid_t, Event>>& events) {
    std::vector<Event> out;
    for (const auto& [from, event] : events)
        if (from == pid) out.push_back(event);
    return out;
}

}  // namespace

// The wait comes before the lock: events are stored under the same mutex, so pumping while holding
// it would stop them from coming in.
std::vector<TextEvent> AccessibilityBus::TextEvents(pid_t pid) {
    Pump(100ms);
    const std::lock_guard lock(state_->m);
    return From(pid, state_->texts);
}

std::vector<ShowingEvent> AccessibilityBus::ShowingEvents(pid_t pid) {
    Pump(100ms);
    const std::lock_guard lock(state_->m);
    return From(pid, state_->showings);
}

std::vector<HeardEvent> AccessibilityBus::Events() {
    Pump(20ms);
    const std::lock_guard lock(state_->m);
    return state_->events;
}

// Looks at events heard before the call as well, so call ClearEvents first when only new ones
// count. `seen` lets each round test just the additions, which relies on the list not being
// cleared during the wait.
bool AccessibilityBus::WaitForEvent(const std::function<bool(const HeardEvent&)>& match,
                                    std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::size_t seen = 0;
    do {
        const std::vector<HeardEvent> events = Events();
        for (; seen < events.size(); ++seen)
            if (match(events[seen])) return true;
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

// Keeps the focus map, unlike StopListening: focus is reported only when it changes, so a
// forgotten one would stay unknown until the next move.
void AccessibilityBus::ClearEvents() {
    Pump(50ms);
    const std::lock_guard lock(state_->m);
    state_->texts.clear();
    state_->showings.clear();
    state_->events.clear();
}

std::vector<AccessibleObject> AccessibilityBus::Applications() {
    Listen();
    std::vector<AccessibleObject> apps;
    state_->thread->Run([&] {
        Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
        // The list of applications changes as programs start and end, and a cached one would hide
        // a new program from WaitForApplication.
        atspi_accessible_clear_cache(desktop.p);
        const gint count = atspi_accessible_get_child_count(desktop.p, nullptr);
        for (gint i = 0; i < count; ++i)
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(desktop.p, i, nullptr))
                apps.push_back(state_->Make(child));
    });
    return apps;
}

// Asks each application for its process id, one job at a time, and gives an empty object if none
// matches.
AccessibleObject AccessibilityBus::Application(pid_t pid) {
    for (const AccessibleObject& app : Applications()) {
        pid_t owner = -1;
        state_->thread->Run([&] { owner = PidOf(AccessibleAccess::Of(app)); });
        if (owner == pid) return app;
    }
    return {};
}

bool AccessibilityBus::WaitForApplication(pid_t pid, std::chrono::milliseconds limit) {
    return WaitFor([&] { return Application(pid).valid(); }, limit, 100ms);
}

// A child that cannot be read fails the test but still takes its place as an empty object, so
// positions in the result match the child indexes. Applications skips such children instead.
std::vector<AccessibleObject> AccessibilityBus::Children(const AccessibleObject& object) {
    Listen();
    std::vector<AccessibleObject> out;
    if (!object.valid()) return out;
    state_->thread->Run([&] {
        AtspiAccessible* a = AccessibleAccess::Of(object);
        atspi_accessible_clear_cache(a);
        const gint count = atspi_accessible_get_child_count(a, nullptr);
        for (gint i = 0; i < count; ++i) out.push_back(state_->Make(atspi_accessible_get_child_at_index(a, i, Report("GetChildAtIndex").in())));
    });
    return out;
}

// Searches depth first, in child order, and returns the first object below `root` whose role and
// name both match exactly; `root` itself is not tested.
AccessibleObject AccessibilityBus::Find(const AccessibleObject& root, const std::string& role, const std::string& name) {
    Listen();
    AccessibleObject found;
    if (!root.valid()) return found;
    state_->thread->Run([&] {
        const std::function<AtspiAccessible*(AtspiAccessible*)> search = [&](AtspiAccessible* a) -> AtspiAccessible* {
            atspi_accessible_clear_cache(a);
            const gint count = atspi_accessible_get_child_count(a, nullptr);
            for (gint i = 0; i < count; ++i) {
                Ref<AtspiAccessible> child(atspi_accessible_get_child_at_index(a, i, nullptr));
                if (!child) continue;
                const std::string childRole = Take(atspi_accessible_get_role_name(child.p, nullptr));
                // Tested before the table check below, so a table can itself be found although its
                // cells are not searched. The added reference outlives `child` and passes up
                // through the recursion to Make.
                if (childRole == role && Take(atspi_accessible_get_name(child.p, nullptr)) == name)
                    return static_cast<AtspiAccessible*>(g_object_ref(child.p));
                // A table's children are its cells; no table holds what is looked for.
                if (childRole == "table") continue;
                if (AtspiAccessible* below = search(child.p)) return below;
            }
            return nullptr;
        };
        found = state_->Make(search(AccessibleAccess::Of(root)));
    });
    return found;
}

// Gives -1 for an object that is invalid or not a table, which keeps it apart from an empty
// table's 0.
int AccessibilityBus::RowCount(const AccessibleObject& table) {
    Listen();
    return Asked<AtspiTable>(*state_->thread, table, -1, [](AtspiTable* t) {
        return static_cast<int>(atspi_table_get_n_rows(t, Report("NRows").in()));
    });
}

// Row and column go to the table interface as they are. They need not agree with AccessibleNode's
// row, which ReadNode counts from the child index with the headings as row 0.
AccessibleObject AccessibilityBus::CellAt(const AccessibleObject& table, int row, int column) {
    Listen();
    return Asked<AtspiTable>(*state_->thread, table, AccessibleObject(), [&](AtspiTable* t) {
        return state_->Make(atspi_table_get_accessible_at(t, row, column, Report("GetAccessibleAt").in()));
    });
}

std::string AccessibilityBus::ColumnDescription(const AccessibleObject& table, int column) {
    Listen();
    return Asked<AtspiTable>(*state_->thread, table, std::string(), [&](AtspiTable* t) {
        return Take(atspi_table_get_column_description(t, column, Report("GetColumnDescription").in()));
    });
}

bool AccessibilityBus::AddRowSelection(const AccessibleObject& table, int row) {
    Listen();
    return Asked<AtspiTable>(*state_->thread, table, false, [&](AtspiTable* t) {
        return atspi_table_add_row_selection(t, row, Report("AddRowSelection").in()) != FALSE;
    });
}

bool AccessibilityBus::IsRowSelected(const AccessibleObject& table, int row) {
    Listen();
    return Asked<AtspiTable>(*state_->thread, table, false, [&](AtspiTable* t) {
        return atspi_table_is_row_selected(t, row, Report("IsRowSelected").in()) != FALSE;
    });
}

int AccessibilityBus::ActionCount(const AccessibleObject& object) {
    Listen();
    return Asked<AtspiAction>(*state_->thread, object, 0, [](AtspiAction* a) {
        return static_cast<int>(atspi_action_get_n_actions(a, Report("NActions").in()));
    });
}

// `index` runs from 0 to ActionCount - 1, in the order of the names in AccessibleNode::actions.
bool AccessibilityBus::DoAction(const AccessibleObject& object, int index) {
    Listen();
    return Asked<AtspiAction>(*state_->thread, object, false, [&](AtspiAction* a) {
        return atspi_action_do_action(a, index, Report("DoAction").in()) != FALSE;
    });
}

bool AccessibleNode::Has(const std::string& state) const {
    for (const std::string& s : states)
        if (s == state) return true;
    return false;
}

// One line for failure messages, such as "Save" [button] focused in "Main". The row is printed
// only when it is known, that is, not negative.
std::string AccessibleNode::Describe() const {
    if (!found) return "(nothing)";
    std::string out = "\"" + name + "\" [" + role + "]";
    for (const std::string& s : states) out += " " + s;
    if (row >= 0) out += " at row " + std::to_string(row) + " column " + std::to_string(column);
    if (!parentName.empty()) out += " in \"" + parentName + "\"";
    return out;
}

// An empty role accepts any role. The strings are captured by value, so the predicate may outlive
// the arguments, as it does when passed to WaitForFocus.
std::function<bool(const AccessibleNode&)> Named(const std::string& name, const std::string& role) {
    return [=](const AccessibleNode& n) { return n.name == name && (role.empty() || n.role == role); };
}

std::function<bool(const AccessibleNode&)> NameStarts(const std::string& prefix, const std::string& role) {
    return [=](const AccessibleNode& n) { return n.name.starts_with(prefix) && (role.empty() || n.role == role); };
}

}  // namespace halvorn::test

namespace halvorn::test {

// `table` is matched as the start of the parent's name, and a negative column accepts any column.
// The row is ReadNode's count: row 1 is the first one below the headings.
std::function<bool(const AccessibleNode&)> CellIn(const std::string& table, int row, int column) {
    return [=](const AccessibleNode& n) {
        return n.role == "table cell" && n.parentName.starts_with(table) && n.row == row &&
               (column < 0 || n.column == column);
    };
}

}  // namespace halvorn::test
