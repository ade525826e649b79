/*
 * Turns seed text into a State and a State back into seed text. ParseSeed cuts the text into lines
 * and a line into fields at the tabs, and undoes the escapes only after that, so an escaped tab
 * stays inside its field. The first field then picks the kind of item, which is checked against
 * the items already read; that is why owners must come before their domains and domains before
 * their records. The first bad line ends the reading with a SeedError, so a caller gets a complete
 * State or none. FormatSeed writes in the order ParseSeed needs.
 */
#include "state.h"

#include "charset.h"

#include <algorithm>
#include <charconv>

namespace qelvio {
namespace {

// Empty fields are kept, since the field counts depend on them: "a", two tabs and "b" give three
// parts, and an empty line would give one empty part.
std::vector<std::string> SplitTabs(std::string_view line) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find('\t', start);
        // After a trailing tab, start equals the line's length; substr allows that and yields the
        // empty last field.
        parts.emplace_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return parts;
}

std::string Unescape(const std::string& field, size_t lineNo) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\') {
            out.push_back(field[i]);
            continue;
        }
        // Steps onto the character after the backslash, which the loop's own increment then
        // passes. Two backslashes and a "t" therefore give a backslash and a "t", not a tab.
        if (++i == field.size()) throw SeedError("seed line " + std::to_string(lineNo) + ": lone backslash");
        switch (field[i]) {
            case 't': out.push_back('\t'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case '\\': out.push_back('\\'); break;
            default: throw SeedError("seed line " + std::to_string(lineNo) + ": unknown escape \\" + field[i]);
        }
    }
    return out;
}

// Inverse of Unescape. The backslash must be escaped too, or a field holding a backslash and a "t"
// would be read back as a tab.
std::string Escape(const std::string& field) {
    std::string out;
    for (char c : field) {
        switch (c) {
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\\': out += "\\\\"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

Id ParseId(const std::string& text, size_t lineNo) {
    Id id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars stops at the first character that is no digit, so "12a" gives 12 with end short
    // of the text's end. Empty text, a sign, a leading space and a number too big for Id are
    // refused as well.
    if (ec != std::errc() || end != text.data() + text.size() || id == 0)
        throw SeedError("seed line " + std::to_string(lineNo) + ": '" + text + "' is not a positive id");
    return id;
}

}  // namespace

bool SameNoCase(std::string_view a, std::string_view b) {
    // With both ends given, std::equal finds texts of different length unequal instead of reading
    // past the shorter one. Bytes outside A-Z must match exactly.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// Looks at both lists because they share one id space; 0 means there are no items, as ParseId lets
// no seed item have id 0.
Id State::HighestId() const {
    Id highest = 0;
    for (const auto& d : domains) highest = std::max(highest, d.id);
    for (const auto& r : records) highest = std::max(highest, r.id);
    return highest;
}

State ParseSeed(std::string_view text) {
    if (!IsValidUtf8(text)) throw SeedError("seed is not valid UTF-8");
    State state;
    std::vector<Id> ids;
    size_t lineNo = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        start = nl == std::string_view::npos ? text.size() : nl + 1;
        // Counted before blank lines and comments are skipped, so that an error names the line an
        // editor shows.
        ++lineNo;
        // Accepts files with CR LF line ends. A carriage return that belongs to the last field has
        // to be written as an escape, as Escape does.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line.front() == '#') continue;
        auto raw = SplitTabs(line);
        std::vector<std::string> f;
        for (const auto& part : raw) f.push_back(Unescape(part, lineNo));
        auto fail = [&](const std::string& why) { throw SeedError("seed line " + std::to_string(lineNo) + ": " + why); };
        // n includes the keyword, which the message leaves out: a domain line with three values
        // has f.size() 4 and reports "needs 4 fields, found 3". It must run before f[1] and later
        // fields are read.
        auto expect = [&](size_t n) {
            if (f.size() != n)
                fail("'" + f[0] + "' needs " + std::to_string(n - 1) + " fields, found " + std::to_string(f.size() - 1));
        };
        // For an item's own id, which it claims. The numbers are compared, so "7" and "07" clash.
        auto takeId = [&](const std::string& field) {
            Id id = ParseId(field, lineNo);
            if (std::find(ids.begin(), ids.end(), id) != ids.end()) fail("id " + field + " used twice");
            ids.push_back(id);
            return id;
        };
        if (f[0] == "account") {
            expect(4);
            if (f[1].empty()) fail("empty e-mail");
            if (f[3] != "0" && f[3] != "1") fail("VIP flag must be 0 or 1");
            for (const auto& a : state.accounts)
                if (SameNoCase(a.email, f[1])) fail("account " + f[1] + " listed twice");
            state.accounts.push_back({f[1], f[2], f[3] == "1"});
        } else if (f[0] == "domain") {
            expect(5);
            // The owner keeps the spelling of this line, which may differ in case from the
            // account's, so comparing the two needs SameNoCase.
            Domain d{takeId(f[1]), f[2], f[3], f[4]};
            if (std::none_of(state.accounts.begin(), state.accounts.end(),
                             [&](const Account& a) { return SameNoCase(a.email, d.owner); }))
                fail("unknown account " + d.owner + " (list accounts before their domains)");
            for (const auto& other : state.domains)
                if (SameNoCase(other.name, d.name)) fail("domain " + d.name + " listed twice");
            state.domains.push_back(std::move(d));
        } else if (f[0] == "record") {
            expect(10);
            // The domain id goes through ParseId, not takeId: it refers to an id already claimed
            // by a domain line.
            Record r{takeId(f[1]), ParseId(f[2], lineNo), f[3], f[4], f[5], f[6], f[7], f[8], f[9]};
            if (std::none_of(state.domains.begin(), state.domains.end(),
                             [&](const Domain& d) { return d.id == r.domainId; }))
                fail("unknown domain " + f[2] + " (list domains before their records)");
            state.records.push_back(std::move(r));
        } else {
            fail("unknown item '" + f[0] + "'");
        }
    }
    return state;
}

std::string FormatSeed(const State& state) {
    std::string out;
    auto line = [&](std::initializer_list<std::string> fields) {
        bool first = true;
        for (const auto& field : fields) {
            if (!first) out += '\t';
            out += Escape(field);
            first = false;
        }
        out += '\n';
    };
    for (const auto& a : state.accounts) line({"account", a.email, a.password, a.vip ? "1" : "0"});
    for (const auto& d : state.domains) line({"domain", std::to_string(d.id), d.owner, d.name, d.status});
    for (const auto& r : state.records)
        line({"record", std::to_string(r.id), std::to_string(r.domainId), r.name, r.type, r.line, r.value, r.mx, r.ttl,
              r.enabled});
    return out;
}

}  // namespace qelvio
