/*
 * Converts between bytes and text in groups of three bytes to four characters, looking characters
 * up in a 65-entry table whose last entry is the pad. The short overloads only supply
 * kBase64Table; the decoder first inverts the table with ValuesOf.
 */
#include "service/Base64.h"

#include <array>
#include <cstdint>

namespace halvorn {
namespace {

constexpr std::uint32_t kNotInTable = 0xFFFFFFFFu;

std::array<std::uint32_t, 256> ValuesOf(std::string_view table) {
    std::array<std::uint32_t, 256> values;
    values.fill(kNotInTable);
    // Runs from the end so that the first position wins if a character occurs twice. The pad gets
    // an entry too, 64.
    for (std::size_t i = table.size(); i-- > 0;) values[static_cast<unsigned char>(table[i])] = static_cast<std::uint32_t>(i);
    return values;
}

}  // namespace

std::string Base64Encode(std::string_view data, bool lineBreaks) { return Base64Encode(data, lineBreaks, kBase64Table); }

std::string Base64Decode(std::string_view text) { return Base64Decode(text, kBase64Table); }

std::string Base64Encode(std::string_view data, bool lineBreaks, std::string_view table) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    // The length rounded down to whole groups: 8 bytes give 6, leaving 2 for the tail.
    const std::size_t full = data.size() / 3 * 3;
    std::string out;
    out.reserve(data.size() / 3 * 4 + 4 + (lineBreaks ? data.size() / 57 * 2 : 0));
    int counter = 0;
    for (std::size_t i = 0; i < full; i += 3) {
        const unsigned b0 = byte(i), b1 = byte(i + 1), b2 = byte(i + 2);
        out += table[b0 >> 2];
        out += table[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += table[((b1 & 0x0F) << 2) | (b2 >> 6)];
        out += table[b2 & 0x3F];
        if (lineBreaks) {
            counter += 4;
            // 76 characters are 19 groups, or 57 input bytes, which is where the 57 in the
            // reservation comes from.
            if (counter >= 76) {
                out += "\r\n";
                counter = 0;
            }
        }
    }
    const std::size_t rest = data.size() - full;
    // One byte fills two characters: 0x41 gives indexes 16 and 16, so "JJ==" with kBase64Table.
    if (rest == 1) {
        const unsigned b0 = byte(full);
        out += table[b0 >> 2];
        out += table[(b0 & 0x03) << 4];
        out += table[64];
        out += table[64];
    } else if (rest == 2) {
        const unsigned b0 = byte(full), b1 = byte(full + 1);
        out += table[b0 >> 2];
        out += table[((b0 & 0x03) << 4) | (b1 >> 4)];
        out += table[(b1 & 0x0F) << 2];
        out += table[64];
    }
    return out;
}

std::string Base64Decode(std::string_view text, std::string_view table) {
    const std::array<std::uint32_t, 256> values = ValuesOf(table);
    const auto value = [&](std::size_t i) { return values[static_cast<unsigned char>(text[i])]; };
    const char pad = table[64];
    std::string out;
    out.reserve(text.size() / 4 * 3);
    std::size_t i = 0;
    while (i < text.size()) {
        // Line breaks between groups are skipped here. A pad is not, since it has a value, so it
        // can begin a group.
        if (value(i) == kNotInTable) {
            ++i;
            continue;
        }
        // Also keeps the reads up to i + 3 inside the text.
        if (text.size() - i < 4) break;
        // Only the group's first character was tested; the other three count
        // as they stand, an unknown one with all bits set.
        const std::uint32_t x0 = value(i), x1 = value(i + 1), x2 = value(i + 2), x3 = value(i + 3);
        out += static_cast<char>(((x0 << 2) + (x1 >> 4)) & 0xFF);
        // A pad in third place ends the group after one byte: "JJ==" gives (16 << 2) + (16 >> 4) =
        // 65.
        if (text[i + 2] != pad) {
            out += static_cast<char>((((x1 & 0x0F) << 4) + (x2 >> 2)) & 0xFF);
            if (text[i + 3] != pad) out += static_cast<char>((((x2 & 0x03) << 6) + x3) & 0xFF);
        }
        i += 4;
    }
    return out;
}

}  // namespace halvorn
