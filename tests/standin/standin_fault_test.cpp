// Injected faults do what they say, to the requests they are aimed at.
#include "standin_client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>

namespace halvorn::test {
namespace {

// The changes-nothing test sends this same name under one fault after another. Its last create,
// with no fault pending, can answer "1" only if none of the earlier ones took the name, because a
// duplicate is refused.
const std::vector<std::pair<std::string, std::string>> kNewDomain = {{"domain", "fault.example"}};

TEST(StandinFault, EachKindShapesTheAnswer) {
    StandinProcess standin;
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    // Fetched before a fault is pending, since it is the yardstick for the prefix and size checks
    // and for the follow-up request of each case.
    const std::string normal = demo.Raw("Domain.List").body;
    ASSERT_EQ(ReadAnswer(normal).code, "1");

    struct Case {
        Fault fault;
        const char* name;
        std::function<void(const HttpResult&)> check;
    };
    const std::vector<Case> cases = {
        {{Fault::Refuse}, "refuse",
         [](const HttpResult& r) {
             // A connection closed without an answer can reach libcurl as an empty reply or as a
             // receive error, depending on how the close arrives, so both count as refused.
             EXPECT_TRUE(r.curlCode == CURLE_GOT_NOTHING || r.curlCode == CURLE_RECV_ERROR) << r.curlCode;
             EXPECT_EQ(r.status, 0);
             EXPECT_TRUE(r.body.empty());
         }},
        {{Fault::Http500}, "http500", [](const HttpResult& r) { EXPECT_EQ(r.status, 500); }},
        {{Fault::HtmlPage}, "html",
         [](const HttpResult& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_NE(r.contentType.find("text/html"), std::string::npos);
             EXPECT_NE(r.body.find("<html>"), std::string::npos);
             EXPECT_FALSE(ReadAnswer(r.body).wellFormed);
         }},
        {{Fault::CutXml}, "cutxml",
         [&](const HttpResult& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_FALSE(r.body.empty());
             EXPECT_LT(r.body.size(), normal.size());
             // Compares the received bytes with equally many from the start of the normal answer.
             // An empty body would match too, which is why it is ruled out above.
             EXPECT_EQ(normal.compare(0, r.body.size(), r.body), 0) << "a prefix of the real answer";
             EXPECT_FALSE(ReadAnswer(r.body).wellFormed);
         }},
        {{Fault::NoListNode}, "nolist",
         [](const HttpResult& r) {
             Answer a = ReadAnswer(r.body);
             EXPECT_TRUE(a.wellFormed);
             EXPECT_EQ(a.code, "1");
             // The status node is the one child left; the data node that normally follows it is
             // gone, though the code still reads as success.
             EXPECT_EQ(a.childCount, 1u);
         }},
        {{Fault::UnknownCode}, "unknowncode",
         [](const HttpResult& r) {
             Answer a = ReadAnswer(r.body);
             EXPECT_TRUE(a.wellFormed);
             EXPECT_EQ(a.code, "999");
             EXPECT_FALSE(CodeIsListed("Domain.List", "999"));
         }},
        {{Fault::Redirect}, "redirect",
         [&](const HttpResult& r) {
             EXPECT_EQ(r.status, 302);
             // The request helper does not follow redirects, so both the target address and the
             // body sent along with the 302 can be examined here.
             EXPECT_EQ(r.redirectUrl, standin.baseUrl() + "/moved/API/Domain.List");
             Answer a = ReadAnswer(r.body);
             EXPECT_TRUE(a.wellFormed);
             EXPECT_EQ(a.code, "1");
         }},
        {{Fault::Reset}, "reset",
         [&](const HttpResult& r) {
             // Differs from the refuse case in that headers have arrived, so an empty reply is not
             // among the outcomes. CURLE_PARTIAL_FILE means the transfer ended short of the
             // announced length.
             EXPECT_TRUE(r.curlCode == CURLE_RECV_ERROR || r.curlCode == CURLE_PARTIAL_FILE) << r.curlCode;
             EXPECT_EQ(r.status, 200) << "the headers came";
             EXPECT_LT(r.body.size(), normal.size());
             EXPECT_EQ(normal.compare(0, r.body.size(), r.body), 0) << "a prefix of the real answer";
         }},
        {{Fault::Http500Xml}, "http500xml",
         [](const HttpResult& r) {
             EXPECT_EQ(r.status, 500);
             Answer a = ReadAnswer(r.body);
             EXPECT_TRUE(a.wellFormed);
             EXPECT_EQ(a.code, "1") << "a body that reads as success, under an error status";
         }},
        {{Fault::EmptyBody}, "empty",
         [](const HttpResult& r) {
             EXPECT_EQ(r.curlCode, CURLE_OK);
             EXPECT_EQ(r.status, 200);
             EXPECT_TRUE(r.body.empty());
         }},
        {{Fault::Oversize}, "oversize",
         [&](const HttpResult& r) {
             EXPECT_EQ(r.curlCode, CURLE_OK);
             // The cast comes before the shift so that the sum is done in size_t: 16 << 20 is
             // 16777216 bytes, or 16 MiB.
             EXPECT_GT(r.body.size(), std::size_t(16) << 20);
             Answer a = ReadAnswer(r.body);
             EXPECT_TRUE(a.wellFormed) << "taken whole it is the real answer";
             EXPECT_EQ(a.code, "1");
             EXPECT_EQ(a.items.size(), 3u);
         }},
        {{.kind = Fault::Recode, .encoding = "utf-8"}, "recode",
         [](const HttpResult& r) {
             // Starting rfind at position 0 lets it match nowhere but at the very beginning, so a
             // declaration further into the body would not pass.
             EXPECT_EQ(r.body.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
             EXPECT_NE(r.body.find("示例.cn"), std::string::npos) << "the bytes are UTF-8 too";
             EXPECT_NE(r.contentType.find("UTF-8"), std::string::npos);
             EXPECT_EQ(ReadAnswer(r.body).items.size(), 3u);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is emptied for each case so that index 0 is the faulted request and index 1 the
        // follow-up; without this the size check below would fail from the second case on.
        standin.ClearLog();
        standin.InjectFault(c.fault);
        c.check(demo.Raw("Domain.List"));
        // Once only: the next request is served as usual.
        EXPECT_EQ(demo.Raw("Domain.List").body, normal);
        auto log = standin.RequestLog();
        ASSERT_EQ(log.size(), 2u) << "a faulted request is logged like any other";
        EXPECT_EQ(log[0].fault, c.name);
        // Holds for the refuse case as well: the form is read and logged even when the caller gets
        // no answer.
        EXPECT_EQ(log[0].Field("login_email"), "demo@qelvio.example");
        EXPECT_EQ(log[1].fault, "");
    }
}

// Compares full state dumps around a series of creates. The body code would not do as evidence:
// the redirect and http500xml cases above carry a "1" in the body, and here those kinds must still
// leave the state alone.
TEST(StandinFault, AFaultInPlaceOfTheServiceChangesNothing) {
    StandinProcess standin;
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    const std::string before = standin.StateDump();
    for (Fault::Kind kind : {Fault::Refuse, Fault::Http500, Fault::HtmlPage, Fault::NoListNode, Fault::UnknownCode,
                             Fault::Redirect, Fault::Stall, Fault::Http500Xml, Fault::EmptyBody, Fault::RedirectLoop}) {
        // One fault is queued per request and used up by it, so they do not pile up. The delay is
        // kept at 50 ms so that the Stall round stays short.
        standin.InjectFault({.kind = kind, .delayMs = 50});
        demo.Raw("Domain.Create", kNewDomain);
    }
    EXPECT_EQ(standin.StateDump(), before);
    EXPECT_EQ(demo.Call("Domain.Create", kNewDomain).code, "1");
}

TEST(StandinFault, DelayHoldsTheAnswerBackThenServesIt) {
    StandinProcess standin;
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    standin.InjectFault({.kind = Fault::Delay, .delayMs = 400});
    auto start = std::chrono::steady_clock::now();
    Answer answer = demo.Call("Domain.List");
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Just a lower bound is checked, because a busy machine may add time of its own but can never
    // make a held answer early.
    EXPECT_GE(elapsed, std::chrono::milliseconds(400));
    EXPECT_EQ(answer.code, "1");
    EXPECT_EQ(answer.items.size(), 3u);

    // A client that gives up first sees a time-out, and the server carries on.
    standin.InjectFault({.kind = Fault::Delay, .delayMs = 1500});
    // The client allows 200 ms while the answer is held for 1500 ms, so the time-out must come
    // first. No credentials are sent, as no answer is waited for.
    HttpResult r = HttpPost(standin.baseUrl() + "/API/Domain.List", "format=xml", 200);
    EXPECT_EQ(r.curlCode, CURLE_OPERATION_TIMEDOUT);
    // The abandoned request has used up the fault, so this one is answered normally even if the
    // other is still being held.
    EXPECT_EQ(demo.Call("Domain.List").code, "1");
}

TEST(StandinFault, StallAnswersNothingAndDripEndsLate) {
    StandinProcess standin;
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    const std::string normal = demo.Raw("Domain.List").body;
    using Clock = std::chrono::steady_clock;

    standin.InjectFault({.kind = Fault::Stall, .delayMs = 600});
    auto start = Clock::now();
    // The 3000 ms limit is well above the 600 ms stall, so the connection must be ended by the
    // server and not by the client's own time-out.
    HttpResult r = HttpPost(standin.baseUrl() + "/API/Domain.List", "format=xml", 3000);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));
    EXPECT_TRUE(r.curlCode == CURLE_GOT_NOTHING || r.curlCode == CURLE_RECV_ERROR) << r.curlCode;
    EXPECT_EQ(r.status, 0);

    // The whole answer, but only after the time it was spread over.
    standin.InjectFault({.kind = Fault::Drip, .delayMs = 600});
    start = Clock::now();
    r = demo.Raw("Domain.List");
    // The bound is 100 ms below the configured 600 ms, which lets a drip pass when its last bytes
    // arrive somewhat before the full time is over.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(r.curlCode, CURLE_OK);
    EXPECT_EQ(r.body, normal);
    // A client that gives up first has only the first bytes.
    standin.InjectFault({.kind = Fault::Drip, .delayMs = 2000});
    r = HttpPost(standin.baseUrl() + "/API/Domain.List", "format=xml", 300);
    EXPECT_EQ(r.curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_FALSE(r.body.empty());
    // At 300 of 2000 ms about a seventh of the time has passed, so something must have come, but
    // less than half the length of the normal answer.
    EXPECT_LT(r.body.size(), normal.size() / 2);
    EXPECT_EQ(demo.Raw("Domain.List").body, normal) << "the server carries on";
}

TEST(StandinFault, TheAddressPageMeetsItsOwnFaults) {
    StandinProcess standin;
    standin.SetEchoAddress("203.0.113.9");
    const std::string page = standin.baseUrl() + "/ip2city.asp";
    const std::string normal = HttpGet(page).body;
    // The position checks further down search for the bracket, so the test stops here if the page
    // does not show the address in that form.
    ASSERT_NE(normal.find("[203.0.113.9]"), std::string::npos);

    // A loop: every hop points at itself, and still carries the page.
    standin.InjectFault({.kind = Fault::RedirectLoop, .action = "/ip2city.asp"});
    HttpResult r = HttpGet(page);
    EXPECT_EQ(r.status, 302);
    const std::string next = standin.baseUrl() + "/ip2city.asp?halvorn_loop=1";
    EXPECT_EQ(r.redirectUrl, next);
    EXPECT_EQ(r.body, normal);
    // The fault was injected once, yet these hops still loop: the query string keeps a request in
    // the loop, while the plain address is served normally again right after.
    for (int hop = 0; hop < 3; ++hop) EXPECT_EQ(HttpGet(next).redirectUrl, next);
    EXPECT_EQ(HttpGet(page).status, 200) << "one fault, one loop";

    standin.InjectFault({.kind = Fault::Oversize, .action = "/ip2city.asp"});
    r = HttpGet(page);
    EXPECT_GT(r.body.size(), std::size_t(16) << 20);
    // The real page must be the tail, with no bracket in the filler before it. With a 100-byte
    // page whose bracket is at 40 and a body of 16777300 bytes, the expected position is 16777300
    // - 100 + 40 = 16777240.
    EXPECT_EQ(r.body.find('['), r.body.size() - normal.size() + normal.find('[')) << "the address comes last";

    standin.InjectFault({.kind = Fault::Drip, .action = "/ip2city.asp", .delayMs = 2000});
    r = HttpGet(page, 300);
    EXPECT_EQ(r.curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(r.body.find('['), std::string::npos) << "the address has not come yet";

    auto log = standin.RequestLog();
    // Index 0 is the plain fetch, 1 the request that met the fault and 2 to 4 the hops, so five
    // entries cover the ones read below.
    ASSERT_GE(log.size(), 5u);
    EXPECT_EQ(log[1].fault, "loop");
    EXPECT_EQ(log[2].target, "/ip2city.asp?halvorn_loop=1");
    EXPECT_EQ(log[2].fault, "loop") << "every hop of the loop is marked";
}

TEST(StandinFault, CountActionAndPathChooseTheRequestsThatMeetIt) {
    StandinProcess standin;
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    const std::vector<std::pair<std::string, std::string>> list = {{"domain_id", "10"}};
    // The count goes down only for requests that match the action. The Domain.List calls in
    // between are served and leave both failures for Record.List.
    standin.InjectFault({.kind = Fault::Http500, .count = 2, .action = "Record.List"});
    EXPECT_EQ(demo.Raw("Domain.List").status, 200);
    EXPECT_EQ(demo.Raw("Record.List", list).status, 500);
    EXPECT_EQ(demo.Raw("Domain.List").status, 200);
    EXPECT_EQ(demo.Raw("Record.List", list).status, 500);
    EXPECT_EQ(demo.Raw("Record.List", list).status, 200);

    // Pages are met through their path; the API shapes never meet a page.
    standin.InjectFault({.kind = Fault::UnknownCode});
    standin.InjectFault({.kind = Fault::Refuse, .action = "/ip2city.asp"});
    // Two faults are pending here. The page passes over the UnknownCode injected first and meets
    // the Refuse aimed at its path; the older one waits for the API call below.
    EXPECT_NE(HttpGet(standin.baseUrl() + "/ip2city.asp").curlCode, CURLE_OK);
    EXPECT_EQ(HttpGet(standin.baseUrl() + "/ip2city.asp").status, 200);
    EXPECT_EQ(demo.Call("Domain.List").code, "999");
    standin.InjectFault({.kind = Fault::Redirect});
    // The page is served and does not use up the redirect, which is still there for the next API
    // call.
    EXPECT_EQ(HttpGet(standin.baseUrl() + "/ip2city.asp").status, 200);
    EXPECT_EQ(demo.Raw("Domain.List").status, 302);

    standin.InjectFault({.kind = Fault::Http500, .count = 5});
    standin.ClearFaults();
    // Five failures were pending, so a 200 here shows that clearing drops the whole count and not
    // just one.
    EXPECT_EQ(demo.Raw("Domain.List").status, 200);
}

TEST(StandinFault, ABadFaultRequestIsRefusedByTheControlInterface) {
    StandinProcess standin;
    EXPECT_THROW(standin.InjectFault({.kind = Fault::Delay, .count = 0}), std::runtime_error);
    EXPECT_THROW(standin.InjectFault({.kind = Fault::Recode, .encoding = "latin1"}), std::runtime_error);
    // Sent by hand because the Fault type has no such kind to pass to InjectFault; the refusal
    // shows here as a plain status and not as an exception.
    EXPECT_EQ(HttpPost(standin.baseUrl() + "/_control/fault?kind=explode", "").status, 400);
}

}  // namespace
}  // namespace halvorn::test
