// The proxy setting of Config.ini as the built program reads it: --once with
// the address page on a name that only the logging proxy resolves and the
// API on the loopback stand-in, which no proxy ever sees.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "support/logging_proxy.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

TEST(HeadlessProxy, TheSettingOrTheVariablesLeadThePageThroughItAndNeverTheLoopbackApi) {
    test::StandinProcess standin;
    standin.SetEchoAddress("198.51.100.7");
    test::ProgramHome home(standin);
    home.RememberSignIn("demo@qelvio.example", "demo-pass");
    test::LoggingProxy proxy(standin.port(), standin.port());
    IniFile(home.config().string()).WriteString("SERVICE", "AddressPageUrl", "http://page.qelvio.test/ip2city.asp");

    const std::string variable = "http_proxy=" + proxy.url();
    const struct {
        const char* what;
        std::string setting;  // Proxy in [SERVICE]
        Strings env;
        int status;
        Strings proxied;
    } cases[] = {
        {"named in Config.ini", proxy.url(), {}, 0, {"GET http://page.qelvio.test/ip2city.asp HTTP/1.1"}},
        {"left to the variables", "", {variable}, 0, {"GET http://page.qelvio.test/ip2city.asp HTTP/1.1"}},
        {"turned off", "none", {variable}, 1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        IniFile(home.config().string()).WriteString("SERVICE", "Proxy", c.setting);
        proxy.ClearLog();
        standin.ClearLog();
        Strings env = home.Env();
        env.insert(env.end(), c.env.begin(), c.env.end());
        test::ProgramProcess program({"--once"}, env, {"DISPLAY", "WAYLAND_DISPLAY"});
        ASSERT_TRUE(program.started());
        EXPECT_EQ(program.Wait(30s).value_or(-1), c.status) << program.Stderr();
        EXPECT_EQ(proxy.RequestLines(), c.proxied);
        EXPECT_EQ(standin.RequestCount("/API/Domain.List"), c.status == 0 ? 1 : 0) << "the API went direct";
    }
}

}  // namespace
}  // namespace halvorn
