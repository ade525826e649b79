// The program used with the keyboard alone and heard through a screen
// reader: the real program under the X display, keys pressed with xdotool,
// and what has the focus, its name, role and states, and the text events
// read back over the accessibility bus as Orca reads them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/accessibility_bus.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"
#include "support/x_session.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::AccessibleNode;
using test::CellIn;
using test::Named;
using test::NameStarts;
using test::WaitFor;
namespace x = test::x;

// The account whose password holds "&", "+", "=", a space and Chinese.
constexpr const char* kOddUser = "odd+mail@qelvio.example";
constexpr const char* kOddPassword = "a&b+c=d e密码%";
constexpr int kOddPasswordLength = 12;
// What is typed: xdotool loses characters outside the keyboard's map now
// and then, so the Chinese ones come in through the remembered password.
constexpr const char* kTyped = "p&ss+w=rd %";
constexpr int kTypedLength = 11;

class KeyboardUse : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    }

    void Start() {
        std::vector<std::string> env = home_.Env();
        for (const std::string& e : bus_.Env()) env.push_back(e);
        env.push_back("XDG_RUNTIME_DIR=" + runtime_.path().string());
        program_ = std::make_unique<test::ProgramProcess>(std::vector<std::string>{}, env,
                                                          std::vector<std::string>{"QT_QPA_PLATFORM"});
        ASSERT_TRUE(program_->started());
        ASSERT_TRUE(bus_.WaitForApplication(pid())) << "the program is not on the accessibility bus\n"
                                                    << program_->Stderr();
    }
    pid_t pid() const { return program_->pid(); }

    // The window with this title, given the keyboard as a window manager
    // gives it to a window that opens; empty when none came.
    std::string FocusWindow(const std::string& title) {
        const std::string id = x::WaitForWindow(title, pid());
        if (!id.empty()) x::Focus(id);
        return id;
    }
    static bool WindowGone(const std::string& id) { return x::WaitUntilHidden(id); }

    static void Key(const std::string& keys) { x::Key(keys); }
    static void Type(const std::string& text) { x::Type(text); }
    // Back in the main window once a dialog has closed, as a window manager
    // gives the keyboard back to the window below.
    void BackToMain(const std::string& dialog) {
        EXPECT_TRUE(WindowGone(dialog)) << "the dialog closed";
        FocusWindow("Halvorn智能DNS");
    }

    // Waits for the focus to meet `wanted` and checks it did; `step` names
    // the step in the message.
    AccessibleNode ExpectFocus(const std::function<bool(const AccessibleNode&)>& wanted, const std::string& step) {
        const AccessibleNode focus = bus_.WaitForFocus(pid(), wanted, 8s);
        EXPECT_TRUE(focus.found && wanted(focus)) << step << ": the focus is on " << focus.Describe();
        return focus;
    }

    int Requests(const std::string& action) { return standin_.RequestCount("/API/" + action); }

    // The login dialog filled and signed in from the keyboard.
    void SignIn(const std::string& user, const std::string& password) {
        ASSERT_FALSE(FocusWindow("登录").empty()) << program_->Stderr();
        ExpectFocus(Named("E-Mail：", "text"), "the login dialog opens");
        Type(user);
        Key("Tab");
        Type(password);
        Key("Tab Tab Tab");
        ExpectFocus(Named("登录", "push button"), "Tab to 登录");
        Key("Return");
        ASSERT_TRUE(WaitFor([&] { return Requests("Domain.List") > 0; }, 15s)) << program_->Stderr();
    }

    test::AccessibilityBus& bus_ = test::AccessibilityBus::Get();
    test::StandinProcess standin_;
    test::ProgramHome home_{standin_};
    test::TempDir runtime_;
    std::unique_ptr<test::ProgramProcess> program_;
};

bool OnlyMasks(const std::string& text) { return text.find_first_not_of('*') == std::string::npos; }

// Typing into 密码, and the saved password the dialog shows at its next
// showing: over the bus the field's text and its every text event are masks.
TEST_F(KeyboardUse, ThePasswordGoesOverTheBusAsMasksOnly) {
    Start();
    ASSERT_FALSE(FocusWindow("登录").empty());
    ExpectFocus(Named("E-Mail：", "text"), "the dialog opens");
    Type(kOddUser);
    Key("Tab");
    ExpectFocus(Named("密码：", "password text"), "Tab to 密码");
    bus_.ClearEvents();
    Type(kTyped);
    Key("BackSpace");
    Type("%");
    const AccessibleNode field = bus_.Focus(pid());
    EXPECT_EQ(field.text, std::string(kTypedLength, '*')) << "the field's text";
    int inserted = 0;
    int removed = 0;
    for (const test::TextEvent& e : bus_.TextEvents(pid())) {
        EXPECT_TRUE(OnlyMasks(e.text)) << e.kind << " \"" << e.text << "\" from " << e.sourceName;
        (e.kind == "insert" ? inserted : removed) += static_cast<int>(e.text.size());
    }
    EXPECT_EQ(inserted, kTypedLength + 1) << "one event character per character typed";
    EXPECT_EQ(removed, 1);

    // The field holds what was typed: the sign-in sends it.
    Key("Tab Tab Tab");
    ExpectFocus(Named("登录", "push button"), "Tab to 登录");
    Key("Return");
    ASSERT_TRUE(WaitFor([&] { return Requests("Domain.List") > 0; }, 15s)) << program_->Stderr();
    for (const auto& r : standin_.RequestLog()) {
        if (r.path == "/API/Domain.List") {
            EXPECT_EQ(r.Field("login_password"), kTyped);
        }
    }

    // A remembered password, shown in the field at the next start.
    program_.reset();
    home_.RememberSignIn(kOddUser, kOddPassword);
    bus_.ClearEvents();
    Start();
    ASSERT_FALSE(FocusWindow("登录").empty());
    Key("Tab");
    const AccessibleNode saved = ExpectFocus(Named("密码：", "password text"), "Tab to the saved password");
    EXPECT_EQ(saved.text, std::string(kOddPasswordLength, '*'));
    const std::vector<test::TextEvent> shown = bus_.TextEvents(pid());
    EXPECT_FALSE(shown.empty()) << "showing the saved password sends its text event";
    for (const test::TextEvent& e : shown)
        EXPECT_TRUE(OnlyMasks(e.text) || e.sourceRole != "password text")
            << e.kind << " \"" << e.text << "\" from " << e.sourceName;
    standin_.ClearLog();
    Key("Tab Tab Tab Return");
    ASSERT_TRUE(WaitFor([&] { return Requests("Domain.List") > 0; }, 15s)) << program_->Stderr();
    for (const auto& r : standin_.RequestLog()) {
        if (r.path == "/API/Domain.List") {
            EXPECT_EQ(r.Field("login_password"), kOddPassword) << "the field held the remembered password";
        }
    }
}

// The login dialog's Tab order follows the screen, its links are links, and
// Enter (or the keypad's Enter) on the focused 登录 signs in.
TEST_F(KeyboardUse, TheLoginDialogByKeyboard) {
    for (const char* enter : {"Return", "KP_Enter"}) {
        SCOPED_TRACE(enter);
        standin_.ClearLog();
        Start();
        ASSERT_FALSE(FocusWindow("登录").empty());
        const struct {
            const char* name;
            const char* role;
        } order[] = {
            {"E-Mail：", "text"},        {"密码：", "password text"}, {"记住登录信息", "check box"},
            {"开机自动运行", "check box"}, {"登录", "push button"},    {"注册帐号", "link"},
            {"忘记密码", "link"},          {"E-Mail：", "text"},
        };
        for (const auto& o : order) {
            const AccessibleNode n = ExpectFocus(Named(o.name, o.role), std::string("Tab to ") + o.name);
            if (std::string(o.role) == "link") {
                EXPECT_EQ(n.actions.empty() ? "" : n.actions.front(), "Press") << "a link a screen reader can press";
            }
            if (std::string(o.name) == "E-Mail：" && n.text.empty()) Type("demo@qelvio.example");
            if (std::string(o.name) == "密码：" && n.text.empty()) Type("demo-pass");
            Key("Tab");
        }
        Key("shift+Tab shift+Tab shift+Tab shift+Tab");
        ExpectFocus(Named("登录", "push button"), "back to 登录");
        EXPECT_EQ(Requests("Domain.List"), 0);
        Key(enter);
        EXPECT_TRUE(WaitFor([&] { return Requests("Domain.List") > 0; }, 15s)) << "Enter on the focused 登录 signs in";
        program_.reset();
    }
}

// A menu of the program opened, as a screen reader hears it.
bool MenuShown(const std::vector<test::ShowingEvent>& events) {
    for (const test::ShowingEvent& e : events)
        if (e.shown && e.sourceRole == "popup menu") return true;
    return false;
}

// From sign-in through a domain's records, the editor, back to the list and
// About, with the keyboard alone. In a grid the focus is on its current
// cell, which is what a screen reader says.
TEST_F(KeyboardUse, AWholeWalkWithTheKeyboardAlone) {
    Start();
    ASSERT_NO_FATAL_FAILURE(SignIn("demo@qelvio.example", "demo-pass"));
    ASSERT_FALSE(FocusWindow("Halvorn智能DNS").empty());
    AccessibleNode n = ExpectFocus(CellIn("域名列表", 1, 0), "the domain list has the focus after sign-in, on row 1");
    EXPECT_EQ(n.name, "example.com");
    EXPECT_EQ(n.columns, 4) << "the hidden id column is no column";

    // F6 goes round the status bar, the tool band and the grid; the arrows walk them.
    Key("F6");
    n = ExpectFocus([](const AccessibleNode& f) { return f.role == "label" && f.parentName == "状态栏"; },
                    "F6 to the status bar's first panel");
    Key("Right");
    ExpectFocus(NameStarts("剩余更新时间：", "label"), "Right to the countdown");
    Key("F6");
    n = ExpectFocus(Named("登录", "push button"), "F6 to the tool band");
    EXPECT_EQ(n.parentName, "域名工具栏");
    Key("End");
    ExpectFocus(Named("用户：demo@qelvio.example", "label"), "End of the band: who is signed in");
    Key("Left");
    ExpectFocus(Named("关于", "push button"), "Left to 关于");
    Key("Return");
    std::string about = FocusWindow("关于 Qelvio");
    ASSERT_FALSE(about.empty()) << "Enter on 关于 opens the About box";
    ExpectFocus(Named("确定", "push button"), "the About box's button");
    Key("Return");
    BackToMain(about);
    ExpectFocus(Named("关于", "push button"), "the box closed with Enter, the focus back on 关于");
    Key("F1");
    about = FocusWindow("关于 Qelvio");
    ASSERT_FALSE(about.empty()) << "F1 opens the About box";
    Key("Escape");
    BackToMain(about);

    Key("Home");
    ExpectFocus(Named("登录", "push button"), "Home of the band");
    Key("F6");
    ExpectFocus(CellIn("域名列表", 1), "F6 to the grid, on its current cell");
    int before = Requests("Domain.List");
    Key("F5");
    EXPECT_TRUE(WaitFor([&] { return Requests("Domain.List") == before + 1; }, 10s)) << "F5 lists the domains again";

    // Right and Left move the current cell along row 1, the selected row.
    Key("Right");
    n = ExpectFocus(CellIn("域名列表", 1, 1), "Right along row 1");
    EXPECT_EQ(n.name, "6") << "example.com's record count";
    Key("Left");
    n = ExpectFocus(CellIn("域名列表", 1, 0), "Left back");
    EXPECT_TRUE(n.Has("selected")) << n.Describe();

    // Tab leaves the grid, and Shift+Tab comes back to its current cell.
    Key("Tab");
    n = ExpectFocus([](const AccessibleNode& f) { return f.role != "table cell" && !f.name.starts_with("域名列表"); },
                    "Tab leaves the grid");
    Key("shift+Tab");
    ExpectFocus(CellIn("域名列表", 1, 0), "Shift+Tab back to the current cell");

    // The menu carries every command of the page; the arrows stop on a
    // disabled one too (启动, as example.com runs), said to be unavailable.
    bus_.ClearEvents();
    Key("Menu");
    ExpectFocus(Named("查看记录", "menu item"), "the menu key opens PopupMenu1, its default first");
    EXPECT_TRUE(MenuShown(bus_.ShowingEvents(pid()))) << "the menu is announced";
    Key("Down Down Down");
    n = ExpectFocus(Named("启动", "menu item"), "down to 启动");
    EXPECT_FALSE(n.Has("enabled") || n.Has("sensitive")) << n.Describe();
    Key("Up Up Up Up");
    ExpectFocus(Named("关于", "menu item"), "round to its last entry");
    Key("Escape");
    ExpectFocus(CellIn("域名列表", 1, 0), "Escape from the menu: back on the row's cell");

    // Enter opens the selected domain's records.
    before = Requests("Record.List");
    Key("Return");
    n = ExpectFocus(CellIn("记录列表", 1), "the record list has the focus, on row 1");
    EXPECT_EQ(n.parentName, "记录列表：example.com") << "the table says whose records it holds";
    EXPECT_EQ(n.columns, 9) << "the hidden id column is no column";
    EXPECT_TRUE(WaitFor([&] { return Requests("Record.List") == before + 1; }, 10s));
    EXPECT_EQ(standin_.RequestLog().back().Field("domain_id"), "10") << "example.com's records";

    Key("F6 F6");
    n = ExpectFocus(Named("返回", "push button"), "F6 twice to the record page's band");
    EXPECT_EQ(n.parentName, "记录工具栏");
    Key("End");
    ExpectFocus(Named("域名：example.com", "label"), "End of the band: the domain");
    Key("Home Right");
    ExpectFocus(Named("新建", "push button"), "Right to 新建");

    // Insert opens a new record; Enter on the focused 取消 creates nothing.
    Key("Insert");
    std::string editor = FocusWindow("新建记录");
    ASSERT_FALSE(editor.empty()) << "Insert opens the editor";
    ExpectFocus(Named("确定", "push button"), "the editor's first control");
    Key("Tab");
    ExpectFocus(Named("取消", "push button"), "Tab to 取消");
    Key("Return");
    BackToMain(editor);
    EXPECT_EQ(Requests("Record.Create"), 0) << "Enter pressed the focused 取消";

    // The second record (www on 电信) becomes the selected one.
    Key("F6");
    ExpectFocus(CellIn("记录列表", 1), "F6 to the record grid, on its current cell");
    Key("Down");
    n = ExpectFocus(CellIn("记录列表", 2, 0), "Down to row 2");
    EXPECT_EQ(n.name, "www");
    EXPECT_TRUE(n.Has("selected")) << n.Describe();
    Key("F2");
    editor = FocusWindow("修改记录");
    ASSERT_FALSE(editor.empty()) << "F2 edits the record";
    // The editor is the one of the new record: 取消 kept the focus. The type
    // box is named by its chosen type.
    const struct {
        const char* name;
        const char* role;
    } fields[] = {
        {"取消", "push button"}, {"主机名", "text"},       {"A", "combo box"},
        {"记录值", "text"},      {"MX优先级", "text"},    {"TTL", "text"},          {"同步更新IP", "check box"},
        {"电信", "radio button"}, {"确定", "push button"}, {"取消", "push button"},
    };
    for (const auto& f : fields) {
        n = ExpectFocus(Named(f.name, f.role), std::string("the editor's Tab order: ") + f.name);
        if (std::string(f.role) == "radio button") {
            EXPECT_TRUE(n.Has("checked")) << "Tab lands on the record's line";
        }
        Key("Tab");
    }
    Key("Escape");
    BackToMain(editor);
    EXPECT_EQ(Requests("Record.Modify"), 0);
    ExpectFocus(CellIn("记录列表", 2, 0), "Escape from the editor: back on the row's cell");

    // Delete asks; Enter on the focused 取消 keeps the record.
    Key("Delete");
    const std::string confirm = FocusWindow("确认");
    ASSERT_FALSE(confirm.empty()) << "Delete asks first";
    ExpectFocus(Named("确定", "push button"), "the box opens on its default");
    Key("Tab");
    ExpectFocus(Named("取消", "push button"), "Tab to 取消");
    Key("KP_Enter");
    BackToMain(confirm);
    EXPECT_EQ(Requests("Record.Remove"), 0) << "the keypad's Enter pressed the focused 取消";
    ExpectFocus(CellIn("记录列表", 2, 0), "back on the row's cell after the box");

    // Enter on a record does what a double-click does: 状态切换.
    Key("Return");
    EXPECT_TRUE(WaitFor([&] { return Requests("Record.Status") == 1; }, 10s)) << "Enter toggles the record's status";
    for (const auto& r : standin_.RequestLog()) {
        if (r.path == "/API/Record.Status") {
            EXPECT_EQ(r.Field("domain_id"), "10");
            EXPECT_FALSE(r.Field("record_id").empty()) << "the selected record's";
        }
    }
    n = ExpectFocus(CellIn("记录列表", 1), "the list again after the toggle, on its current cell");

    const int listed = Requests("Record.List");
    Key("F5");
    EXPECT_TRUE(WaitFor([&] { return Requests("Record.List") == listed + 1; }, 10s)) << "F5 lists the records again";

    Key("Alt+Left");
    n = ExpectFocus(CellIn("域名列表", 1, 0), "Alt+Left goes back to the domain list");
    EXPECT_EQ(n.name, "example.com") << "the selected row is still the first domain";
    Key("Return");
    ExpectFocus(CellIn("记录列表", 1), "the records again");
    Key("BackSpace");
    ExpectFocus(CellIn("域名列表", 1, 0), "Backspace goes back too");
    Key("Return");
    ExpectFocus(CellIn("记录列表", 1), "the records once more");
    bus_.ClearEvents();
    Key("shift+F10");
    ExpectFocus(Named("状态切换", "menu item"), "Shift+F10 opens PopupMenu2, its default first");
    EXPECT_TRUE(MenuShown(bus_.ShowingEvents(pid()))) << "the menu is announced";
    Key("Up");
    ExpectFocus(Named("返回", "menu item"), "PopupMenu2 ends with 返回");
    Key("Return");
    before = Requests("Record.List");
    ExpectFocus(CellIn("域名列表", 1, 0), "返回 from the menu");
    bus_.Pump(300ms);
    EXPECT_EQ(Requests("Record.List"), before) << "going back loads nothing";

    // Insert adds a domain; Enter on the focused 取消 sends nothing.
    Key("Insert");
    const std::string add = FocusWindow("添加域名");
    ASSERT_FALSE(add.empty()) << "Insert opens the add-domain dialog";
    ExpectFocus(Named("域名", "text"), "the name field");
    Type("keys.example");
    Key("Tab");
    ExpectFocus(Named("确定", "push button"), "Tab to 确定, enabled by the name");
    Key("Tab");
    ExpectFocus(Named("取消", "push button"), "Tab to 取消");
    Key("Return");
    BackToMain(add);
    EXPECT_EQ(Requests("Domain.Create"), 0) << "Enter pressed the focused 取消";
    ExpectFocus(CellIn("域名列表", 1, 0), "the focus back in the list, on its current cell");
}

}  // namespace
}  // namespace halvorn
