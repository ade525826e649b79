/*
 * Converts addresses between text and sixteen bytes in network order, and tells which IPv6
 * addresses count as global. The parsers scan once from left to right and give nullopt at the
 * first thing out of place; ParseIPv6 leaves a dotted tail to ReadDottedQuad, which also does all
 * the work for IPv4. An IPv4 address keeps its last twelve bytes zero, which matters because
 * equality compares all sixteen. ToString gives each address one spelling, whatever spelling it
 * was parsed from.
 */
#include "platform/IpAddress.h"

#include <cstddef>

namespace halvorn {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// `out` needs room for four bytes and may be partly written when this returns false, so callers
// must then drop it.
bool ReadDottedQuad(std::string_view text, std::uint8_t* out) {
    int parts = 0;
    std::size_t i = 0;
    while (true) {
        const std::size_t start = i;
        int value = 0;
        // Stopping at three digits keeps `value` small; in "1234" the 4 is left over and fails
        // below because it is not a dot.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3) {
            value = value * 10 + (text[i] - '0');
            ++i;
        }
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
        out[parts++] = static_cast<std::uint8_t>(value);
        if (i == text.size()) return parts == 4;
        // Refusing a dot after the fourth part also keeps a fifth from being written past `out`.
        if (text[i] != '.' || parts == 4) return false;
        ++i;
    }
}

}  // namespace

std::string_view FamilyName(IpFamily family) { return family == IpFamily::V4 ? "IPv4" : "IPv6"; }

std::optional<IpAddress> IpAddress::ParseIPv4(std::string_view text) {
    Bytes bytes{};
    if (!ReadDottedQuad(text, bytes.data())) return std::nullopt;
    return IpAddress(IpFamily::V4, bytes);
}

std::optional<IpAddress> IpAddress::ParseIPv6(std::string_view text) {
    std::array<std::uint16_t, 8> groups{};
    int count = 0;
    int gap = -1;  // where "::" stands, in groups
    std::size_t i = 0;
    // A leading "::" is taken here because the loop expects a digit at the start of each group.
    // "::" alone skips the loop and leaves eight zero groups.
    if (text.substr(0, 2) == "::") {
        gap = 0;
        i = 2;
    }
    while (i < text.size()) {
        const std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && HexValue(text[i]) >= 0 && i - start < 4) value = value * 16 + HexValue(text[i++]);
        if (i < text.size() && text[i] == '.') {
            // The last 32 bits as a dotted quad, which then ends the text.
            std::uint8_t quad[4];
            if (count > 6 || !ReadDottedQuad(text.substr(start), quad)) return std::nullopt;
            groups[count++] = static_cast<std::uint16_t>(quad[0] << 8 | quad[1]);
            groups[count++] = static_cast<std::uint16_t>(quad[2] << 8 | quad[3]);
            i = text.size();
            break;
        }
        // Besides refusing an empty group, this keeps a ninth from being written past the array.
        if (i == start || count == 8) return std::nullopt;
        groups[count++] = static_cast<std::uint16_t>(value);
        if (i == text.size()) break;
        if (text[i] != ':') return std::nullopt;  // also a fifth hex digit
        ++i;
        if (i < text.size() && text[i] == ':') {
            if (gap >= 0) return std::nullopt;
            gap = count;
            ++i;
        } else if (i == text.size()) {
            return std::nullopt;  // a lone ":" at the end
        }
    }
    // Without "::" all eight groups must be there; with it at most seven, since it stands for at
    // least one.
    if (gap < 0 ? count != 8 : count > 7) return std::nullopt;
    Bytes bytes{};
    const int tail = count - (gap < 0 ? count : gap);
    for (int g = 0; g < count; ++g) {
        // Groups after the gap move to the end. For "2001:db8::1", count is 3, gap 2 and tail 1:
        // groups 0 and 1 stay, and group 2 goes to 8 - (3 - 2) = 7.
        const int at = g < count - tail ? g : 8 - (count - g);
        bytes[2 * at] = static_cast<std::uint8_t>(groups[g] >> 8);
        bytes[2 * at + 1] = static_cast<std::uint8_t>(groups[g] & 0xFF);
    }
    return IpAddress(IpFamily::V6, bytes);
}

std::optional<IpAddress> IpAddress::Parse(std::string_view text, IpFamily family) {
    return family == IpFamily::V4 ? ParseIPv4(text) : ParseIPv6(text);
}

IpAddress IpAddress::FromIPv6Bytes(const Bytes& bytes) { return IpAddress(IpFamily::V6, bytes); }

std::string IpAddress::ToString() const {
    const auto quad = [&](int from) {
        std::string out;
        for (int b = from; b < from + 4; ++b) {
            if (b > from) out += '.';
            out += std::to_string(bytes_[b]);
        }
        return out;
    };
    if (family_ == IpFamily::V4) return quad(0);

    std::array<unsigned, 8> groups{};
    for (int g = 0; g < 8; ++g) groups[g] = unsigned(bytes_[2 * g]) << 8 | bytes_[2 * g + 1];
    const bool mapped = groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 &&
                        groups[5] == 0xFFFF;
    if (mapped) return "::ffff:" + quad(12);

    int bestStart = -1, bestLength = 1;  // a single zero group stays "0"
    for (int g = 0; g < 8;) {
        if (groups[g] != 0) {
            ++g;
            continue;
        }
        int end = g;
        while (end < 8 && groups[end] == 0) ++end;
        // Strictly longer, so the first of equal runs wins: 2001:db8:0:0:1:0:0:1 is written
        // 2001:db8::1:0:0:1.
        if (end - g > bestLength) {
            bestStart = g;
            bestLength = end - g;
        }
        g = end;
    }
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (int g = 0; g < 8; ++g) {
        if (g == bestStart) {
            out += "::";
            // One less than the run, as the loop's own ++g takes the last step.
            g += bestLength - 1;
            continue;
        }
        if (!out.empty() && out.back() != ':') out += ':';
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (groups[g] >> shift) & 0xF;
            // Skips leading zeros but never the last digit: 0x0db8 gives "db8" and 0 gives "0".
            if (digit == 0 && !started && shift > 0) continue;
            started = true;
            out += kDigits[digit];
        }
    }
    return out;
}

bool IpAddress::IsGlobalIPv6() const {
    if (family_ != IpFamily::V6) return false;
    const std::uint8_t first = bytes_[0];
    if (first == 0x00) return false;                                       // ::/8
    if (first == 0x01 && bytes_[1] == 0 && bytes_[2] == 0 && bytes_[3] == 0 && bytes_[4] == 0 && bytes_[5] == 0 &&
        bytes_[6] == 0 && bytes_[7] == 0)
        return false;                                                      // 100::/64
    if ((first & 0xFE) == 0xFC) return false;                              // fc00::/7
    // The mask keeps the top two bits of the second byte: 80 to bf give 0x80 here, and c0 to ff
    // give 0xC0 on the next line.
    if (first == 0xFE && (bytes_[1] & 0xC0) == 0x80) return false;         // fe80::/10
    if (first == 0xFE && (bytes_[1] & 0xC0) == 0xC0) return false;         // fec0::/10
    if (first == 0xFF) return false;                                       // ff00::/8
    return true;
}

}  // namespace halvorn
