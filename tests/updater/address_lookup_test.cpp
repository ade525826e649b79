// The lookup over each family's sources, against the stand-in's echo pages
// on 127.0.0.1 and ::1.
#include "updater/AddressLookup.h"

#include <gtest/gtest.h>
#include <linux/if_addr.h>

#include <string>
#include <vector>

#include "support/front_end_fakes.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

using test::EchoFor;
using test::Fault;
using test::StandinProcess;

// The fixture hands this domain to every lookup it builds as the one that must not be contacted.
constexpr const char* kBlocked = "blocked.qelvio.example";

// Stands in for the machine's address table: each read returns whatever the test put into next.
// The count shows whether the lookup consulted the table at all.
class TableInterfaces final : public InterfaceReader {
public:
    InterfaceRead ReadIPv6() override {
        ++reads;
        return next;
    }
    // Starts as a read that succeeded and found no addresses.
    InterfaceRead next{true, {}, {}};
    int reads = 0;
};

// The text must be a valid IPv6 address, as the parse result is dereferenced unchecked. Despite
// the name, nothing here checks the scope: a test also passes the unique-local fd00::2.
InterfaceAddress Global(const char* address, std::uint32_t flags = IFA_F_PERMANENT) {
    InterfaceAddress a;
    a.address = *IpAddress::ParseIPv6(address);
    a.flags = flags;
    return a;
}

AddressSource Page(std::string url) { return {AddressSource::Kind::Page, std::move(url)}; }
const AddressSource kInterface{AddressSource::Kind::Interface, ""};

std::string Text(const FamilyLookup& lookup) { return lookup.address ? lookup.address->ToString() : "<none>"; }

// Outcomes stand in the order the sources were asked. A source that was never reached has no
// entry, so the length also shows where the lookup stopped.
std::vector<SourceOutcome> Outcomes(const FamilyLookup& lookup) {
    std::vector<SourceOutcome> out;
    for (const SourceReport& r : lookup.sources) out.push_back(r.outcome);
    return out;
}

class SourceLookup : public ::testing::Test {
protected:
    AddressLookupResult LookUp(std::vector<AddressSource> ipv4, std::vector<AddressSource> ipv6, bool agree = false) {
        AddressLookup lookup(http_, interfaces_, busy_, AddressSources{std::move(ipv4), std::move(ipv6), agree},
                             kBlocked);
        return lookup.LookUpBoth();
    }
    // Leaves the IPv4 list empty, so only the IPv6 sources are asked.
    FamilyLookup LookUp6(std::vector<AddressSource> ipv6, bool agree = false) { return LookUp({}, ipv6, agree).ipv6; }
    std::string V4(const std::string& path) const { return standin_.baseUrl() + path; }
    std::string V6(const std::string& path) const { return standin_.baseUrl6() + path; }

    // Two seconds at most for connecting and for the whole request, so a source that never answers
    // does not hold up the run for long.
    static HttpOptions ShortTimeouts() {
        HttpOptions options;
        options.connectTimeoutMs = 2000;
        options.requestTimeoutMs = 2000;
        return options;
    }

    StandinProcess standin_;
    HttpTransport http_{ShortTimeouts()};
    test::RecordingBusy busy_;
    TableInterfaces interfaces_;
};

TEST_F(SourceLookup, OnlyIPv4IsFollowedUnlessIPv6IsConfigured) {
    standin_.SetEchoAddress("198.51.100.7");
    const AddressLookupResult r = LookUp({Page(V4("/ip2city.asp"))}, {});
    EXPECT_EQ(r.ipv4.problem, LookupProblem::None);
    EXPECT_EQ(Text(r.ipv4), "198.51.100.7");
    ASSERT_EQ(r.ipv4.sources.size(), 1u);
    EXPECT_EQ(r.ipv4.sources[0].source, V4("/ip2city.asp"));
    EXPECT_EQ(r.ipv4.sources[0].detail, "198.51.100.7");
    // An empty source list is reported as NotConfigured, which is kept apart from a list whose
    // sources all failed. The address table is not read for it either.
    EXPECT_EQ(r.ipv6.problem, LookupProblem::NotConfigured);
    EXPECT_FALSE(r.ipv6.address);
    EXPECT_TRUE(r.ipv6.sources.empty());
    EXPECT_EQ(interfaces_.reads, 0);

    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].remoteAddr, "127.0.0.1");
    EXPECT_EQ(log[0].Header("User-Agent"), "Internet Explorer 6.0");
    EXPECT_EQ(log[0].Header("Cache-Control"), "no-cache");
    // The busy notice has to be taken down again once the lookup ends.
    EXPECT_EQ(busy_.events, (std::vector<std::string>{"busy 正在获取本机IP...", "hide"}));
}

TEST_F(SourceLookup, OnlyIPv6WhenThereIsNoIPv4Route) {
    // The IPv4 page's host has only an IPv6 address here, so the IPv4-only
    // fetch reaches nothing, as on a network without IPv4.
    standin_.SetEchoAddress("2001:db8::7", {.family = 6});
    const AddressLookupResult r = LookUp({Page(V6("/ip2city.asp"))}, {Page(V6("/ip/6"))});
    EXPECT_EQ(r.ipv4.problem, LookupProblem::NoSourceAnswered);
    EXPECT_FALSE(r.ipv4.address);
    // The family is fixed by the list a page stands in, not by its host. With ::1 as the only
    // address, the IPv4 fetch cannot connect, and the source counts as NoAnswer.
    EXPECT_EQ(Outcomes(r.ipv4), std::vector{SourceOutcome::NoAnswer});
    EXPECT_FALSE(r.ipv4.sources[0].detail.empty()) << "the transport says why";
    EXPECT_EQ(r.ipv6.problem, LookupProblem::None);
    EXPECT_EQ(Text(r.ipv6), "2001:db8::7");

    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 1u) << "the IPv4 page was not fetched over IPv6";
    EXPECT_EQ(log[0].path, "/ip/6");
    EXPECT_EQ(log[0].remoteAddr, "::1");
}

TEST_F(SourceLookup, BothFamiliesEachOverItsOwnFamilyFromOneHostName) {
    // localhost has both loopback addresses; the caller's own address is
    // echoed on the IPv4 page, so only an IPv4-only fetch gives an IPv4 one.
    standin_.SetEchoAddress("2001:db8::7", {.family = 6});
    const std::string host = "http://localhost:" + std::to_string(standin_.port());
    const AddressLookupResult r = LookUp({Page(host + "/ip2city.asp")}, {Page(host + "/ip/6")});
    // The IPv4 loopback address is accepted as an answer here, whereas ::1 from an IPv6 page is
    // turned down as NotGlobal in the test of failing sources.
    EXPECT_EQ(Text(r.ipv4), "127.0.0.1");
    EXPECT_EQ(Text(r.ipv6), "2001:db8::7");
    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 2u);
    // The IPv4 list is worked through before the IPv6 one, so the order of the log is fixed.
    EXPECT_EQ(log[0].remoteAddr, "127.0.0.1");
    EXPECT_EQ(log[1].remoteAddr, "::1");
    EXPECT_EQ(busy_.events, (std::vector<std::string>{"busy 正在获取本机IP...", "hide"})) << "once for both";
}

TEST_F(SourceLookup, ASourceThatFailsGivesWayToTheNext) {
    const std::string first = V6("/ip/1");
    // Each row spoils the first source in one way and names the outcome expected for it; /ip/2
    // then has to supply the address. An HTTP error is still an answer: status 500 gives
    // NoBrackets with "500" as the detail, while a refused connection gives NoAnswer. Text that
    // does not parse is reported as the page wrote it, such as "fe80::1%eth0", but a parsed
    // address is reported in canonical form, so "FE80::1" becomes "fe80::1".
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::string url;
        SourceOutcome outcome;
        std::string detail;
    } cases[] = {
        {"refused", [&] { standin_.InjectFault({.kind = Fault::Refuse, .action = "/ip/1"}); }, first,
         SourceOutcome::NoAnswer, ""},
        {"HTTP 500", [&] { standin_.InjectFault({.kind = Fault::Http500, .action = "/ip/1"}); }, first,
         SourceOutcome::NoBrackets, "500"},
        {"a maintenance page", [&] { standin_.InjectFault({.kind = Fault::HtmlPage, .action = "/ip/1"}); }, first,
         SourceOutcome::NoBrackets, "200"},
        {"an empty page", [&] { standin_.InjectFault({.kind = Fault::EmptyBody, .action = "/ip/1"}); }, first,
         SourceOutcome::NoBrackets, "200"},
        {"no address between the brackets", [&] { standin_.SetEchoPage("您的IP是：[not an address]", {"/ip/1"}); },
         first, SourceOutcome::NotAnAddress, "not an address"},
        {"an IPv4 address on the IPv6 page", [&] { standin_.SetEchoAddress("198.51.100.7", {"/ip/1"}); }, first,
         SourceOutcome::NotAnAddress, "198.51.100.7"},
        {"an address with a zone", [&] { standin_.SetEchoAddress("fe80::1%eth0", {"/ip/1"}); }, first,
         SourceOutcome::NotAnAddress, "fe80::1%eth0"},
        {"link-local", [&] { standin_.SetEchoAddress("FE80::1", {"/ip/1"}); }, first, SourceOutcome::NotGlobal,
         "fe80::1"},
        {"unique-local", [&] { standin_.SetEchoAddress("fd00::2", {"/ip/1"}); }, first, SourceOutcome::NotGlobal,
         "fd00::2"},
        {"the caller's loopback address", [] {}, first, SourceOutcome::NotGlobal, "::1"},
        {"the blocked domain, in any case", [] {}, V6("/ip/1?via=Blocked.Qelvio.Example"), SourceOutcome::Blocked, ""},
        {"not a web address", [] {}, "ftp://[::1]/ip/1", SourceOutcome::NoAnswer, ""},
    };
    for (const auto& c : cases) {
        standin_.ClearFaults();
        standin_.SetEchoAddress("", {"/ip/1"});
        standin_.SetEchoPage("", {"/ip/1"});
        standin_.SetEchoAddress("2001:db8::2", {"/ip/2"});
        c.arrange();
        // The request count below must cover this case alone.
        standin_.ClearLog();

        const FamilyLookup r = LookUp6({Page(c.url), Page(V6("/ip/2"))});
        EXPECT_EQ(Text(r), "2001:db8::2") << c.what;
        ASSERT_EQ(r.sources.size(), 2u) << c.what;
        EXPECT_EQ(r.sources[0].source, c.url) << c.what;
        EXPECT_EQ(r.sources[0].outcome, c.outcome) << c.what;
        // Rows without a detail leave it unchecked.
        if (!c.detail.empty()) {
            EXPECT_EQ(r.sources[0].detail, c.detail) << c.what;
        }
        // A rejected source carries no address, even where the page gave one that parsed, such as
        // fd00::2.
        EXPECT_FALSE(r.sources[0].address) << c.what;
        EXPECT_EQ(r.sources[1].outcome, SourceOutcome::Address) << c.what;
        // The blocked name stands in the query of the URL and in other capitals, and still stops
        // the fetch before a request is made.
        if (c.outcome == SourceOutcome::Blocked) {
            EXPECT_EQ(standin_.RequestCount("/ip/1"), 0) << "nothing sent";
        }
    }
}

// Each list ends with /ip/3 after a source that succeeds, so a single request to that path from
// either family would show that the lookup went on too far. The refused first IPv4 page shows that
// a failure does not end the list.
TEST_F(SourceLookup, TheFirstValidAddressEndsTheListForEachFamily) {
    standin_.InjectFault({.kind = Fault::Refuse, .action = "/ip2city.asp"});
    standin_.SetEchoAddress("203.0.113.9", {"/ip/2"});
    standin_.SetEchoAddress("2001:db8::1", {"/ip/1"});
    const AddressLookupResult r = LookUp({Page(V4("/ip2city.asp")), Page(V4("/ip/2")), Page(V4("/ip/3"))},
                                         {Page(V6("/ip/1")), Page(V6("/ip/3"))});
    EXPECT_EQ(Text(r.ipv4), "203.0.113.9");
    EXPECT_EQ(Outcomes(r.ipv4), (std::vector{SourceOutcome::NoAnswer, SourceOutcome::Address}));
    EXPECT_EQ(Text(r.ipv6), "2001:db8::1");
    EXPECT_EQ(r.ipv6.sources.size(), 1u);
    EXPECT_EQ(standin_.RequestCount("/ip/3"), 0);
}

TEST_F(SourceLookup, AnIPv6AddressInAnotherSpellingComesOutCanonical) {
    standin_.SetEchoAddress("2001:0DB8:0000:0000:0000:0000:0000:0007", {.family = 6});
    const FamilyLookup r = LookUp6({Page(V6("/ip/6"))});
    EXPECT_EQ(Text(r), "2001:db8::7");
    // The detail is canonical too, so a report never shows the page's own spelling of a valid
    // address.
    EXPECT_EQ(r.sources.at(0).detail, "2001:db8::7");
}

// With agreement asked for, sources are tried until two have given a valid address, and those two
// decide. In the "disagree" row 7 and 8 settle it after 2 requests; the third source would side
// with 8 but is not asked. In the "passed over" row the refused source does not count as an
// answer, so 3 are asked before two match.
TEST_F(SourceLookup, WhenTwoMustAgreeTheFirstTwoValidAnswersDecide) {
    const struct {
        const char* what;
        IpFamily family;
        std::vector<const char*> said;  // what /ip/1, /ip/2, ... echo; "" = refused
        LookupProblem problem;
        const char* address;
        std::size_t asked;
    } cases[] = {
        {"agree in two spellings", IpFamily::V6, {"2001:DB8:0:0::7", "2001:db8::7"}, LookupProblem::None,
         "2001:db8::7", 2},
        {"disagree", IpFamily::V6, {"2001:db8::7", "2001:db8::8", "2001:db8::8"}, LookupProblem::Disagree, nullptr, 2},
        {"a failed one is passed over", IpFamily::V6, {"", "2001:db8::7", "2001:db8::7"}, LookupProblem::None,
         "2001:db8::7", 3},
        {"only one answers", IpFamily::V6, {"2001:db8::7", ""}, LookupProblem::OnlyOneAnswered, nullptr, 2},
        {"none answers", IpFamily::V6, {"", ""}, LookupProblem::NoSourceAnswered, nullptr, 2},
        {"IPv4 agree", IpFamily::V4, {"198.51.100.7", "198.51.100.7"}, LookupProblem::None, "198.51.100.7", 2},
        {"IPv4 disagree", IpFamily::V4, {"198.51.100.7", "203.0.113.9"}, LookupProblem::Disagree, nullptr, 2},
    };
    for (const auto& c : cases) {
        // A refusal set for a path by an earlier row would otherwise still hold. The echoed
        // addresses need no such reset, as each row sets every path it uses.
        standin_.ClearFaults();
        std::vector<AddressSource> list;
        for (std::size_t i = 0; i < c.said.size(); ++i) {
            // Paths count from 1, so said[0] is what /ip/1 echoes.
            const std::string path = "/ip/" + std::to_string(i + 1);
            list.push_back(Page(c.family == IpFamily::V4 ? V4(path) : V6(path)));
            standin_.SetEchoAddress(c.said[i], {path});
            if (*c.said[i] == '\0') standin_.InjectFault({.kind = Fault::Refuse, .action = path});
        }
        // The other family gets an empty list, so every source asked belongs to the family under
        // test.
        const AddressLookupResult both = c.family == IpFamily::V4 ? LookUp(list, {}, true) : LookUp({}, list, true);
        const FamilyLookup& r = c.family == IpFamily::V4 ? both.ipv4 : both.ipv6;
        EXPECT_EQ(r.problem, c.problem) << c.what;
        EXPECT_EQ(Text(r), c.address ? c.address : "<none>") << c.what;
        EXPECT_EQ(r.sources.size(), c.asked) << c.what;
    }
}

TEST_F(SourceLookup, ADisagreementSaysWhichSourceSaidWhat) {
    standin_.SetEchoAddress("2001:db8::7", {"/ip/1"});
    standin_.SetEchoAddress("2001:db8::8", {"/ip/2"});
    const FamilyLookup r = LookUp6({Page(V6("/ip/1")), Page(V6("/ip/2"))}, true);
    // Stops the test here on another result, before the two source entries are indexed.
    ASSERT_EQ(r.problem, LookupProblem::Disagree);
    EXPECT_EQ(r.sources[0].address, IpAddress::ParseIPv6("2001:db8::7"));
    EXPECT_EQ(r.sources[1].address, IpAddress::ParseIPv6("2001:db8::8"));
    const std::string line = Describe(r);
    EXPECT_NE(line.find(V6("/ip/1") + " said 2001:db8::7"), std::string::npos) << line;
    EXPECT_NE(line.find(V6("/ip/2") + " said 2001:db8::8"), std::string::npos) << line;
    EXPECT_NE(line.find("disagree"), std::string::npos) << line;
}

TEST_F(SourceLookup, WhatAPageSaysCannotBreakTheLogLine) {
    // The text between the brackets is 237 characters long: 37 up to the run of y, then 200 more.
    // It holds a line break followed by what looks like a log entry of its own.
    standin_.SetEchoPage("[x\r\n12:00:00 halvorn-dns: forged line " + std::string(200, 'y') + "]");
    const FamilyLookup r = LookUp({Page(V4("/ip2city.asp"))}, {}).ipv4;
    ASSERT_EQ(Outcomes(r), std::vector{SourceOutcome::NotAnAddress});
    const std::string line = Describe(r);
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << line;
    // The limit is 200 characters beyond the URL. Dropping only the line break would leave 235
    // characters of page text, so the description has to shorten it as well.
    EXPECT_LT(line.size(), 200u + V4("/ip2city.asp").size()) << line;
}

TEST_F(SourceLookup, TheInterfaceSourceInTheList) {
    const std::string page = V6("/ip/6");
    standin_.SetEchoAddress("2001:db8::6", {.family = 6});
    // The unique-local address comes first, so taking 2001:db8::1 shows that the lookup picks by
    // scope and not by position.
    const InterfaceRead usable{true, {Global("fd00::2"), Global("2001:db8::1")}, {}};
    // Neither entry will do: one is unique-local and the other, though global, is temporary.
    const InterfaceRead ulaOnly{true, {Global("fd00::2"), Global("2001:db8::9", IFA_F_TEMPORARY)}, {}};
    // A failed read carries no addresses, only the reason.
    const InterfaceRead unreadable{false, {}, "netlink socket: Permission denied"};
    const struct {
        const char* what;
        InterfaceRead table;
        bool agree;
        const char* address;
        std::vector<SourceOutcome> outcomes;
    } cases[] = {
        {"a usable address", usable, false, "2001:db8::1", {SourceOutcome::Address}},
        {"nothing usable: the page", ulaOnly, false, "2001:db8::6",
         {SourceOutcome::NoInterfaceAddress, SourceOutcome::Address}},
        {"unreadable: the page", unreadable, false, "2001:db8::6",
         {SourceOutcome::InterfaceUnreadable, SourceOutcome::Address}},
        {"the page disagrees", usable, true, nullptr, {SourceOutcome::Address, SourceOutcome::Address}},
    };
    for (const auto& c : cases) {
        interfaces_.next = c.table;
        standin_.ClearLog();
        const FamilyLookup r = LookUp6({kInterface, Page(page)}, c.agree);
        EXPECT_EQ(Text(r), c.address ? c.address : "<none>") << c.what;
        EXPECT_EQ(Outcomes(r), c.outcomes) << c.what;
        EXPECT_EQ(r.sources.at(0).source, "interface") << c.what;
        // Two outcomes mean the page was asked, once; a single one means the interface settled it
        // and no request was made.
        EXPECT_EQ(standin_.RequestCount("/ip/6"), c.outcomes.size() == 2 ? 1 : 0) << c.what;
    }

    // The cases above have already read the table, so the count is compared with its value here
    // and not with zero.
    const int reads = interfaces_.reads;
    const FamilyLookup v4 = LookUp({kInterface}, {}).ipv4;
    // An interface source in the IPv4 list is reported as WrongFamily and passed over. As it was
    // the only source, the family ends with NoSourceAnswered, not NotConfigured.
    EXPECT_EQ(Outcomes(v4), std::vector{SourceOutcome::WrongFamily});
    EXPECT_EQ(v4.problem, LookupProblem::NoSourceAnswered);
    EXPECT_EQ(interfaces_.reads, reads) << "not read for IPv4";
}

}  // namespace
}  // namespace halvorn
