#pragma once
// What a screen reader sees of a program: a desktop's accessibility bus of
// the test's own, and this process listening on it as Orca does (AT-SPI,
// through libatspi). The bus is a private session bus with
// at-spi-bus-launcher on it, which starts the accessibility bus and its
// registry under a private runtime directory; a program started with Env()
// puts its widgets there, and so does this process's own QApplication when
// DBUS_SESSION_BUS_ADDRESS names the bus before it is made (a11y_main.cpp).
// The user's own buses are never touched.
//
// libatspi connects once per process, so there is one bus per test process
// (Get), ended at exit. It listens from the first call that reads the bus
// (or Listen) until StopListening: its calls run on a thread of their own while the calling
// thread keeps handling its Qt events, so that the program answering them
// may be this very process.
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

// An accessible object on the bus. Two are equal when they are the same
// object of the same application.
class AccessibleObject {
public:
    AccessibleObject() = default;
    bool valid() const { return ref_ != nullptr; }
    bool operator==(const AccessibleObject& other) const { return id_ == other.id_; }
    const std::string& id() const { return id_; }  // "<bus name><path>"

private:
    friend struct AccessibleAccess;
    std::shared_ptr<void> ref_;  // the libatspi object, let go on the bus's thread
    std::string id_;
};

// An object as a screen reader reads it, at the moment it was read.
struct AccessibleNode {
    bool found = false;
    std::string name;
    std::string role;                 // AT-SPI's role name: "push button", "password text", "link", ...
    std::vector<std::string> states;  // "focused", "enabled", "sensitive", "checked", ...
    std::string text;                 // its text interface's whole text, if it has one
    std::string parentName;
    std::vector<std::string> actions;  // its action interface's names
    // A table's column count; for a cell, that of its table, and where it
    // lies: the row counted as the grid counts it (0 the heading, 1 the
    // first data row) and the column from 0. -1 where it does not apply.
    int columns = -1;
    int row = -1;
    int column = -1;

    bool Has(const std::string& state) const;
    // "name [role] state state ..." for messages.
    std::string Describe() const;
};

// A change of the "showing" state as it went over the bus: a menu or a
// window that opens (shown) or closes.
struct ShowingEvent {
    bool shown = false;
    std::string sourceName;
    std::string sourceRole;
};

// A text-changed event as it went over the bus.
struct TextEvent {
    std::string kind;  // "insert" or "delete"
    std::string text;  // the characters the event carries
    std::string sourceName;
    std::string sourceRole;
};

// An event heard, as libatspi names it: "object:state-changed:focused",
// "object:state-changed:showing", "object:property-change:accessible-name",
// "object:text-changed:insert" or "object:text-changed:delete".
struct HeardEvent {
    std::string type;
    int detail1 = 0;
    pid_t pid = -1;
    AccessibleObject source;
};

class AccessibilityBus {
public:
    static AccessibilityBus& Get();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // The session bus address, for DBUS_SESSION_BUS_ADDRESS.
    const std::string& address() const;
    // The environment entries that put a program's widgets on this bus.
    std::vector<std::string> Env() const;

    // Starts listening, if it does not yet. While anyone listens, Qt hands
    // every key to the bus before it handles it, so a test that types into
    // a window of its own process listens only once that is done.
    void Listen();
    // Stops, and forgets what was heard.
    void StopListening();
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
    // Its "showing" changes since the last ClearEvents.
    std::vector<ShowingEvent> ShowingEvents(pid_t pid);
    // Every event since the last ClearEvents.
    std::vector<HeardEvent> Events();
    // Waits until an event that `match` accepts has been heard since the
    // last ClearEvents; false after `limit`.
    bool WaitForEvent(const std::function<bool(const HeardEvent&)>& match,
                      std::chrono::milliseconds limit = std::chrono::seconds(5));
    void ClearEvents();

    // Whether `pid` has put an application on the bus, waiting up to `limit`.
    bool WaitForApplication(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(15));
    // That application; invalid when there is none.
    AccessibleObject Application(pid_t pid);
    // Every application on the bus.
    std::vector<AccessibleObject> Applications();

    // The objects themselves.
    AccessibleNode Read(const AccessibleObject& object);
    std::vector<AccessibleObject> Children(const AccessibleObject& object);
    // The first object below `root`, depth first, with this role name (e.g.
    // "table") and name; invalid if none. The cells of a table are not searched.
    AccessibleObject Find(const AccessibleObject& root, const std::string& role, const std::string& name);
    // A table's data rows and columns, counted from 0, as its table interface
    // gives them; -1 for an object that is no table.
    int RowCount(const AccessibleObject& table);
    AccessibleObject CellAt(const AccessibleObject& table, int row, int column);
    std::string ColumnDescription(const AccessibleObject& table, int column);
    // A table's row selection, as a screen reader's selection commands make it.
    bool AddRowSelection(const AccessibleObject& table, int row);
    bool IsRowSelected(const AccessibleObject& table, int row);
    // The object's action interface: how many, and doing one by its number.
    int ActionCount(const AccessibleObject& object);
    bool DoAction(const AccessibleObject& object, int index);

    struct State;

private:
    AccessibilityBus();
    std::unique_ptr<State> state_;
};

// Matchers for WaitForFocus.
std::function<bool(const AccessibleNode&)> Named(const std::string& name, const std::string& role = {});
std::function<bool(const AccessibleNode&)> NameStarts(const std::string& prefix, const std::string& role = {});
// A cell of the table whose name starts with `table`, in that row (as the
// grid counts them: 1 the first data row) and, unless -1, that column.
std::function<bool(const AccessibleNode&)> CellIn(const std::string& table, int row, int column = -1);

}  // namespace halvorn::test
