#include "updater/GetLinks.h"

#include <algorithm>

#include <array>
#include <exception>
#include <filesystem>
#include <system_error>

namespace halvorn {
namespace {

// Upper case as the Windows-1251 code page defines it, whatever the user's
// locale: ASCII letters, the Cyrillic alphabet, and the lower-case letters
// scattered over 0x80-0xBF. Every other byte is its own upper case.
constexpr std::array<unsigned char, 256> MakeUpperTable() {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b) table[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b) table[b] = static_cast<unsigned char>(b - 'a' + 'A');
    for (int b = 0xE0; b <= 0xFF; ++b) table[b] = static_cast<unsigned char>(b - 0x20);  // а-я
    constexpr std::array<std::array<unsigned char, 2>, 15> pairs{{
        {0x90, 0x80},  // ђ Ђ
        {0x83, 0x81},  // ѓ Ѓ
        {0x9A, 0x8A},  // љ Љ
        {0x9C, 0x8C},  // њ Њ
        {0x9D, 0x8D},  // ќ Ќ
        {0x9E, 0x8E},  // ћ Ћ
        {0x9F, 0x8F},  // џ Џ
        {0xA2, 0xA1},  // ў Ў
        {0xBC, 0xA3},  // ј Ј
        {0xB4, 0xA5},  // ґ Ґ
        {0xB8, 0xA8},  // ё Ё
        {0xBA, 0xAA},  // є Є
        {0xBF, 0xAF},  // ї Ї
        {0xB3, 0xB2},  // і І
        {0xBE, 0xBD},  // ѕ Ѕ
    }};
    for (const auto& [lower, upper] : pairs) table[lower] = upper;
    return table;
}

constexpr std::array<unsigned char, 256> kUpper = MakeUpperTable();

bool SameLetter(char a, char b) {
    return a == b || kUpper[static_cast<unsigned char>(a)] == kUpper[static_cast<unsigned char>(b)];
}

// Hides the busy panel however the lookup ends.
class BusyScope {
public:
    BusyScope(BusyIndicator& busy, const std::string& text) : busy_(busy) { busy_.ShowBusy(text); }
    ~BusyScope() { busy_.HideBusy(); }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    BusyIndicator& busy_;
};

}  // namespace

std::size_t PosText(std::string_view pattern, std::string_view text, std::size_t offset) {
    if (pattern.empty() || text.empty() || pattern.size() > text.size()) return 0;
    const std::size_t first = offset == 0 ? 1 : offset;
    const std::size_t last = text.size() - pattern.size() + 1;
    for (std::size_t pos = first; pos <= last; ++pos) {
        const char* at = text.data() + (pos - 1);
        if (!SameLetter(pattern[0], at[0])) continue;
        std::size_t i = pattern.size() - 1;
        while (i > 0 && SameLetter(pattern[i], at[i])) --i;
        if (i == 0) return pos;
    }
    return 0;
}

std::uint32_t GetUrlCacheFile(const std::string& /*url*/, std::string& /*name*/) { return kNoCacheEntry; }

void DeleteUrlCache(const std::string& url) {
    std::string name;
    (void)GetUrlCacheFile(url, name);
    if (name.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(name, ignored);
}

PageFetch FetchPage(HttpTransport& http, const std::string& url, const std::string& blockedDomain,
                    std::optional<IpFamily> only) {
    PageFetch fetch;
    fetch.blocked = PosText(blockedDomain, url, 0) > 0;
    if (!fetch.blocked) fetch.result = http.GetPage(url, only);
    return fetch;
}

std::string GetHtml(HttpTransport& http, const std::string& url, const std::string& blockedDomain,
                    std::optional<IpFamily> only) {
    PageFetch fetch = FetchPage(http, url, blockedDomain, only);
    // A body cut short by a failed read still counts, as far as it came.
    if (!fetch.answered()) return {};
    return std::move(fetch.result.body);
}

std::string ShownUrl(const std::string& url) {
    const std::size_t scheme = url.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    std::size_t end = url.find_first_of("?#", hostStart);
    if (end == std::string::npos) end = url.size();
    const std::size_t pathStart = std::min(url.find('/', hostStart), end);
    std::string authority = url.substr(hostStart, pathStart - hostStart);
    if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    return url.substr(0, hostStart) + authority + url.substr(pathStart, end - pathStart);
}

std::string BracketedText(std::string_view page) {
    const std::size_t left = PosText("[", page, 0);
    const std::size_t right = PosText("]", page, left);
    if (left == 0 || right == 0) return {};
    return std::string(page.substr(left, right - left - 1));
}

std::string FetchPublicIP(HttpTransport& http, BusyIndicator& busy, const std::string& addressPageUrl,
                          const std::string& blockedDomain) {
    const BusyScope shown(busy, "正在获取本机IP...");
    try {
        DeleteUrlCache(addressPageUrl);
        return BracketedText(GetHtml(http, addressPageUrl, blockedDomain));
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace halvorn
