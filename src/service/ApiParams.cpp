/*
 * Builds the "&name=value" text that ApiClient puts between the credentials and "&format=xml". The
 * functions in params only choose names and their order; Join does the assembly and passes each
 * value through FormEncode. No state is kept between calls.
 */
#include "service/ApiParams.h"

#include <initializer_list>
#include <utility>

#include "platform/AnsiCodec.h"

namespace halvorn {
namespace {

bool KeptAsIs(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
           c == '.' || c == '_';
}

using Pair = std::pair<std::string_view, std::string_view>;

// "&name=value" for each pair, in the order given.
std::string Join(std::initializer_list<Pair> pairs) {
    // The leading "&" lets the text be appended directly to the login form, which ends without
    // one. Names go in unencoded, so they must be plain literals; an empty value still sends its
    // name, as in "&mx=".
    std::string text;
    for (const auto& [name, value] : pairs) {
        text += '&';
        text += name;
        text += '=';
        text += FormEncode(value);
    }
    return text;
}

}  // namespace

std::string FormEncode(std::string_view utf8) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // Converted before escaping, because the escapes stand for GB18030 bytes and not UTF-8 ones:
    // "中" becomes the two bytes D6 D0 and so "%D6%D0".
    const std::string bytes = ToAnsi(utf8);
    std::string out;
    // Three characters per byte is the worst case, so the loop never has to grow the string.
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        // Needed for the table lookups below: where char is signed, a byte such as 0xD6 would be
        // negative, and so would the index made from its upper half.
        const auto c = static_cast<unsigned char>(ch);
        if (KeptAsIs(c)) {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            // The upper four bits come first: "&" is 0x26, giving "%26".
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

namespace params {

std::string DomainCreate(std::string_view name) { return Join({{"domain", name}}); }

// The action takes no parameters, so the request body is just the credentials and the format.
std::string DomainList() { return {}; }

std::string DomainRemove(std::string_view domainId) { return Join({{"domain_id", domainId}}); }

std::string DomainStatus(std::string_view domainId, std::string_view status) {
    return Join({{"domain_id", domainId}, {"status", status}});
}

std::string RecordCreate(std::string_view domainId, std::string_view subDomain, std::string_view recordType,
                         std::string_view recordLine, std::string_view value, std::string_view mx, std::string_view ttl) {
    return Join({{"domain_id", domainId},
                 {"sub_domain", subDomain},
                 {"record_type", recordType},
                 {"record_line", recordLine},
                 {"value", value},
                 {"mx", mx},
                 {"ttl", ttl}});
}

std::string RecordList(std::string_view domainId) { return Join({{"domain_id", domainId}}); }

std::string RecordModify(std::string_view domainId, std::string_view recordId, std::string_view subDomain,
                         std::string_view recordType, std::string_view recordLine, std::string_view value,
                         std::string_view mx, std::string_view ttl) {
    // All eight pairs are sent, empty ones too. The arguments share one type, so the compiler will
    // not notice two of them swapped; keep callers, signature and this list in step.
    return Join({{"domain_id", domainId},
                 {"record_id", recordId},
                 {"sub_domain", subDomain},
                 {"record_type", recordType},
                 {"record_line", recordLine},
                 {"value", value},
                 {"mx", mx},
                 {"ttl", ttl}});
}

std::string RecordRemove(std::string_view domainId, std::string_view recordId) {
    return Join({{"domain_id", domainId}, {"record_id", recordId}});
}

std::string RecordStatus(std::string_view domainId, std::string_view recordId, std::string_view status) {
    return Join({{"domain_id", domainId}, {"record_id", recordId}, {"status", status}});
}

}  // namespace params
}  // namespace halvorn
