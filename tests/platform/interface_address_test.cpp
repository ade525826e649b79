// This machine's IPv6 addresses: the choice over a fixed table, and the
// kernel's own list read back against /proc.
#include "platform/InterfaceAddress.h"

#include <gtest/gtest.h>
#include <linux/if_addr.h>

#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

namespace halvorn {
namespace {

// Builds a table row with a fixed interface and a /64 prefix. Passing flags replaces
// IFA_F_PERMANENT rather than adding to it, and the valid lifetime follows the preferred one. The
// parse result is dereferenced unchecked, so the address must be valid IPv6.
InterfaceAddress Entry(const char* address, std::uint32_t flags = IFA_F_PERMANENT,
                       std::uint32_t preferred = kForeverLifetime) {
    InterfaceAddress a;
    a.address = *IpAddress::ParseIPv6(address);
    a.interfaceIndex = 2;
    a.prefixLength = 64;
    a.flags = flags;
    a.preferredLifetime = preferred;
    a.validLifetime = preferred;
    return a;
}

// Turns the choice into text so that a failed comparison prints an address; nullopt means that
// nothing was fit to publish.
std::optional<std::string> Chosen(const std::vector<InterfaceAddress>& table) {
    const auto chosen = ChoosePublicIPv6(table);
    if (!chosen) return std::nullopt;
    return chosen->ToString();
}

// Each of these, put first and with the longest lifetime, must lose to the
// one plain address after it, and alone leaves nothing.
TEST(ChoosePublicIPv6, RefusesEveryAddressThatIsNotToBePublished) {
    const struct {
        const char* what;
        InterfaceAddress entry;
    } cases[] = {
        {"temporary (privacy)", Entry("2001:db8:1::aaaa", IFA_F_TEMPORARY)},
        {"deprecated", Entry("2001:db8:1::bbbb", IFA_F_DEPRECATED)},
        {"no preferred lifetime left", Entry("2001:db8:1::bbbc", 0, 0)},
        {"tentative", Entry("2001:db8:1::cccc", IFA_F_TENTATIVE)},
        {"optimistic", Entry("2001:db8:1::cccd", IFA_F_OPTIMISTIC)},
        {"failed its duplicate check", Entry("2001:db8:1::dddd", IFA_F_DADFAILED | IFA_F_TENTATIVE)},
        {"unique-local", Entry("fd00::2", IFA_F_PERMANENT | IFA_F_NODAD)},
        {"link-local", Entry("fe80::fc:ff:fe00:1")},
        {"loopback", Entry("::1")},
        {"IPv4-mapped", Entry("::ffff:198.51.100.7")},
        {"multicast", Entry("ff02::1")},
    };
    // Its finite 3600 ranks below the default kForeverLifetime, so an entry that loses to it was
    // refused, not outranked. The entry with lifetime 0 would lose by rank anyway; for that one
    // the check on its own proves the refusal.
    const InterfaceAddress plain = Entry("2001:db8:1::1", 0, 3600);
    for (const auto& c : cases) {
        EXPECT_EQ(Chosen({c.entry}), std::nullopt) << c.what;
        EXPECT_EQ(Chosen({c.entry, plain}), "2001:db8:1::1") << c.what;
    }
    EXPECT_EQ(Chosen({}), std::nullopt);
}

TEST(ChoosePublicIPv6, PrefersTheLongestPreferredLifetimeThenTheKernelsOrder) {
    // The longest of 600, 7200 and 3600 stands in the middle, so taking the first or last row
    // would fail. Equal lifetimes of 600 keep the earlier row. Refusal comes before rank: a
    // temporary address with 86400 still loses to a plain one with 600.
    const struct {
        const char* what;
        std::vector<InterfaceAddress> table;
        const char* chosen;
    } cases[] = {
        {"longer wins", {Entry("2001:db8::1", 0, 600), Entry("2001:db8::2", 0, 7200), Entry("2001:db8::3", 0, 3600)},
         "2001:db8::2"},
        {"a static address outlives any", {Entry("2001:db8::1", 0, 86400), Entry("2001:db8::2")}, "2001:db8::2"},
        {"the first of equals", {Entry("2001:db8::1", 0, 600), Entry("2001:db8::2", 0, 600)}, "2001:db8::1"},
        {"a stable-privacy address is not temporary",
         {Entry("fd00::1"), Entry("2001:db8::5", IFA_F_STABLE_PRIVACY | IFA_F_MANAGETEMPADDR, 600)}, "2001:db8::5"},
        {"a temporary one does not win by its lifetime",
         {Entry("2001:db8::9", IFA_F_TEMPORARY, 86400), Entry("2001:db8::5", IFA_F_MANAGETEMPADDR, 600)},
         "2001:db8::5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Chosen(c.table), c.chosen) << c.what;
}

// The defaulted comparison gives std::set its order and EXPECT_EQ its equality, member by member
// as declared.
struct ProcEntry {
    std::string address;
    unsigned index, prefix, flags;
    auto operator<=>(const ProcEntry&) const = default;
};

// Gives an empty set when the file cannot be opened.
std::set<ProcEntry> ReadProcIfInet6() {
    std::ifstream in("/proc/net/if_inet6");
    std::set<ProcEntry> entries;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string hex, name;
        unsigned index = 0, prefix = 0, scope = 0, flags = 0;
        // The numeric columns are hexadecimal without a prefix: a /64 is written 40, which decimal
        // reading would take as forty. The scope is read only to reach the flags behind it.
        fields >> hex >> std::hex >> index >> prefix >> scope >> flags >> name;
        std::string spelled;
        // The address comes as 32 digits without colons, so one goes before each group of four but
        // the first: 20010db8... becomes 2001:0db8:... Parsing and printing it then gives the same
        // canonical spelling as the reader's side.
        for (std::size_t i = 0; i < hex.size(); i += 4) spelled += (i ? ":" : "") + hex.substr(i, 4);
        entries.insert({IpAddress::ParseIPv6(spelled)->ToString(), index, prefix, flags});
    }
    return entries;
}

TEST(InterfaceReader, ReadsWhatTheKernelListsAndChoosesAGlobalAddressOrNothing) {
    if (!std::ifstream("/proc/net/if_inet6")) GTEST_SKIP() << "this kernel has no IPv6";
    const InterfaceRead read = InterfaceReader().ReadIPv6();
    ASSERT_TRUE(read.ok) << read.reason;
    std::set<ProcEntry> listed;
    // Collected into a set because the two sources need not list addresses in the same order.
    // Flags such as IFA_F_MANAGETEMPADDR (0x100) lie above the byte that /proc shows, so they are
    // masked off before comparing.
    for (const InterfaceAddress& a : read.addresses) {
        ASSERT_EQ(a.address.family(), IpFamily::V6);
        // /proc shows the low byte of the flags.
        listed.insert({a.address.ToString(), a.interfaceIndex, a.prefixLength, a.flags & 0xFF});
    }
    EXPECT_EQ(listed, ReadProcIfInet6());

    // No choice is a valid result, since a machine may have only loopback and link-local
    // addresses. A choice must be global and come from the list just read.
    const auto chosen = ChoosePublicIPv6(read.addresses);
    if (chosen) {
        EXPECT_TRUE(chosen->IsGlobalIPv6()) << chosen->ToString();
        EXPECT_TRUE(std::any_of(read.addresses.begin(), read.addresses.end(),
                                [&](const InterfaceAddress& a) { return a.address == *chosen; }));
    }
}

}  // namespace
}  // namespace halvorn
