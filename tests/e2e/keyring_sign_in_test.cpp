// The window and the desktop's keyring: gnome-keyring-daemon on a private
// session bus, the program under the X display, its login dialog driven by
// key presses. A sign-in with "记住登录信息" ticked goes to the keyring, and
// the next start signs in from it without asking.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "support/private_keyring.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"
#include "support/x_session.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;
namespace x = test::x;

bool SignedInToTheService(test::StandinProcess& standin) {
    for (const auto& r : standin.RequestLog())
        if (r.path == "/API/Domain.List" && r.Field("login_password") == "demo-pass") return true;
    return false;
}

TEST(KeyringSignIn, ARememberedSignInGoesToTheKeyringAndTheNextStartSignsInFromIt) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::StandinProcess standin;
    test::ProgramHome home(standin);
    IniFile(home.config().string()).WriteString("LOGIN", "AUTO", "1");  // "记住登录信息" ticked
    test::PrivateKeyring keyring;
    std::vector<std::string> withKeyring = home.Env();
    withKeyring.push_back(keyring.Env());

    {
        test::ProgramProcess program({}, withKeyring, {"QT_QPA_PLATFORM"});
        ASSERT_TRUE(program.started());
        const std::string login = x::WaitForWindow("登录");
        ASSERT_FALSE(login.empty()) << "no login dialog\n" << program.Stderr();
        x::SignInThroughLogin(login);
        ASSERT_TRUE(WaitFor([&] { return SignedInToTheService(standin); }, 15s)) << program.Stderr();
    }
    const std::string ini = test::ReadFile(home.config());
    EXPECT_NE(ini.find("\nUSERPWD=@keyring\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("demo-pass"), std::string::npos) << ini;

    standin.ClearLog();
    {
        test::ProgramProcess program({}, withKeyring, {"QT_QPA_PLATFORM"});
        ASSERT_TRUE(program.started());
        EXPECT_TRUE(WaitFor([&] { return SignedInToTheService(standin); }, 15s)) << program.Stderr();
        EXPECT_EQ(x::Windows("登录"), std::vector<std::string>{}) << "it asked again";
    }

    // Where no keyring answers, the password cannot be had: it asks.
    standin.ClearLog();
    test::ProgramProcess program({}, home.Env(), {"QT_QPA_PLATFORM"});
    ASSERT_TRUE(program.started());
    EXPECT_FALSE(x::WaitForWindow("登录").empty()) << program.Stderr();
    EXPECT_TRUE(WaitFor([&] { return x::Windows("Halvorn智能DNS", program.pid()).size() == 2; }, 10s))
        << "a box over the dialog says that the keyring cannot be reached";
    EXPECT_EQ(standin.RequestCount("/API/Domain.List"), 0);
}

}  // namespace
}  // namespace halvorn
