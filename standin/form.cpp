/*
 * Decodes a form body in one pass: it cuts the body at each "&", splits each piece at its first
 * "=", unescapes both halves and converts them to UTF-8. Any failure discards the whole body, so a
 * caller never sees part of a form.
 */
#include "form.h"

#include "charset.h"

namespace qelvio {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<std::string> Unescape(std::string_view piece) {
    std::string bytes;
    bytes.reserve(piece.size());
    for (size_t i = 0; i < piece.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(piece[i]);
        if (c == '+') {
            bytes.push_back(' ');
        } else if (c == '%') {
            // Both digits must lie inside the piece: "%41" has size 3 and passes, while "%4" has
            // size 2 and is refused.
            if (i + 2 >= piece.size()) return std::nullopt;
            int hi = HexValue(piece[i + 1]);
            int lo = HexValue(piece[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            bytes.push_back(char(hi * 16 + lo));
            i += 2;
        } else if (c < 0x21 || c > 0x7E) {
            return std::nullopt;
        } else {
            bytes.push_back(char(c));
        }
    }
    // Conversion waits until all escapes are undone, since one character can span several of them:
    // "%C4%E3" is two bytes but one character.
    return Gb18030ToUtf8(bytes);
}

}  // namespace

std::optional<FormFields> DecodeForm(std::string_view body) {
    FormFields fields;
    // An empty body is a valid form without fields, whereas "a=1&" fails below for its empty last
    // piece.
    if (body.empty()) return fields;
    size_t start = 0;
    for (;;) {
        size_t end = body.find('&', start);
        std::string_view piece = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t eq = piece.find('=');
        if (piece.empty() || eq == std::string_view::npos || eq == 0) return std::nullopt;
        auto name = Unescape(piece.substr(0, eq));
        auto value = Unescape(piece.substr(eq + 1));
        if (!name || !value) return std::nullopt;
        // Names are compared after decoding, so "a" and "%61" count as a repeat.
        if (FieldValue(fields, *name)) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return fields;
}

std::optional<std::string> FieldValue(const FormFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields)
        if (key == name) return value;
    return std::nullopt;
}

}  // namespace qelvio
