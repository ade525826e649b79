/*
 * Keeps the fixed line tables, the process's one session object and the countdown text. The two
 * tables chain: a code looked up in the first gives a label, and that label looked up in the
 * second gives the line number, so "tel" leads to "电信" and then to "1".
 */
#include "core/ComVar.h"

#include <charconv>

namespace halvorn {
namespace {

// Touches only A to Z, so the UTF-8 bytes of the Chinese labels pass unchanged and are compared
// exactly.
constexpr char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameTextIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
    return true;
}

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLineLabelsByCode{{
    {LineCodes[0], LineLabels[0]},
    {LineCodes[1], LineLabels[1]},
    {LineCodes[2], LineLabels[2]},
    {LineCodes[3], LineLabels[3]},
    {LineCodes[4], LineLabels[4]},
    {LineCodes[5], LineLabels[5]},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kLineNumbersByLabel{{
    {LineLabels[0], "0"},
    {LineLabels[1], "1"},
    {LineLabels[2], "2"},
    {LineLabels[3], "3"},
    {LineLabels[4], "4"},
    {LineLabels[5], "5"},
}};

}  // namespace

std::string ValueList::Value(std::string_view name) const {
    for (std::size_t i = 0; i < count_; ++i)
        if (SameTextIgnoringCase(entries_[i].first, name)) return std::string(entries_[i].second);
    return {};
}

// The list keeps only a pointer to its entries, so the table behind it must have static storage.
const ValueList& R_lines() {
    static const ValueList list(kLineLabelsByCode);
    return list;
}

const ValueList& R_LineNos() {
    static const ValueList list(kLineNumbersByLabel);
    return list;
}

SessionState& Session() {
    static SessionState session;
    return session;
}

void InitVars(SessionState& session) {
    session.IsLogin = false;
    session.FirstActivate = true;
    session.CurrentDomainId.clear();
}

std::string SecondsToText(std::int32_t seconds) {
    std::int32_t s = seconds;
    std::int32_t m = 0;
    std::int32_t h = 0;
    // 3661 gives m = 61 and s = 1, then h = 1 and m = 1: "01时01分01秒".
    if (s > 59) {
        m = s / 60;
        s -= 60 * m;
        if (m > 59) {
            h = m / 60;
            m -= 60 * h;
        }
    }
    // As printf's "%.2d" writes each (at least two digits, a sign when
    // negative), without printf: the count shows this every second.
    std::string text;
    text.reserve(32);
    const auto put = [&text](std::int32_t v, const char* unit) {
        char digits[16];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
        const bool negative = v < 0;
        // The flag serves as a length of 0 or 1: the sign is copied first, so the padding zero
        // falls behind it and -5 becomes "-05".
        text.append(digits, digits + negative);
        if (end - digits - negative < 2) text.push_back('0');
        text.append(digits + negative, end);
        text.append(unit);
    };
    put(h, "时");
    put(m, "分");
    put(s, "秒");
    return text;
}

}  // namespace halvorn
