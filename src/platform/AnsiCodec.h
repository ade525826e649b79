#pragma once
// UTF-8 inside the program, GB18030 (a superset of GB2312 and GBK) at the
// edges: the bytes that go on the wire and the bytes of Config.ini.
//
// Invalid input never fails and never stalls: each byte that cannot start a
// valid sequence is replaced and the conversion resumes at the next byte.
// ToAnsi writes "?" for such a byte of its UTF-8 input; FromAnsi writes
// U+FFFD for such a byte of its GB18030 input, also for a sequence cut off at
// the end.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace halvorn {

bool IsValidUtf8(std::string_view text);
// The text with each byte that cannot start a well-formed UTF-8 sequence
// replaced by U+FFFD; valid text comes back unchanged.
std::string ToValidUtf8(std::string_view text);

std::string ToAnsi(std::string_view utf8);
std::string FromAnsi(std::string_view ansi);

// FromAnsi for many short texts in a row (the lines of a file): the
// converter is opened once, at the first text that needs it.
class AnsiDecoder {
public:
    AnsiDecoder();
    ~AnsiDecoder();
    AnsiDecoder(const AnsiDecoder&) = delete;
    AnsiDecoder& operator=(const AnsiDecoder&) = delete;
    std::string operator()(std::string_view ansi);

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
};

// Length of the well-formed UTF-8 sequence at the start of s, 0 if there is none
// (overlong forms, surrogates and values above U+10FFFF are not well formed).
std::size_t Utf8SequenceLength(std::string_view s);

// The byte length of the text in GB18030, the length the client's checks count.
std::size_t AnsiLength(std::string_view utf8);

}  // namespace halvorn
