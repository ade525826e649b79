#pragma once
// The automatic start at log-on: an XDG autostart entry "Quintrel.desktop"
// whose Exec line starts exactly the given program.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace halvorn {

// UserConfigDir()/autostart.
std::filesystem::path DefaultAutostartDir();

// The Exec value that runs exactly `program`, with no arguments: quoted and
// escaped as desktop entries require, then escaped as a string value.
std::string DesktopExecValue(std::string_view program);
// The program of an Exec value, unquoted and unescaped; empty when the value
// cannot be parsed.
std::string DesktopExecProgram(std::string_view value);

class Autostart {
public:
    static constexpr std::string_view kEntryName = "Quintrel";

    explicit Autostart(std::filesystem::path dir);

    std::filesystem::path EntryPath() const;

    // Replaces the entry atomically; raises Error "为 'Quintrel' 设置数据时失败"
    // when it cannot be written.
    void Write(const std::string& exeName) const;
    // The program the entry starts; empty when there is no entry, no Exec
    // line or no parseable value.
    std::string ReadExec() const;
    // A missing entry is no error, and neither is one that cannot be removed.
    void Remove() const noexcept;

private:
    std::filesystem::path dir_;
};

}  // namespace halvorn
