#pragma once
// A UTF-8 text as it reads after a trip through GB18030: a character with no
// GB18030 form (a few private-use code points that GB18030-2022 moved to
// standard ones have none in iconv's table) comes back as "?", as ToAnsi
// documents; everything else comes back as it was. Worked out one character
// at a time, so a whole-text conversion that loses its place shows.
#include <string>
#include <string_view>

#include "platform/AnsiCodec.h"

inline std::string AsSent(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t n = 1;
        while (i + n < utf8.size() && (static_cast<unsigned char>(utf8[i + n]) & 0xC0) == 0x80) ++n;
        const std::string_view c = utf8.substr(i, n);
        out += c != "?" && halvorn::ToAnsi(c) == "?" ? std::string_view("?") : c;
        i += n;
    }
    return out;
}
