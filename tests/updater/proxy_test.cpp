// The API and the address page behind a proxy: a logging proxy on loopback
// that carries every host it is asked for to the stand-in, so the names
// below lead to the service only through it. The API's https goes through
// a CONNECT tunnel to a TLS front of the stand-in whose certificate the
// transport is told to trust.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/front_end_fakes.h"
#include "platform/HttpTransport.h"
#include "service/ApiAnswers.h"
#include "service/ApiClient.h"
#include "support/logging_proxy.h"
#include "support/scoped_env.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"
#include "support/tls_front.h"
#include "updater/GetLinks.h"

namespace halvorn {
namespace {

using Lines = std::vector<std::string>;
using Mode = ProxyChoice::Mode;

constexpr const char* kApiHost = "api.qelvio.test";
constexpr const char* kPageHost = "page.qelvio.test";
constexpr const char* kEcho = "198.51.100.7";
// The two request lines a proxy sees: https asks for a tunnel to the host and port, while plain
// http sends a GET with the whole URL in it.
constexpr const char* kConnect = "CONNECT api.qelvio.test:443 HTTP/1.1";
constexpr const char* kPageGet = "GET http://page.qelvio.test/ip2city.asp HTTP/1.1";

struct Env {
    const char* name;
    const char* value;
};

class BehindAProxy : public ::testing::Test {
protected:
    BehindAProxy() {
        test::WriteFile(dir_ / "Config.ini", "[WT2]\nM1=成功\n");
        session_.AppPath = dir_.withSlash();
        session_.UserName = "demo@qelvio.example";
        session_.UserPwd = "demo-pass";
        // The address page answers with this, so a run that returns kEcho did reach the page, and
        // an empty address means it did not.
        standin_.SetEchoAddress(kEcho);
    }

    struct Outcome {
        std::string message;  // of one Domain.List
        std::string address;  // of one address lookup
        Lines proxied;        // the request lines the proxy saw
    };

    // Makes one API call and then one address lookup through a transport built for the given proxy
    // mode, and returns both results with what the proxy logged. The API comes first, which is why
    // kConnect stands before kPageGet in the expected lines.
    Outcome Run(Mode mode, const std::vector<Env>& env, const std::string& apiBase, const std::string& pageUrl) {
        std::vector<std::unique_ptr<test::ScopedEnv>> set;
        // Held until Run returns, so the variables are in force both when the transport is built
        // and when it sends its requests.
        for (const Env& e : env) set.push_back(std::make_unique<test::ScopedEnv>(e.name, e.value));
        HttpOptions options;
        options.connectTimeoutMs = 3000;
        options.requestTimeoutMs = 5000;
        options.caBundlePath = front_.certificatePath();
        options.proxy.mode = mode;
        // The address is given only in the Named mode; in the others the transport can learn of
        // the proxy from the variables alone.
        if (mode == Mode::Named) options.proxy.url = proxy_.url();
        HttpTransport http(options);
        ApiClient api(http, session_, apiBase);
        test::RecordingBusy busy;
        proxy_.ClearLog();
        Outcome outcome;
        outcome.message = api.ApiCall(kDomainList, "").message;
        outcome.address = FetchPublicIP(http, busy, pageUrl, "blocked.qelvio.example");
        outcome.proxied = proxy_.RequestLines();
        return outcome;
    }

    std::string Loopback(const char* host, const char* path = "") const {
        return "http://" + std::string(host) + ":" + std::to_string(standin_.port()) + path;
    }

    // None of the machine's own proxy variables reaches a case that does not set it.
    test::ScopedEnv clear_[8] = {{"http_proxy", nullptr},  {"HTTP_PROXY", nullptr}, {"https_proxy", nullptr},
                                 {"HTTPS_PROXY", nullptr}, {"all_proxy", nullptr},  {"ALL_PROXY", nullptr},
                                 {"no_proxy", nullptr},    {"NO_PROXY", nullptr}};
    test::TempDir dir_;
    test::StandinProcess standin_;
    test::TlsFront front_{dir_.path(), kApiHost, standin_.port()};
    test::LoggingProxy proxy_{standin_.port(), front_.port()};
    SessionState session_;
};

TEST_F(BehindAProxy, TheApiAndThePageGoThroughItWhenNamedOrByTheVariables) {
    const std::string proxy = proxy_.url();
    const std::string api = std::string("https://") + kApiHost;
    const std::string page = std::string("http://") + kPageHost + "/ip2city.asp";
    // Env keeps bare pointers, so the proxy string has to outlive this list and the table below.
    const std::vector<Env> both = {{"https_proxy", proxy.c_str()}, {"http_proxy", proxy.c_str()}};
    const struct {
        const char* what;
        Mode mode;
        std::vector<Env> env;
        std::string_view message;
        const char* address;
        Lines proxied;
    } cases[] = {
        {"named in the settings", Mode::Named, {}, "成功", kEcho, {kConnect, kPageGet}},
        {"named, the variables naming none", Mode::Named, {{"no_proxy", "*"}}, "成功", kEcho, {kConnect, kPageGet}},
        {"by the variables", Mode::Environment, both, "成功", kEcho, {kConnect, kPageGet}},
        {"by all_proxy", Mode::Environment, {{"all_proxy", proxy.c_str()}}, "成功", kEcho, {kConnect, kPageGet}},
        {"by the variables, no_proxy naming the page's host", Mode::Environment,
         {both[0], both[1], {"no_proxy", "example.org, page.qelvio.test"}}, "成功", "", {kConnect}},
        {"by the variables, no_proxy naming every host", Mode::Environment, {both[0], both[1], {"no_proxy", "*"}},
         kConnectFailedMessage, "", {}},
        {"no variables", Mode::Environment, {}, kConnectFailedMessage, "", {}},
        {"turned off, the variables naming it", Mode::None, both, kConnectFailedMessage, "", {}},
    };
    // Each row is checked by result and by route. With no_proxy naming page.qelvio.test the API
    // still succeeds through the tunnel, while the lookup is tried directly, finds nothing, and
    // leaves kConnect as the only logged line.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome o = Run(c.mode, c.env, api, page);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(o.address, c.address);
        EXPECT_EQ(o.proxied, c.proxied);
    }
}

// The stand-in listens on 127.0.0.1 and ::1 only: 127.0.0.2 is refused when
// tried directly and would be answered by the proxy; ::1 answers directly.
TEST_F(BehindAProxy, LoopbackHostsNeverReachIt) {
    const std::string proxy = proxy_.url();
    const std::vector<Env> both = {{"https_proxy", proxy.c_str()}, {"http_proxy", proxy.c_str()}};
    const struct {
        const char* what;
        std::string api;
        std::string page;
        std::string_view message;
        const char* address;
    } targets[] = {
        {"127.0.0.1 and localhost", Loopback("127.0.0.1"), Loopback("localhost", "/ip2city.asp"), "成功", kEcho},
        {"127.0.0.2 and ::1", Loopback("127.0.0.2"), Loopback("[::1]", "/ip2city.asp"), kConnectFailedMessage, kEcho},
    };
    // Both ways of naming the proxy are tried, since the exception for loopback has to hold for
    // each of them.
    for (const Mode mode : {Mode::Named, Mode::Environment}) {
        for (const auto& t : targets) {
            SCOPED_TRACE(std::string(t.what) + (mode == Mode::Named ? ", named" : ", by the variables"));
            // The Named runs set no variables, so the two ways of naming the proxy are tested
            // apart.
            const Outcome o = Run(mode, mode == Mode::Named ? std::vector<Env>{} : both, t.api, t.page);
            EXPECT_EQ(o.message, t.message);
            EXPECT_EQ(o.address, t.address);
            EXPECT_EQ(o.proxied, Lines{});
        }
    }
}

}  // namespace
}  // namespace halvorn
