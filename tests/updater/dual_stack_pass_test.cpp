// The update pass over both families: flagged A records follow the IPv4
// address and flagged AAAA records the IPv6 address, each family from its
// own sources in Config.ini, against the stand-in's echo pages on 127.0.0.1
// and ::1, a real data.mdb and fakes for what a window would show.
#include <gtest/gtest.h>
#include <linux/if_addr.h>

#include <functional>
#include <string>
#include <vector>

#include "pass_fixture.h"
#include "service/ApiParams.h"
#include "support/dual_stack.h"

namespace halvorn {
namespace {

using test::EchoFor;
using test::Fault;
using Strings = std::vector<std::string>;

constexpr const char* kV4 = "198.51.100.7";
constexpr const char* kV6 = "2001:db8::7";
const std::string kAaaa = test::kAaaaRecord;

// The seed's file, made before the stand-in that reads it.
struct DualStackSeed {
    test::TempDir dir;
    std::string path = test::WriteDualStackSeed(dir.path());
};

class DualStackPass : private DualStackSeed, public test::PassTest {
protected:
    DualStackPass() : PassTest({.seed = DualStackSeed::path}) {
        Configure({{"IPv6Sources", test::IPv6EchoPage(standin_)}});
        standin_.SetEchoAddress(kV6, {.family = 6});
        // 106 is a CNAME an older program flagged.
        Flags({{"101", "1"}, {"102", "0"}, {"106", "1"}, {kAaaa, "1"}});
    }
    // SERVICE entries of Config.ini, then the core made again to read them.
    void Configure(const std::vector<std::pair<std::string, std::string>>& entries,
                   InterfaceReader* interfaces = nullptr) {
        IniFile ini((home_ / "Config.ini").string());
        for (const auto& [key, value] : entries) ini.WriteString("SERVICE", key, value);
        MakeClient(3, {}, interfaces);
    }
    // "id=value" of each Record.Modify, in order.
    Strings Modifies() {
        Strings out;
        for (const auto& r : Requests("/API/Record.Modify")) out.push_back(r.Field("record_id") + "=" + r.Field("value"));
        return out;
    }
    std::string V4Page(const std::string& path) const { return standin_.baseUrl() + path; }
    std::string V6Page(const std::string& path) const { return standin_.baseUrl6() + path; }
};

TEST_F(DualStackPass, EachFamilyGoesIntoItsOwnRecordsAndAMissingOneLeavesItsRecordsAlone) {
    const std::string v6Page = test::IPv6EchoPage(standin_);
    const struct {
        const char* what;
        int refused;  // the family whose page refuses: 4, 6 or 0
        const char* panel2;
        Strings modifies;
        bool completed;
        const char* panel0;  // how it starts
    } cases[] = {
        {"both known", 0, "本机当前IP：198.51.100.7 2001:db8::7", {"101=198.51.100.7", kAaaa + "=2001:db8::7"}, true,
         "成功"},
        {"no IPv6 on this network", 6, "本机当前IP：198.51.100.7", {"101=198.51.100.7"}, true,
         "成功；未获取到本机IPv6地址，AAAA记录未更新（IPv6: no source gave an address: "},
        {"no IPv4 on this network", 4, "本机当前IP：2001:db8::7", {kAaaa + "=2001:db8::7"}, true,
         "成功；未获取到本机IPv4地址，A记录未更新（IPv4: no source gave an address: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin_.ResetState();
        standin_.ClearFaults();
        // A new core: what went missing before is news to it.
        MakeClient();
        if (c.refused) standin_.InjectFault({.kind = Fault::Refuse, .action = "/ip2city.asp", .family = c.refused});
        standin_.ClearLog();

        Cycle().UpdateAll();

        EXPECT_EQ(panels_.text[2], c.panel2);
        EXPECT_EQ(Modifies(), c.modifies);
        EXPECT_EQ(Pass().IPValid, c.completed) << panels_.text[0];
        EXPECT_TRUE(panels_.text[0].starts_with(c.panel0)) << panels_.text[0];
        EXPECT_EQ(Value("106"), "www.example.com") << "a CNAME never takes an address";
        EXPECT_EQ(Pass().CurrentIP, c.refused == 4 ? "" : kV4);
        EXPECT_EQ(Pass().CurrentIPv6, c.refused == 6 ? "" : kV6);
    }
    EXPECT_EQ(Rows(), (Strings{"101:1:1", "102:0:1", "106:0:1", kAaaa + ":1:1"})) << "the CNAME's flag is dropped";

    // Neither family: as ever, nothing is asked of the service.
    standin_.InjectFault({.kind = Fault::Refuse, .count = 2, .action = "/ip2city.asp"});
    standin_.ClearLog();
    Cycle().UpdateAll();
    EXPECT_EQ(panels_.text[0], "未连接");
    EXPECT_EQ(panels_.text[2], "本机当前IP：获取IP失败");
    EXPECT_FALSE(Pass().IPValid);
    EXPECT_EQ(Paths(), (Strings{"/ip2city.asp", "/ip2city.asp"}));
}

// Compared as addresses: a record or a page that writes the same address
// another way changes nothing; a new one is written in canonical form.
TEST_F(DualStackPass, AnotherSpellingOfTheSameAddressIsNotRewritten) {
    const struct {
        const char* recordValue;
        const char* echoed;
        Strings modifies;
    } cases[] = {
        {"2001:DB8:0:0::7", kV6, {}},
        {"2001:db8::7", "2001:0DB8:0000:0000:0000:0000:0000:0007", {}},
        {"2001:db8::7", "2001:DB8::8", {kAaaa + "=2001:db8::8"}},
        {"2001:db8::7:0", kV6, {kAaaa + "=2001:db8::7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.recordValue) + " / " + c.echoed);
        standin_.ResetState();
        ASSERT_TRUE(Api().ModifyRecord("10", kAaaa, "v6", "AAAA", "default", c.recordValue, "10", "3600").ok);
        standin_.SetEchoAddress(c.echoed, {.family = 6});
        standin_.SetEchoAddress(kV4);  // 101 is on it after the first case
        standin_.ClearLog();
        Cycle().UpdateAll();
        ASSERT_TRUE(Pass().IPValid) << panels_.text[0];
        Strings v6;
        for (const std::string& m : Modifies())
            if (m.rfind(kAaaa + "=", 0) == 0) v6.push_back(m);
        EXPECT_EQ(v6, c.modifies);
    }
}

// Told the first time it goes missing, not at every pass after that, and
// again once it has come back and gone again. A zero of the count with the
// other family unchanged runs no pass.
TEST_F(DualStackPass, AFamilyThatGoesMissingIsToldOnce) {
    const auto missing = [&] { return panels_.text[0].find("未获取到本机IPv6地址") != std::string::npos; };
    Cycle().UpdateAll();
    ASSERT_EQ(panels_.text[0], "成功");

    standin_.SetEchoPage("[no address here]", {.family = 6});
    Cycle().UpdateAll();
    EXPECT_TRUE(missing()) << panels_.text[0];
    EXPECT_NE(panels_.text[0].find("not an address: 'no address here'"), std::string::npos) << panels_.text[0];
    EXPECT_TRUE(Pass().IPValid);

    standin_.ClearLog();
    Cycle().RestartCount();
    TickToZero();
    EXPECT_EQ(Paths(), (Strings{"/ip2city.asp", "/ip2city.asp"})) << "still missing, nothing else new: no pass";

    standin_.SetEchoAddress("203.0.113.9", {.family = 4});
    standin_.ClearLog();
    TickToZero();
    EXPECT_EQ(Modifies(), Strings{"101=203.0.113.9"});
    EXPECT_EQ(panels_.text[0], "成功") << "told already";

    standin_.SetEchoPage("", {.family = 6});
    standin_.ClearLog();
    TickToZero();
    EXPECT_EQ(Modifies(), Strings{}) << "back with the address the record holds";
    EXPECT_EQ(Requests("/API/Domain.List").size(), 1u) << "an address that came back is a change";
    EXPECT_EQ(panels_.text[0], "成功");

    standin_.SetEchoPage("[no address here]", {.family = 6});
    Cycle().UpdateAll();
    EXPECT_TRUE(missing()) << "gone again: told again";
}

// With SourcesMustAgree, sources of one family that disagree stop the
// whole pass before any request: one lying page must not steer a record of
// either family.
TEST_F(DualStackPass, SourcesThatDisagreeWriteNothingAndTheNextZeroTriesAgain) {
    Configure({{"IPv4Sources", V4Page("/ip2city.asp") + " " + V4Page("/ip/2")},
               {"IPv6Sources", V6Page("/ip2city.asp") + " " + V6Page("/ip/6")},
               {"SourcesMustAgree", "1"}});
    const struct {
        const char* what;
        EchoFor where;
        const char* echoed;
        const char* panel0;
    } cases[] = {
        {"IPv4", {.path = "/ip/2", .family = 4}, "198.51.100.99", "更新未完成：IPv4地址来源不一致，未更新任何记录（IPv4: the sources disagree: "},
        {"IPv6", {.path = "/ip/6", .family = 6}, "2001:db8::99", "更新未完成：IPv6地址来源不一致，未更新任何记录（IPv6: the sources disagree: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin_.SetEchoAddress(c.echoed, c.where);
        standin_.ClearLog();
        Cycle().UpdateAll();
        EXPECT_TRUE(panels_.text[0].starts_with(c.panel0)) << panels_.text[0];
        EXPECT_NE(panels_.text[0].find(c.echoed), std::string::npos) << "what each source said";
        EXPECT_FALSE(Pass().IPValid);
        EXPECT_EQ(Requests("/API/Domain.List").size(), 0u) << "nothing is asked of the service";
        EXPECT_EQ(Value("101"), "192.0.2.10");
        EXPECT_EQ(Value(kAaaa), test::kAaaaSeedValue);
        EXPECT_EQ(Rows(), (Strings{"101:1:-", "102:0:-", "106:1:-", kAaaa + ":1:-"}));
        standin_.SetEchoAddress("", c.where);
    }

    // Agreeing again, the next zero runs the pass.
    standin_.ClearLog();
    TickToZero();
    EXPECT_TRUE(Pass().IPValid) << panels_.text[0];
    EXPECT_EQ(Modifies(), (Strings{"101=198.51.100.7", kAaaa + "=2001:db8::7"}));
    EXPECT_EQ(panels_.text[2], "本机当前IP：198.51.100.7 2001:db8::7");
}

TEST_F(DualStackPass, AZeroRunsAPassWhenEitherAddressChanged) {
    TickToZero();
    ASSERT_TRUE(Pass().IPValid);
    const struct {
        const char* what;
        std::function<void()> change;
        Strings modifies;
    } cases[] = {
        {"nothing changed", [] {}, {}},
        {"the IPv6 address", [&] { standin_.SetEchoAddress("2001:db8::9", {.family = 6}); }, {kAaaa + "=2001:db8::9"}},
        {"the IPv4 address", [&] { standin_.SetEchoAddress("203.0.113.9", {.family = 4}); }, {"101=203.0.113.9"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        standin_.ClearLog();
        TickToZero();
        EXPECT_EQ(Modifies(), c.modifies);
        EXPECT_EQ(Requests("/API/Domain.List").size(), c.modifies.empty() ? 0u : 1u);
    }
}

// The observer hears both families, each record's type, and why a pass
// did not complete.
TEST_F(DualStackPass, TheObserverHearsBothFamiliesAndWhyAPassDidNotComplete) {
    std::vector<PassEntry> told;
    client_->AddPassObserver([&told](const PassEntry& entry) { told.push_back(entry); });
    standin_.InjectFault({.kind = Fault::UnknownCode, .count = 1, .action = "Record.Modify"});
    Cycle().UpdateAll();
    ASSERT_EQ(told.size(), 1u);
    const PassEntry& e = told[0];
    ASSERT_EQ(e.addresses.size(), 2u);
    EXPECT_EQ(e.addresses[0].family + " " + e.addresses[0].address, "IPv4 198.51.100.7");
    EXPECT_EQ(e.addresses[1].family + " " + e.addresses[1].address, "IPv6 2001:db8::7");
    ASSERT_EQ(e.rejected.size(), 1u);
    EXPECT_EQ(e.rejected[0].name + " " + e.rejected[0].type + " " + e.rejected[0].message, "www.example.com A 未知错误");
    ASSERT_EQ(e.rewritten.size(), 1u);
    EXPECT_EQ(e.rewritten[0].name + " " + e.rewritten[0].type + " " + e.rewritten[0].oldValue + ">" +
                  e.rewritten[0].newValue,
              "v6.example.com AAAA 2001:db8::1>2001:db8::7");
    EXPECT_FALSE(e.completed);
    EXPECT_EQ(e.reason, "www.example.com: 未知错误");
    EXPECT_EQ(e.message, "更新未完成：www.example.com: 未知错误");

    Cycle().UpdateAll();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_TRUE(told[1].completed);
    EXPECT_EQ(told[1].reason, "");
}

// The core's lookup asks the interfaces it was given for the source
// "interface".
TEST_F(DualStackPass, TheInterfaceSourceReadsTheInterfacesTheCoreWasGiven) {
    class Table final : public InterfaceReader {
    public:
        InterfaceRead ReadIPv6() override {
            InterfaceAddress a;
            a.address = *IpAddress::ParseIPv6("2001:db8:0:1::42");
            a.flags = IFA_F_PERMANENT;
            InterfaceAddress temporary = a;
            temporary.address = *IpAddress::ParseIPv6("2001:db8:0:1::99");
            temporary.flags = IFA_F_SECONDARY;  // a privacy address
            return {true, {temporary, a}, {}};
        }
    } table;
    Configure({{"IPv6Sources", "interface"}}, &table);
    standin_.ClearLog();
    Cycle().UpdateAll();
    EXPECT_EQ(Modifies(), (Strings{"101=198.51.100.7", kAaaa + "=2001:db8:0:1::42"}));
    EXPECT_EQ(Paths().front(), "/ip2city.asp") << "only the IPv4 page is fetched";
    EXPECT_EQ(panels_.text[2], "本机当前IP：198.51.100.7 2001:db8:0:1::42");
}

// The domain page's refresh writes its own message into panel 0; it does
// not hide what an incomplete pass has to say.
TEST_F(DualStackPass, TheClosingRefreshDoesNotHideAnIncompletePass) {
    pages_.onRefresh = [&] { panels_.SetPanelText(kStatePanel, "成功"); };
    standin_.InjectFault({.kind = Fault::Http500, .count = 1, .action = "Record.Modify"});
    Cycle().UpdateAll();
    EXPECT_EQ(pages_.refreshes, 1);
    EXPECT_EQ(panels_.text[0], "更新未完成：www.example.com: 连接服务器失败");

    pages_.onRefresh = [&] { panels_.SetPanelText(kStatePanel, "连接服务器失败"); };
    Cycle().UpdateAll();
    ASSERT_TRUE(Pass().IPValid);
    EXPECT_EQ(panels_.text[0], "连接服务器失败") << "after a complete pass the refresh's own message stands";
}

}  // namespace
}  // namespace halvorn
