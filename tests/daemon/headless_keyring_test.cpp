// The updater and a sign-in remembered in the desktop's keyring: the built
// program with gnome-keyring-daemon on a private session bus, or with no
// session bus at all, as a user manager at boot may run it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "service/LoginSettings.h"
#include "support/private_keyring.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "demo@qelvio.example";
constexpr const char* kPassword = "demo-pass";

// One home serves every run: the sign-in is saved once, then read with the bus present and again
// without it, so a different result can only come from the bus.
TEST(HeadlessKeyring, TakesThePasswordFromTheKeyringOrSaysWhyItCannot) {
    test::StandinProcess standin;
    test::ProgramHome home(standin);
    test::PrivateKeyring keyring;
    // Signed in with the window in the desktop session, "记住登录信息" ticked.
    ASSERT_EQ(test::InChild({keyring.Env()},
                            [&] {
                                const SecretStore store;
                                return SaveLogin(home.config().string(), Seal(home.sealKeyDir()), kUser, kPassword, true,
                                                 &store);
                            }),
              "");
    // The file holds this marker, not the password; were the password itself here, the runs below
    // could succeed without asking the keyring.
    ASSERT_EQ(IniFile(home.config().string()).ReadString("LOGIN", "USERPWD", ""), "@keyring");

    // Appends one bus setting to the home's environment and fills `log` before returning. A
    // program still running after 30 seconds gives -1, which matches neither the 0 nor the 2
    // expected below.
    const auto run = [&](const std::string& mode, const std::string& bus, std::string& log) {
        std::vector<std::string> env = home.Env();
        env.push_back(bus);
        test::ProgramProcess program({mode}, env, {"DISPLAY", "WAYLAND_DISPLAY"});
        EXPECT_TRUE(program.started());
        const int status = program.Wait(30s).value_or(-1);
        log = program.Stderr();
        return status;
    };

    std::string log;
    EXPECT_EQ(run("--once", keyring.Env(), log), 0) << log;
    const auto requests = standin.RequestLog();
    // Stops here when nothing was sent, since back() on an empty log is undefined.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().Field("login_password"), kPassword);

    for (const char* mode : {"--once", "--headless"}) {
        SCOPED_TRACE(mode);
        // Drops the requests of the run before, or the count of 0 at the end of this pass would
        // include them.
        standin.ClearLog();
        // Even --headless has to end by itself here; one that stayed up to retry would show as -1.
        EXPECT_EQ(run(mode, keyring.NoBusEnv(), log), 2);
        const auto lines = test::SplitLines(log);
        ASSERT_EQ(lines.size(), 1u) << log;
        // Searching backwards from position 0 can match only at the start, so 0 means the line
        // begins with this text and whatever follows is left open.
        EXPECT_EQ(lines[0].rfind("halvorn-dns: cannot reach the desktop's keyring, where the password of "
                                 "demo@qelvio.example is remembered",
                                 0),
                  0u)
            << log;
        EXPECT_NE(log.find("set PasswordStore=file in section [SERVICE] of " + home.config().string()),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
        EXPECT_EQ(standin.RequestLog().size(), 0u) << "nothing is sent without the password";
    }
}

}  // namespace
}  // namespace halvorn
