#pragma once
// Config.ini: a Windows-style INI file. A line "[name]" opens a section, the
// lines after it hold "key=value"; names match without regard to case and
// names and values are trimmed. A missing file, section or key reads as the
// caller's default, and a read never fails.
//
// The file is read once, when the object is made, so open one per use. It is
// taken as UTF-8 when it is valid UTF-8, otherwise as GB18030, and written
// back in that encoding (a new file is UTF-8). Every write replaces the file
// at once and atomically, keeps every other line as it stood, and leaves the
// file readable by its owner only, since it may hold a sealed secret.
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace halvorn {

// Raised by a write that does not reach the disk; its text is "写 <path> 失败".
class IniWriteError : public Error {
public:
    using Error::Error;
};

class IniFile {
public:
    // Values longer than this many characters are cut when read.
    static constexpr std::size_t kMaxValueLength = 2047;

    explicit IniFile(std::string path);

    const std::string& path() const { return path_; }

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
    // Decimal with an optional sign, or hexadecimal after "0x"/"0X"; any other
    // text, an empty one or one out of range gives the default.
    int ReadInteger(std::string_view section, std::string_view key, int defaultValue) const;
    // Any integer other than 0 is true.
    bool ReadBool(std::string_view section, std::string_view key, bool defaultValue) const;

    // A line break in the value would start a new line of the file, so each
    // one is written as a space.
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteBool(std::string_view section, std::string_view key, bool value);

private:
    struct Line {
        std::string raw;   // the bytes as in the file, without the line end
        std::string text;  // the same line in UTF-8, for matching
        std::string end;   // "\n", "\r\n" or empty on a last line without one
    };

    // Index of the "[section]" line, or npos.
    std::size_t FindSection(std::string_view section) const;
    // Index of the key's line within the section starting after `header`, or npos.
    std::size_t FindKey(std::size_t header, std::string_view key) const;
    std::size_t SectionEnd(std::size_t header) const;
    Line MakeLine(std::string text) const;
    void Save(const std::vector<Line>& lines) const;

    std::string path_;
    bool ansi_ = false;  // read as GB18030
    std::string newline_ = "\n";
    std::vector<Line> lines_;
};

// Parses an INI integer value by the rule of IniFile::ReadInteger.
bool ParseIniInteger(std::string_view text, int& value);

}  // namespace halvorn
