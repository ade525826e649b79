// The program binary itself under an X display, driven by synthetic key
// presses the way a person would: it starts, asks for a login over its main
// window, and writes the sign-in to Config.ini.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/shell_tools.h"
#include "support/temp_dir.h"

extern char** environ;

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Shell;

// The id of the visible top-level window with exactly this title, waiting for it.
std::string WaitForWindow(const std::string& title, std::chrono::milliseconds limit = 15s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        std::string id = Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null | head -n 1");
        if (!id.empty()) return id;
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

// A window's title as the X server holds it: the name a window manager shows
// (_NET_WM_NAME) and the older WM_NAME, each as the text between the quotes.
struct XTitle {
    std::string net, legacy;
};
XTitle TitleOf(const std::string& id) {
    const auto value = [&](const char* property) {
        const std::string line = Shell("xprop -id " + id + " -notype " + property + " 2>/dev/null");
        const std::size_t open = line.find(" = \"");
        if (open == std::string::npos || line.back() != '"') return "(none: " + line + ")";
        return line.substr(open + 4, line.size() - open - 5);
    };
    return {value("_NET_WM_NAME"), value("WM_NAME")};
}

// Every visible window whose WM_NAME or _NET_WM_NAME is exactly this title.
std::vector<std::string> WindowsTitled(const std::string& title) {
    return test::SplitLines(Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null"));
}

bool WaitUntilGone(const std::string& title, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (Shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

class RunningProgram {
public:
    explicit RunningProgram(const test::TempDir& home) {
        const std::string exe = std::string(HALVORN_BIN_DIR) + "/halvorn-dns";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0 || entry.rfind("LC_ALL=", 0) == 0) continue;
            env.push_back(entry);
        }
        // A desktop session has a UTF-8 locale; without one the X title of the
        // window cannot carry its Chinese name.
        env.push_back("LC_ALL=C.UTF-8");
        env.push_back("HALVORN_HOME=" + home.path().string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string arg0 = exe;
        char* argv[] = {arg0.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~RunningProgram() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    bool started() const { return pid_ > 0; }
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

TEST(Program, StartsAsksForALoginAndSignsIn) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::TempDir home;
    std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini",
                               home / "Config.ini");
    RunningProgram program(home);
    ASSERT_TRUE(program.started());

    const std::string mainWindow = WaitForWindow("Halvorn智能DNS");
    ASSERT_FALSE(mainWindow.empty()) << "the main window did not appear";
    const std::string login = WaitForWindow("登录");
    ASSERT_FALSE(login.empty()) << "the login dialog did not open over the main window";
    // Exactly these, with nothing of the program's name appended.
    EXPECT_EQ(TitleOf(mainWindow).net, "Halvorn智能DNS");
    EXPECT_EQ(TitleOf(mainWindow).legacy, "Halvorn智能DNS");
    EXPECT_EQ(TitleOf(login).net, "登录");
    EXPECT_EQ(TitleOf(login).legacy, "登录");

    Shell("xdotool windowfocus --sync " + login);
    Shell("xdotool type --delay 20 'demo@qelvio.example'");
    Shell("xdotool key Return");  // on to the password
    Shell("xdotool type --delay 20 'demo-pass'");
    Shell("xdotool key Return");  // signs in
    EXPECT_TRUE(WaitUntilGone("登录")) << "the dialog stays open after a sign-in";
    EXPECT_TRUE(program.alive());

    // The remember box was not ticked: the keys are written, and empty.
    const std::string ini = test::ReadFile(home / "Config.ini");
    EXPECT_NE(ini.find("USERNAME=\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("USERPWD=\n"), std::string::npos) << ini;
    EXPECT_FALSE(std::filesystem::exists(home / "data.mdb")) << "the program never creates its store";
}

// The error report is a box titled with the program's name, as the window
// manager shows it; the sign-in that failed to save leaves the login open.
TEST(Program, ErrorReportCarriesTheProgramTitle) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::TempDir home;
    // A directory where Config.ini belongs: it reads as empty, and no write
    // can replace it, not even root's.
    std::filesystem::create_directory(home / "Config.ini");
    RunningProgram program(home);
    ASSERT_TRUE(program.started());

    const std::string mainWindow = WaitForWindow("Halvorn智能DNS");
    ASSERT_FALSE(mainWindow.empty()) << "the main window did not appear";
    const std::string login = WaitForWindow("登录");
    ASSERT_FALSE(login.empty()) << "the login dialog did not open";
    Shell("xdotool windowfocus --sync " + login);
    Shell("xdotool type --delay 20 'demo@qelvio.example'");
    Shell("xdotool key Return");
    Shell("xdotool type --delay 20 'demo-pass'");
    Shell("xdotool key Return");

    std::string box;
    for (int i = 0; i < 150 && box.empty(); ++i) {
        for (const std::string& id : WindowsTitled("Halvorn智能DNS"))
            if (id != mainWindow) box = id;
        if (box.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(box.empty()) << "no error box opened";
    EXPECT_EQ(TitleOf(box).net, "Halvorn智能DNS");
    EXPECT_EQ(TitleOf(box).legacy, "Halvorn智能DNS");

    Shell("xdotool windowfocus --sync " + box);
    Shell("xdotool key Return");  // 确定
    for (int i = 0; i < 100 && WindowsTitled("Halvorn智能DNS").size() > 1; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(WindowsTitled("Halvorn智能DNS"), std::vector<std::string>{mainWindow}) << "the box stays open";
    EXPECT_EQ(WindowsTitled("登录"), std::vector<std::string>{login}) << "the login stays open after the failure";
    EXPECT_TRUE(program.alive());
}

}  // namespace
}  // namespace halvorn
