/*
 * Checks the desktop entry that Autostart writes, reads back and removes, with temporary
 * directories standing in for the user's autostart directory. One table of awkward paths feeds two
 * tests: the exact text with its round trip through ReadExec, and the desktop-file-validate
 * command. Another test starts real scripts through gio and systemd's generator, then deletes them
 * and expects silence. The rest feed hand-written entries to the reader, take away write
 * permission, and look at the default location. Shell commands go through RunCommand, and Quoted
 * must wrap any path put into them.
 */
#include "platform/Autostart.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cctype>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/read_only.h"
#include "support/shell_tools.h"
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

// A final newline adds no empty line: "a\nb\n" gives two lines, just as "a\nb" does. A test that
// cares about the last newline has to look at the text itself. A carriage return would stay at the
// end of its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Hidden files are listed too, so a temporary file left by a write would show up. The order is
// unspecified, which is why callers compare against a single name.
std::vector<std::string> Entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

// Each path comes back exactly, and its Exec line is the one desktop entries
// ask for: quoted, a backslash before " ` $ \ inside
// the quotes, "%%" for "%", and then every backslash doubled once more for
// the string value. TryExec is the path as a plain string value, with blanks
// at its ends kept by "\s".
struct PathCase {
    // Given to Write, and expected back from ReadExec unchanged.
    std::string path;
    // The whole line as it stands on disk, key included, without its line end.
    std::string exec;
    std::string tryExec;
};
// Built on the first call and kept until the program ends, so the reference stays valid. Worked
// example: the one backslash in back\slash becomes two inside the quotes and four after the string
// escape, while TryExec, which has no quoting, needs just two. In the same way "$" becomes "\$"
// and then "\\$".
const std::vector<PathCase>& PathCases() {
    // In the row with "tab" the path is an ordinary literal holding a real tab and a real newline,
    // while its expected TryExec is a raw literal holding backslash-t and backslash-n. The entry
    // must stay one line per key even for such a path.
    static const std::vector<PathCase> cases = {
        {"/usr/bin/halvorn-dns", R"(Exec="/usr/bin/halvorn-dns")", "TryExec=/usr/bin/halvorn-dns"},
        {"/opt/My Apps/halvorn dns", R"(Exec="/opt/My Apps/halvorn dns")", "TryExec=/opt/My Apps/halvorn dns"},
        {R"(/opt/say "hi"/dns)", R"(Exec="/opt/say \\"hi\\"/dns")", R"(TryExec=/opt/say "hi"/dns)"},
        {"/opt/it's/dns", R"(Exec="/opt/it's/dns")", "TryExec=/opt/it's/dns"},
        {"/opt/$HOME/dns", R"(Exec="/opt/\\$HOME/dns")", "TryExec=/opt/$HOME/dns"},
        {"/opt/`id`/dns", R"(Exec="/opt/\\`id\\`/dns")", "TryExec=/opt/`id`/dns"},
        {"/opt/100%/%U", R"(Exec="/opt/100%%/%%U")", "TryExec=/opt/100%/%U"},
        {R"(/opt/back\slash/dns)", R"(Exec="/opt/back\\\\slash/dns")", R"(TryExec=/opt/back\\slash/dns)"},
        {R"(/opt/end\)", R"(Exec="/opt/end\\\\")", R"(TryExec=/opt/end\\)"},
        {"/opt/智能DNS/Halvorn智能DNS", R"(Exec="/opt/智能DNS/Halvorn智能DNS")", "TryExec=/opt/智能DNS/Halvorn智能DNS"},
        {"/opt/a;b&c|d>e<f*?#~()/dns", R"(Exec="/opt/a;b&c|d>e<f*?#~()/dns")", "TryExec=/opt/a;b&c|d>e<f*?#~()/dns"},
        {"/opt/tab\there/new\nline", R"(Exec="/opt/tab\there/new\nline")", R"(TryExec=/opt/tab\there/new\nline)"},
        {"/opt/ lead and trail ", R"(Exec="/opt/ lead and trail ")", R"(TryExec=/opt/ lead and trail\s)"},
        {" lead/x", R"(Exec=" lead/x")", R"(TryExec=\slead/x)"},
    };
    return cases;
}

TEST(Autostart, WritesAndReadsBackAnyPath) {
    TempDir dir;
    // Nothing has made this subdirectory, so the first Write has to create it.
    const Autostart autostart(dir / "autostart");
    for (const auto& c : PathCases()) {
        // All cases go to the same entry, so each Write must replace the one before. An entry that
        // grew instead would fail the counts below.
        autostart.Write(c.path);
        const std::vector<std::string> lines = Lines(ReadFile(autostart.EntryPath()));
        int execLines = 0;
        int tryExecLines = 0;
        for (const auto& line : lines) {
            // rfind with position 0 looks at the start of the line alone, so it is a prefix test.
            // "TryExec=" does not begin with "Exec=", so the two kinds of line are counted apart.
            if (line.rfind("TryExec=", 0) == 0) {
                ++tryExecLines;
                EXPECT_EQ(line, c.tryExec) << c.path;
            }
            if (line.rfind("Exec=", 0) != 0) continue;
            ++execLines;
            EXPECT_EQ(line, c.exec) << c.path;
        }
        // Without the counts, an entry lacking either key would pass, because the comparisons in
        // the loop would not run at all.
        EXPECT_EQ(execLines, 1) << c.path;
        EXPECT_EQ(tryExecLines, 1) << c.path;
        EXPECT_EQ(autostart.ReadExec(), c.path);
    }
}

struct Outcome {
    // Stays -1 when the shell could not be started or did not exit normally, so it cannot be taken
    // for an exit code, which is 0 to 255.
    int status = -1;
    std::string output;  // standard output and error
};

// The text goes to a shell as it is. The locale in front and the redirection behind suit one
// simple command: in a list joined by ";" they would bind to the first and the last part only.
Outcome RunCommand(const std::string& command) {
    Outcome run;
    FILE* pipe = ::popen(("LC_ALL=C.UTF-8 " + command + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    // Read to the end of the output before pclose, since closing the pipe early could kill a
    // command that is still writing.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) run.output.append(buf, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Makes one shell word of any text. Inside single quotes only the single quote itself is special,
// so it is written by closing, escaping and opening again: it's becomes 'it'\''s'. An empty text
// becomes '', which is still a word.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Debian's own validator finds nothing to say, not even a hint, about the
// entry for any of the paths.
TEST(Autostart, EveryEntryPassesTheDesktopFileValidator) {
    TempDir dir;
    const Autostart autostart(dir.path());
    for (const auto& c : PathCases()) {
        autostart.Write(c.path);
        const Outcome check = RunCommand("desktop-file-validate " + Quoted(autostart.EntryPath().string()));
        EXPECT_EQ(check.status, 0) << c.path << ": " << check.output;
        // Looked at apart from the status, because the validator can print a hint and still exit
        // with 0.
        EXPECT_EQ(check.output, "") << c.path;
    }
    // The entry of the last path is still there, and these keys do not depend on the path, so one
    // look is enough. The newline in front of each text ties it to the start of a line, and the
    // delay is searched without a value, so its number is free to change.
    const std::string text = ReadFile(autostart.EntryPath());
    for (const char* line : {"\nX-GNOME-Autostart-Delay=", "\nX-KDE-autostart-after=panel\n",
                             "\nX-LXQt-Need-Tray=true\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

// Whether systemd's generator, which starts the autostart entries of a
// session that systemd manages (GNOME and KDE on Debian 12), makes a unit of
// the entries in `configHome`/autostart.
bool SystemdMakesAUnit(const fs::path& configHome, const fs::path& out) {
    const fs::path generator = "/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator";
    // Cleared first, so that a unit made by an earlier call cannot be taken for one of this call.
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string o = Quoted(out.string());
    // Pointing XDG_CONFIG_DIRS at nothing keeps the machine's own autostart entries out of the
    // run. The generator takes three output directories, and giving it the same one three times
    // leaves a single place to look.
    const Outcome run = RunCommand("XDG_CONFIG_HOME=" + Quoted(configHome.string()) + " XDG_CONFIG_DIRS=/nonexistent " +
                                   generator.string() + " " + o + " " + o + " " + o);
    EXPECT_EQ(run.status, 0) << run.output;
    // The middle of the unit's name is the entry's file name, Quintrel.desktop, without its
    // extension.
    return fs::exists(out / "app-Quintrel@autostart.service");
}

// As a desktop session starts it (GLib's launcher, as GNOME's session does
// without systemd, and systemd's generator): the program at the path runs,
// with exactly that path; once the program is gone, the entry left behind
// starts nothing.
TEST(Autostart, TheEntryStartsItsProgramUntilTheProgramIsGone) {
    if (RunCommand("command -v gio").status != 0) GTEST_SKIP() << "needs gio (libglib2.0-bin)";
    TempDir dir;
    const Autostart autostart(dir / "autostart");
    const fs::path marker = dir / "started";
    // A machine without the generator still runs the gio half of the test, while one without gio
    // skips it all.
    const bool generator = fs::exists("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");
    // No "%" among them: GLib looks for the program of Exec before it turns
    // "%%" into "%", so such a path starts under no GLib desktop, although
    // its entry is well-formed: the validator's test above takes it.
    for (const std::string name : {"halvorn-dns", "My Apps/halvorn dns", "say \"hi\"/$HOME `id`",
                                   "back\\slash/it's", "智能DNS/ trail "}) {
        // A "/" in a name makes a directory of the part before it, so the awkward characters are
        // tried in directory names as well as in file names.
        const fs::path program = dir / "programs" / name;
        fs::create_directories(program.parent_path());
        // The script writes the path it was started by, without a newline, so the marker can be
        // compared with the program's path byte for byte.
        WriteFile(program, "#!/bin/sh\nprintf '%s' \"$0\" >" + Quoted(marker.string()) + "\n");
        // Execute permission is needed both to start the script and for TryExec to count it as
        // present.
        fs::permissions(program, fs::perms::owner_all);
        autostart.Write(program.string());
        // systemd's generator undoes only the quoting of Exec, not the
        // string escapes before it, so it reads a backslash in the path as
        // two; GLib undoes both, as a desktop entry's Exec is to be read.
        const bool systemd = generator && name.find('\\') == std::string::npos;
        if (systemd) {
            EXPECT_TRUE(SystemdMakesAUnit(dir.path(), dir / "units")) << name;
        }

        // Clears what an earlier round may have left. On the first round there is nothing to
        // remove, which fs::remove does not treat as an error.
        fs::remove(marker);
        const Outcome launched = RunCommand("gio launch " + Quoted(autostart.EntryPath().string()));
        EXPECT_EQ(launched.status, 0) << name << ": " << launched.output;
        // The launcher may return before the script has run, hence the wait. The shell creates the
        // marker before printf fills it, so an empty marker does not count as finished.
        if (!test::WaitFor([&] { return fs::exists(marker) && !ReadFile(marker).empty(); }, std::chrono::seconds(10)))
            ADD_FAILURE() << name << ": the program did not start";
        else
            EXPECT_EQ(ReadFile(marker), program.string());

        // Both go, so a marker found from here on can come only from the second launch.
        fs::remove(program);
        fs::remove(marker);
        const Outcome leftOver = RunCommand("gio launch " + Quoted(autostart.EntryPath().string()));
        EXPECT_NE(leftOver.status, 0) << name << ": " << leftOver.output;
        // There is no event to wait for when nothing should happen, so a program started by
        // mistake gets a moment to leave its marker.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_FALSE(fs::exists(marker)) << name << ": started although the program is gone";
        if (systemd) {
            EXPECT_FALSE(SystemdMakesAUnit(dir.path(), dir / "units")) << name;
        }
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
    // Starts after the group header. From there each line must hold a "=", so a blank line, a
    // plain comment or a second group would stop the test.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // The first "=" ends the key, since a value may contain more of them.
        const auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        const std::string key = line.substr(0, eq);
        // The cast matters because isalnum is undefined for a negative char, which a byte of a
        // UTF-8 character can be. A key with a locale in brackets would also fail here.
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
    // Sorting puts equal keys side by side, where adjacent_find can see them. It returns the end
    // when no two neighbours are equal.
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

// An empty expected text means that no program can be read from the entry. Arguments are dropped:
// Exec=/usr/bin/x --flag %U gives /usr/bin/x, and a quoted program keeps its blanks, so "/opt/a
// b/x" %U gives /opt/a b/x.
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
        // Goes around Write, so the reader meets text that Write itself does not produce.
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
    // Root may write into a directory whatever its mode says, so the mode alone would prove
    // nothing. Being declared after the TempDir, this object is destroyed before it.
    WithoutRootOverride asUser;
    ASSERT_FALSE(CanCreateIn(dir.path())) << "the directory is still writable";

    try {
        autostart.Write("/opt/after/halvorn-dns");
        ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "为 'Quintrel' 设置数据时失败");
    }
    // A failed Write must leave the earlier entry readable, not empty or half written.
    EXPECT_EQ(autostart.ReadExec(), "/opt/before/halvorn-dns") << "the old entry stays whole";

    EXPECT_NO_THROW(autostart.Remove()) << "a failed delete is silent";
    EXPECT_TRUE(fs::exists(autostart.EntryPath()));
    // The failed write has left no second file behind either.
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"Quintrel.desktop"});
}

TEST(Autostart, ADirectoryThatCannotBeMadeRaises) {
    TempDir dir;
    // A plain file takes the name of the parent directory, so making "autostart" below it must
    // fail, even for root.
    WriteFile(dir / "config", "a file, not a directory");
    EXPECT_THROW(Autostart(dir / "config" / "autostart").Write("/usr/bin/x"), Error);
}

TEST(Autostart, DefaultDirIsInTheUserConfigDir) {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Copied before setenv, because the pointer from getenv need not stay valid after the variable
    // changes. The optional keeps "unset" apart from "set but empty", so the environment is put
    // back as it was.
    const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_CONFIG_HOME", "/x/conf", 1);
    // EXPECT and not ASSERT: an ASSERT would leave the test before the variable is restored, and
    // later tests in the process would see the wrong directory.
    EXPECT_EQ(DefaultAutostartDir(), fs::path("/x/conf/autostart"));
    if (saved)
        ::setenv("XDG_CONFIG_HOME", saved->c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
}  // namespace halvorn
