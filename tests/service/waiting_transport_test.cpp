/*
 * Checks that the waiting transport runs its HTTP exchanges inside the BlockingWait it is given
 * and hands back their results unchanged. A real HttpTransport is wrapped and talks to a loopback
 * server. The wait raises a flag around the work, and the server's handler reads that flag while
 * it answers, which proves that the exchange took place within the wait.
 */
#include "service/WaitingTransport.h"

#include <gtest/gtest.h>

#include <atomic>

#include "support/loopback_server.h"

namespace halvorn {
namespace {

using test::LoopbackServer;
using test::RawRequest;

// Runs the work in place and notes whether an exchange happened inside.
class RecordingWait : public BlockingWait {
public:
    void Wait(const std::function<void()>& work) override {
        ++waits;
        inside = true;
        work();
        inside = false;
    }
    int waits = 0;
    // Atomic because the handler reads it on another thread while the calling thread is blocked in
    // the request.
    std::atomic<bool> inside = false;
};

TEST(WaitingTransport, EachExchangeRunsWithinTheWaitAndItsResultComesBack) {
    RecordingWait wait;
    std::atomic<bool> servedInside = false;
    LoopbackServer server([&](const RawRequest&) {
        servedInside = wait.inside.load();
        return LoopbackServer::Response(503, "<busy/>");
    });
    WaitingTransport http(std::make_unique<HttpTransport>(), wait);
    const struct {
        const char* what;
        // Called later in the loop, not while the table is filled, so that the count and the flag
        // can be set up before each exchange.
        std::function<HttpResult()> call;
        bool ok;  // a page takes any status; an API request only a 2xx
    } cases[] = {
        {"PostForm", [&] { return http.PostForm(server.url("/API/Domain.List"), "a=b"); }, false},
        {"GetPage", [&] { return http.GetPage(server.url("/ip2city.asp")); }, true},
    };
    for (const auto& c : cases) {
        const int before = wait.waits;
        // Cleared for each case, or the true left by the one before would hide an exchange that
        // never reached the handler.
        servedInside = false;
        const HttpResult result = c.call();
        EXPECT_EQ(wait.waits, before + 1) << c.what;
        EXPECT_TRUE(servedInside) << c.what << ": the exchange ran outside the wait";
        EXPECT_EQ(result.ok, c.ok) << c.what;
        EXPECT_EQ(result.status, 503) << c.what;
        EXPECT_EQ(result.body, "<busy/>") << c.what;
    }
}

TEST(WaitingTransport, APageFetchKeepsItsFamily) {
    RecordingWait wait;
    LoopbackServer server([&](const RawRequest&) { return LoopbackServer::Response(200, "[198.51.100.7]"); });
    WaitingTransport http(std::make_unique<HttpTransport>(), wait);
    EXPECT_EQ(http.GetPage(server.url("/ip2city.asp"), IpFamily::V4).status, 200);
    // The server listens on 127.0.0.1 alone.
    const HttpResult v6 = http.GetPage(server.url("/ip2city.asp"), IpFamily::V6);
    // With the family passed on, an IPv6 fetch finds nothing to connect to and ends with no HTTP
    // status, hence 0. Were the family lost, the server would answer 200 here.
    EXPECT_FALSE(v6.ok);
    EXPECT_EQ(v6.status, 0);
    // The failed fetch went through the wait as well.
    EXPECT_EQ(wait.waits, 2);
}

}  // namespace
}  // namespace halvorn
