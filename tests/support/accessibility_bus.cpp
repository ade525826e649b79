#include "support/accessibility_bus.h"

#include <atspi/atspi.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <thread>

#include "support/shell_tools.h"
#include "support/temp_dir.h"

namespace halvorn::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// With no input and no output.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    return pid;
}

void End(pid_t& pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

std::string PathEntry() {
    const char* path = std::getenv("PATH");
    return std::string("PATH=") + (path ? path : "/usr/bin:/bin");
}

// A GObject reference that lets go.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    explicit Ref(T* q) : p(q) {}
    Ref(const Ref& o) : p(o.p ? static_cast<T*>(g_object_ref(o.p)) : nullptr) {}
    Ref& operator=(Ref o) {
        std::swap(p, o.p);
        return *this;
    }
    ~Ref() {
        if (p) g_object_unref(p);
    }
    explicit operator bool() const { return p != nullptr; }
};

std::string Take(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}

pid_t PidOf(AtspiAccessible* a) { return static_cast<pid_t>(atspi_accessible_get_process_id(a, nullptr)); }

AccessibleNode Read(AtspiAccessible* a) {
    AccessibleNode n;
    if (a == nullptr) return n;
    atspi_accessible_clear_cache(a);
    n.found = true;
    n.name = Take(atspi_accessible_get_name(a, nullptr));
    n.role = Take(atspi_accessible_get_role_name(a, nullptr));
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(a));
    if (states) {
        GArray* list = atspi_state_set_get_states(states.p);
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
    if (Ref<AtspiAccessible> parent(atspi_accessible_get_parent(a, nullptr)); parent)
        n.parentName = Take(atspi_accessible_get_name(parent.p, nullptr));
    if (Ref<AtspiAction> action(atspi_accessible_get_action_iface(a)); action) {
        const gint count = atspi_action_get_n_actions(action.p, nullptr);
        for (gint i = 0; i < count; ++i) n.actions.push_back(Take(atspi_action_get_action_name(action.p, i, nullptr)));
    }
    return n;
}

}  // namespace

struct AccessibilityBus::State {
    TempDir dir;
    std::string sessionAddress;
    pid_t sessionBus = -1;
    pid_t launcher = -1;
    AtspiEventListener* listener = nullptr;
    std::map<pid_t, Ref<AtspiAccessible>> focus;
    std::vector<std::pair<pid_t, TextEvent>> texts;

    static void OnEvent(AtspiEvent* event, void* data) {
        auto* self = static_cast<State*>(data);
        const std::string type = event->type ? event->type : "";
        const pid_t pid = PidOf(event->source);
        if (type.starts_with("object:state-changed:focused")) {
            if (event->detail1 == 1)
                self->focus[pid] = Ref<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(event->source)));
        } else if (type.starts_with("object:text-changed:")) {
            TextEvent t;
            t.kind = type.substr(std::string("object:text-changed:").size());
            if (G_VALUE_HOLDS_STRING(&event->any_data)) t.text = g_value_get_string(&event->any_data) ?: "";
            t.sourceName = Take(atspi_accessible_get_name(event->source, nullptr));
            t.sourceRole = Take(atspi_accessible_get_role_name(event->source, nullptr));
            self->texts.emplace_back(pid, std::move(t));
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
};

AccessibilityBus& AccessibilityBus::Get() {
    static AccessibilityBus bus;
    return bus;
}

AccessibilityBus::AccessibilityBus() : state_(std::make_unique<State>()) {
    State& s = *state_;
    for (const char* sub : {"run", "home"}) fs::create_directories(s.dir / sub);
    fs::permissions(s.dir / "run", fs::perms::owner_all, fs::perm_options::replace);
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
    s.sessionBus = Spawn({"dbus-daemon", "--config-file=" + (s.dir / "session.conf").string(), "--nofork"}, {PathEntry()});
    const std::string ask = "dbus-send --bus=" + s.sessionAddress +
                            " --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null";
    const auto owned = [&] {
        return Shell("dbus-send --bus=" + s.sessionAddress +
                     " --print-reply=literal --dest=org.freedesktop.DBus / org.freedesktop.DBus.GetId 2>/dev/null") != "";
    };
    if (!WaitFor(owned, 10s)) throw std::runtime_error("dbus-daemon did not start");
    // No DISPLAY: the launcher would publish its bus on the X display, which
    // other tests share.
    // Accessibility on, as a desktop with a screen reader has it.
    s.launcher = Spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"},
                       {PathEntry(), "DBUS_SESSION_BUS_ADDRESS=" + s.sessionAddress,
                        "XDG_RUNTIME_DIR=" + (s.dir / "run").string(), "HOME=" + (s.dir / "home").string()});
    std::string address;
    if (!WaitFor([&] { return (address = Shell(ask)).find("unix:") != std::string::npos; }, 10s))
        throw std::runtime_error("at-spi-bus-launcher did not start");
    address = address.substr(address.find("unix:"));
    // libatspi reads the address once, at its start. Programs started later
    // must not see it: they find the bus through the session bus, as on a desktop.
    ::setenv("AT_SPI_BUS_ADDRESS", address.c_str(), 1);
    const int started = atspi_init();
    ::unsetenv("AT_SPI_BUS_ADDRESS");
    if (started > 1) throw std::runtime_error("libatspi cannot reach the accessibility bus");
    s.listener = atspi_event_listener_new(&State::OnEvent, &s, nullptr);
    for (const char* event : {"object:state-changed:focused", "object:text-changed"})
        atspi_event_listener_register(s.listener, event, nullptr);
    Pump(200ms);
}

AccessibilityBus::~AccessibilityBus() {
    State& s = *state_;
    if (s.listener) {
        atspi_event_listener_deregister(s.listener, "object:state-changed:focused", nullptr);
        atspi_event_listener_deregister(s.listener, "object:text-changed", nullptr);
        g_object_unref(s.listener);
    }
    s.focus.clear();
    atspi_exit();
    End(s.launcher);
    End(s.sessionBus);
}

std::vector<std::string> AccessibilityBus::Env() const {
    return {"DBUS_SESSION_BUS_ADDRESS=" + state_->sessionAddress};
}

void AccessibilityBus::Pump(std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    do {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        std::this_thread::sleep_for(5ms);
    } while (std::chrono::steady_clock::now() < until);
}

AccessibleNode AccessibilityBus::Focus(pid_t pid) {
    Pump(50ms);
    const auto it = state_->focus.find(pid);
    return it == state_->focus.end() ? AccessibleNode{} : Read(it->second.p);
}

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

bool AccessibilityBus::DoFocusAction(pid_t pid, const std::string& name) {
    Pump(50ms);
    const auto it = state_->focus.find(pid);
    if (it == state_->focus.end()) return false;
    Ref<AtspiAction> action(atspi_accessible_get_action_iface(it->second.p));
    if (!action) return false;
    const gint count = atspi_action_get_n_actions(action.p, nullptr);
    for (gint i = 0; i < count; ++i)
        if (Take(atspi_action_get_action_name(action.p, i, nullptr)) == name)
            return atspi_action_do_action(action.p, i, nullptr);
    return false;
}

std::vector<TextEvent> AccessibilityBus::TextEvents(pid_t pid) {
    Pump(100ms);
    std::vector<TextEvent> out;
    for (const auto& [from, event] : state_->texts)
        if (from == pid) out.push_back(event);
    return out;
}

void AccessibilityBus::ClearEvents() {
    Pump(50ms);
    state_->texts.clear();
}

bool AccessibilityBus::WaitForApplication(pid_t pid, std::chrono::milliseconds limit) {
    return WaitFor(
        [&] {
            Pump(20ms);
            Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
            atspi_accessible_clear_cache(desktop.p);  // it was read before the program came
            const gint count = atspi_accessible_get_child_count(desktop.p, nullptr);
            for (gint i = 0; i < count; ++i) {
                Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.p, i, nullptr));
                if (app && PidOf(app.p) == pid) return true;
            }
            return false;
        },
        limit, 100ms);
}

bool AccessibleNode::Has(const std::string& state) const {
    for (const std::string& s : states)
        if (s == state) return true;
    return false;
}

std::string AccessibleNode::Describe() const {
    if (!found) return "(nothing)";
    std::string out = "\"" + name + "\" [" + role + "]";
    for (const std::string& s : states) out += " " + s;
    if (!parentName.empty()) out += " in \"" + parentName + "\"";
    return out;
}

std::function<bool(const AccessibleNode&)> Named(const std::string& name, const std::string& role) {
    return [=](const AccessibleNode& n) { return n.name == name && (role.empty() || n.role == role); };
}

std::function<bool(const AccessibleNode&)> NameStarts(const std::string& prefix, const std::string& role) {
    return [=](const AccessibleNode& n) { return n.name.starts_with(prefix) && (role.empty() || n.role == role); };
}

}  // namespace halvorn::test
