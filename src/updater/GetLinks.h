#pragma once
// Fetching a page and searching text in it: what the public address lookup
// is made of. Texts are byte strings; nothing is converted.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/BusyIndicator.h"
#include "platform/HttpTransport.h"

namespace halvorn {

// What GetUrlCacheFile answers when the cache holds no copy of the URL. This
// client keeps no shared cache of pages, so that is every time.
inline constexpr std::uint32_t kNoCacheEntry = 2;

// 1-based position of the first match of `pattern` in `text` at or after the
// 1-based `offset` (0 counts as 1), without regard to letter case as the
// Windows-1251 code page has it; 0 when there is none or either text is empty.
std::size_t PosText(std::string_view pattern, std::string_view text, std::size_t offset);

// The local file that holds a cached copy of the URL: 0 and `name` set, or an
// error code with `name` left as it was.
std::uint32_t GetUrlCacheFile(const std::string& url, std::string& name);
// Deletes the cached copy of the URL, if there is one; failures are ignored.
void DeleteUrlCache(const std::string& url);

// A page fetched, or why not. A URL containing `blockedDomain` in any letter
// case is refused without a connection. With `only`, the page is fetched
// over that address family alone.
struct PageFetch {
    bool blocked = false;
    HttpResult result;  // an answer came when result.status is not 0

    bool answered() const { return !blocked && result.status != 0; }
};
PageFetch FetchPage(HttpTransport& http, const std::string& url, const std::string& blockedDomain,
                    std::optional<IpFamily> only = std::nullopt);

// The body of the page at the URL, whatever its status, or the empty text
// when no answer came or the URL is refused (as FetchPage).
std::string GetHtml(HttpTransport& http, const std::string& url, const std::string& blockedDomain,
                    std::optional<IpFamily> only = std::nullopt);

// The URL with no credentials, query or fragment: what a log or the status
// bar may show of it.
std::string ShownUrl(const std::string& url);

// The text between the page's first "[" and the next "]", unchanged; empty
// when there is none.
std::string BracketedText(std::string_view page);

// This machine's public address as the address-echo page states it: the text
// between the page's first "[" and the next "]", unchanged; empty on any
// failure. The busy panel shows for the length of the lookup.
std::string FetchPublicIP(HttpTransport& http, BusyIndicator& busy, const std::string& addressPageUrl,
                          const std::string& blockedDomain);

}  // namespace halvorn
