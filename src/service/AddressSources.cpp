/*
 * Turns the source lists of Config.ini into ordered lists without duplicates. LoadAddressSources
 * passes each value to ParseSourceList, and just the IPv4 list gets a fallback when it comes out
 * empty.
 */
#include "service/AddressSources.h"

#include <unordered_set>

#include "platform/IniFile.h"

namespace halvorn {
namespace {

constexpr const char* kSection = "SERVICE";

bool IsSpace(char c) { return c == ' ' || c == '\t'; }

// Folds A to Z alone, whatever the locale, and only in the word read, so kInterfaceSource has to
// stay in lower case.
bool IsInterfaceWord(std::string_view word) {
    const std::string_view name = kInterfaceSource;
    if (word.size() != name.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
        const char c = word[i] >= 'A' && word[i] <= 'Z' ? static_cast<char>(word[i] - 'A' + 'a') : word[i];
        if (c != name[i]) return false;
    }
    return true;
}

}  // namespace

std::string AddressSource::Name() const { return kind == Kind::Interface ? kInterfaceSource : url; }

std::vector<AddressSource> ParseSourceList(const std::string& text) {
    std::vector<AddressSource> sources;
    std::unordered_set<std::string> seen;
    for (std::size_t i = 0; i < text.size();) {
        while (i < text.size() && IsSpace(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !IsSpace(text[i])) ++i;
        // Blanks at the end of the text lead here with no word left.
        if (i == start) break;
        const std::string word = text.substr(start, i - start);
        AddressSource source;
        if (IsInterfaceWord(word)) source.kind = AddressSource::Kind::Interface;
        else source.url = word;
        // Name() is the key: "Interface interface" gives one source, while URLs that differ in
        // case both stay. The first mention keeps its place.
        if (seen.insert(source.Name()).second) sources.push_back(std::move(source));
    }
    return sources;
}

AddressSources LoadAddressSources(const std::string& appPath, const std::string& addressPageUrl) {
    // Joined without a separator, so appPath has to end with one.
    const IniFile ini(appPath + "Config.ini");
    AddressSources s;
    s.ipv4 = ParseSourceList(ini.ReadString(kSection, "IPv4Sources", ""));
    if (s.ipv4.empty()) s.ipv4.push_back({AddressSource::Kind::Page, addressPageUrl});
    s.ipv6 = ParseSourceList(ini.ReadString(kSection, "IPv6Sources", ""));
    s.sourcesMustAgree = ini.ReadBool(kSection, "SourcesMustAgree", false);
    return s;
}

}  // namespace halvorn
