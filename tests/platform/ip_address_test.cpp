// Addresses as the updater reads them from pages, interfaces and records.
#include "platform/IpAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace halvorn {
namespace {

TEST(IpAddress, IPv4IsADottedQuadExactly) {
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"198.51.100.7", true},  {"0.0.0.0", true},       {"255.255.255.255", true}, {"127.0.0.1", true},
        {"256.1.1.1", false},    {"01.2.3.4", false},     {"1.2.3.04", false},      {"1.2.3", false},
        {"1.2.3.4.5", false},    {"1.2.3.4.", false},     {".1.2.3.4", false},      {"1..3.4", false},
        {" 1.2.3.4", false},     {"1.2.3.4 ", false},     {"1.2.3.-4", false},      {"1234.1.1.1", false},
        {"0x1.2.3.4", false},    {"", false},             {"::1", false},           {"1.2.3.4/32", false},
    };
    for (const auto& c : cases) {
        const auto parsed = IpAddress::ParseIPv4(c.text);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!parsed) continue;
        EXPECT_EQ(parsed->family(), IpFamily::V4);
        EXPECT_EQ(parsed->ToString(), c.text) << "a valid dotted quad is its own canonical form";
        in_addr reference{};
        ASSERT_EQ(inet_pton(AF_INET, c.text, &reference), 1) << c.text;
        EXPECT_EQ(std::memcmp(parsed->bytes().data(), &reference, 4), 0) << c.text;
    }
}

TEST(IpAddress, IPv6TakesEverySpellingAndWritesTheCanonicalForm) {
    const struct {
        const char* text;
        const char* canonical;
    } cases[] = {
        {"2001:db8::1", "2001:db8::1"},
        {"2001:0DB8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},  // the first of two equal runs
        {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},        // the longest run, though later
        {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},  // one zero group stays
        {"2001:db8::0:1", "2001:db8::1"},
        {"2001:DB8::ABCD:12", "2001:db8::abcd:12"},
        {"::", "::"},
        {"0:0:0:0:0:0:0:0", "::"},
        {"::1", "::1"},
        {"1::", "1::"},
        {"1:2:3:4:5:6:7::", "1:2:3:4:5:6:7:0"},
        {"::2:3:4:5:6:7:8", "0:2:3:4:5:6:7:8"},
        {"fe80:0:0:0:0:0:0:1", "fe80::1"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1"},
        {"::FFFF:c000:0201", "::ffff:192.0.2.1"},  // mapped: always the mixed form
        {"::192.0.2.1", "::c000:201"},             // not mapped: hex
        {"64:ff9b::192.0.2.33", "64:ff9b::c000:221"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
    };
    for (const auto& c : cases) {
        const auto parsed = IpAddress::ParseIPv6(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->family(), IpFamily::V6);
        EXPECT_EQ(parsed->ToString(), c.canonical) << c.text;
        in6_addr reference{};
        ASSERT_EQ(inet_pton(AF_INET6, c.text, &reference), 1) << c.text;
        EXPECT_EQ(std::memcmp(parsed->bytes().data(), &reference, 16), 0) << c.text;
        EXPECT_EQ(IpAddress::ParseIPv6(c.canonical), parsed) << "the canonical form reads back: " << c.canonical;
    }
}

TEST(IpAddress, IPv6RefusesWhatIsNotOneAddress) {
    for (const char* text : {
             "",                     // nothing
             ":",                    //
             ":::",                  //
             "1:::2",                // a run with three colons
             "1::2::3",              // two runs
             ":1::2",                // a lone colon in front
             "1::2:",                // and at the end
             "1:2:3:4:5:6:7",        // seven groups, no run
             "1:2:3:4:5:6:7:8:9",    // nine
             "1::2:3:4:5:6:7:8",     // a run standing for no group
             "12345::1",             // five hex digits
             "g::1",                 //
             "fe80::1%eth0",         // a zone id
             "fe80::1%1",            //
             "[2001:db8::1]",        // brackets
             "2001:db8::/32",        // a prefix
             "2001:db8::1/128",      //
             " 2001:db8::1",         // space around it
             "2001:db8::1 ",         //
             "2001:db8: :1",         //
             "1.2.3.4",              // IPv4 alone
             "::1.2.3",              // a short quad
             "::01.2.3.4",           // a quad with a leading zero
             "::256.1.1.1",          //
             "::1.2.3.4:5",          // a quad not last
             "1:2:3:4:5:6:7:1.2.3.4",  // a quad after seven groups
             "::ffff:1a.2.3.4",      //
             "2001:db8::１",          // a full-width digit
         }) {
        EXPECT_FALSE(IpAddress::ParseIPv6(text)) << text;
        EXPECT_FALSE(IpAddress::Parse(text, IpFamily::V6)) << text;
    }
    EXPECT_FALSE(IpAddress::Parse("2001:db8::1", IpFamily::V4));
    EXPECT_FALSE(IpAddress::Parse("198.51.100.7", IpFamily::V6));
}

TEST(IpAddress, TheSameAddressInAnotherSpellingIsEqual) {
    EXPECT_EQ(IpAddress::ParseIPv6("2001:DB8:0:0::7"), IpAddress::ParseIPv6("2001:db8::0:7"));
    EXPECT_NE(IpAddress::ParseIPv6("2001:db8::7"), IpAddress::ParseIPv6("2001:db8::7:0"));
    // The mapped address is an IPv6 address, not the IPv4 one.
    EXPECT_NE(IpAddress::ParseIPv6("::ffff:198.51.100.7"), IpAddress::ParseIPv4("198.51.100.7"));
}

TEST(IpAddress, OnlyAnAddressThatCanStandForThisMachineIsGlobal) {
    const struct {
        const char* text;
        bool global;
    } cases[] = {
        {"2606:4700:4700::1111", true},
        {"2a00:1450:4001::200e", true},
        {"2001:db8::7", true},   // documentation, taken as the IPv4 test networks are
        {"2002:c000:204::1", true},  // 6to4
        {"3fff::1", true},
        {"::", false},
        {"::1", false},
        {"::ffff:198.51.100.7", false},
        {"::198.51.100.7", false},
        {"64:ff9b::198.51.100.7", false},
        {"ff:ffff::", false},    // the last of ::/8
        {"100::1", false},       // discard
        {"100::ffff:ffff:ffff:ffff", false},
        {"100:0:0:1::1", true},  // just past the discard prefix
        {"fc00::1", false},
        {"fd00::2", false},
        {"fdff:ffff::1", false},
        {"fe80::1", false},
        {"febf:ffff::1", false},
        {"fec0::1", false},
        {"ff02::1", false},
        {"ff0e::1", false},
        {"fbff:ffff::1", true},  // just below unique-local
    };
    for (const auto& c : cases) {
        const auto parsed = IpAddress::ParseIPv6(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->IsGlobalIPv6(), c.global) << c.text;
    }
    EXPECT_FALSE(IpAddress::ParseIPv4("198.51.100.7")->IsGlobalIPv6());
}

}  // namespace
}  // namespace halvorn
