#include "platform/Autostart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/read_only.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

using test::CanCreateIn;
using test::MakeReadOnly;
using test::WithoutRootOverride;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// Each path comes back exactly, and its Exec line is the one desktop entries
// ask for: quoted, a backslash before " ` $ \ inside
// the quotes, "%%" for "%", and then every backslash doubled once more for
// the string value.
TEST(Autostart, WritesAndReadsBackAnyPath) {
    struct Case {
        std::string path;
        std::string exec;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/halvorn-dns", R"(Exec="/usr/bin/halvorn-dns")"},
        {"/opt/My Apps/halvorn dns", R"(Exec="/opt/My Apps/halvorn dns")"},
        {R"(/opt/say "hi"/dns)", R"(Exec="/opt/say \\"hi\\"/dns")"},
        {"/opt/it's/dns", R"(Exec="/opt/it's/dns")"},
        {"/opt/$HOME/dns", R"(Exec="/opt/\\$HOME/dns")"},
        {"/opt/`id`/dns", R"(Exec="/opt/\\`id\\`/dns")"},
        {"/opt/100%/%U", R"(Exec="/opt/100%%/%%U")"},
        {R"(/opt/back\slash/dns)", R"(Exec="/opt/back\\\\slash/dns")"},
        {R"(/opt/end\)", R"(Exec="/opt/end\\\\")"},
        {"/opt/智能DNS/Halvorn智能DNS", R"(Exec="/opt/智能DNS/Halvorn智能DNS")"},
        {"/opt/a;b&c|d>e<f*?#~()/dns", R"(Exec="/opt/a;b&c|d>e<f*?#~()/dns")"},
        {"/opt/tab\there/new\nline", R"(Exec="/opt/tab\there/new\nline")"},
        {"/opt/ lead and trail ", R"(Exec="/opt/ lead and trail ")"},
    };
    TempDir dir;
    const Autostart autostart(dir / "autostart");
    for (const auto& c : cases) {
        autostart.Write(c.path);
        const std::vector<std::string> lines = Lines(ReadFile(autostart.EntryPath()));
        int execLines = 0;
        for (const auto& line : lines) {
            if (line.rfind("Exec=", 0) != 0) continue;
            ++execLines;
            EXPECT_EQ(line, c.exec) << c.path;
        }
        EXPECT_EQ(execLines, 1) << c.path;
        EXPECT_EQ(autostart.ReadExec(), c.path);
    }
}

TEST(Autostart, EntryIsAWellFormedDesktopEntry) {
    TempDir dir;
    const Autostart autostart(dir / "config" / "autostart");
    EXPECT_EQ(autostart.EntryPath(), dir / "config" / "autostart" / "Quintrel.desktop");
    autostart.Write("/usr/bin/halvorn-dns");

    const std::string text = ReadFile(autostart.EntryPath());
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::vector<std::string> lines = Lines(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[Desktop Entry]");
    std::vector<std::string> keys;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        const std::string key = line.substr(0, eq);
        for (const char ch : key)
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(ch)) || ch == '-') << "key " << key;
        keys.push_back(key);
    }
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("Type=Application"));
    EXPECT_TRUE(has("Name=Halvorn智能DNS"));
    EXPECT_TRUE(has("X-GNOME-Autostart-enabled=true"));
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end()) << "a key given twice";
    // Nothing but the entry is left in the directory.
    EXPECT_EQ(Entries(dir / "config" / "autostart"), std::vector<std::string>{"Quintrel.desktop"});
}

TEST(Autostart, AMovedExecutableNoLongerMatches) {
    TempDir dir;
    const Autostart autostart(dir.path());
    autostart.Write("/opt/old place/halvorn-dns");
    EXPECT_NE(autostart.ReadExec(), "/opt/new place/halvorn-dns");
    EXPECT_NE(autostart.ReadExec(), "/OPT/OLD PLACE/HALVORN-DNS") << "the comparison keeps case";
    autostart.Write("/opt/new place/halvorn-dns");
    EXPECT_EQ(autostart.ReadExec(), "/opt/new place/halvorn-dns");
}

TEST(Autostart, ReadsEntriesWrittenByOthers) {
    struct Case {
        const char* what;
        std::string content;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"no Exec key", "[Desktop Entry]\nType=Application\nName=x\n", ""},
        {"Exec in another group", "[Desktop Action x]\nExec=/usr/bin/x\n[Desktop Entry]\nType=Application\n", ""},
        {"no closing quote", "[Desktop Entry]\nExec=\"/usr/bin/x\n", ""},
        {"text after the closing quote", "[Desktop Entry]\nExec=\"/usr/bin/x\"y\n", ""},
        {"a field code in the program", "[Desktop Entry]\nExec=\"/usr/bin/%f\"\n", ""},
        {"empty value", "[Desktop Entry]\nExec=\n", ""},
        {"unquoted with arguments", "[Desktop Entry]\nExec=/usr/bin/x --flag %U\n", "/usr/bin/x"},
        {"quoted with arguments", "[Desktop Entry]\nExec=\"/opt/a b/x\" %U\n", "/opt/a b/x"},
        {"blanks around the equals sign", "[Desktop Entry]\nExec = \"/usr/bin/x\"\n", "/usr/bin/x"},
        {"CRLF line ends", "[Desktop Entry]\r\nType=Application\r\nExec=\"/usr/bin/x\"\r\n", "/usr/bin/x"},
        {"comments and blank lines", "# made by hand\n\n[Desktop Entry]\n# note\nExec=/usr/bin/x\n", "/usr/bin/x"},
        {"ExecStart is another key", "[Desktop Entry]\nExecStart=/usr/bin/y\nExec=/usr/bin/x\n", "/usr/bin/x"},
    };
    TempDir dir;
    const Autostart autostart(dir.path());
    for (const auto& c : cases) {
        WriteFile(autostart.EntryPath(), c.content);
        EXPECT_EQ(autostart.ReadExec(), c.expected) << c.what;
    }
    autostart.Remove();
    EXPECT_EQ(autostart.ReadExec(), "") << "no entry";
}

TEST(Autostart, RemoveDeletesTheEntryAndIgnoresAMissingOne) {
    TempDir dir;
    const Autostart autostart(dir.path());
    autostart.Write("/usr/bin/halvorn-dns");
    autostart.Remove();
    EXPECT_FALSE(fs::exists(autostart.EntryPath()));
    EXPECT_NO_THROW(autostart.Remove());
    EXPECT_NO_THROW(Autostart(dir / "no such dir").Remove());
}

TEST(Autostart, ReadOnlyDirectory) {
    TempDir dir;
    const Autostart autostart(dir.path());
    autostart.Write("/opt/before/halvorn-dns");
    MakeReadOnly(dir.path());
    WithoutRootOverride asUser;
    ASSERT_FALSE(CanCreateIn(dir.path())) << "the directory is still writable";

    try {
        autostart.Write("/opt/after/halvorn-dns");
        ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "为 'Quintrel' 设置数据时失败");
    }
    EXPECT_EQ(autostart.ReadExec(), "/opt/before/halvorn-dns") << "the old entry stays whole";

    EXPECT_NO_THROW(autostart.Remove()) << "a failed delete is silent";
    EXPECT_TRUE(fs::exists(autostart.EntryPath()));
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"Quintrel.desktop"});
}

TEST(Autostart, ADirectoryThatCannotBeMadeRaises) {
    TempDir dir;
    WriteFile(dir / "config", "a file, not a directory");
    EXPECT_THROW(Autostart(dir / "config" / "autostart").Write("/usr/bin/x"), Error);
}

TEST(Autostart, DefaultDirIsInTheUserConfigDir) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    EXPECT_EQ(DefaultAutostartDir(), fs::path("/x/conf/autostart"));
    if (saved)
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace halvorn
