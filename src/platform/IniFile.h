#pragma once
// Config.ini: a Windows-style INI file. A line "[name]" opens a section, the
// lines after it hold "key=value"; names match without regard to case and
// names and values are trimmed. A missing file, section or key reads as the
// caller's default, and a read never fails.
//
// The file is read once, when the object is made, so open one per use (or
// ask an IniFileCache). Each line is taken as UTF-8 when it is valid UTF-8,
// otherwise as GB18030, so that one stray byte changes how its own line
// reads and no other. A write stores its changed and new lines as UTF-8 and
// every other line, and a byte order mark at the start, byte for byte as it
// was read. Every write replaces the file at once and atomically, and leaves
// the file readable by its owner only, since it may hold a sealed secret. A
// link is written through to the file it points to.
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Error.h"

namespace halvorn {

// Raised by a write that does not reach the disk, or that could not keep
// what the file held (it exists but cannot be read), or whose section or key
// cannot be stored as one; its text is "写 <path> 失败".
class IniWriteError : public Error {
public:
    using Error::Error;
};

// What tells one state of a file from another without reading it.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static FileIdentity Of(const struct stat& st);
    friend bool operator==(const FileIdentity& a, const FileIdentity& b);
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

    // The identity the file had while it was read, when that reading can
    // stand for the file as long as the identity stays: the file did not
    // change during the read, and any later change is sure to give another
    // identity (its times are older than the clock's current tick). nullopt
    // for a missing or unreadable file and after a write.
    const std::optional<FileIdentity>& identity() const { return identity_; }

    // A line break in the value would start a new line of the file, so each
    // one is written as a space; bytes that are not UTF-8 are written as
    // U+FFFD. A section name holds no line break; a key is not empty, holds
    // no line break or "=", and starts with neither ";" nor "[".
    void WriteString(std::string_view section, std::string_view key, std::string_view value);
    void WriteBool(std::string_view section, std::string_view key, bool value);
    // Several keys of one section in one replacement of the file: a reader,
    // or a crash, sees all of them old or all of them new. Nothing is
    // written when any key cannot be stored.
    struct Value {
        std::string_view key;
        std::string_view value;
    };
    void WriteStrings(std::string_view section, const std::vector<Value>& values);

private:
    struct Line {
        std::string text;  // UTF-8, without the line end
        std::string end;   // "\n", "\r\n" or empty on a last line without one
        std::string read;  // the bytes as read, when they are not `text` (a GB18030 line)
    };
    enum class Source { kMissing, kRead, kUnreadable };

    // Index of the "[section]" line, or npos.
    static std::size_t FindSection(const std::vector<Line>& lines, std::string_view section);
    // Index of the key's line within the section starting after `header`, or npos.
    static std::size_t FindKey(const std::vector<Line>& lines, std::size_t header, std::string_view key);
    static std::size_t SectionEnd(const std::vector<Line>& lines, std::size_t header);
    Line MakeLine(std::string text) const;
    // Sets one key in `lines`; the names are valid UTF-8 and storable.
    void Put(std::vector<Line>& lines, std::string_view section, std::string_view key, std::string_view value) const;
    std::string FullPath() const;
    void Save(const std::vector<Line>& lines) const;

    std::string path_;
    Source source_ = Source::kMissing;
    bool bom_ = false;  // the file starts with a byte order mark, kept at a write
    std::string newline_ = "\n";
    std::vector<Line> lines_;
    std::optional<FileIdentity> identity_;
};

// Hands out one reading of a file for as long as the file keeps the identity
// it had when it was read, and a fresh reading once it changed: a file read
// at every use is parsed only after an edit, and every edit counts from the
// next use. Safe to share between threads.
class IniFileCache {
public:
    std::shared_ptr<const IniFile> Current(const std::string& path);

private:
    std::mutex mutex_;
    std::shared_ptr<const IniFile> file_;
};

// Parses an INI integer value by the rule of IniFile::ReadInteger.
bool ParseIniInteger(std::string_view text, int& value);

}  // namespace halvorn
