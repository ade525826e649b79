// The program binary itself under an X display, driven by synthetic key
// presses the way a person would: it starts, asks for a login over its main
// window, and writes the sign-in to Config.ini.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/x_session.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Shell;
using test::WaitFor;
namespace x = test::x;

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

TEST(Program, StartsAsksForALoginAndSignsIn) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::TempDir home;
    std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini",
                               home / "Config.ini");
    // Qt picks the X display, as in a desktop session.
    test::ProgramProcess program({}, test::HomeEnv(home.path()), {"QT_QPA_PLATFORM"});
    ASSERT_TRUE(program.started());

    const std::string mainWindow = x::WaitForWindow("Halvorn智能DNS");
    ASSERT_FALSE(mainWindow.empty()) << "the main window did not appear\n" << program.Stderr();
    const std::string login = x::WaitForWindow("登录");
    ASSERT_FALSE(login.empty()) << "the login dialog did not open over the main window";
    // Exactly these, with nothing of the program's name appended.
    EXPECT_EQ(TitleOf(mainWindow).net, "Halvorn智能DNS");
    EXPECT_EQ(TitleOf(mainWindow).legacy, "Halvorn智能DNS");
    EXPECT_EQ(TitleOf(login).net, "登录");
    EXPECT_EQ(TitleOf(login).legacy, "登录");

    x::SignInThroughLogin(login);
    EXPECT_TRUE(x::WaitUntilNoWindow("登录")) << "the dialog stays open after a sign-in";
    EXPECT_TRUE(program.Running()) << program.Stderr();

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
    // Qt picks the X display, as in a desktop session.
    test::ProgramProcess program({}, test::HomeEnv(home.path()), {"QT_QPA_PLATFORM"});
    ASSERT_TRUE(program.started());

    const std::string mainWindow = x::WaitForWindow("Halvorn智能DNS");
    ASSERT_FALSE(mainWindow.empty()) << "the main window did not appear\n" << program.Stderr();
    const std::string login = x::WaitForWindow("登录");
    ASSERT_FALSE(login.empty()) << "the login dialog did not open";
    x::SignInThroughLogin(login);

    std::string box;
    for (int i = 0; i < 150 && box.empty(); ++i) {
        for (const std::string& id : x::Windows("Halvorn智能DNS"))
            if (id != mainWindow) box = id;
        if (box.empty()) std::this_thread::sleep_for(100ms);
    }
    ASSERT_FALSE(box.empty()) << "no error box opened";
    EXPECT_EQ(TitleOf(box).net, "Halvorn智能DNS");
    EXPECT_EQ(TitleOf(box).legacy, "Halvorn智能DNS");

    x::Focus(box);
    x::Key("Return");  // 确定
    for (int i = 0; i < 100 && x::Windows("Halvorn智能DNS").size() > 1; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(x::Windows("Halvorn智能DNS"), std::vector<std::string>{mainWindow}) << "the box stays open";
    EXPECT_EQ(x::Windows("登录"), std::vector<std::string>{login}) << "the login stays open after the failure";
    EXPECT_TRUE(program.Running()) << program.Stderr();
}

}  // namespace
}  // namespace halvorn
