// The sign-up page of the built program, opened from its login dialog with
// the keyboard: what the terminal shows of the browser engine's start, and a
// start as root with the engine's sandbox on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/IniFile.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"
#include "support/x_session.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Shell;
using test::WaitFor;
namespace x = test::x;

int SignUpGets(test::StandinProcess& standin) {
    int n = 0;
    for (const auto& request : standin.RequestLog()) n += request.method == "GET" && request.target == "/SignUp/";
    return n;
}

// The engine's report of its graphics set-up (Qt's lines), and the browser's
// own log lines ("[pid:tid:date/time:LEVEL:file(line)] ...").
bool HasEngineChatter(const std::string& text) {
    static const std::regex browserLog(R"(\[\d+:\d+:\d+/\d+\.\d+:[A-Z]+:)");
    return text.find("GL Type") != std::string::npos || text.find("Init Parameters") != std::string::npos ||
           std::regex_search(text, browserLog);
}

TEST(WebPagesOfTheProgram, TheEnginesStartStaysOffTheTerminalAndRootIsToldWhy) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::StandinProcess standin;
    const bool root = ::geteuid() == 0;
    const struct {
        const char* how;
        std::vector<std::string> env;
        std::vector<std::string> unset;
        bool rootOnly;
        bool loads;    // the page is fetched and shown
        bool chatter;  // the engine's report reaches standard error
    } runs[] = {
        {"as it starts", {}, {}, false, true, false},
        {"with Qt's logging rules asking for it", {"QT_LOGGING_RULES=qt.webenginecontext.info=true"}, {}, false, true,
         true},
        {"as root with the sandbox on", {}, {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS"}, true, false,
         false},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.how);
        if (run.rootOnly && !root) continue;
        test::ProgramHome home(standin);
        IniFile(home.config().string()).WriteString("SERVICE", "ServiceSiteUrl", standin.baseUrl());
        std::vector<std::string> env = home.Env();
        env.insert(env.end(), run.env.begin(), run.env.end());
        std::vector<std::string> unset = run.unset;
        unset.push_back("QT_LOGGING_RULES");
        for (const std::string& set : run.env) std::erase(unset, set.substr(0, set.find('=')));
        const int gets = SignUpGets(standin);
        test::ProgramProcess program({}, env, unset);
        ASSERT_TRUE(program.started());

        const std::string login = x::WaitForWindow("登录", program.pid(), 20s);
        ASSERT_FALSE(login.empty()) << program.Stderr();
        x::Focus(login);
        // E-Mail, password, 登录, the two boxes, then the link 注册帐号.
        x::Key("Tab Tab Tab Tab Tab space", 50);
        const std::string signUp = x::WaitForWindow("注册帐号", program.pid(), 20s);
        ASSERT_FALSE(signUp.empty()) << program.Stderr();
        if (run.loads) {
            EXPECT_TRUE(WaitFor([&] { return SignUpGets(standin) == gets + 1; }, 20s)) << program.Stderr();
        }
        std::this_thread::sleep_for(3s);  // the engine has started, or would have
        EXPECT_TRUE(program.Running()) << program.Stderr();
        if (!run.loads) {
            EXPECT_EQ(SignUpGets(standin), gets);
        }
        const std::string err = program.Stderr();
        EXPECT_EQ(HasEngineChatter(err), run.chatter) << err;
    }
}

}  // namespace
}  // namespace halvorn
