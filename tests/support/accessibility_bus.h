#pragma once
// What a screen reader sees of a program: a desktop's accessibility bus of
// the test's own, and this process listening on it as Orca does (AT-SPI,
// through libatspi). The bus is a private session bus with
// at-spi-bus-launcher on it, which starts the accessibility bus and its
// registry under a private runtime directory; a program started with Env()
// puts its widgets there. The user's own buses are never touched.
//
// libatspi connects once per process, so there is one bus per test process
// (Get), made before the first program starts and ended at exit.
//
// Typical use:
//     auto& bus = test::AccessibilityBus::Get();
//     test::ProgramProcess program({}, bus.Env(...));
//     Shell("xdotool key Tab");
//     const auto focus = bus.WaitForFocus(program.pid(), Named("密码："));
//     EXPECT_EQ(focus.role, "password text");
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace halvorn::test {

// An object as a screen reader reads it, at the moment it was read.
struct AccessibleNode {
    bool found = false;
    std::string name;
    std::string role;                 // AT-SPI's role name: "push button", "password text", "link", ...
    std::vector<std::string> states;  // "focused", "enabled", "sensitive", "checked", ...
    std::string text;                 // its text interface's whole text, if it has one
    std::string parentName;
    std::vector<std::string> actions;  // its action interface's names

    bool Has(const std::string& state) const;
    // "name [role] state state ..." for messages.
    std::string Describe() const;
};

// A text-changed event as it went over the bus.
struct TextEvent {
    std::string kind;  // "insert" or "delete"
    std::string text;  // the characters the event carries
    std::string sourceName;
    std::string sourceRole;
};

class AccessibilityBus {
public:
    static AccessibilityBus& Get();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The environment entries that put a program's widgets on this bus.
    std::vector<std::string> Env() const;

    // Serves the bus's events for a while.
    void Pump(std::chrono::milliseconds time);

    // What last took the focus in the process `pid`, read now; not found when
    // nothing did yet.
    AccessibleNode Focus(pid_t pid);
    // Waits until what has the focus in `pid` meets `wanted`; what had it last.
    AccessibleNode WaitForFocus(pid_t pid, const std::function<bool(const AccessibleNode&)>& wanted,
                                std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Presses the focused object's action `name` (a screen reader's "press").
    bool DoFocusAction(pid_t pid, const std::string& name);

    // The text events of `pid` since the last ClearEvents.
    std::vector<TextEvent> TextEvents(pid_t pid);
    void ClearEvents();

    // Whether `pid` has put an application on the bus, waiting up to `limit`.
    bool WaitForApplication(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(15));

    struct State;

private:
    AccessibilityBus();
    std::unique_ptr<State> state_;
};

// Matchers for WaitForFocus.
std::function<bool(const AccessibleNode&)> Named(const std::string& name, const std::string& role = {});
std::function<bool(const AccessibleNode&)> NameStarts(const std::string& prefix, const std::string& role = {});

}  // namespace halvorn::test
