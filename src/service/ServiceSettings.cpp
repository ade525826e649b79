/*
 * Fills the settings from one section of the ini file, with a built-in default for each key.
 * Helpers trim the base URLs, bound the time-outs and interpret the proxy value. The site URL is
 * read before the address page, whose default is built from it.
 */
#include "service/ServiceSettings.h"

#include "platform/IniFile.h"

namespace halvorn {
namespace {

constexpr const char* kSection = "SERVICE";
constexpr const char* kDefaultSite = "https://www.qelvio.example";
constexpr const char* kDefaultBlockedDomain = "blocked.qelvio.example";
constexpr int kDefaultConnectTimeoutS = 10;
constexpr int kDefaultRequestTimeoutS = 30;
constexpr int kMaxTimeoutS = 24 * 60 * 60;

std::string WithoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

long TimeoutMs(const IniFile& ini, const char* key, int defaultSeconds) {
    const int seconds = ini.ReadInteger(kSection, key, defaultSeconds);
    // A value out of range gives the default, not the nearest bound: 86400 becomes 86400000 ms,
    // which fits a 32-bit long, while 86401 falls back.
    return (seconds > 0 && seconds <= kMaxTimeoutS ? seconds : defaultSeconds) * 1000L;
}

bool IsNone(std::string_view value) {
    if (value.size() != 4) return false;
    // Setting bit 0x20 turns N (0x4E) into n (0x6E); only the two cases of each letter can match.
    for (std::size_t i = 0; i < 4; ++i)
        if ((value[i] | 0x20) != "none"[i]) return false;
    return true;
}

}  // namespace

ProxyChoice ParseProxySetting(std::string_view value) {
    ProxyChoice choice;
    if (value.empty()) return choice;
    if (IsNone(value)) {
        choice.mode = ProxyChoice::Mode::None;
    } else {
        choice.mode = ProxyChoice::Mode::Named;
        choice.url = value;
    }
    return choice;
}

ServiceSettings LoadServiceSettings(const std::string& appPath) {
    const IniFile ini(appPath + "Config.ini");
    ServiceSettings s;
    s.ApiBaseUrl = WithoutTrailingSlash(ini.ReadString(kSection, "ApiBaseUrl", kDefaultSite));
    s.ServiceSiteUrl = WithoutTrailingSlash(ini.ReadString(kSection, "ServiceSiteUrl", kDefaultSite));
    // With the site's trailing slashes gone, this default joins with just one; a page address from
    // the file is not trimmed here.
    s.AddressPageUrl = ini.ReadString(kSection, "AddressPageUrl", s.ServiceSiteUrl + "/ip2city.asp");
    s.BlockedDomain = ini.ReadString(kSection, "BlockedDomain", kDefaultBlockedDomain);
    s.ConnectTimeoutMs = TimeoutMs(ini, "ConnectTimeout", kDefaultConnectTimeoutS);
    s.RequestTimeoutMs = TimeoutMs(ini, "RequestTimeout", kDefaultRequestTimeoutS);
    s.Proxy = ParseProxySetting(ini.ReadString(kSection, "Proxy", ""));
    return s;
}

}  // namespace halvorn
