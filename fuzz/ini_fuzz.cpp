// A Config.ini through reads, a write and a read-back that must agree: the
// written value reads back as written (trimmed, line breaks as spaces, cut at
// the read limit), every other value reads as it did before, and the object
// that wrote sees what the file now holds. The write changes one line or
// adds lines, in UTF-8, and leaves every other line and a byte order mark
// byte for byte; a line that is not UTF-8 added to the file changes how no
// other line reads. Input: section NUL key NUL value NUL file bytes; a
// second write of the same key follows.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "platform/AnsiCodec.h"
#include "platform/IniFile.h"

namespace {

using namespace halvorn;
namespace fs = std::filesystem;

std::string_view Trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

std::string Folded(std::string_view s) {
    std::string out(Trim(s));
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// What a written value reads back as.
std::string Expected(std::string_view value) {
    std::string v = ToValidUtf8(value);
    for (char& c : v)
        if (c == '\r' || c == '\n') c = ' ';
    const std::string_view t = Trim(v);
    std::size_t i = 0;
    for (std::size_t n = 0; i < t.size() && n < IniFile::kMaxValueLength; ++n) {
        ++i;
        while (i < t.size() && (static_cast<unsigned char>(t[i]) & 0xC0) == 0x80) ++i;
    }
    return std::string(t.substr(0, i));
}

using Name = std::pair<std::string, std::string>;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The file's lines, each with its line end, the first with the byte order mark.
std::vector<std::string_view> Pieces(std::string_view bytes) {
    std::vector<std::string_view> pieces;
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        const std::size_t n = nl == std::string_view::npos ? bytes.size() : nl + 1;
        pieces.push_back(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return pieces;
}

// Sections and keys the file seems to hold: names to ask for, nothing more.
std::vector<Name> Candidates(const std::string& bytes) {
    std::vector<Name> names;
    std::string section;
    bool inSection = false;
    std::string_view rest = bytes;
    if (rest.starts_with(kBom)) rest.remove_prefix(kBom.size());
    for (const std::string_view piece : Pieces(rest)) {
        if (names.size() >= 64) break;
        const std::string text = IsValidUtf8(piece) ? std::string(piece) : FromAnsi(piece);
        const std::string_view line = Trim(text);
        if (!line.empty() && line.front() == '[' && line.find(']') != std::string_view::npos) {
            section = std::string(Trim(line.substr(1, line.rfind(']') - 1)));
            inSection = true;
        } else if (const std::size_t eq = line.find('='); inSection && eq != std::string_view::npos) {
            names.emplace_back(section, std::string(Trim(line.substr(0, eq))));
        }
    }
    return names;
}

std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A directory of its own for each input, in memory where there is a memory
// file system (every write syncs to disk), removed with everything in it.
class WorkDir {
public:
    WorkDir() {
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "halvorn-fuzz-ini-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~WorkDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string_view Next(std::string_view& input) {
    const std::size_t nul = input.find('\0');
    const std::string_view part = input.substr(0, nul);
    input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
    return part;
}

// The write left every line of `before` as it was, but for one that it
// replaced, and added its own lines in one place: all the lines it wrote are
// UTF-8, and a byte order mark stays. The last line may have gained a line end.
void CheckUnchangedLines(std::string_view before, std::string_view after) {
    FUZZ_CHECK(before.starts_with(kBom) == after.starts_with(kBom));
    const std::vector<std::string_view> old = Pieces(before), now = Pieces(after);
    const auto same = [](std::string_view o, std::string_view n) {
        if (o == n) return true;
        // A last line without an end, given one.
        return !o.ends_with('\n') && n.starts_with(o) && (n.substr(o.size()) == "\n" || n.substr(o.size()) == "\r\n");
    };
    std::size_t prefix = 0;
    while (prefix < old.size() && prefix < now.size() && same(old[prefix], now[prefix])) ++prefix;
    std::size_t suffix = 0;
    while (suffix < old.size() - prefix && suffix < now.size() - prefix &&
           old[old.size() - 1 - suffix] == now[now.size() - 1 - suffix])
        ++suffix;
    FUZZ_CHECK(old.size() - prefix - suffix <= 1);
    for (std::size_t i = prefix; i < now.size() - suffix; ++i) {
        std::string_view written = now[i];
        if (i == 0 && written.starts_with(kBom)) written.remove_prefix(kBom.size());
        FUZZ_CHECK(IsValidUtf8(written));
    }
}

// Every name reads the same with a line that is not UTF-8 put in front of
// the first line and after the last.
void CheckStrayLine(const std::string& bytes, const std::vector<Name>& names) {
    const WorkDir dir;
    const fs::path file = dir.path() / "Config.ini";
    const std::size_t at = bytes.starts_with(kBom) ? kBom.size() : 0;
    std::string spoilt = bytes.substr(0, at) + "; \xFF\n" + bytes.substr(at);
    spoilt += spoilt.ends_with('\n') ? "; \xFF\n" : "\n; \xFF\n";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(spoilt.data(), static_cast<std::streamsize>(spoilt.size()));
    }
    const IniFile withStray(file.string());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const IniFile plain(file.string());
    for (const auto& [s, k] : names) FUZZ_CHECK(withStray.ReadString(s, k, "\x01") == plain.ReadString(s, k, "\x01"));
}

void WriteAndCheck(const fs::path& file, const std::string& section, const std::string& key, std::string_view value) {
    const std::string original = ReadBytes(file);
    const IniFile before(file.string());
    IniFile writer(file.string());
    try {
        writer.WriteString(section, key, value);
    } catch (const IniWriteError&) {
        FUZZ_CHECK(ReadBytes(file) == original);  // a refused write changes nothing
        return;
    }
    const IniFile after(file.string());
    CheckUnchangedLines(original, ReadBytes(file));
    std::vector<Name> names = Candidates(original);
    names.emplace_back(section, key);
    for (const auto& [s, k] : names) {
        const std::string now = after.ReadString(s, k, "\x01");
        FUZZ_CHECK(writer.ReadString(s, k, "\x01") == now);
        if (Folded(s) == Folded(section) && Folded(k) == Folded(key))
            FUZZ_CHECK(now == Expected(value));
        else
            FUZZ_CHECK(now == before.ReadString(s, k, "\x01"));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string section = ToValidUtf8(Next(input));
    const std::string key = ToValidUtf8(Next(input));
    const std::string_view value = Next(input);
    const WorkDir dir;
    const fs::path file = dir.path() / "Config.ini";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    const IniFile ini(file.string());
    FUZZ_CHECK(IsValidUtf8(ini.ReadString(section, key, "")));
    ini.ReadInteger(section, key, 0);
    std::vector<Name> names = Candidates(std::string(input));
    names.emplace_back(section, key);
    CheckStrayLine(std::string(input), names);

    WriteAndCheck(file, section, key, value);
    // Again on the file as the first write left it, with another value.
    WriteAndCheck(file, section, key, std::string(value) + "\xE5\x80\xBC");
    return 0;
}
