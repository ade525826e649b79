// The public address lookup against the stand-in's address-echo page.
#include "updater/GetLinks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/front_end_fakes.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

using test::Fault;
using test::StandinProcess;

constexpr const char* kBlocked = "blocked.qelvio.example";

TEST(PosText, FindsWithoutRegardToCaseFromTheOffset) {
    const struct {
        const char* pattern;
        const char* text;
        std::size_t offset;
        std::size_t found;
    } cases[] = {
        {"AbC", "xxabcxx", 0, 3},
        {"AbC", "xxabcxx", 1, 3},
        {"AbC", "xxabcxx", 3, 3},
        {"AbC", "xxabcxx", 4, 0},
        {"x", "xxabcxx", 7, 7},
        {"x", "xxabcxx", 8, 0},
        {"abcxx", "xxabcxx", 0, 3},   // a match that ends on the last byte
        {"xxabcxxx", "xxabcxx", 0, 0},  // longer than the text
        {"", "xxabcxx", 0, 0},
        {"a", "", 0, 0},
        {"AC", "xxabcxx", 0, 0},      // first and last bytes alone do not make a match
        {"]", "[1.2.3.4]", 1, 9},
        // Windows-1251: а-я and the letters above 0x80 fold to their capitals.
        {"\xEF\xF0\xE8", "\xCF\xD0\xC8", 0, 1},  // при / ПРИ
        {"\xB8\x9F\xBA", "\xA8\x8F\xAA", 0, 1},  // ёџє / ЁЏЄ
        {"\xFF", "\x9F", 0, 0},  // я and џ are different letters there (ÿ/Ÿ elsewhere)
        {"\xB5", "\xCC", 0, 0},  // µ has no capital in the code page
    };
    for (const auto& c : cases)
        EXPECT_EQ(PosText(c.pattern, c.text, c.offset), c.found) << c.pattern << " in " << c.text << " from " << c.offset;
}

TEST(UrlCache, ThereIsNoSharedCacheSoNothingIsFoundOrDeleted) {
    std::string name = "left as it was";
    EXPECT_EQ(GetUrlCacheFile("http://127.0.0.1/ip2city.asp", name), kNoCacheEntry);
    EXPECT_EQ(name, "left as it was");
}

class AddressLookup : public ::testing::Test {
protected:
    std::string Lookup(const std::string& url) { return FetchPublicIP(http_, busy_, url, kBlocked); }
    std::string Lookup() { return Lookup(standin_.baseUrl() + "/ip2city.asp"); }
    std::size_t PageFetches() {
        std::size_t n = 0;
        for (const auto& r : standin_.RequestLog()) n += r.path == "/ip2city.asp";
        return n;
    }

    static HttpOptions ShortTimeouts() {
        HttpOptions options;
        options.connectTimeoutMs = 2000;
        options.requestTimeoutMs = 1000;
        return options;
    }

    StandinProcess standin_;
    HttpTransport http_{ShortTimeouts()};
    test::RecordingBusy busy_;
};

TEST_F(AddressLookup, TakesTheTextBetweenTheFirstBracketAndTheNext) {
    const struct {
        const char* page;
        const char* address;
    } cases[] = {
        {"some text [1.2.3.4] more text", "1.2.3.4"},
        {"] x [5.6.7.8]", "5.6.7.8"},
        {"[1.2.3.4] and later [5.6.7.8]", "1.2.3.4"},
        {"[[1.2.3.4]]", "[1.2.3.4"},
        {"[ 1.2.3.4 ]", " 1.2.3.4 "},
        {"[not an address]", "not an address"},
        {"[]", ""},
        {"1.2.3.4", ""},
        {"[1.2.3.4", ""},
        {"您的IP是：[\xE4\xB8\x80] 来自", "\xE4\xB8\x80"},  // bytes as sent, not converted
    };
    for (const auto& c : cases) {
        standin_.SetEchoPage(c.page);
        EXPECT_EQ(Lookup(), c.address) << c.page;
    }
}

TEST_F(AddressLookup, AsksForAFreshCopyEveryTimeAsInternetExplorer) {
    standin_.SetEchoAddress("198.51.100.7");
    EXPECT_EQ(Lookup(), "198.51.100.7");
    EXPECT_EQ(Lookup(), "198.51.100.7");
    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 2u) << "no copy is kept between two lookups";
    for (const auto& r : log) {
        EXPECT_EQ(r.method, "GET");
        EXPECT_EQ(r.Header("User-Agent"), "Internet Explorer 6.0");
        EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
        EXPECT_EQ(r.Header("Pragma"), "no-cache");
    }
    EXPECT_EQ(busy_.events, (std::vector<std::string>{"busy 正在获取本机IP...", "hide", "busy 正在获取本机IP...", "hide"}));
}

TEST_F(AddressLookup, EveryFailureIsEmptyAndHidesTheBusyPanel) {
    standin_.SetEchoAddress("198.51.100.7");
    const struct {
        const char* what;
        Fault::Kind kind;
        int delayMs;
    } faults[] = {
        {"connection closed before an answer", Fault::Refuse, 0},
        {"error page without brackets", Fault::Http500, 0},
        {"no answer within the request time-out", Fault::Delay, 3000},
    };
    for (const auto& f : faults) {
        busy_.events.clear();
        standin_.InjectFault({.kind = f.kind, .count = 1, .action = "/ip2city.asp", .delayMs = f.delayMs});
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Lookup(), "") << f.what;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2500)) << f.what;
        EXPECT_EQ(busy_.events, (std::vector<std::string>{"busy 正在获取本机IP...", "hide"})) << f.what;
    }
    EXPECT_EQ(Lookup(), "198.51.100.7") << "the faults are used up";

    busy_.events.clear();
    EXPECT_EQ(Lookup("http://127.0.0.1:1/ip2city.asp"), "") << "nothing listens there";
    EXPECT_EQ(Lookup("not a web address"), "");
    EXPECT_EQ(busy_.events.size(), 4u);
    EXPECT_FALSE(busy_.shown);
}

TEST_F(AddressLookup, ABlockedDomainInAnyLetterCaseIsNeverAsked) {
    standin_.SetEchoAddress("198.51.100.7");
    for (const char* url : {"/ip2city.asp?via=blocked.qelvio.example", "/ip2city.asp?via=BLOCKED.QELVIO.EXAMPLE",
                            "/ip2city.asp?via=Blocked.Qelvio.Example/x"}) {
        EXPECT_EQ(Lookup(standin_.baseUrl() + url), "") << url;
        EXPECT_EQ(GetHtml(http_, standin_.baseUrl() + url, kBlocked), "") << url;
    }
    EXPECT_EQ(PageFetches(), 0u);
    EXPECT_FALSE(busy_.shown);
    EXPECT_NE(GetHtml(http_, standin_.baseUrl() + "/ip2city.asp?via=blocked.qelvio", kBlocked), "")
        << "only the whole name is refused";
}

TEST_F(AddressLookup, GetHtmlGivesTheBodyOfAnErrorPageToo) {
    standin_.InjectFault({.kind = Fault::Http500, .count = 1, .action = "/ip2city.asp"});
    EXPECT_NE(GetHtml(http_, standin_.baseUrl() + "/ip2city.asp", kBlocked), "");
    EXPECT_EQ(GetHtml(http_, "http://127.0.0.1:1/", kBlocked), "");
}

// What a log or the status bar shows of a URL: never its credentials or
// its query, where a token may be.
TEST(ShownUrl, DropsCredentialsQueryAndFragment) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"https://ip.example.net/ip2city.asp", "https://ip.example.net/ip2city.asp"},
        {"https://user:secret@ip.example.net/ip?token=abc#x", "https://ip.example.net/ip"},
        {"http://[::1]:8080/ip2city.asp?key=1", "http://[::1]:8080/ip2city.asp"},
        {"https://tok@ip.example.net?k=v", "https://ip.example.net"},
        {"interface", "interface"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownUrl(c.url), c.shown) << c.url;
}

}  // namespace
}  // namespace halvorn
