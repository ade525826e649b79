#include "platform/Autostart.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "platform/FileWrite.h"
#include "platform/Seal.h"

namespace halvorn {
namespace {

constexpr std::string_view kGroup = "Desktop Entry";

// Characters that must carry a backslash inside a quoted Exec argument.
bool QuoteEscaped(char c) { return c == '"' || c == '`' || c == '$' || c == '\\'; }

// The general escaping of string values, which applies before the quoting.
std::string EscapeString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string UnescapeString(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (const char next = text[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            // Not a string escape: leave it for the quoting rules to judge.
            default: out += '\\'; out += next;
        }
    }
    return out;
}

// A string value as a whole, such as TryExec: like EscapeString, and a blank
// at either end as "\s", since readers trim blanks around a value.
std::string EscapeValue(std::string_view text) {
    std::size_t lead = 0;
    while (lead < text.size() && text[lead] == ' ') ++lead;
    std::size_t trail = 0;
    while (trail < text.size() - lead && text[text.size() - 1 - trail] == ' ') ++trail;
    std::string out;
    for (std::size_t i = 0; i < lead; ++i) out += "\\s";
    out += EscapeString(text.substr(lead, text.size() - lead - trail));
    for (std::size_t i = 0; i < trail; ++i) out += "\\s";
    return out;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

std::filesystem::path DefaultAutostartDir() { return UserConfigDir() / "autostart"; }

std::string DesktopExecValue(std::string_view program) {
    std::string quoted = "\"";
    for (const char c : program) {
        if (QuoteEscaped(c)) {
            quoted += '\\';
            quoted += c;
        } else if (c == '%') {
            quoted += "%%";
        } else {
            quoted += c;
        }
    }
    quoted += '"';
    return EscapeString(quoted);
}

std::string DesktopExecProgram(std::string_view value) {
    const std::string text = UnescapeString(TrimBlanks(value));
    std::string program;
    std::size_t i = 0;
    // A field code has no place in the program itself; only "%%" does.
    const auto percent = [&]() {
        if (i + 1 < text.size() && text[i + 1] == '%') {
            program += '%';
            i += 2;
            return true;
        }
        return false;
    };

    if (!text.empty() && text[0] == '"') {
        for (i = 1;;) {
            if (i >= text.size()) return {};  // no closing quote
            const char c = text[i];
            if (c == '"') break;
            if (c == '%') {
                if (!percent()) return {};
                continue;
            }
            // As a shell would: a backslash before anything else stays.
            if (c == '\\' && i + 1 < text.size() && QuoteEscaped(text[i + 1])) {
                program += text[i + 1];
                i += 2;
                continue;
            }
            program += c;
            ++i;
        }
        ++i;
        if (i < text.size() && !IsBlank(text[i])) return {};
        return program;
    }

    while (i < text.size() && !IsBlank(text[i])) {
        const char c = text[i];
        if (c == '%') {
            if (!percent()) return {};
            continue;
        }
        // Unquoted, these would need quoting; what a launcher makes of them is anyone's guess.
        if (c == '"' || c == '\'' || c == '\\' || c == '`' || c == '$') return {};
        program += c;
        ++i;
    }
    return program;
}

Autostart::Autostart(std::filesystem::path dir) : dir_(std::move(dir)) {}

std::filesystem::path Autostart::EntryPath() const { return dir_ / (std::string(kEntryName) + ".desktop"); }

void Autostart::Write(const std::string& exeName) const {
    std::string content;
    content += "[Desktop Entry]\n";
    content += "Type=Application\n";
    // The newest version that Debian 12's desktop-file-validate knows.
    content += "Version=1.4\n";
    content += "Name=Halvorn智能DNS\n";
    content += "Icon=halvorn-dns\n";
    // An entry left behind by a removed program then starts nothing.
    content += "TryExec=" + EscapeValue(exeName) + "\n";
    content += "Exec=" + DesktopExecValue(exeName) + "\n";
    content += "Terminal=false\n";
    content += "X-GNOME-Autostart-enabled=true\n";
    // The program goes to the notification area, so it waits for the panel
    // that holds it: by a delay where the desktop knows no better (GNOME,
    // Cinnamon, MATE), after the panel in KDE, for the tray in LXQt.
    content += "X-GNOME-Autostart-Delay=5\n";
    content += "X-MATE-Autostart-Delay=5\n";
    content += "X-KDE-autostart-after=panel\n";
    content += "X-LXQt-Need-Tray=true\n";

    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec || !ReplaceFile(EntryPath(), content, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH))
        throw Error("为 '" + std::string(kEntryName) + "' 设置数据时失败");
}

std::string Autostart::ReadExec() const {
    std::ifstream in(EntryPath(), std::ios::binary);
    if (!in) return {};
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::string_view text = TrimBlanks(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inGroup = text.size() >= 2 && text.back() == ']' && text.substr(1, text.size() - 2) == kGroup;
            continue;
        }
        if (!inGroup) continue;
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos || TrimBlanks(text.substr(0, eq)) != "Exec") continue;
        return DesktopExecProgram(text.substr(eq + 1));
    }
    return {};
}

void Autostart::Remove() const noexcept {
    std::error_code ec;
    std::filesystem::remove(EntryPath(), ec);
}

}  // namespace halvorn
