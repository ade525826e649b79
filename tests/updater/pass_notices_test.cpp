/*
 * Feeds hand-built pass reports to the notices, the address trail and the hook, so these tests
 * need no network, store or window. A short description of a pass becomes a PassEntry, an
 * AddressTrail fills in each family's previous address, and the notice for that entry is flattened
 * to one string to compare. The passes of a case share one trail and one PassNotices, because what
 * a pass says depends on the passes before it, and the trail is filled before the notices see the
 * entry. The hook tests use neither and set the previous address by hand.
 */
#include "updater/PassNotices.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "updater/PassHook.h"

namespace halvorn {
namespace {

constexpr const char* A = "203.0.113.7";
constexpr const char* B = "198.51.100.9";

// A pass as the cycle would report it; addresses without their previous
// ones, which the trail fills in.
struct P {
    std::vector<std::string> addresses;  // IPv4 first, then IPv6
    bool completed = true;
    std::string message = "成功";
    std::vector<std::string> rewritten = {};
    std::vector<std::string> rejected = {};  // their messages
    std::vector<std::pair<std::string, std::string>> listFailures = {};

    PassEntry Entry() const {
        PassEntry e;
        // The position in addresses picks the family, so a pass may hold at most two; a family
        // that was looked up and not found is an empty string in its place, not a missing item.
        const char* families[] = {"IPv4", "IPv6"};
        for (std::size_t i = 0; i < addresses.size(); ++i) e.addresses.push_back({families[i], addresses[i], {}});
        e.completed = completed;
        e.message = message;
        // Rewritten and refused records alike take the first address as their new value, or an
        // empty one when the pass lists no address.
        const std::string to = addresses.empty() ? "" : addresses[0];
        for (const std::string& name : rewritten) e.rewritten.push_back({name, "192.0.2.1", to, ""});
        for (const std::string& m : rejected) e.rejected.push_back({"x.example.com", "192.0.2.1", to, m});
        for (const auto& [domain, m] : listFailures) e.listFailures.push_back({domain, m});
        return e;
    }
};

P Good(const char* address, std::vector<std::string> rewritten = {}) { return {{address}, true, "成功", rewritten}; }
// One empty address rather than an empty list: the IPv4 lookup was made and found nothing.
P NoAddress() { return {{""}, false, "未连接"}; }
// The empty domain marks a failure that belongs to no single domain. The notice then reads 更新失败
// with the bare message, where a failure of example.org reads 更新未完成 and puts the domain before its
// message.
P ServiceDown(const char* address) { return {{address}, false, "连接服务器失败", {}, {}, {{"", "连接服务器失败"}}}; }

// What a notice said, or "-" for none.
std::string Said(const std::optional<PassNotice>& n) {
    if (!n) return "-";
    std::string kind;
    switch (n->kind) {
        case PassNotice::Kind::Rewritten: kind = "rewritten"; break;
        case PassNotice::Kind::AddressChanged: kind = "changed"; break;
        case PassNotice::Kind::Failed: kind = "failed"; break;
        case PassNotice::Kind::Recovered: kind = "recovered"; break;
    }
    // The star shows that the notice takes the place of the one before it, so Good(A),
    // NoAddress(), Good(A) ends in "recovered*" and not in "recovered".
    return kind + (n->replacesPrevious ? "*" : "") + " | " + n->summary + " | " + n->body;
}

struct Case {
    const char* name;
    std::vector<P> passes;
    std::vector<std::string> said;  // one per pass
};

TEST(PassNotices, OneNoticePerChangeOfStateAndNoRepeats) {
    const std::vector<std::string> five = {"a.example.com", "b.example.com", "c.example.com", "d.example.com",
                                           "e.example.com"};
    const Case cases[] = {
        {"passes that change nothing say nothing", {Good(A), Good(A), Good(A)}, {"-", "-", "-"}},
        {"records rewritten to a new address",
         {Good(A), Good(B, {"www.example.com", "ftp.example.com"})},
         {"-", "rewritten | 2 条记录已更新为 198.51.100.9 | www.example.com、ftp.example.com"}},
        {"records rewritten at the first pass, with no address known before",
         {Good(A, {"www.example.com"})},
         {"rewritten | 1 条记录已更新为 203.0.113.7 | www.example.com"}},
        {"many records name only the first few", {Good(B, five)},
         {"rewritten | 5 条记录已更新为 198.51.100.9 | a.example.com、b.example.com、c.example.com 等"}},
        {"the address changed with nothing to rewrite",
         {Good(A), Good(B), Good(B)},
         {"-", "changed | 本机IP已变为 198.51.100.9 | 记录无需更新", "-"}},
        {"the first failure is told once, the recovery once and in its place",
         {Good(A), NoAddress(), NoAddress(), ServiceDown(A), Good(A), Good(A)},
         {"-", "failed | 更新失败 | 未连接（获取IP失败）", "-", "-", "recovered* | 更新已恢复正常 | 本机当前IP：203.0.113.7",
          "-"}},
        {"a first pass that fails is told", {ServiceDown(A)}, {"failed | 更新失败 | 连接服务器失败"}},
        {"a lookup that fails and comes back with the same address is no change",
         {Good(A), NoAddress(), Good(A)},
         {"-", "failed | 更新失败 | 未连接（获取IP失败）", "recovered* | 更新已恢复正常 | 本机当前IP：203.0.113.7"}},
        {"one domain's list failed: incomplete, with that domain's message",
         {Good(A), {{A}, false, "成功", {}, {}, {{"example.org", "连接服务器失败"}}}},
         {"-", "failed | 更新未完成 | example.org：连接服务器失败"}},
        {"a refused rewrite every pass is told once",
         {{{A}, false, "成功", {}, {"记录不存在"}}, {{A}, false, "成功", {}, {"记录不存在"}}},
         {"failed | 更新未完成 | 1 条记录被拒绝：记录不存在", "-"}},
        {"records rewritten in a pass that went wrong are in its failure notice",
         {Good(A), {{B}, false, "连接服务器失败", {"www.example.com"}, {}, {{"example.org", "连接服务器失败"}}}},
         {"-", "failed | 更新未完成 | 连接服务器失败\n1 条记录已更新为 198.51.100.9"}},
        {"a recovery that rewrites says both",
         {Good(A), ServiceDown(B), Good(B, {"www.example.com"})},
         {"-", "failed | 更新失败 | 连接服务器失败\n本机IP已变为 198.51.100.9",
          "rewritten* | 1 条记录已更新为 198.51.100.9 | www.example.com\n更新已恢复正常"}},
        {"the address changing while the service stays down is told, the failure not again",
         {ServiceDown(A), ServiceDown(A), ServiceDown(B)},
         {"failed | 更新失败 | 连接服务器失败", "-", "changed | 本机IP已变为 198.51.100.9 | 更新未完成：连接服务器失败"}},
        {"not signed in reached no record", {{{A}, false, "未登录"}}, {"failed | 更新失败 | 未登录"}},
        {"each family's address is told",
         {{{A, "2001:db8::1"}}, {{B, "2001:db8::2"}}},
         {"-", "changed | 本机IP已变为 198.51.100.9，2001:db8::2 | 记录无需更新"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops a badly written row here, before said[i] is read past its end.
        ASSERT_EQ(c.passes.size(), c.said.size());
        // New for each row: the address and the failure state left by the previous row would
        // change what the first pass of this one says.
        PassNotices notices;
        AddressTrail trail;
        for (std::size_t i = 0; i < c.passes.size(); ++i) {
            PassEntry e = c.passes[i].Entry();
            trail.Fill(e.addresses);
            EXPECT_EQ(Said(notices.After(e)), c.said[i]) << "pass " << i;
        }
    }
}

TEST(PassNotices, TurnedOffTheyFollowThePassesAndSayNothing) {
    PassNotices notices(false);
    AddressTrail trail;
    // Captures by reference, so every call below is the next pass of one sequence, not a fresh
    // start.
    const auto after = [&](const P& p) {
        PassEntry e = p.Entry();
        trail.Fill(e.addresses);
        return Said(notices.After(e));
    };
    EXPECT_EQ(after(Good(A)), "-");
    EXPECT_EQ(after(ServiceDown(A)), "-");
    notices.SetEnabled(true);
    // The failure was never shown, so neither is its end; the state is known,
    // so nothing stale comes out either.
    EXPECT_EQ(after(ServiceDown(A)), "-");
    EXPECT_EQ(after(Good(A)), "-");
    // An address change with a rewrite is told as usual, without a star and without the recovery
    // line, since no failure notice was shown that it could replace.
    EXPECT_EQ(after(Good(B, {"www.example.com"})), "rewritten | 1 条记录已更新为 198.51.100.9 | www.example.com");
}

TEST(AddressTrail, KnowsTheLastAddressFoundPerFamily) {
    AddressTrail trail;
    std::vector<PassAddress> pass = {{"IPv4", A, {}}};
    trail.Fill(pass);
    // With nothing known before, the first address found has no previous one and does not count as
    // a change.
    EXPECT_EQ(pass[0].previous, "");
    EXPECT_FALSE(pass[0].Changed());
    pass = {{"IPv4", "", {}}, {"IPv6", "2001:db8::1", {}}};
    trail.Fill(pass);
    EXPECT_EQ(pass[0].previous, A);
    EXPECT_FALSE(pass[0].Changed()) << "a failed lookup is no change";
    pass = {{"IPv4", B, {}}, {"IPv6", "2001:db8::1", {}}};
    trail.Fill(pass);
    EXPECT_EQ(pass[0].previous, A) << "a failed lookup forgot the address";
    EXPECT_TRUE(pass[0].Changed());
    // IPv6 was found with this same address in the pass before, so only the IPv4 item changed; the
    // families are tracked apart.
    EXPECT_FALSE(pass[1].Changed());
}

TEST(PassHook, RunsAfterAPassThatChangedOrFailedSomething) {
    const struct {
        const char* name;
        P pass;
        bool changedAddress;
        bool due;
    } cases[] = {
        {"nothing changed, nothing failed", Good(A), false, false},
        {"the address changed", Good(B), true, true},
        {"records rewritten", Good(A, {"www.example.com"}), false, true},
        {"a failed pass", ServiceDown(A), false, true},
        {"a refused rewrite", {{A}, false, "成功", {}, {"记录不存在"}}, false, true},
    };
    for (const auto& c : cases) {
        PassEntry e = c.pass.Entry();
        // No trail runs here, so a change is made by hand: address B over previous A. The other
        // rows keep an empty previous address, which counts as no change.
        if (c.changedAddress) e.addresses[0].previous = A;
        EXPECT_EQ(HookDue(e), c.due) << c.name;
    }
}

TEST(PassHook, GetsTheFactsOfThePass) {
    PassEntry e = P{{B, ""}, false, "连接服务器失败", {"www.example.com", "ftp.example.com"}, {"记录不存在"},
                    {{"example.org", "连接服务器失败"}}}
                      .Entry();
    e.addresses[0].previous = A;
    // Seconds since the Unix epoch: 1'700'000'000 is 2023-11-14T22:13:20 in UTC, the text expected
    // in HALVORN_PASS_STARTED.
    e.startedAt = 1'700'000'000;
    const std::vector<std::string> env = HookEnvironment(e);
    const std::vector<std::string> expected = {
        "HALVORN_PASS_COMPLETED=0",
        "HALVORN_PASS_MESSAGE=连接服务器失败",
        "HALVORN_PASS_STARTED=2023-11-14T22:13:20Z",
        "HALVORN_ADDRESS_CHANGED=1",
        "HALVORN_REWRITTEN=2",
        "HALVORN_REJECTED=1",
        "HALVORN_LIST_FAILURES=1",
        "HALVORN_OLD_IPV4=203.0.113.7",
        "HALVORN_NEW_IPV4=198.51.100.9",
        "HALVORN_OLD_IPV6=",
        "HALVORN_NEW_IPV6=",
        "HALVORN_REWRITTEN_NAMES=www.example.com ftp.example.com",
    };
    // Compares the whole list, so order counts too. The IPv6 address that was not found still
    // gives its OLD and NEW variables, with empty values, and the IPv4 change alone sets
    // HALVORN_ADDRESS_CHANGED to 1.
    EXPECT_EQ(env, expected);
}

}  // namespace
}  // namespace halvorn
