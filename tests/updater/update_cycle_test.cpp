// The update pass and its tick, with no window: the client core against the
// stand-in service and a real data.mdb, and fakes for what a window would show.
#include "updater/UpdateCycle.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pass_fixture.h"
#include "service/ApiParams.h"

namespace halvorn {
namespace {

using test::Fault;
using test::PassTest;
using Strings = std::vector<std::string>;

// What the busy display records when a pass ends at the address lookup: one message, then hidden.
// A pass that goes on to the service shows and hides a second message, as in the next list.
const Strings kLookupOnly{"busy 正在获取本机IP...", "hide"};
const Strings kWholePass{"busy 正在获取本机IP...", "hide", "busy 正在更新数据...", "hide"};

// The body a rewrite of one record sends, byte for byte.
std::string ModifyBody(const std::string& rest) {
    return "login_email=demo%40qelvio.example&login_password=demo-pass" + rest + "&format=xml";
}

TEST(IPv4, OnlyAPlainDottedQuadIsAnAddress) {
    for (const char* good : {"0.0.0.0", "1.2.3.4", "198.51.100.7", "255.255.255.255", "10.0.100.99"})
        EXPECT_TRUE(IsIPv4Address(good)) << good;
    for (const char* bad : {"", " 1.2.3.4", "1.2.3.4 ", "1.2.3.04", "01.2.3.4", "1.2.3.256", "1.2.3", "1.2.3.4.5",
                            "1..2.3", ".1.2.3", "1.2.3.", "1.2.3.4a", "+1.2.3.4", "1.2.3.1000", "not an address",
                            "::1", "1,2,3,4"})
        EXPECT_FALSE(IsIPv4Address(bad)) << "'" << bad << "'";
}

TEST_F(PassTest, EachOutcomeShowsInTheStatusBarAndDecidesTheSweep) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        const char* panel0;
        const char* panel2;
        bool ipValid;
        Strings rows;
        Strings requests;
        bool refreshed;
        // A reference, so it has to name something that outlives the table; the two constants at
        // the top of the file do.
        const Strings& busy;
    };
    const char* const address = "本机当前IP：198.51.100.7";
    // A row reads as id, flag and mark, with "-" for NULL: "101:1:-" is record 101, flagged and
    // not yet marked. These are the rows of a pass that stopped before it touched the table.
    const Strings untouched{"101:1:-", "111:0:-", "999:1:-"};
    // The marks are set to 0 once the pass turns to the service, even if Domain.List then fails.
    // Row 999 belongs to no record of the service and stays as long as any list failed; only the
    // last case, where every list succeeded, sweeps it away.
    const Strings reset{"101:1:0", "111:0:0", "999:1:0"};
    const Case cases[] = {
        {"address lookup failed", [&] { standin_.InjectFault({.kind = Fault::Refuse, .action = "/ip2city.asp"}); },
         "未连接", "本机当前IP：获取IP失败", false, untouched, {"/ip2city.asp"}, false, kLookupOnly},
        {"no signed-in user", [&] { session_.IsLogin = false; }, "未登录", address, false, untouched,
         {"/ip2city.asp"}, false, kLookupOnly},
        {"Domain.List failed", [&] { standin_.InjectFault({.kind = Fault::Http500, .action = "Domain.List"}); },
         "连接服务器失败", address, false, reset, {"/ip2city.asp", "/API/Domain.List"}, true, kWholePass},
        {"Domain.List of the wrong shape",
         [&] { standin_.InjectFault({.kind = Fault::NoListNode, .action = "Domain.List"}); }, "服务器返回数据格式错误",
         address, false, reset, {"/ip2city.asp", "/API/Domain.List"}, true, kWholePass},
        {"the first domain's Record.List failed",
         [&] { standin_.InjectFault({.kind = Fault::UnknownCode, .action = "Record.List"}); },
         "更新未完成：example.com: 未知错误", address, false,
         {"101:1:0", "111:0:1", "999:1:0"},
         {"/ip2city.asp", "/API/Domain.List", "/API/Record.List 10", "/API/Record.List 11", "/API/Record.List 12"},
         true, kWholePass},
        {"every Record.List of the wrong shape",
         [&] { standin_.InjectFault({.kind = Fault::NoListNode, .count = 3, .action = "Record.List"}); },
         "更新未完成：example.com: 服务器返回数据格式错误", address, false, reset,
         {"/ip2city.asp", "/API/Domain.List", "/API/Record.List 10", "/API/Record.List 11", "/API/Record.List 12"},
         true, kWholePass},
        {"every list answer succeeded", [] {}, "成功", address, true, {"101:1:1", "111:0:1"},
         {"/ip2city.asp", "/API/Domain.List", "/API/Record.List 10", "/API/Record.Modify 10/101",
          "/API/Record.List 11", "/API/Record.List 12"},
         true, kWholePass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts over, since an earlier one may have rewritten 101 on the service or
        // left marks in the table. Deleting the rows before Flags brings the marks back to NULL.
        standin_.ResetState();
        standin_.ClearFaults();
        test::StoreFile(home_ / "data.mdb").Exec("DELETE FROM reclist");
        Flags({{"101", "1"}, {"111", "0"}, {"999", "1"}});
        session_.IsLogin = true;
        panels_ = {};
        pages_.refreshes = 0;
        busy_.events.clear();
        // Has to come after the resets above, because ClearFaults would drop the fault it injects
        // and IsLogin = true would undo the sign-out.
        c.setup();
        standin_.ClearLog();

        Cycle().UpdateAll();

        EXPECT_EQ(panels_.text[0], c.panel0);
        EXPECT_EQ(panels_.text[2], c.panel2);
        EXPECT_EQ(Pass().IPValid, c.ipValid);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(Paths(), c.requests);
        EXPECT_EQ(pages_.refreshes, c.refreshed ? 1 : 0);
        EXPECT_EQ(busy_.events, c.busy);
        // Record 101 is in domain 10, whose listing is the one that fails in the partial case, so
        // it takes the new address only when the pass completes.
        EXPECT_EQ(Value("101"), c.ipValid ? kAddress : "192.0.2.10");
        EXPECT_TRUE(prompt_.errors.empty());
    }
}

TEST_F(PassTest, AnAccountWithNoDomainsSweepsEveryRow) {
    for (const char* id : {"10", "11", "12"})
        ASSERT_EQ(Api().ApiCall(kDomainRemove, params::DomainRemove(id)).message, kSuccessMessage);
    Flags({{"101", "1"}, {"102", "0"}, {"999", "NULL"}});
    standin_.ClearLog();
    Cycle().UpdateAll();
    EXPECT_EQ(Paths(), (Strings{"/ip2city.asp", "/API/Domain.List"}));
    // An empty list that was answered properly counts as complete, so the sweep takes every row,
    // flagged, unflagged or NULL. A failed Domain.List would have kept them.
    EXPECT_TRUE(Rows().empty());
    EXPECT_TRUE(Pass().IPValid);
    EXPECT_EQ(panels_.text[0], "成功");
}

TEST_F(PassTest, OnlyFlaggedRecordsOffTheAddressAreRewrittenAndOnlyListedRowsAreMarked) {
    standin_.SetEchoAddress("192.0.2.1");  // record 103's value already
    // One row for each way to be passed over: 102 is not flagged, 103 already has the address, 105
    // has a NULL flag and 999 is not on the service. Only 101 is left to rewrite.
    Flags({{"101", "1"}, {"102", "0"}, {"103", "1"}, {"105", "NULL"}, {"999", "1"}});
    // A copy of the service's records from before the pass. Changing the one expected field in it
    // and comparing everything shows that no other record or field was touched.
    const auto before = test::DumpRecords(standin_.StateDump());
    standin_.ClearLog();

    Cycle().UpdateAll();

    const auto modifies = Requests("/API/Record.Modify");
    ASSERT_EQ(modifies.size(), 1u);
    EXPECT_EQ(modifies[0].body, ModifyBody("&domain_id=10&record_id=101&sub_domain=www&record_type=A"
                                           "&record_line=default&value=192.0.2.1&mx=10&ttl=3600"));
    // Every listed row is marked whatever its flag; 104 has no row and gets none.
    EXPECT_EQ(Rows(), (Strings{"101:1:1", "102:0:1", "103:1:1", "105:-:1"}));
    auto expected = before;
    expected.at("101").at(test::kValueField) = "192.0.2.1";
    EXPECT_EQ(test::DumpRecords(standin_.StateDump()), expected) << "nothing else changed on the service";
}

TEST_F(PassTest, ANewAddressRewritesEveryFlaggedRecordWithItsListedFields) {
    // An A record with a Chinese name on the line edu of the second domain.
    std::string answer, created;
    ASSERT_EQ(Api().ApiRequest(kRecordCreate, params::RecordCreate("11", "博客", "A", "edu", "192.0.2.30", "", "600"),
                               answer)
                  .message,
              kSuccessMessage);
    // The service chooses the id of the new record, so the flags, paths and bodies expected below
    // are put together from it.
    ASSERT_EQ(ReadCreatedRecordId(answer, created), kSuccessMessage);
    // 106 is a CNAME: a flag an older program stored for it is dropped.
    Flags({{"101", "1"}, {"102", "0"}, {"106", "1"}, {created, "1"}});
    // A first complete pass brings the flagged A records to kAddress, so that the second zero has
    // only the change of address as its reason to act.
    TickToZero();
    ASSERT_TRUE(Pass().IPValid);
    ASSERT_EQ(Value(created), kAddress);
    const auto before = test::DumpRecords(standin_.StateDump());
    standin_.ClearLog();

    standin_.SetEchoAddress("203.0.113.9");
    // This zero first looks up the address and, as it differs from that of the complete pass, runs
    // a whole pass, which looks it up again. That is why the page is expected twice.
    TickToZero();

    // The first pass recorded where the flags are: 12 holds none and is not listed.
    EXPECT_EQ(Paths(), (Strings{"/ip2city.asp", "/ip2city.asp", "/API/Domain.List", "/API/Record.List 10",
                                "/API/Record.Modify 10/101", "/API/Record.List 11",
                                "/API/Record.Modify 11/" + created}));
    const auto modifies = Requests("/API/Record.Modify");
    ASSERT_EQ(modifies.size(), 2u);
    EXPECT_EQ(modifies[0].body, ModifyBody("&domain_id=10&record_id=101&sub_domain=www&record_type=A"
                                           "&record_line=default&value=203.0.113.9&mx=10&ttl=3600"));
    // 博客 in GB18030, the line code as the service gave it, and its empty MX.
    EXPECT_EQ(modifies[1].body, ModifyBody("&domain_id=11&record_id=" + created +
                                           "&sub_domain=%B2%A9%BF%CD&record_type=A"
                                           "&record_line=edu&value=203.0.113.9&mx=&ttl=600"));
    // Both flagged A records, one in each domain, are expected to change in their value alone; the
    // unflagged 102 and the CNAME 106 stay as they were.
    auto expected = before;
    for (const std::string& id : {std::string("101"), created}) expected.at(id).at(test::kValueField) = "203.0.113.9";
    EXPECT_EQ(test::DumpRecords(standin_.StateDump()), expected);
    EXPECT_EQ(panels_.text[2], "本机当前IP：203.0.113.9");
    EXPECT_TRUE(Pass().IPValid);
    EXPECT_EQ(Rows(), (Strings{"101:1:1", "102:0:1", "106:0:1", created + ":1:1"}));
}

TEST_F(PassTest, ASecondZeroOnTheSameAddressOnlyLooksItUp) {
    Flags({{"101", "1"}});
    TickToZero();
    ASSERT_TRUE(Pass().IPValid);
    ASSERT_EQ(pages_.refreshes, 1);
    standin_.ClearLog();
    busy_.events.clear();

    TickToZero();

    // After a complete pass a zero on the same address stops at the lookup: no list is asked for,
    // so nothing on the service or in the store is compared again.
    EXPECT_EQ(Paths(), Strings{"/ip2city.asp"});
    EXPECT_EQ(pages_.refreshes, 1) << "no page is refreshed";
    EXPECT_EQ(busy_.events, kLookupOnly);
    EXPECT_TRUE(Pass().IPValid);
}

TEST_F(PassTest, ARejectedRewriteIsTriedAgainAtTheNextZero) {
    // 999 is there to show that the sweep still runs: a refused rewrite leaves the pass
    // incomplete, yet every list was read, so rows without a record can be dropped.
    Flags({{"101", "1"}, {"999", "1"}});
    standin_.InjectFault({.kind = Fault::UnknownCode, .action = "Record.Modify"});
    TickToZero();
    EXPECT_EQ(Value("101"), "192.0.2.10") << "the service refused it";
    EXPECT_EQ(panels_.text[0], "更新未完成：www.example.com: 未知错误") << "the pass says what it left undone";
    EXPECT_EQ(Rows(), Strings{"101:1:1"}) << "nor the sweep";
    // This is what makes the next zero work. Were the pass taken as complete, that zero would find
    // the same address and stop at the lookup, leaving 101 on its old value.
    EXPECT_FALSE(Pass().IPValid) << "the pass is not complete";
    standin_.ClearLog();

    TickToZero();

    EXPECT_EQ(Requests("/API/Record.Modify").size(), 1u);
    EXPECT_EQ(Value("101"), kAddress);
    EXPECT_TRUE(Pass().IPValid);
}

// Whoever watches the passes is told, after each, what it found and did,
// on every way a pass can end.
TEST_F(PassTest, EachPassTellsItsObserverWhatItFoundAndDid) {
    std::vector<PassEntry> told;
    // The observer copies each entry into told, which lives in this test, so the passes below must
    // all run before it ends.
    client_->AddPassObserver([&told](const PassEntry& entry) { told.push_back(entry); });
    // Writes a record as name, old>new and message. A rewritten record has no message, so the
    // expected text ends in a space.
    const auto records = [](const std::vector<PassRecord>& list) {
        Strings out;
        for (const PassRecord& r : list) out.push_back(r.name + " " + r.oldValue + ">" + r.newValue + " " + r.message);
        return out;
    };
    const auto failures = [](const std::vector<PassListFailure>& list) {
        Strings out;
        for (const PassListFailure& f : list) out.push_back(f.domain + ": " + f.message);
        return out;
    };

    // 101 is refused, 103 ("@") is rewritten, 104 is on the address already.
    Flags({{"101", "1"}, {"103", "1"}, {"104", "1"}});
    standin_.SetEchoAddress("192.0.2.2");
    // The fault is good for one request. 101 is rewritten before 103, so it is the one refused,
    // and 103 goes through.
    standin_.InjectFault({.kind = Fault::UnknownCode, .count = 1, .action = "Record.Modify"});
    Cycle().UpdateAll();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].addresses.size(), 1u);
    EXPECT_EQ(told[0].addresses.at(0).family, "IPv4");
    EXPECT_EQ(told[0].addresses.at(0).address, "192.0.2.2");
    EXPECT_EQ(records(told[0].rewritten), Strings{"example.com 192.0.2.1>192.0.2.2 "});
    EXPECT_EQ(records(told[0].rejected), Strings{"www.example.com 192.0.2.10>192.0.2.2 未知错误"});
    EXPECT_TRUE(told[0].listFailures.empty());
    EXPECT_FALSE(told[0].completed) << "a refused rewrite leaves the pass incomplete";
    EXPECT_EQ(told[0].message, panels_.text[0]);
    EXPECT_GT(told[0].startedAt, 0);

    // A listing that fails names its domain; the others are still visited.
    standin_.InjectFault({.kind = Fault::Http500, .count = 1, .action = "Record.List"});
    Cycle().UpdateAll();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(failures(told[1].listFailures), Strings{"example.com: 连接服务器失败"});
    EXPECT_FALSE(told[1].completed);

    // The record refused at first is rewritten once its domain is listed again.
    Cycle().UpdateAll();
    ASSERT_EQ(told.size(), 3u);
    EXPECT_TRUE(told[2].completed);
    EXPECT_EQ(told[2].message, "成功");
    EXPECT_EQ(records(told[2].rewritten), Strings{"www.example.com 192.0.2.10>192.0.2.2 "});
    EXPECT_TRUE(told[2].rejected.empty() && told[2].listFailures.empty());

    // No address, and nobody signed in: told too, with what panel 0 says.
    standin_.SetEchoAddress("no address");
    Cycle().UpdateAll();
    // The good address has to be back before the sign-out: the lookup comes first in a pass, so
    // with the bad page the fifth entry would say 未连接 again instead of 未登录.
    standin_.SetEchoAddress(kAddress);
    session_.IsLogin = false;
    Cycle().UpdateAll();
    // Both of these passes ended before Domain.List and are still told, each with an entry of its
    // own.
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[3].message, "未连接");
    EXPECT_EQ(told[3].addresses.at(0).address, "");
    EXPECT_EQ(told[4].message, "未登录");
    EXPECT_FALSE(told[3].completed || told[4].completed);
}

TEST_F(PassTest, BracketTextThatIsNoAddressTouchesNoRecord) {
    Flags({{"101", "1"}, {"999", "1"}});
    // These pages have brackets around something that is not quite an address: words, padding
    // spaces, a leading zero, a part above 255 or too few parts. The one with the spaces holds the
    // right address and is still refused, as the text is not trimmed.
    for (const char* page : {"[not an address]", "[ 198.51.100.7 ]", "[198.51.100.07]", "[198.51.100.256]",
                             "<html>请登录 [login]</html>", "[198.51.100]"}) {
        SCOPED_TRACE(page);
        // A lookup with nobody signed in finds the address and touches no record.
        standin_.SetEchoPage("");
        session_.IsLogin = false;
        Cycle().UpdateAll();
        // Makes sure a good address is known before the bad page is read; otherwise the empty
        // CurrentIP expected below could simply be its starting value.
        ASSERT_EQ(Pass().CurrentIP, kAddress);
        session_.IsLogin = true;
        standin_.SetEchoPage(page);
        standin_.ClearLog();
        Cycle().UpdateAll();
        EXPECT_EQ(panels_.text[0], "未连接");
        EXPECT_EQ(panels_.text[2], "本机当前IP：获取IP失败");
        EXPECT_FALSE(Pass().IPValid);
        // The last good address is dropped and not kept, so no record can be rewritten to an
        // address that was not confirmed.
        EXPECT_EQ(Pass().CurrentIP, "");
        EXPECT_EQ(Paths(), Strings{"/ip2city.asp"});
    }
    // After two passes for each page the marks are still NULL, so not even the reset ran, and the
    // unknown row 999 was not swept.
    EXPECT_EQ(Rows(), (Strings{"101:1:-", "999:1:-"}));
    EXPECT_EQ(Value("101"), "192.0.2.10");
    EXPECT_EQ(pages_.refreshes, 0);
}

TEST_F(PassTest, AStoreFailureMidPassIsReportedAndTheCycleGoesOn) {
    // The trigger below fires only when the mark of 111 becomes true. The reset to 0 gets through,
    // so the failure comes in the second domain, after 101 of the first has been rewritten.
    Flags({{"101", "1"}, {"111", "1"}, {"999", "1"}});
    // The second domain's row cannot be written.
    test::StoreFile(home_ / "data.mdb")
        .Exec("CREATE TRIGGER refuse BEFORE UPDATE OF visit ON reclist WHEN NEW.id = '111' AND NEW.visit "
              "BEGIN SELECT RAISE(ABORT, 'the disk refused the write'); END");

    TickToZero();

    const std::string file = (home_ / "data.mdb").string();
    EXPECT_EQ(prompt_.errors, Strings{"the disk refused the write: " + file});
    EXPECT_EQ(panels_.text[0], "更新未完成：the disk refused the write: " + file);
    EXPECT_EQ(Value("101"), kAddress) << "the first domain was done before the failure";
    EXPECT_EQ(Value("111"), "主页.示例.cn");
    EXPECT_EQ(Rows().size(), 3u) << "nothing is swept";
    // There are three domains, and the third is not asked for: a store failure ends the pass,
    // unlike a failed Record.List, after which the other domains are still visited.
    EXPECT_EQ(Requests("/API/Record.List").size(), 2u) << "the pass ends at the failure";
    EXPECT_FALSE(busy_.shown);
    EXPECT_EQ(busy_.events.back(), "hide");
    EXPECT_EQ(pages_.refreshes, 0);
    // Left false so that the next zero runs a full pass, although the address will be the same as
    // now.
    EXPECT_FALSE(Pass().IPValid);
    EXPECT_EQ(Pass().Countdown, Cycle().Period()) << "the count runs again";
    EXPECT_TRUE(timer_.active);

    // Once the store takes writes again the next zero completes the pass.
    test::StoreFile(home_ / "data.mdb").Exec("DROP TRIGGER refuse");
    TickToZero();
    // Still the one error from before: the second pass reported nothing new.
    EXPECT_EQ(prompt_.errors.size(), 1u);
    EXPECT_EQ(Value("111"), "主页.示例.cn") << "a CNAME takes no address";
    EXPECT_EQ(Rows(), (Strings{"101:1:1", "111:0:1"})) << "its old flag is dropped";
    EXPECT_TRUE(Pass().IPValid);
}

// Not a failure of the service: nothing may pass it off as a lost connection.
TEST_F(PassTest, AFaultOfTheProgramMidPassGoesToTheErrorReport) {
    // A transport that throws at Record.List and hands everything else to the real one, so the
    // address lookup and Domain.List succeed and the fault comes in the middle of a pass.
    class FailingOnRecords final : public HttpTransport {
    public:
        // The base class gets the options of the wrapped transport, so both work under the same
        // settings, and the wrapper owns the one it forwards to.
        explicit FailingOnRecords(std::unique_ptr<HttpTransport> inner)
            : HttpTransport(inner->options()), inner_(std::move(inner)) {}
        HttpResult PostForm(const std::string& url, std::string_view body) override {
            // A logic_error and not a failed HttpResult: the pass gets no answer to judge, but an
            // exception that comes up through the client.
            if (url.ends_with("/Record.List")) throw std::logic_error("a fault of the program");
            return inner_->PostForm(url, body);
        }
        HttpResult GetPage(const std::string& url, std::optional<IpFamily> only) override {
            return inner_->GetPage(url, only);
        }

    private:
        std::unique_ptr<HttpTransport> inner_;
    };
    // Replaces the client of the fixture with one whose transport goes through the wrapper, so it
    // has to come before the flags and the tick that use the client.
    MakeClient(3, [](std::unique_ptr<HttpTransport> http) -> std::unique_ptr<HttpTransport> {
        return std::make_unique<FailingOnRecords>(std::move(http));
    });
    Flags({{"101", "1"}, {"999", "1"}});
    TickToZero();
    EXPECT_EQ(prompt_.errors, Strings{"a fault of the program"});
    EXPECT_NE(panels_.text[0], "连接服务器失败");
    EXPECT_FALSE(Pass().IPValid);
    EXPECT_EQ(Rows().size(), 2u) << "nothing is swept";
    EXPECT_FALSE(busy_.shown);
    EXPECT_EQ(pages_.refreshes, 0);
    EXPECT_EQ(Pass().Countdown, Cycle().Period()) << "the count runs again";
    EXPECT_TRUE(timer_.active);
}

TEST_F(PassTest, AMissingStoreEndsThePassBeforeAnyRequest) {
    // Deleting the file is not enough, since the store may already have it open; setting the
    // connection string again makes the next use look for the file.
    std::filesystem::remove(home_ / "data.mdb");
    client_->Store().SetConnectionString((home_ / "data.mdb").string());  // the next use opens it afresh
    standin_.ClearLog();
    Cycle().UpdateAll();
    // An ASSERT because the next line reads the first error; without one the test has to stop
    // here.
    ASSERT_EQ(prompt_.errors.size(), 1u);
    EXPECT_NE(prompt_.errors[0].find("data.mdb"), std::string::npos) << prompt_.errors[0];
    // The lookup comes before the store is needed, so it is the one request made. With no store
    // the pass cannot know which records are flagged, and it asks the service for nothing.
    EXPECT_EQ(Paths(), Strings{"/ip2city.asp"});
    EXPECT_FALSE(busy_.shown);
    EXPECT_FALSE(Pass().IPValid);
}

TEST_F(PassTest, TheTickShowsTheCountBeforeLoweringItAndLooksUpAtZero) {
    const struct {
        std::int32_t count;
        const char* shown;
        bool looksUp;
    } cases[] = {
        {300, "剩余更新时间：00时05分00秒", false},
        {61, "剩余更新时间：00时01分01秒", false},
        {2, "剩余更新时间：00时00分02秒", false},
        {1, "剩余更新时间：00时00分01秒", true},
        {0, "剩余更新时间：00时00分00秒", true},  // after the login command
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        // A core counting from c.count, with a complete pass on this address
        // behind it: nothing to do, so a zero only looks. The count stays at
        // zero until it is started.
        MakeClient(c.count == 0 ? 300 : c.count);
        Cycle().UpdateAll();
        ASSERT_TRUE(Pass().IPValid);
        ASSERT_EQ(Pass().CurrentIP, kAddress);
        // Sets the count back to the period the client was made with. For the row with 0 this is
        // skipped, since the count is to stay at zero as the pass left it.
        if (c.count != 0) Cycle().RestartCount();
        ASSERT_EQ(Pass().Countdown, c.count);
        standin_.ClearLog();
        timer_.events.clear();
        Cycle().Timer1Timer();
        // The text is the count before this tick: 61 shows 00时01分01秒 and leaves 60.
        EXPECT_EQ(panels_.text[1], c.shown);
        EXPECT_EQ(Paths().size(), c.looksUp ? 1u : 0u);
        // At 1 the tick lowers the count to zero, looks up the address and starts the period
        // afresh, which is 1 in that row and 300 in the row that began at 0.
        EXPECT_EQ(Pass().Countdown, c.looksUp ? Cycle().Period() : c.count - 1);
        // The timer is stopped and started around the lookup only; a tick that just counts leaves
        // it alone.
        EXPECT_EQ(timer_.events, c.looksUp ? (Strings{"stop", "start"}) : Strings{});
    }
}

// A front end that shows nothing of the count sleeps to its zero and hands
// the ticks in at once: they count as that many ticks, never past the zero.
TEST_F(PassTest, TicksHandedInTogetherCountAsThatManyAndStopAtZero) {
    // The text shown is that of the last tick handed in: 59 ticks from 300 show 300 - 58 = 242
    // seconds, 00时04分02秒, and leave 241.
    const struct {
        std::int32_t count;
        std::int32_t ticks;
        const char* shown;
        std::int32_t left;  // the count after; the period when it looked up
        bool looksUp;
    } cases[] = {
        {300, 1, "剩余更新时间：00时05分00秒", 299, false},
        {300, 59, "剩余更新时间：00时04分02秒", 241, false},
        {300, 299, "剩余更新时间：00时00分02秒", 1, false},
        {300, 300, "剩余更新时间：00时00分01秒", 300, true},
        {300, 1000, "剩余更新时间：00时00分01秒", 300, true},  // woke late: one look, then a fresh count
        {5, 0, "剩余更新时间：00时00分05秒", 4, false},          // never fewer than one
        {0, 7, "剩余更新时间：00时00分00秒", 300, true},        // a pass asked for: the next tick
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " less " << c.ticks);
        MakeClient(c.count == 0 ? 300 : c.count);
        Cycle().UpdateAll();
        ASSERT_TRUE(Pass().IPValid);
        if (c.count != 0) Cycle().RestartCount();
        // A count of 0 still needs one tick for its lookup, so the answer is 1 there and a front
        // end cannot be told to sleep for no time.
        ASSERT_EQ(Cycle().TicksToZero(), std::max(c.count, 1));
        standin_.ClearLog();
        // What a front end drawing the count ahead shows for those ticks.
        EXPECT_EQ(Cycle().CountTextAfter(c.ticks), c.shown);
        // The text was asked for just before without moving the count: the ticks handed in here
        // start from the same count and put the same text on the panel.
        Cycle().Timer1Timer(c.ticks);
        EXPECT_EQ(panels_.text[1], c.shown);
        EXPECT_EQ(Pass().Countdown, c.left);
        // One lookup at most, even for 1000 ticks on a period of 300: the ticks beyond the zero
        // are dropped and not taken from the next count.
        EXPECT_EQ(Paths().size(), c.looksUp ? 1u : 0u);
    }
}

TEST_F(PassTest, TheTimerIsOffWhileAPassRuns) {
    // Starts as true, so the check fails if the refresh below never comes to record the state of
    // the timer.
    bool timerOnDuringPass = true;
    // The pages are refreshed inside the pass, which makes this the moment to see whether the
    // timer is off.
    pages_.onRefresh = [&] { timerOnDuringPass = timer_.active; };
    // Started by hand, so that a timer found off during the refresh was stopped by the tick and
    // was not simply off from the beginning.
    timer_.Start();
    TickToZero();
    EXPECT_EQ(pages_.refreshes, 1);
    EXPECT_FALSE(timerOnDuringPass);
    EXPECT_TRUE(timer_.active);
}

}  // namespace
}  // namespace halvorn
