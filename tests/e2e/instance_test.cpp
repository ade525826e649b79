// One halvorn-dns per AppPath, as a desktop user meets it: the copy that
// autostarted sits in the tray, and the program is started again from the
// menu; or the background updater runs and the window is opened.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_tools.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/read_only.h"
#include "support/standin_process.h"
#include "support/x_session.h"

extern char** environ;

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Shell;
using test::WaitFor;
namespace x = test::x;
using test::ProgramProcess;
using Strings = std::vector<std::string>;

constexpr const char* kTitle = "Halvorn智能DNS";

// The program's windows with exactly this title, mapped or not.
Strings WindowsOf(pid_t pid, const std::string& title, bool visibleOnly) {
    return visibleOnly ? x::Windows(title, pid) : x::AllWindows(title, pid);
}

// A notification area on the virtual display, as a desktop panel gives one.
class Tray {
public:
    Tray() {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::string name = "trayer";
        char* argv[] = {name.data(), nullptr};
        if (posix_spawnp(&pid_, "trayer", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        if (pid_ > 0) WaitFor([this] { return Up(); }, 10s);
    }
    ~Tray() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    Tray(const Tray&) = delete;
    Tray& operator=(const Tray&) = delete;
    bool Up() const {
        return pid_ > 0 && !Shell("xdotool search --onlyvisible --pid " + std::to_string(pid_) +
                                  " --class '^trayer$' 2>/dev/null")
                               .empty();
    }

private:
    pid_t pid_ = -1;
};

class Instances : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
        standin_.SetEchoAddress("198.51.100.7");
        // Remembered, and started straight into the tray.
        home_.RememberSignIn("demo@qelvio.example", "demo-pass", true);
    }
    test::StandinProcess standin_;
    test::ProgramHome home_{standin_};
};

TEST_F(Instances, ASecondWindowStartBringsTheFirstBackFromTheTray) {
    Tray tray;
    ASSERT_TRUE(tray.Up()) << "trayer did not start";
    ProgramProcess first({}, home_.Env());
    ASSERT_TRUE(first.started());
    // It signs in from the saved settings, runs its pass and hides in the tray.
    ASSERT_TRUE(WaitFor([&] { return WindowsOf(first.pid(), kTitle, false).size() == 1; }, 20s)) << first.Stderr();
    const std::string window = WindowsOf(first.pid(), kTitle, false).at(0);
    ASSERT_TRUE(WaitFor([&] { return standin_.RequestCount("/API/Domain.List") >= 1 && !x::Viewable(window); }, 20s))
        << "the window did not go to the tray";
    std::this_thread::sleep_for(1s);
    ASSERT_FALSE(x::Viewable(window)) << "it came back by itself";

    ProgramProcess second({}, home_.Env());
    EXPECT_EQ(second.Wait(20s), 0) << second.Stderr();
    EXPECT_TRUE(WaitFor([&] { return x::Viewable(window); }, 10s)) << "the first window stays in the tray";
    EXPECT_TRUE(WaitFor([&] { return x::FocusedWindow() == window; }, 5s))
        << "the first window did not get the focus";
    EXPECT_EQ(WindowsOf(second.pid(), kTitle, false), Strings{}) << "the second start opened no window";
    EXPECT_TRUE(first.Running());

    // Neither does an updater start beside it.
    const int passes = standin_.RequestCount("/API/Domain.List");
    for (const char* mode : {"--once", "--headless"}) {
        ProgramProcess updater({mode}, home_.Env());
        EXPECT_EQ(updater.Wait(20s), 3) << mode;
        EXPECT_NE(updater.Stderr().find("another halvorn-dns (the window) already runs"), std::string::npos)
            << updater.Stderr();
    }
    EXPECT_EQ(standin_.RequestCount("/API/Domain.List"), passes);
}

TEST_F(Instances, AWindowStartBesideTheUpdaterSaysSoInABox) {
    ProgramProcess updater({"--headless"}, home_.Env());
    ASSERT_TRUE(WaitFor([&] { return standin_.RequestCount("/API/Record.List") == 3; }, 20s)) << updater.Stderr();
    standin_.ClearLog();

    ProgramProcess window({}, home_.Env());
    ASSERT_TRUE(WaitFor([&] { return WindowsOf(window.pid(), kTitle, true).size() == 1; }, 20s))
        << window.Stderr();
    const std::string box = WindowsOf(window.pid(), kTitle, true).at(0);
    // A message box, not the main window (750 wide) behind one.
    const std::string info = Shell("xwininfo -id " + box);
    EXPECT_EQ(info.find("Width: 750"), std::string::npos) << info;
    x::Focus(box);
    x::Key("Return");  // 确定
    EXPECT_EQ(window.Wait(10s), 3) << window.Stderr();
    EXPECT_TRUE(updater.Running());
    EXPECT_EQ(standin_.RequestLog().size(), 0u) << "the window start sent nothing";
}

// A data directory that cannot be written: the window's lock is held in the
// runtime directory, so the updater and a second window still find it; with
// no runtime directory either, the window says why in a box and does not start.
TEST_F(Instances, AReadOnlyAppPathIsStillOneInstanceOrRefused) {
    test::TempDir runtime;
    // A data.mdb an earlier start migrated: the migration has nothing to
    // say, and the first pass meets the read-only store on its own.
    test::StoreFile(home_.store()).Exec("ALTER TABLE reclist ADD visit bit");
    test::MakeReadOnly(home_.dir);
    const Strings asUser = test::WithoutRootOverrideLauncher();
    Strings env = home_.Env();
    env.push_back("XDG_RUNTIME_DIR=" + runtime.path().string());
    {
        ProgramProcess first({}, env, {}, asUser);
        ASSERT_TRUE(first.started());
        ASSERT_TRUE(WaitFor([&] { return WindowsOf(first.pid(), kTitle, false).size() == 1; }, 20s)) << first.Stderr();
        ASSERT_TRUE(WaitFor([&] { return standin_.RequestCount("/ip2city.asp") >= 1; }, 20s)) << first.Stderr();
        ProgramProcess updater({"--once"}, env, {}, asUser);
        EXPECT_EQ(updater.Wait(20s), 3);
        EXPECT_NE(updater.Stderr().find("another halvorn-dns (the window) already runs"), std::string::npos)
            << updater.Stderr();
        ProgramProcess second({}, env, {}, asUser);
        EXPECT_EQ(second.Wait(20s), 0) << "handed over to the first window: " << second.Stderr();
        EXPECT_EQ(WindowsOf(second.pid(), kTitle, false), Strings{}) << "the second start opened no window";
        EXPECT_TRUE(first.Running());
    }

    standin_.ClearLog();
    ProgramProcess alone({}, home_.Env(), {"XDG_RUNTIME_DIR"}, asUser);
    ASSERT_TRUE(WaitFor([&] { return WindowsOf(alone.pid(), kTitle, true).size() == 1; }, 20s)) << alone.Stderr();
    const std::string box = WindowsOf(alone.pid(), kTitle, true).at(0);
    const std::string info = Shell("xwininfo -id " + box);
    EXPECT_EQ(info.find("Width: 750"), std::string::npos) << "a box, not the main window: " << info;
    x::Focus(box);
    x::Key("Return");  // 确定
    EXPECT_EQ(alone.Wait(10s), 3) << alone.Stderr();
    EXPECT_NE(alone.Stderr().find("; not starting without the one-instance lock"), std::string::npos) << alone.Stderr();
    EXPECT_EQ(standin_.RequestLog().size(), 0u) << "the refused start sent nothing";
}

}  // namespace
}  // namespace halvorn
