/*
 * Writes a Config.ini into a temporary directory, loads the address sources from there and
 * compares the two lists and the agreement flag with what the text should give. The page address
 * handed in as the second argument becomes the single IPv4 source when the file names none, while
 * an IPv6 list without entries stays empty. The first test uses the installed file instead, and
 * the last one no file at all.
 */
#include "service/AddressSources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "service/ServiceSettings.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using Kind = AddressSource::Kind;

AddressSource Page(const char* url) { return {Kind::Page, url}; }
// The word carries no address of its own, so the same value is expected however its letters are
// cased.
const AddressSource kInterface{Kind::Interface, ""};

TEST(AddressSources, TheInstalledConfigKeepsTheOnePageAndLeavesIPv6Off) {
    test::TempDir dir;
    std::filesystem::copy_file(std::string(HALVORN_SOURCE_DIR) + "/resources/Config.ini", dir / "Config.ini");
    const ServiceSettings service = LoadServiceSettings(dir.withSlash());
    // The page address comes from the service settings read out of the same copy, so this checks
    // the two loaders together.
    const AddressSources s = LoadAddressSources(dir.withSlash(), service.AddressPageUrl);
    EXPECT_EQ(s.ipv4, std::vector<AddressSource>{Page("https://www.qelvio.example/ip2city.asp")});
    EXPECT_TRUE(s.ipv6.empty());
    EXPECT_FALSE(s.sourcesMustAgree);
}

TEST(AddressSources, ReadsEachFamilysListInOrder) {
    const struct {
        const char* what;
        const char* section;
        std::vector<AddressSource> ipv4;
        std::vector<AddressSource> ipv6;
        bool agree;
    } cases[] = {
        {"nothing set", "", {Page("http://page/ip2city.asp")}, {}, false},
        {"empty lists", "IPv4Sources=\nIPv6Sources=  \n", {Page("http://page/ip2city.asp")}, {}, false},
        {"lists in their order",
         "IPv4Sources=http://b/ip http://a/ip\nIPv6Sources=http://[::1]:8/ip6 interface\nSourcesMustAgree=1\n",
         {Page("http://b/ip"), Page("http://a/ip")},
         {Page("http://[::1]:8/ip6"), kInterface},
         true},
        {"spaces and tabs between, any case of the word",
         "ipv6sources= \tINTERFACE   http://x/?a=1,2\t\n",
         {Page("http://page/ip2city.asp")},
         {kInterface, Page("http://x/?a=1,2")},
         false},
        {"an entry listed twice is asked once",
         "IPv4Sources=http://a/ http://b/ http://a/\nIPv6Sources=interface Interface\nSourcesMustAgree=0\n",
         {Page("http://a/"), Page("http://b/")},
         {kInterface},
         false},
        {"the word in the IPv4 list stays what it says, for the lookup to refuse",
         "IPv4Sources=interface\n",
         {kInterface},
         {},
         false},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        // Each case replaces the whole file, so no key of the case before it can remain; with the
        // empty text only the section heading is left.
        test::WriteFile(dir / "Config.ini", std::string("[SERVICE]\n") + c.section);
        const AddressSources s = LoadAddressSources(dir.withSlash(), "http://page/ip2city.asp");
        EXPECT_EQ(s.ipv4, c.ipv4) << c.what;
        EXPECT_EQ(s.ipv6, c.ipv6) << c.what;
        EXPECT_EQ(s.sourcesMustAgree, c.agree) << c.what;
    }
}

TEST(AddressSources, AMissingFileIsTheDefaults) {
    test::TempDir dir;
    const AddressSources s = LoadAddressSources(dir.withSlash(), "http://page/ip2city.asp");
    EXPECT_EQ(s.ipv4, std::vector<AddressSource>{Page("http://page/ip2city.asp")});
    EXPECT_TRUE(s.ipv6.empty());
    EXPECT_FALSE(s.sourcesMustAgree);
}

}  // namespace
}  // namespace halvorn
