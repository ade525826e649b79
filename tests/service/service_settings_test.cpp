/*
 * Checks how the [SERVICE] section of Config.ini becomes service settings, and what stands in for
 * keys that are absent or unusable. Each test writes the file into a temporary directory, loads
 * the settings from that directory and compares the fields. Time-outs are written in seconds and
 * come back in milliseconds.
 */
#include "service/ServiceSettings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace halvorn {
namespace {

// The file exists but has only another section, so the values below are the built-in defaults.
TEST(ServiceSettings, DefaultsWithoutTheSection) {
    test::TempDir dir;
    test::WriteFile(dir / "Config.ini", "[LOGIN]\nAUTO=1\n");
    const ServiceSettings s = LoadServiceSettings(dir.withSlash());
    EXPECT_EQ(s.ApiBaseUrl, "https://www.qelvio.example");
    EXPECT_EQ(s.ServiceSiteUrl, "https://www.qelvio.example");
    EXPECT_EQ(s.AddressPageUrl, "https://www.qelvio.example/ip2city.asp");
    EXPECT_EQ(s.BlockedDomain, "blocked.qelvio.example");
    EXPECT_EQ(s.ConnectTimeoutMs, 10000);
    EXPECT_EQ(s.RequestTimeoutMs, 30000);
}

// Section and key names match in any case, and blanks around a key or value are dropped. Both
// slashes of 8081// go, not just the last one.
TEST(ServiceSettings, ReadsTheSectionAndDropsTrailingSlashes) {
    test::TempDir dir;
    test::WriteFile(dir / "Config.ini",
                    "[service]\n"
                    "apibaseurl = http://127.0.0.1:8080/ \n"
                    "ServiceSiteUrl=http://127.0.0.1:8081//\n"
                    "BlockedDomain=blocked.test\n"
                    "ConnectTimeout=3\n"
                    "RequestTimeout=0x10\n");
    const ServiceSettings s = LoadServiceSettings(dir.withSlash());
    EXPECT_EQ(s.ApiBaseUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(s.ServiceSiteUrl, "http://127.0.0.1:8081");
    // No key in the file sets this address; it follows ServiceSiteUrl after the slashes are cut,
    // which leaves exactly one before the page name.
    EXPECT_EQ(s.AddressPageUrl, "http://127.0.0.1:8081/ip2city.asp");
    EXPECT_EQ(s.BlockedDomain, "blocked.test");
    EXPECT_EQ(s.ConnectTimeoutMs, 3000);
    // Hexadecimal is accepted: 0x10 is 16 seconds, so 16000 ms.
    EXPECT_EQ(s.RequestTimeoutMs, 16000);
}

TEST(ServiceSettings, UnusableTimeOutsFallBackToTheDefaults) {
    test::TempDir dir;
    // Not a number, zero, negative, empty and too large. The last would be 99,999,999,000 ms,
    // beyond what a 32-bit int holds. Both keys get the same bad value, yet each must return to
    // its own default.
    for (const char* bad : {"abc", "0", "-5", "", "99999999"}) {
        test::WriteFile(dir / "Config.ini",
                        std::string("[SERVICE]\nConnectTimeout=") + bad + "\nRequestTimeout=" + bad + "\n");
        const ServiceSettings s = LoadServiceSettings(dir.withSlash());
        EXPECT_EQ(s.ConnectTimeoutMs, 10000) << bad;
        EXPECT_EQ(s.RequestTimeoutMs, 30000) << bad;
    }
}

TEST(ServiceSettings, ProxyNamesTheVariablesNoneOrAProxy) {
    using Mode = ProxyChoice::Mode;
    // An absent, empty or blank key means the environment's proxy variables, and none in any case
    // means no proxy. Other text is kept as written, with or without a scheme. The last row starts
    // with the letters none, so it fails if only a prefix is compared.
    const struct {
        const char* line;  // in [SERVICE]; empty: no Proxy key
        Mode mode;
        const char* url;
    } cases[] = {
        {"", Mode::Environment, ""},
        {"Proxy=", Mode::Environment, ""},
        {"Proxy=  ", Mode::Environment, ""},
        {"Proxy=none", Mode::None, ""},
        {"proxy = NONE ", Mode::None, ""},
        {"Proxy=http://proxy.example:3128", Mode::Named, "http://proxy.example:3128"},
        {"Proxy=socks5h://127.0.0.1:1080", Mode::Named, "socks5h://127.0.0.1:1080"},
        {"Proxy=nonexistent.example:8080", Mode::Named, "nonexistent.example:8080"},
    };
    test::TempDir dir;
    for (const auto& c : cases) {
        test::WriteFile(dir / "Config.ini", std::string("[SERVICE]\n") + c.line + "\n");
        const ProxyChoice proxy = LoadServiceSettings(dir.withSlash()).Proxy;
        EXPECT_EQ(proxy.mode, c.mode) << c.line;
        EXPECT_EQ(proxy.url, c.url) << c.line;
    }
}

}  // namespace
}  // namespace halvorn
