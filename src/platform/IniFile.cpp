/*
 * Turns an INI file into a list of lines and back, answering lookups by searching that list. The
 * constructor reads the whole file and splits it, and reads then work on the lines in memory
 * alone. A write changes a copy of the lines, replaces the file from it and adopts the copy only
 * after that worked. The identity taken during the reading links the two classes: the cache
 * compares it with a fresh stat to decide whether its shared object still stands for the file.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AnsiCodec.h"
#include "platform/FileWrite.h"

namespace halvorn {
namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The result is a view into the caller's text, so it lives only as long as that text does.
std::string_view Trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Folds only A to Z. Other bytes must match exactly, so accented letters that differ in case are
// different names.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// "[name]" -> name; false for any other line.
bool SectionName(std::string_view text, std::string_view& name) {
    text = Trim(text);
    if (text.empty() || text.front() != '[') return false;
    // The last bracket closes the name: "[a]b] note" gives "a]b", and whatever follows is ignored.
    // This is why Storable can let a section name contain "]".
    const std::size_t close = text.rfind(']');
    if (close == std::string_view::npos || close == 0) return false;
    name = Trim(text.substr(1, close - 1));
    return true;
}

// "key=value" -> key and value, both trimmed; false for blank lines, comments
// and lines without "=".
bool KeyValue(std::string_view text, std::string_view& key, std::string_view& value) {
    text = Trim(text);
    if (text.empty() || text.front() == ';' || text.front() == '[') return false;
    // Split at the first "=", so "a=b=c" is key "a" with value "b=c". A key therefore cannot
    // contain "=", while a value can.
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) return false;
    key = Trim(text.substr(0, eq));
    value = Trim(text.substr(eq + 1));
    return !key.empty();
}

// The first `count` characters of a UTF-8 text.
std::string_view CutCharacters(std::string_view s, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t n = 0; i < s.size() && n < count; ++n) {
        // Steps over one lead byte and then its continuation bytes (10xxxxxx), so the cut never
        // falls inside a character.
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    }
    return s.substr(0, i);
}

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Whether any change after `now` is sure to give the file other times. File
// times come from the kernel's coarse clock, so a time older than its current
// tick cannot come again; times without nanoseconds suggest a file system
// that keeps whole seconds only, and then the second must be past too.
bool SettledBefore(const FileIdentity& id, const timespec& now) {
    // With whole seconds, a time of 100 is settled once now is 102 (101 < 102), but not at 101.
    if (id.modified.tv_nsec == 0 && id.changed.tv_nsec == 0)
        return id.modified.tv_sec + 1 < now.tv_sec && id.changed.tv_sec + 1 < now.tv_sec;
    return Before(id.modified, now) && Before(id.changed, now);
}

// Missing and unreadable are kept apart because a write may create a missing file but must not
// replace one whose content is unknown.
struct FileBytes {
    enum class State { kMissing, kRead, kUnreadable } state = State::kMissing;
    std::string content;
    std::optional<FileIdentity> identity;  // when the reading can stand for the file
};

FileBytes ReadWholeFile(const std::string& path) {
    FileBytes out;
    // Taken before the open: with a later clock reading, a write in the same tick as the read
    // could pass as settled though it left the times unchanged.
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the S_ISREG check below
    // then turns such a file away.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno != ENOENT && errno != ENOTDIR) out.state = FileBytes::State::kUnreadable;
        return out;
    }
    // From here each early return means the file exists but could not be read whole. The state
    // becomes kRead only after the end of the file was reached.
    out.state = FileBytes::State::kUnreadable;
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0 || !S_ISREG(before.st_mode)) return out;
    std::string content;
    // The size is only a hint for the allocation; the loop reads until read returns 0, even if the
    // file grows or shrinks meanwhile.
    if (before.st_size > 0) content.reserve(static_cast<std::size_t>(before.st_size));
    char buffer[8192];
    while (true) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return out;
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    out.state = FileBytes::State::kRead;
    out.content = std::move(content);
    struct stat after {};
    const FileIdentity id = FileIdentity::Of(before);
    // Without an identity the content is still used, but IniFileCache reads the file again at the
    // next request.
    if (::fstat(fd.get(), &after) == 0 && FileIdentity::Of(after) == id && SettledBefore(id, now)) out.identity = id;
    return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Whether the names written as "[section]" and "key=value" read back as themselves.
bool Storable(std::string_view section, std::string_view key) {
    section = Trim(section);
    key = Trim(key);
    return !HasLineBreak(section) && !key.empty() && !HasLineBreak(key) && key.find('=') == std::string_view::npos &&
           key.front() != ';' && key.front() != '[';
}

}  // namespace

// On false, `value` is left as it was. The whole trimmed text must be a number, so "12ab" fails.
bool ParseIniInteger(std::string_view text, int& value) {
    text = Trim(text);
    int base = 10;
    // A bare "0x" is too short for this branch and fails as decimal, because parsing stops at the
    // "x".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
        // from_chars takes a "-" itself but no "+", so the plus is removed by hand; without this
        // check "+-5" would read as -5.
        if (!text.empty() && text[0] == '-') return false;
    }
    if (text.empty()) return false;
    if (base == 16) {
        if (text[0] == '-' || text[0] == '+') return false;
        // Any 32-bit pattern is a value: 0x80000000 and above wrap to negatives.
        unsigned long long bits = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
        // "0xFFFFFFFF" passes and becomes -1; "0x100000000" is over the limit and fails.
        if (ec != std::errc() || end != text.data() + text.size() || bits > 0xFFFFFFFFull) return false;
        value = static_cast<int>(bits);
        return true;
    }
    int parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed, base);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = parsed;
    return true;
}

FileIdentity FileIdentity::Of(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

bool operator==(const FileIdentity& a, const FileIdentity& b) {
    const auto same = [](const timespec& x, const timespec& y) { return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec; };
    return a.device == b.device && a.inode == b.inode && a.size == b.size && same(a.modified, b.modified) &&
           same(a.changed, b.changed);
}

IniFile::IniFile(std::string path) : path_(std::move(path)) {
    FileBytes file = ReadWholeFile(path_);
    source_ = file.state == FileBytes::State::kMissing    ? Source::kMissing
              : file.state == FileBytes::State::kRead     ? Source::kRead
                                                          : Source::kUnreadable;
    identity_ = file.identity;
    std::string_view content = file.content;
    // Left in place, the mark would precede the "[" of a first line and hide that section. Save
    // puts it back from bom_.
    if (content.starts_with(kUtf8Bom)) {
        bom_ = true;
        content.remove_prefix(kUtf8Bom.size());
    }

    // Lines are cut at the bytes themselves: in GB18030 as in UTF-8 no
    // character's bytes include a line end.
    bool newlineKnown = false;
    AnsiDecoder fromAnsi;
    while (!content.empty()) {
        const std::size_t nl = content.find('\n');
        std::string_view bytes = content.substr(0, nl);
        std::string_view end;
        content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
        if (nl != std::string_view::npos) end = "\n";
        // A "\r" counts as part of the line end only before "\n". On a last line without "\n" it
        // stays in the text, where Trim ignores it.
        if (!end.empty() && bytes.ends_with('\r')) {
            bytes.remove_suffix(1);
            end = "\r\n";
        }
        // The first line end found sets the style for lines added later; a file without one keeps
        // the default "\n".
        if (!newlineKnown && !end.empty()) {
            newline_ = std::string(end);
            newlineKnown = true;
        }
        Line line{{}, std::string(end), {}};
        if (IsValidUtf8(bytes)) {
            line.text = std::string(bytes);
        } else {
            line.text = fromAnsi(bytes);
            // Save writes these original bytes back, so a line that is not UTF-8 survives a write
            // of some other key unchanged.
            line.read = std::string(bytes);
        }
        lines_.push_back(std::move(line));
    }
}

// The first match wins: keys under a repeated heading further down are neither read nor changed.
std::size_t IniFile::FindSection(const std::vector<Line>& lines, std::string_view section) {
    const std::string_view wanted = Trim(section);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (SectionName(lines[i].text, name) && SameName(name, wanted)) return i;
    }
    return std::string::npos;
}

// For the last section this is lines.size(), one past the final line.
std::size_t IniFile::SectionEnd(const std::vector<Line>& lines, std::size_t header) {
    std::size_t i = header + 1;
    std::string_view name;
    while (i < lines.size() && !SectionName(lines[i].text, name)) ++i;
    return i;
}

std::size_t IniFile::FindKey(const std::vector<Line>& lines, std::size_t header, std::string_view key) {
    const std::string_view wanted = Trim(key);
    const std::size_t end = SectionEnd(lines, header);
    for (std::size_t i = header + 1; i < end; ++i) {
        std::string_view k, v;
        if (KeyValue(lines[i].text, k, v) && SameName(k, wanted)) return i;
    }
    return std::string::npos;
}

// A key present with nothing after "=" gives an empty string, not the default.
std::string IniFile::ReadString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const std::size_t header = FindSection(lines_, section);
    if (header == std::string::npos) return std::string(defaultValue);
    const std::size_t at = FindKey(lines_, header, key);
    if (at == std::string::npos) return std::string(defaultValue);
    std::string_view k, v;
    KeyValue(lines_[at].text, k, v);
    return std::string(CutCharacters(v, kMaxValueLength));
}

int IniFile::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    int value = defaultValue;
    // A missing key arrives here as "", which does not parse, so it takes the same path to the
    // default as malformed text.
    return ParseIniInteger(ReadString(section, key, ""), value) ? value : defaultValue;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

IniFile::Line IniFile::MakeLine(std::string text) const { return Line{std::move(text), newline_, {}}; }

void IniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    WriteStrings(section, {{key, value}});
}

void IniFile::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

// Everything that can be refused is checked before the lines are touched, and lines_ changes only
// after Save returned. If this throws, the object still holds what it held before.
void IniFile::WriteStrings(std::string_view section, const std::vector<Value>& values) {
    if (values.empty()) return;
    const std::string validSection = ToValidUtf8(section);
    std::vector<std::string> validKeys;
    validKeys.reserve(values.size());
    for (const Value& v : values) {
        validKeys.push_back(ToValidUtf8(v.key));
        if (!Storable(validSection, validKeys.back())) throw IniWriteError("写 " + FullPath() + " 失败");
    }
    // lines_ is empty for an unreadable file, so saving would replace its content with just the
    // new keys.
    if (source_ == Source::kUnreadable) throw IniWriteError("写 " + FullPath() + " 失败");

    std::vector<Line> lines = lines_;
    // Values are applied in order, each to the result of the one before, so a key given twice ends
    // with its later value.
    for (std::size_t i = 0; i < values.size(); ++i) Put(lines, validSection, validKeys[i], values[i].value);
    Save(lines);
    lines_ = std::move(lines);
    source_ = Source::kRead;
    // The old identity describes the file that was just replaced.
    identity_.reset();
}

void IniFile::Put(std::vector<Line>& lines, std::string_view section, std::string_view key,
                  std::string_view value) const {
    std::string cleanValue = ToValidUtf8(value);
    for (char& c : cleanValue)
        if (c == '\r' || c == '\n') c = ' ';
    const std::string_view keyName = Trim(key);

    const std::size_t header = FindSection(lines, section);
    if (header == std::string::npos) {
        if (!lines.empty()) {
            // Without a line end here, the next line would be joined onto this one.
            if (lines.back().end.empty()) lines.back().end = newline_;
            if (!Trim(lines.back().text).empty()) lines.push_back(MakeLine(""));
        }
        std::string heading(1, '[');
        heading.append(Trim(section)).append("]");
        lines.push_back(MakeLine(std::move(heading)));
        lines.push_back(MakeLine(std::string(keyName) + "=" + cleanValue));
    } else if (const std::size_t at = FindKey(lines, header, key); at != std::string::npos) {
        std::string_view k, v;
        KeyValue(lines[at].text, k, v);
        // The key keeps the spelling it has in the file, not the caller's. `k` points into the old
        // line, so the new text is built before that line is overwritten.
        Line replaced = MakeLine(std::string(k) + "=" + cleanValue);
        replaced.end = lines[at].end;
        lines[at] = std::move(replaced);
    } else {
        // After the section's last non-blank line, so a blank separator stays in front of the next section.
        std::size_t insertAt = header + 1;
        const std::size_t end = SectionEnd(lines, header);
        for (std::size_t i = header + 1; i < end; ++i)
            if (!Trim(lines[i].text).empty()) insertAt = i + 1;
        // With "[a]", "x=1", a blank line and "[b]" at 0 to 3, insertAt is 2: the new key follows
        // "x=1" and the blank line moves to 3. insertAt - 1 is at least the header, so the index
        // is valid.
        if (lines[insertAt - 1].end.empty()) lines[insertAt - 1].end = newline_;
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                     MakeLine(std::string(keyName) + "=" + cleanValue));
    }
}

// A relative path is resolved against the working directory at the time of the call; if that
// fails, the path is used as given.
std::string IniFile::FullPath() const {
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path_, ec);
    return ec ? path_ : full.string();
}

void IniFile::Save(const std::vector<Line>& lines) const {
    std::string content(bom_ ? kUtf8Bom : "");
    for (const Line& line : lines) {
        // `read` is filled only for lines that were not valid UTF-8; lines from MakeLine leave it
        // empty and are written from `text`.
        content += line.read.empty() ? line.text : line.read;
        content += line.end;
    }
    if (!ReplaceFile(FullPath(), content, S_IRUSR | S_IWUSR)) throw IniWriteError("写 " + FullPath() + " 失败");
}

// The lock is held through the stat and any new reading, so threads asking at once share one
// parse. Only one file is remembered: alternating between two paths reads at each switch. Readings
// handed out earlier stay valid through their shared_ptr.
std::shared_ptr<const IniFile> IniFileCache::Current(const std::string& path) {
    const std::lock_guard lock(mutex_);
    struct stat st {};
    if (file_ && file_->path() == path && file_->identity() && ::stat(path.c_str(), &st) == 0 &&
        FileIdentity::Of(st) == *file_->identity())
        return file_;
    file_ = std::make_shared<const IniFile>(path);
    return file_;
}

}  // namespace halvorn
