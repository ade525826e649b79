/*
 * Converts text between UTF-8 and the Chinese encodings through iconv, and checks UTF-8 by hand.
 * Each conversion opens its own descriptor, which the unique_ptr closes on every way out, so calls
 * share no converter state. Incoming bytes are refused whole at the first invalid sequence, while
 * outgoing text resumes after a character that the target lacks.
 */
#include "charset.h"

#include <cerrno>
#include <cstdio>
#include <iconv.h>
#include <memory>
#include <stdexcept>

namespace qelvio {
namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using Converter = std::unique_ptr<void, IconvCloser>;

Converter Open(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    // iconv_open reports failure as -1, not null, so this must be tested before the unique_ptr
    // takes the value and would later close it.
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv_open failed: ") + from + " to " + to);
    return Converter(cd);
}

// Length of the UTF-8 sequence that starts with this byte; 0 when it cannot start one.
size_t SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    // C0 and C1 could only start overlong forms, so two-byte sequences need no later range check.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Needs len from 1 to 4 and pos + len within s; continuation bytes are not checked. E9 95 95 gives
// 0x9000 | 0x540 | 0x15 = U+9555.
char32_t DecodeAt(std::string_view s, size_t pos, size_t len) {
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[pos + i]); };
    switch (len) {
        case 1: return byte(0);
        case 2: return char32_t(byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
        case 3: return char32_t(byte(0) & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
        default:
            return char32_t(byte(0) & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 | char32_t(byte(2) & 0x3F) << 6 |
                   (byte(3) & 0x3F);
    }
}

}  // namespace

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t len = SequenceLength(static_cast<unsigned char>(s[i]));
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        char32_t cp = DecodeAt(s, i, len);
        // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 has the right bit
        // pattern but decodes to 0, below 0x800.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::optional<std::string> Gb18030ToUtf8(std::string_view bytes) {
    Converter cd = Open("UTF-8", "GB18030");
    std::string in(bytes);
    // Four bytes for each input byte is more than UTF-8 needs here, so a failure below means bad
    // or truncated input, not a full buffer.
    std::string out(in.size() * 4 + 4, '\0');
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    if (iconv(static_cast<iconv_t>(cd.get()), &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1)) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

std::string Utf8ToXmlEncoding(std::string_view utf8, Encoding encoding) {
    if (encoding == Encoding::Utf8) return std::string(utf8);
    Converter cd = Open(encoding == Encoding::GbkAsGb2312 ? "GBK" : "GB2312", "UTF-8");
    std::string result;
    result.reserve(utf8.size());
    std::string in(utf8);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char buffer[4096];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t r = iconv(static_cast<iconv_t>(cd.get()), &inPtr, &inLeft, &outPtr, &outLeft);
        // Output is kept before the result is examined, because iconv may have converted a good
        // part before it stopped.
        result.append(buffer, sizeof buffer - outLeft);
        if (r != size_t(-1)) break;
        if (errno == E2BIG) continue;
        // A character without a GB2312 form (or a broken sequence): write it as a reference.
        size_t pos = size_t(inPtr - in.data());
        size_t len = SequenceLength(static_cast<unsigned char>(in[pos]));
        if (len == 0 || pos + len > in.size()) {
            result += "?";
            len = 1;
        } else {
            char ref[16];
            // U+9555 becomes "&#x9555;", at most 10 characters for U+10FFFF, so ref has room.
            std::snprintf(ref, sizeof ref, "&#x%X;", unsigned(DecodeAt(in, pos, len)));
            result += ref;
        }
        inPtr += len;
        inLeft -= len;
        iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, nullptr, nullptr);
    }
    return result;
}

const char* EncodingName(Encoding encoding) { return encoding == Encoding::Utf8 ? "UTF-8" : "GB2312"; }

}  // namespace qelvio
