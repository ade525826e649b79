// The address page cut-out: PosText against a plain search of every
// candidate position, with the case folding derived here from iconv's
// Windows-1251 table and the C library's upper case rather than copied; the
// address FetchPublicIP cuts out of a page against std::string::find; and
// GetHtml's refusal of a URL that names the blocked domain.
// Input: offset digits NUL pattern NUL text. With fewer fields, the input is
// the text, and the pattern is empty.
#include <iconv.h>

#include <array>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <string>
#include <string_view>

#include "check.h"
#include "core/BusyIndicator.h"
#include "platform/HttpTransport.h"
#include "updater/GetLinks.h"

namespace {

using namespace halvorn;

// Converts one byte or one character; false when the other side has none.
bool Convert(iconv_t cd, const char* in, std::size_t inSize, char* out, std::size_t outSize) {
    char* inPtr = const_cast<char*>(in);
    char* outPtr = out;
    std::size_t inLeft = inSize;
    std::size_t outLeft = outSize;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
}

// Each byte's upper case in Windows-1251: decoded, upper-cased as Unicode
// has it, encoded again; a byte whose upper case the code page cannot hold
// (or that it does not define) is its own.
std::array<unsigned char, 256> ReferenceUpper() {
    std::array<unsigned char, 256> table{};
    std::setlocale(LC_CTYPE, "C.UTF-8");
    const iconv_t decode = iconv_open("UTF-32LE", "CP1251");
    const iconv_t encode = iconv_open("CP1251", "UTF-32LE");
    FUZZ_CHECK(decode != reinterpret_cast<iconv_t>(-1) && encode != reinterpret_cast<iconv_t>(-1));
    for (int b = 0; b < 256; ++b) {
        table[b] = static_cast<unsigned char>(b);
        const char byte = static_cast<char>(b);
        std::uint32_t cp = 0;
        if (!Convert(decode, &byte, 1, reinterpret_cast<char*>(&cp), sizeof cp)) continue;
        const std::uint32_t upper = static_cast<std::uint32_t>(std::towupper(static_cast<wint_t>(cp)));
        char back[4] = {};
        if (upper != cp && Convert(encode, reinterpret_cast<const char*>(&upper), sizeof upper, back, 1))
            table[b] = static_cast<unsigned char>(back[0]);
    }
    iconv_close(decode);
    iconv_close(encode);
    // A check that the derivation itself works, so that a broken locale
    // cannot turn the comparison below into one of identity tables.
    FUZZ_CHECK(table['q'] == 'Q' && table[0xE0] == 0xC0 && table[0x83] == 0x81 && table['['] == '[');
    return table;
}

std::size_t ReferencePos(std::string_view pattern, std::string_view text, std::size_t offset) {
    static const std::array<unsigned char, 256> upper = ReferenceUpper();
    const auto same = [&](char a, char b) {
        return upper[static_cast<unsigned char>(a)] == upper[static_cast<unsigned char>(b)];
    };
    if (pattern.empty()) return 0;
    for (std::size_t pos = offset == 0 ? 1 : offset; pos - 1 + pattern.size() <= text.size(); ++pos) {
        std::size_t i = 0;
        while (i < pattern.size() && same(pattern[i], text[pos - 1 + i])) ++i;
        if (i == pattern.size()) return pos;
    }
    return 0;
}

// Answers every page fetch with the same body, and counts them.
class OnePage : public HttpTransport {
public:
    explicit OnePage(std::string body) : body_(std::move(body)) {}
    HttpResult GetPage(const std::string&, std::optional<IpFamily>) override {
        ++fetches;
        return {true, 200, body_, {}};
    }
    HttpResult PostForm(const std::string&, std::string_view) override { return {}; }
    int fetches = 0;

private:
    std::string body_;
};

class CountingBusy : public BusyIndicator {
public:
    void ShowBusy(const std::string&) override { ++shown; }
    void HideBusy() override { ++hidden; }
    int shown = 0;
    int hidden = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t offset = 0;
    std::string_view pattern;
    std::string_view text = input;
    if (const std::size_t a = input.find('\0'); a != std::string_view::npos) {
        if (const std::size_t b = input.find('\0', a + 1); b != std::string_view::npos) {
            for (std::size_t i = 0; i < a && i < 6 && input[i] >= '0' && input[i] <= '9'; ++i)
                offset = offset * 10 + static_cast<std::size_t>(input[i] - '0');
            pattern = input.substr(a + 1, b - a - 1);
            text = input.substr(b + 1);
        }
    }

    FUZZ_CHECK(PosText(pattern, text, offset) == ReferencePos(pattern, text, offset));

    // The cut-out: strictly between the first "[" and the next "]".
    const std::string page(text);
    std::string expected;
    if (const std::size_t left = page.find('['); left != std::string::npos) {
        if (const std::size_t right = page.find(']', left + 1); right != std::string::npos)
            expected = page.substr(left + 1, right - left - 1);
    }
    {
        OnePage http(page);
        CountingBusy busy;
        FUZZ_CHECK(FetchPublicIP(http, busy, "http://127.0.0.1/ip2city.asp", "blocked.example") == expected);
        FUZZ_CHECK(http.fetches == 1 && busy.shown == 1 && busy.hidden == 1);
    }

    // The text as a URL, the pattern as the blocked domain: a URL that names
    // it in any letter case is never fetched.
    {
        OnePage http(page);
        const std::string body = GetHtml(http, page, std::string(pattern));
        const bool blocked = ReferencePos(pattern, text, 0) > 0;
        FUZZ_CHECK(http.fetches == (blocked ? 0 : 1));
        FUZZ_CHECK(body == (blocked ? std::string() : page));
    }
    return 0;
}
