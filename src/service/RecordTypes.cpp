/*
 * Maps a record type's text to an address family by comparing it, letter case aside, with the two
 * names that carry an address.
 */
#include "service/RecordTypes.h"

namespace halvorn {
namespace {

// upper must already be in capitals, since only text is folded, and only its ASCII letters.
bool SameLetters(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 'a' + 'A') : text[i];
        if (c != upper[i]) return false;
    }
    return true;
}

}  // namespace

std::optional<IpFamily> AddressFamilyOf(std::string_view recordType) {
    if (SameLetters(recordType, "A")) return IpFamily::V4;
    if (SameLetters(recordType, "AAAA")) return IpFamily::V6;
    return std::nullopt;
}

}  // namespace halvorn
