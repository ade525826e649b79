// The rules behind the actions that the client's behaviour depends on.
#include "standin_client.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>

namespace halvorn::test {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Works on its own copy of the list. A plain name replaces the value of a parameter that is
// already there, and a name with a leading "-" removes that parameter: {"-mx", ""} drops mx. A
// plain name that is not in the list is ignored, so this cannot add a parameter.
Params With(Params params, const std::map<std::string, std::string>& changes) {
    for (auto& [name, value] : params)
        if (auto it = changes.find(name); it != changes.end()) value = it->second;
    for (const auto& [name, value] : changes)
        if (name.rfind("-", 0) == 0) std::erase_if(params, [&](const auto& p) { return p.first == name.substr(1); });
    return params;
}

// A complete set of parameters for an A record that the API accepts, so that a case can change one
// field and be refused for that field alone.
Params NewRecord(const std::string& domainId) {
    return {{"domain_id", domainId}, {"sub_domain", "www"}, {"record_type", "A"}, {"record_line", "default"},
            {"value", "192.0.2.50"}, {"mx", "10"},          {"ttl", "600"}};
}

// Puts record_id second, which relies on NewRecord placing domain_id first.
Params Modify(const std::string& domainId, const std::string& recordId) {
    Params p = NewRecord(domainId);
    p.insert(p.begin() + 1, {"record_id", recordId});
    return p;
}

class StandinRules : public ::testing::Test {
protected:
    // Has to be declared before the two callers: members are built in this order, and the callers
    // read its base address while they are constructed.
    StandinProcess standin;
    ApiCaller demo{standin, "demo@qelvio.example", "demo-pass"};
    ApiCaller vip{standin, "vip@qelvio.example", "vip-pass"};

    // Reads the count as the demo account sees it in Domain.List, as text. A domain that is absent
    // gives "<not listed>", so a removed domain cannot be mistaken for one with no records, which
    // gives "0".
    std::string Records(const std::string& domainId) {
        Answer list = demo.Call("Domain.List");
        for (size_t i = 0; i < list.items.size(); ++i)
            if (list.Item(i, "id") == domainId) return list.Item(i, "records");
        return "<not listed>";
    }
};

// Sends requests that each break one rule and compares the code. The state is dumped once before
// and once after the whole table, so a change by any of the cases shows up at the end.
TEST_F(StandinRules, RefusalsHaveTheirOwnCodes) {
    struct Case {
        const char* what;
        bool asVip;
        std::string action;
        Params params;
        std::string code;
    };
    // A parameter that is absent gives "2", while one that is present but unusable gives the code
    // of its own rule. So mx must be sent even for an A record, and an empty mx on an MX record
    // gives "13". An unknown domain id, one of another account and one that is not a number all
    // give "5".
    const std::vector<Case> cases = {
        {"duplicate domain", false, "Domain.Create", {{"domain", "example.com"}}, "3"},
        {"duplicate in other letter case", false, "Domain.Create", {{"domain", "Example.COM"}}, "3"},
        {"domain of another account", false, "Domain.Create", {{"domain", "vip.example"}}, "3"},
        {"empty domain name", false, "Domain.Create", {{"domain", ""}}, "4"},
        {"domain name without a dot", false, "Domain.Create", {{"domain", "localhost"}}, "4"},
        {"domain name with a blank", false, "Domain.Create", {{"domain", "my site.com"}}, "4"},
        {"no domain parameter", false, "Domain.Create", {}, "2"},
        {"no domain_id", false, "Domain.Remove", {}, "2"},
        {"unknown domain id", false, "Domain.Remove", {{"domain_id", "999"}}, "5"},
        {"domain id of another account", false, "Record.List", {{"domain_id", "20"}}, "5"},
        {"record id given as domain id", false, "Record.List", {{"domain_id", "101"}}, "5"},
        {"domain id not a number", false, "Domain.Status", {{"domain_id", "ten"}, {"status", "enable"}}, "5"},
        {"domain status word", false, "Domain.Status", {{"domain_id", "10"}, {"status", "pause"}}, "6"},
        {"status missing", false, "Domain.Status", {{"domain_id", "10"}}, "2"},
        {"record status word", false, "Record.Status", {{"domain_id", "10"}, {"record_id", "101"}, {"status", "on"}}, "6"},
        {"record of another domain", false, "Record.Remove", {{"domain_id", "10"}, {"record_id", "111"}}, "7"},
        {"unknown record id", false, "Record.Modify", Modify("10", "999"), "7"},
        {"record id missing", false, "Record.Remove", {{"domain_id", "10"}}, "2"},
        {"record of another account", false, "Record.Create", NewRecord("30"), "5"},
        {"mx missing", false, "Record.Create", With(NewRecord("10"), {{"-mx", ""}}), "2"},
        {"blank in host name", false, "Record.Create", With(NewRecord("10"), {{"sub_domain", "a b"}}), "8"},
        {"unknown type", false, "Record.Create", With(NewRecord("10"), {{"record_type", "SRV"}}), "9"},
        {"unknown line", false, "Record.Create", With(NewRecord("10"), {{"record_line", "mobile"}}), "10"},
        {"line code in upper case", false, "Record.Create", With(NewRecord("10"), {{"record_line", "Default"}}), "10"},
        {"cmc for a plain account", false, "Record.Create", With(NewRecord("10"), {{"record_line", "cmc"}}), "11"},
        {"foreign for a plain account", false, "Record.Create", With(NewRecord("10"), {{"record_line", "foreign"}}), "11"},
        {"moving a record to foreign", false, "Record.Modify", With(Modify("10", "101"), {{"record_line", "foreign"}}), "11"},
        {"A value not IPv4", false, "Record.Create", With(NewRecord("10"), {{"value", "192.0.2"}}), "12"},
        {"A value IPv6", false, "Record.Create", With(NewRecord("10"), {{"value", "2001:db8::1"}}), "12"},
        {"empty value", false, "Record.Create", With(NewRecord("10"), {{"record_type", "CNAME"}, {"value", ""}}), "12"},
        {"MX without priority", false, "Record.Create",
         With(NewRecord("10"), {{"record_type", "MX"}, {"value", "mx.example.com"}, {"mx", ""}}), "13"},
        {"MX priority too big", false, "Record.Create",
         With(NewRecord("10"), {{"record_type", "MX"}, {"value", "mx.example.com"}, {"mx", "70000"}}), "13"},
        {"TTL zero", false, "Record.Create", With(NewRecord("10"), {{"ttl", "0"}}), "14"},
        {"TTL not a number", false, "Record.Modify", With(Modify("10", "101"), {{"ttl", "1h"}}), "14"},
        {"VIP account on an unknown line", true, "Record.Create", With(NewRecord("20"), {{"record_line", "sky"}}), "10"},
    };
    const std::string before = standin.StateDump();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Answer answer = (c.asVip ? vip : demo).Call(c.action, c.params);
        EXPECT_EQ(answer.code, c.code);
        // Ties each code seen here to the list that the message table is checked against, so a
        // refusal without a text for the user would fail.
        EXPECT_TRUE(CodeIsListed(c.action, answer.code)) << c.action << " does not list " << answer.code;
    }
    EXPECT_EQ(standin.StateDump(), before) << "no refusal changes anything";
}

TEST_F(StandinRules, VipAccountsMayUseEveryLine) {
    for (const char* line : {"default", "tel", "cnc", "edu", "cmc", "foreign"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(vip.Call("Record.Create", With(NewRecord("20"), {{"record_line", line}})).code, "1");
    }
    // The domain starts with two records, and the loop adds one for each of the six lines.
    EXPECT_EQ(vip.Call("Record.List", {{"domain_id", "20"}}).items.size(), 8u);
    // The plain account keeps the four ordinary lines.
    for (const char* line : {"default", "tel", "cnc", "edu"})
        EXPECT_EQ(demo.Call("Record.Create", With(NewRecord("12"), {{"record_line", line}})).code, "1") << line;
}

TEST_F(StandinRules, RecordCountsFollowCreationAndRemoval) {
    EXPECT_EQ(Records("12"), "0");
    Answer first = demo.Call("Record.Create", NewRecord("12"));
    // Same host and type as the first record but on another line, so the two exist side by side
    // and the count goes to 2.
    Answer second = demo.Call("Record.Create", With(NewRecord("12"), {{"record_line", "tel"}}));
    ASSERT_EQ(first.code, "1");
    ASSERT_EQ(second.code, "1");
    EXPECT_EQ(Records("12"), "2");
    // The id comes from the data node of the create answer, so the test does not depend on which
    // number was given out.
    EXPECT_EQ(demo.Call("Record.Remove", {{"domain_id", "12"}, {"record_id", first.Data("id")}}).code, "1");
    EXPECT_EQ(Records("12"), "1");
    EXPECT_EQ(Records("10"), "6") << "other domains keep their count";
    // Removing a domain takes its records with it.
    EXPECT_EQ(demo.Call("Domain.Remove", {{"domain_id", "10"}}).code, "1");
    EXPECT_EQ(Records("10"), "<not listed>");
    EXPECT_EQ(demo.Call("Record.List", {{"domain_id", "10"}}).code, "5");
    // In a record line of the dump the domain id is followed by the host name, so this looks for
    // www records left behind under domain 10, which the API can no longer list.
    EXPECT_EQ(standin.StateDump().find("\t10\twww\t"), std::string::npos);
}

// Collects ids across a removal, a domain creation and a reset, and requires each to be larger
// than the one before.
TEST_F(StandinRules, IdsAreNeverReused) {
    std::vector<long> seen;
    auto create = [&] {
        Answer a = demo.Call("Record.Create", NewRecord("12"));
        // Must be EXPECT and not ASSERT: the fatal form returns without a value, which does not
        // compile in a lambda that returns a string.
        EXPECT_EQ(a.code, "1");
        return a.Data("id");
    };
    std::string id = create();
    seen.push_back(std::stol(id));
    // Removes the newest record, so an id worked out as the highest existing one plus one would
    // come up again and fail the comparison below.
    ASSERT_EQ(demo.Call("Record.Remove", {{"domain_id", "12"}, {"record_id", id}}).code, "1");
    seen.push_back(std::stol(create()));
    ASSERT_EQ(demo.Call("Domain.Create", {{"domain", "later.example"}}).code, "1");
    // The reset brings the data back to the seed but does not rewind the numbering, so an id a
    // client still holds from before cannot come to mean another record.
    standin.ResetState();
    seen.push_back(std::stol(create()));
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
    EXPECT_GT(seen.front(), 301) << "above every id of the seed, domains included";

    // A new domain takes a fresh id too, and it names no record.
    ASSERT_EQ(demo.Call("Domain.Create", {{"domain", "fresh.example"}}).code, "1");
    Answer domains = demo.Call("Domain.List");
    std::string domainId = domains.Item(domains.items.size() - 1, "id");
    // Domains and records draw from one sequence, so the new domain's id lies above the last
    // record id. That keeps a domain id from also naming a record.
    EXPECT_GT(std::stol(domainId), seen.back());
    EXPECT_EQ(domains.Item(domains.items.size() - 1, "status"), "enable");
}

TEST_F(StandinRules, ChangesShowInTheListsInCreationOrder) {
    // Status words for domains and records.
    ASSERT_EQ(demo.Call("Domain.Status", {{"domain_id", "12"}, {"status", "enable"}}).code, "1");
    // Record 101 is switched off before it is modified, so the enabled check further down can tell
    // whether the modify switched it back on.
    ASSERT_EQ(demo.Call("Record.Status", {{"domain_id", "10"}, {"record_id", "101"}, {"status", "disable"}}).code, "1");
    ASSERT_EQ(demo.Call("Record.Status", {{"domain_id", "10"}, {"record_id", "104"}, {"status", "enable"}}).code, "1");
    // A modify changes the fields but keeps the place and the enabled flag.
    ASSERT_EQ(demo.Call("Record.Modify", With(Modify("10", "101"), {{"sub_domain", "主页"}, {"record_type", "cname"},
                                                                    {"record_line", "edu"}, {"value", "网站.示例.cn"},
                                                                    {"mx", "5"}, {"ttl", "120"}}))
                  .code,
              "1");
    // An empty host name is the domain itself.
    Answer created = demo.Call("Record.Create", With(NewRecord("10"), {{"sub_domain", ""}, {"record_type", "AAAA"},
                                                                       {"value", "2001:db8::5"}}));
    ASSERT_EQ(created.code, "1");

    // Lists keep creation order, so index 2 is domain 12, the third of this account's domains.
    EXPECT_EQ(demo.Call("Domain.List").Item(2, "status"), "enable");
    Answer list = demo.Call("Record.List", {{"domain_id", "10"}});
    ASSERT_EQ(list.items.size(), 7u);
    std::vector<std::string> ids;
    for (size_t i = 0; i < list.items.size(); ++i) ids.push_back(list.Item(i, "id"));
    // Record 101 stays first although it was modified, and the new record comes last after the six
    // from the seed.
    EXPECT_EQ(ids, (std::vector<std::string>{"101", "102", "103", "104", "105", "106", created.Data("id")}));
    EXPECT_EQ(list.Item(0, "name"), "主页");
    // Sent as "cname" and stored in upper case. Line codes get no such treatment: "Default" is
    // refused in the table above.
    EXPECT_EQ(list.Item(0, "type"), "CNAME");
    EXPECT_EQ(list.Item(0, "line"), "edu");
    EXPECT_EQ(list.Item(0, "value"), "网站.示例.cn");
    EXPECT_EQ(list.Item(0, "mx"), "5");
    EXPECT_EQ(list.Item(0, "ttl"), "120");
    // Index 0 is record 101, still off after the modify; index 3 is record 104, which was switched
    // on.
    EXPECT_EQ(list.Item(0, "enabled"), "0");
    EXPECT_EQ(list.Item(3, "enabled"), "1");
    // An empty host name is accepted and listed as "@", so a client does not get back the text it
    // sent.
    EXPECT_EQ(list.Item(6, "name"), "@");
    EXPECT_EQ(list.Item(6, "type"), "AAAA");
}

TEST_F(StandinRules, ResetReturnsToTheSeedAndTheDumpIsASeed) {
    const std::string seed = standin.StateDump();
    // The backslash is the escape character of the seed format, so this value comes back right
    // only if the dump escapes it and the loader undoes that.
    ASSERT_EQ(vip.Call("Record.Create", With(NewRecord("20"), {{"record_type", "TXT"}, {"value", "back\\slash"}})).code,
              "1");
    const std::string changed = standin.StateDump();
    EXPECT_NE(changed, seed);

    // The dump starts another stand-in in the same state.
    TempDir dir;
    WriteFile(dir / "dump.seed", changed);
    StandinProcess copy({.seed = (dir / "dump.seed").string()});
    // Loading a dump and dumping again gives the same text, so nothing is lost or reordered on the
    // way through a file.
    EXPECT_EQ(copy.StateDump(), changed);
    ApiCaller vipCopy(copy, "vip@qelvio.example", "vip-pass");
    // Index 2 is the new record, after the two the seed gives this domain.
    EXPECT_EQ(vipCopy.Call("Record.List", {{"domain_id", "20"}}).Item(2, "value"), "back\\slash");

    standin.ResetState();
    // Equal although a record was created in between and the numbering is not rewound, so the next
    // id is not part of the dump.
    EXPECT_EQ(standin.StateDump(), seed);
}

// Loads a status, a line, a priority and an enabled flag that the API has no use for and expects
// them back unchanged, so tests can put a client in front of such data.
TEST(StandinSeed, ValuesAreTakenAsTheyStandSoTestsCanSeedOddData) {
    TempDir dir;
    const std::string text =
        "# odd data the API itself would refuse\n"
        "account\ta@odd.example\tpw\t0\r\n"
        "domain\t5\ta@odd.example\tt.example\tlock\n"
        "\n"
        "record\t7\t5\tx\tTXT\tsky\ttab\\there\\\\\t-\t0\tmaybe\n";
    WriteFile(dir / "odd.seed", text);
    StandinProcess standin({.seed = (dir / "odd.seed").string()});
    ApiCaller a(standin, "a@odd.example", "pw");
    EXPECT_EQ(a.Call("Domain.List").Item(0, "status"), "lock");
    Answer list = a.Call("Record.List", {{"domain_id", "5"}});
    EXPECT_EQ(list.Item(0, "line"), "sky");
    EXPECT_EQ(list.Item(0, "value"), "tab\there\\");
    EXPECT_EQ(list.Item(0, "enabled"), "maybe");
    // The comment, the blank line and the carriage return are gone from the dump, and the tab and
    // backslash in the value are escaped again.
    EXPECT_EQ(standin.StateDump(),
              "account\ta@odd.example\tpw\t0\n"
              "domain\t5\ta@odd.example\tt.example\tlock\n"
              "record\t7\t5\tx\tTXT\tsky\ttab\\there\\\\\t-\t0\tmaybe\n");
}

TEST(StandinSeed, ABrokenSeedStopsTheStartWithAClearError) {
    TempDir dir;
    // Each text has one fault. In the second, a domain and a record share id 1, which is refused
    // because the two kinds use one set of ids. In the last, 0xC3 starts a two-byte UTF-8
    // character but 0xDC cannot continue it.
    const std::vector<std::pair<const char*, std::string>> seeds = {
        {"record before its domain", "account\ta@x.example\tp\t0\nrecord\t2\t1\tw\tA\tdefault\t1.2.3.4\t0\t1\t1\n"},
        {"id used twice", "account\ta@x.example\tp\t0\ndomain\t1\ta@x.example\td.example\tenable\n"
                          "record\t1\t1\tw\tA\tdefault\t1.2.3.4\t0\t1\t1\n"},
        {"too few fields", "account\ta@x.example\tp\n"},
        {"unknown item", "user\ta@x.example\tp\t0\n"},
        {"not UTF-8", "account\ta@x.example\t\xC3\xDC\t0\n"},
    };
    for (const auto& [what, text] : seeds) {
        SCOPED_TRACE(what);
        WriteFile(dir / "bad.seed", text);
        // A failed start is reported by the constructor, so no object exists afterwards and there
        // is nothing to stop. The file is overwritten in each round.
        EXPECT_THROW(StandinProcess({.seed = (dir / "bad.seed").string()}), std::runtime_error);
    }
    EXPECT_THROW(StandinProcess({.seed = (dir / "missing.seed").string()}), std::runtime_error);
}

}  // namespace
}  // namespace halvorn::test
