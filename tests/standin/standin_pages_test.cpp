// The web pages, the request log and the life of the process.
#include "standin_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace halvorn::test {
namespace {

std::string Bracketed(const std::string& page) {
    size_t open = page.find('[');
    size_t close = open == std::string::npos ? open : page.find(']', open);
    return close == std::string::npos ? "<none>" : page.substr(open + 1, close - open - 1);
}

TEST(StandinPages, TheAddressPageEchoesTheCallerOrWhatATestSet) {
    StandinProcess standin;
    const std::string url = standin.baseUrl() + "/ip2city.asp";
    HttpResult page = HttpGet(url);
    ASSERT_EQ(page.status, 200);
    // With nothing set, the page shows the address the request came from, which over the IPv4
    // loopback is this one.
    EXPECT_EQ(Bracketed(page.body), "127.0.0.1");
    EXPECT_NE(page.body.find("您的IP是："), std::string::npos);

    standin.SetEchoAddress("203.0.113.9");
    EXPECT_EQ(Bracketed(HttpGet(url).body), "203.0.113.9");
    standin.SetEchoAddress(" 1.2.3.4 ");
    EXPECT_EQ(Bracketed(HttpGet(url).body), " 1.2.3.4 ") << "set addresses go in as they stand";
    // An empty string removes the setting, so the caller's own address comes back; it does not
    // produce empty brackets.
    standin.SetEchoAddress("");
    EXPECT_EQ(Bracketed(HttpGet(url).body), "127.0.0.1");

    standin.SetEchoPage("] x [5.6.7.8] and [9.9.9.9]");
    // A page set by a test replaces the body as a whole, with no template around it, so a test can
    // serve brackets that are misplaced or doubled.
    EXPECT_EQ(HttpGet(url).body, "] x [5.6.7.8] and [9.9.9.9]");
    standin.SetEchoPage("");
    EXPECT_EQ(Bracketed(HttpGet(url).body), "127.0.0.1");

    EXPECT_EQ(HttpPost(url, "x=1").status, 405);
}

TEST(StandinPages, EveryFaceAnswersOn127001AndOnIPv6LoopbackOnOnePort) {
    StandinProcess standin;
    EXPECT_EQ(Bracketed(HttpGet(standin.baseUrl6() + "/ip2city.asp").body), "::1");
    EXPECT_EQ(Bracketed(HttpGet(standin.baseUrl() + "/ip/6").body), "127.0.0.1");
    EXPECT_EQ(Bracketed(HttpGet(standin.baseUrl6() + "/ip/backup").body), "::1");
    // The bare "/ip/" prefix with no name after it is not a page. The request still counts as the
    // fourth of the five in the log below.
    EXPECT_EQ(HttpGet(standin.baseUrl6() + "/ip/").status, 404);
    const Answer listed = ReadAnswer(
        HttpPost(standin.baseUrl6() + "/API/Domain.List",
                 FormBody({{"login_email", "demo@qelvio.example"}, {"login_password", "demo-pass"}, {"format", "xml"}}))
            .body);
    EXPECT_EQ(listed.code, "1");

    const auto log = standin.RequestLog();
    ASSERT_EQ(log.size(), 5u);
    // One entry per request above, in the order sent: the second went over IPv4 and the other four
    // over IPv6.
    const std::vector<std::string> callers = {"::1", "127.0.0.1", "::1", "::1", "::1"};
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].remoteAddr, callers[i]) << i;
}

// Settings are looked up from narrow to wide: page with family, page alone, family alone, then the
// general one. For "/ip/2" over IPv6 the page setting ending in ::2 therefore beats the family
// setting ending in ::1.
TEST(StandinPages, EchoSettingsByPageAndFamilyTheMostParticularFirst) {
    StandinProcess standin;
    standin.SetEchoAddress("198.51.100.1");
    standin.SetEchoAddress("2001:db8::1", {.family = 6});
    standin.SetEchoAddress("2001:db8::2", {"/ip/2"});
    standin.SetEchoAddress("198.51.100.2", {"/ip/2", 4});
    const auto shown = [&](const std::string& path, int family) {
        return Bracketed(HttpGet((family == 6 ? standin.baseUrl6() : standin.baseUrl()) + path).body);
    };
    const struct {
        const char* path;
        int family;
        const char* address;
    } cases[] = {
        {"/ip2city.asp", 4, "198.51.100.1"}, {"/ip2city.asp", 6, "2001:db8::1"},
        {"/ip/2", 4, "198.51.100.2"},        {"/ip/2", 6, "2001:db8::2"},
        {"/ip/3", 4, "198.51.100.1"},        {"/ip/3", 6, "2001:db8::1"},
    };
    for (const auto& c : cases) EXPECT_EQ(shown(c.path, c.family), c.address) << c.path << " over IPv" << c.family;

    standin.SetEchoAddress("", {"/ip/2", 4});
    EXPECT_EQ(shown("/ip/2", 4), "2001:db8::2") << "unset, the next most particular";
    standin.SetEchoPage("[whole page]", {.family = 6});
    // The address set for "/ip/2" is narrower than this family-wide page, yet the page wins: whole
    // pages are looked up before addresses are considered.
    EXPECT_EQ(HttpGet(standin.baseUrl6() + "/ip/2").body, "[whole page]") << "a page before any address";
    EXPECT_EQ(shown("/ip/2", 4), "2001:db8::2");
    standin.SetEchoPage("", {.family = 6});
    standin.SetEchoAddress("");
    standin.SetEchoAddress("", {.family = 6});
    standin.SetEchoAddress("", {"/ip/2"});
    // A setting is removed by the same scope it was made with. The caller's address appears once
    // the general, family and page settings have each been cleared.
    EXPECT_EQ(shown("/ip/2", 6), "::1");

    EXPECT_THROW(standin.SetEchoAddress("x", {"/SignUp/"}), std::runtime_error) << "not an echo page";
    EXPECT_THROW(standin.SetEchoAddress("x", {.family = 5}), std::runtime_error);
    EXPECT_THROW(standin.SetEchoPage("x", {"/ip/"}), std::runtime_error);
}

TEST(StandinPages, AFaultForOneFamilyMeetsOnlyItsCallers) {
    StandinProcess standin;
    standin.InjectFault({.kind = Fault::Http500, .action = "/ip2city.asp", .family = 6});
    // The IPv4 request neither meets the fault nor uses it up, so the first IPv6 request still
    // finds it.
    EXPECT_EQ(HttpGet(standin.baseUrl() + "/ip2city.asp").status, 200);
    EXPECT_EQ(HttpGet(standin.baseUrl6() + "/ip2city.asp").status, 500);
    EXPECT_EQ(HttpGet(standin.baseUrl6() + "/ip2city.asp").status, 200) << "spent";
    const auto log = standin.RequestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].fault, "");
    EXPECT_EQ(log[1].fault, "http500");
    // A family other than 4 or 6 is refused when the fault is injected, so it cannot sit there
    // unmatched.
    EXPECT_THROW(standin.InjectFault({.kind = Fault::Http500, .family = 5}), std::runtime_error);
}

TEST(StandinPages, SignUpAndForgottenPasswordPages) {
    StandinProcess standin;
    HttpResult signUp = HttpGet(standin.baseUrl() + "/SignUp/");
    ASSERT_EQ(signUp.status, 200);
    EXPECT_NE(signUp.contentType.find("utf-8"), std::string::npos);
    EXPECT_NE(signUp.body.find("href=\"javascript:parent.myLightWindow.deactivate();\""), std::string::npos);
    EXPECT_NE(signUp.body.find("注册"), std::string::npos);

    HttpResult forgot = HttpGet(standin.baseUrl() + "/Login/Forgot");
    ASSERT_EQ(forgot.status, 200);
    EXPECT_NE(forgot.body.find("密码"), std::string::npos);
    // The sign-up page has a script link that reaches into its parent frame; this page must have
    // no script links.
    EXPECT_EQ(forgot.body.find("javascript:"), std::string::npos);
}

TEST(StandinLog, EveryApiAndPageRequestInOrderWithItsBytes) {
    StandinProcess standin;
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    demo.Call("Domain.List");
    HttpGet(standin.baseUrl() + "/ip2city.asp?x=1");
    demo.Call("Record.List", {{"domain_id", "11"}});
    // Made between the logged requests and the check, so that a control request showing up in the
    // log would break the count of three.
    standin.StateDump();  // control requests stay out of the log

    auto log = standin.RequestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].path, "/API/Domain.List");
    EXPECT_EQ(log[0].version, "HTTP/1.0");
    EXPECT_EQ(log[0].body, "login_email=demo%40qelvio.example&login_password=demo-pass&format=xml");
    EXPECT_EQ(log[0].Header("content-type"), "application/x-www-form-urlencoded");
    // Header names are asked for in differing letter case in this block, so the lookup has to
    // ignore case.
    EXPECT_EQ(log[0].Header("Content-Length"), std::to_string(log[0].body.size()));
    EXPECT_EQ(log[0].Header("user-agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(log[0].Header("Accept"), "text/html, */*");
    // Names of this kind describe the connection and are added on the server side; the log should
    // hold just what the caller sent.
    for (const auto& [name, value] : log[0].headers)
        EXPECT_TRUE(name.find("REMOTE_") == std::string::npos && name.find("LOCAL_") == std::string::npos) << name;

    EXPECT_EQ(log[1].method, "GET");
    EXPECT_EQ(log[1].path, "/ip2city.asp");
    EXPECT_EQ(log[1].target, "/ip2city.asp?x=1");
    EXPECT_TRUE(log[1].form.empty());
    EXPECT_FALSE(log[1].HasHeader("Content-Type"));

    EXPECT_EQ(log[2].Field("domain_id"), "11");
    // The four are login_email, login_password, domain_id and format.
    EXPECT_EQ(log[2].form.size(), 4u);
    // A fresh connection for each request.
    EXPECT_NE(log[0].remotePort, log[2].remotePort);
    EXPECT_GT(log[0].remotePort, 0);

    standin.ClearLog();
    EXPECT_TRUE(standin.RequestLog().empty());
}

TEST(StandinProcessLife, ADelayedAnswerBlocksNeitherOtherRequestsNorTheStop) {
    StandinProcess standin;
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    standin.InjectFault({.kind = Fault::Delay, .delayMs = 20000});
    auto held = std::async(std::launch::async, [&] { return demo.Raw("Domain.List"); });
    // Wait until the held request has arrived.
    for (int i = 0; i < 200 && standin.RequestLog().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above lasts at most 200 times 10 ms, about two seconds. The request is logged on
    // arrival, before its answer, and it must have taken the fault before the next call is sent,
    // or that call could be the one held.
    ASSERT_EQ(standin.RequestLog().size(), 1u);

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(demo.Call("Domain.List").code, "1");
    EXPECT_EQ(standin.Stop(), 0) << "SIGTERM ends it cleanly";
    // Five seconds is far below the 20 seconds of the delay, so neither the second request nor the
    // stop can have waited for the held one.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // The task uses demo by reference, so it has to end before the test does. Its result is not
    // looked at, since the stop cuts the request off.
    held.wait();
    EXPECT_THROW(standin.StateDump(), std::runtime_error);
}

}  // namespace
}  // namespace halvorn::test
