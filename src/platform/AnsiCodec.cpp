#include "platform/AnsiCodec.h"

#include <cerrno>
#include <iconv.h>
#include <memory>

#include "platform/Error.h"

namespace halvorn {
namespace {

struct IconvCloser {
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};
using IconvHandle = std::unique_ptr<void, IconvCloser>;

IconvHandle OpenIconv(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw Error(std::string("iconv 不支持 ") + from + " -> " + to);
    return IconvHandle(cd);
}

}  // namespace

std::size_t Utf8SequenceLength(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if ((b(i) & 0xC0) != 0x80) return 0;
    return len;
}

namespace {

// Runs the whole input through iconv. At a byte it cannot convert it appends
// `replacement` and resumes after `skip(rest)` bytes (at least one). The
// handle is left in its initial state.
template <class Skip>
std::string Convert(const IconvHandle& cd, std::string_view in, std::string_view replacement, Skip skip) {
    std::string out;
    out.reserve(in.size() * 3 / 2 + 16);
    char buffer[4096];
    auto* src = const_cast<char*>(in.data());  // iconv's signature; the input is not written
    std::size_t srcLeft = in.size();
    bool flushed = false;
    while (!flushed) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        // After the input is used up, one call with a null input flushes any shift state.
        const std::size_t rc = srcLeft > 0 ? iconv(static_cast<iconv_t>(cd.get()), &src, &srcLeft, &dst, &dstLeft)
                                           : iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, &dst, &dstLeft);
        const int err = errno;
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (rc != static_cast<std::size_t>(-1)) {
            if (srcLeft == 0 && dst == buffer) flushed = true;
            continue;
        }
        if (err == E2BIG) continue;
        if (err != EILSEQ && err != EINVAL) throw Error("iconv 转换失败");
        std::size_t n = skip(std::string_view(src, srcLeft));
        if (n == 0 || n > srcLeft) n = 1;
        out.append(replacement);
        src += n;
        srcLeft -= n;
        iconv(static_cast<iconv_t>(cd.get()), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
    return out;
}

// GB18030 input: a byte that cannot start a valid sequence is U+FFFD, and
// the next byte starts afresh.
std::string Gb18030ToUtf8(const IconvHandle& cd, std::string_view ansi) {
    return Convert(cd, ansi, "\xEF\xBF\xBD", [](std::string_view) { return std::size_t{1}; });
}

// GB18030 takes ASCII as it is, both ways.
bool IsAscii(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t n = Utf8SequenceLength(text);
        if (n == 0) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string ToValidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const std::size_t n = Utf8SequenceLength(text);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
        } else {
            out.append(text.substr(0, n));
            text.remove_prefix(n);
        }
    }
    return out;
}

std::string ToAnsi(std::string_view utf8) {
    if (IsAscii(utf8)) return std::string(utf8);
    // A well-formed character that the target cannot take is replaced as a whole.
    return Convert(OpenIconv("GB18030", "UTF-8"), utf8, "?",
                   [](std::string_view rest) { return Utf8SequenceLength(rest); });
}

std::string FromAnsi(std::string_view ansi) {
    if (IsAscii(ansi)) return std::string(ansi);
    return Gb18030ToUtf8(OpenIconv("UTF-8", "GB18030"), ansi);
}

struct AnsiDecoder::Handle {
    IconvHandle cd = OpenIconv("UTF-8", "GB18030");
};

AnsiDecoder::AnsiDecoder() = default;
AnsiDecoder::~AnsiDecoder() = default;

std::string AnsiDecoder::operator()(std::string_view ansi) {
    if (IsAscii(ansi)) return std::string(ansi);
    if (!handle_) handle_ = std::make_unique<Handle>();
    return Gb18030ToUtf8(handle_->cd, ansi);
}

std::size_t AnsiLength(std::string_view utf8) { return ToAnsi(utf8).size(); }

}  // namespace halvorn
