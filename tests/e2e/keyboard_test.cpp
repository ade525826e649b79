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
#include <utility>
#include <vector>

#include "support/accessibility_bus.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::AccessibleNode;
using test::Named;
using test::NameStarts;
using test::Shell;
using test::WaitFor;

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
        std::string id;
        WaitFor(
            [&] {
                const auto ids = test::SplitLines(Shell("xdotool search --all --onlyvisible --pid " +
                                                        std::to_string(pid()) + " --name '^" + title + "$' 2>/dev/null"));
                if (!ids.empty()) id = ids.front();
                return !ids.empty();
            },
            15s, 100ms);
        if (!id.empty()) Shell("xdotool windowfocus --sync " + id + " 2>/dev/null");
        return id;
    }
    bool WindowGone(const std::string& id) {
        return WaitFor([&] { return Shell("xwininfo -id " + id + " 2>/dev/null").find("IsViewable") == std::string::npos; },
                       10s);
    }

    static void Key(const std::string& keys) { Shell("xdotool key --delay 60 " + keys); }
    // Characters outside the keyboard's map go one at a time: xdotool lends
    // each a key of its own, and a second one sent at once can be lost.
    static void Type(const std::string& text) {
        std::string plain;
        for (std::size_t i = 0; i < text.size();) {
            const auto lead = static_cast<unsigned char>(text[i]);
            const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            if (length == 1) {
                plain += text[i];
            } else {
                if (!plain.empty()) Shell("xdotool type --delay 40 '" + std::exchange(plain, {}) + "'");
                Shell("xdotool type '" + text.substr(i, length) + "'");
                Shell("sleep 0.2");
            }
            i += length;
        }
        if (!plain.empty()) Shell("xdotool type --delay 40 '" + plain + "'");
    }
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

// From sign-in through a domain's records, the editor, back to the list and
// About, with the keyboard alone. Steps marked GRID move in a grid; how a
// grid takes the focus and moves its current cell is the grids' own (see the
// report): they use what the grids do today.
TEST_F(KeyboardUse, AWholeWalkWithTheKeyboardAlone) {
    Start();
    ASSERT_NO_FATAL_FAILURE(SignIn("demo@qelvio.example", "demo-pass"));
    ASSERT_FALSE(FocusWindow("Halvorn智能DNS").empty());
    AccessibleNode n = ExpectFocus(NameStarts("域名列表", "table"), "the domain list has the focus after sign-in");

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
    ExpectFocus(NameStarts("域名列表", "table"), "F6 to the grid");
    int before = Requests("Domain.List");
    Key("F5");
    EXPECT_TRUE(WaitFor([&] { return Requests("Domain.List") == before + 1; }, 10s)) << "F5 lists the domains again";

    // GRID: the first domain's row becomes the selected one (Right and Left
    // move the current cell along row 1).
    Key("Right Left");

    // The menu carries every command of the page; the arrows stop on a
    // disabled one too (启动, as example.com runs), said to be unavailable.
    Key("Menu Down");
    ExpectFocus(Named("查看记录", "menu item"), "the menu key opens PopupMenu1, its default first");
    Key("Down Down Down");
    n = ExpectFocus(Named("启动", "menu item"), "down to 启动");
    EXPECT_FALSE(n.Has("enabled") || n.Has("sensitive")) << n.Describe();
    Key("Up Up Up Up");
    ExpectFocus(Named("关于", "menu item"), "round to its last entry");
    Key("Escape");
    ExpectFocus(NameStarts("域名列表"), "back in the grid after the menu");

    // Enter opens the selected domain's records.
    before = Requests("Record.List");
    Key("Return");
    n = ExpectFocus(NameStarts("记录列表", "table"), "the record list has the focus");
    EXPECT_EQ(n.parentName, "域名：example.com") << "the page says whose records it holds";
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

    // GRID: the second record (www on 电信) becomes the selected one.
    Key("F6");
    ExpectFocus(NameStarts("记录列表", "table"), "F6 to the record grid");
    Key("Down Right Left");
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

    const int listed = Requests("Record.List");
    Key("F5");
    EXPECT_TRUE(WaitFor([&] { return Requests("Record.List") == listed + 1; }, 10s)) << "F5 lists the records again";

    Key("Alt+Left");
    ExpectFocus(NameStarts("域名列表", "table"), "Alt+Left goes back to the domain list");
    // GRID: the selected row is still the first domain.
    Key("Return");
    ExpectFocus(NameStarts("记录列表", "table"), "the records again");
    Key("BackSpace");
    ExpectFocus(NameStarts("域名列表", "table"), "Backspace goes back too");
    Key("Return");
    ExpectFocus(NameStarts("记录列表", "table"), "the records once more");
    Key("Menu Up");
    ExpectFocus(Named("返回", "menu item"), "PopupMenu2 ends with 返回");
    Key("Return");
    before = Requests("Record.List");
    ExpectFocus(NameStarts("域名列表", "table"), "返回 from the menu");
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
    ExpectFocus(NameStarts("域名列表", "table"), "the focus back in the list");
}

}  // namespace
}  // namespace halvorn
