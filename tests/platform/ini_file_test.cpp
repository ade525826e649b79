#include "platform/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <thread>

#include "platform/AnsiCodec.h"
#include "platform/FileWrite.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::ReadFile;
using test::TempDir;
using test::WriteFile;
namespace fs = std::filesystem;

std::vector<std::string> DirectoryEntries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(IniFile, NamesIgnoreCaseAndNamesAndValuesAreTrimmed) {
    TempDir dir;
    WriteFile(dir / "Config.ini",
              "top=before any section\n"
              "[Login]\n"
              "  UserName =  demo@qelvio.example  \n"
              "; pwd=commented out\n"
              "[ Other ]\n"
              "pwd=x\n"
              "[login]\n"
              "AUTO=1\n");
    const IniFile ini((dir / "Config.ini").string());
    EXPECT_EQ(ini.ReadString("LOGIN", "username", "-"), "demo@qelvio.example");
    EXPECT_EQ(ini.ReadString("login", "USERNAME", "-"), "demo@qelvio.example");
    EXPECT_EQ(ini.ReadString("OTHER", "PWD", "-"), "x");
    EXPECT_EQ(ini.ReadString("LOGIN", "pwd", "-"), "-");        // only in another section or commented
    EXPECT_EQ(ini.ReadString("LOGIN", "; pwd", "-"), "-");
    EXPECT_EQ(ini.ReadString("LOGIN", "top", "-"), "-");        // before any section
    EXPECT_EQ(ini.ReadString("LOGIN", "AUTO", "-"), "-");       // a repeated section is not read
    EXPECT_EQ(ini.ReadString("MISSING", "USERNAME", "dflt"), "dflt");
}

TEST(IniFile, MissingFileGivesDefaults) {
    TempDir dir;
    const IniFile ini((dir / "nothing.ini").string());
    EXPECT_EQ(ini.ReadString("LOGIN", "USERNAME", "dflt"), "dflt");
    EXPECT_EQ(ini.ReadInteger("LOGIN", "AUTO", 7), 7);
    EXPECT_TRUE(ini.ReadBool("LOGIN", "AUTO", true));
    EXPECT_FALSE(ini.ReadBool("LOGIN", "AUTO", false));
    EXPECT_TRUE(DirectoryEntries(dir.path()).empty());  // reading creates nothing
}

TEST(IniFile, IntegerRule) {
    const struct {
        const char* value;
        int integer;  // read with default 42
        bool boolFalse;  // ReadBool with default false
        bool boolTrue;   // ReadBool with default true
    } cases[] = {
        {"1", 1, true, true},          {"0", 0, false, false},         {"2", 2, true, true},
        {"0x1", 1, true, true},        {"0X1A", 26, true, true},       {"0xff", 255, true, true},
        {"-1", -1, true, true},        {"+5", 5, true, true},          {" 7 ", 7, true, true},
        {"abc", 42, false, true},      {"", 42, false, true},          {"12abc", 42, false, true},
        {"0x", 42, false, true},       {"0xg", 42, false, true},       {"--1", 42, false, true},
        {"0x-1", 42, false, true},     {"1.5", 42, false, true},       {"99999999999", 42, false, true},
        {"2147483647", std::numeric_limits<int>::max(), true, true},
        {"-2147483648", std::numeric_limits<int>::min(), true, true},
        // Hexadecimal is a 32-bit pattern: the upper half wraps to negatives
        // and is not 0; decimal beyond int and hex beyond 32 bits stay invalid.
        {"0x7FFFFFFF", std::numeric_limits<int>::max(), true, true},
        {"0x80000000", std::numeric_limits<int>::min(), true, true},
        {"0xFFFFFFFF", -1, true, true},
        {"0x00000000FFFFFFFF", -1, true, true},
        {"0x100000000", 42, false, true},
        {"0xFFFFFFFFFFFFFFFFF", 42, false, true},
        {"4294967295", 42, false, true},
        {"2147483648", 42, false, true},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir / "Config.ini", std::string("[LOGIN]\nAUTO=") + c.value + "\n");
        const IniFile ini((dir / "Config.ini").string());
        EXPECT_EQ(ini.ReadInteger("LOGIN", "AUTO", 42), c.integer) << '"' << c.value << '"';
        EXPECT_EQ(ini.ReadBool("LOGIN", "AUTO", false), c.boolFalse) << '"' << c.value << '"';
        EXPECT_EQ(ini.ReadBool("LOGIN", "AUTO", true), c.boolTrue) << '"' << c.value << '"';
    }
}

TEST(IniFile, ValuesAreReadUpTo2047Characters) {
    TempDir dir;
    std::string wide;
    for (int i = 0; i < 2100; ++i) wide += "中";
    WriteFile(dir / "Config.ini",
              "[S]\nascii=" + std::string(3000, 'x') + "\nexact=" + std::string(2047, 'y') + "\nwide=" + wide + "\n");
    const IniFile ini((dir / "Config.ini").string());
    EXPECT_EQ(ini.ReadString("S", "ascii", ""), std::string(3000, 'x').substr(0, 2047));
    EXPECT_EQ(ini.ReadString("S", "exact", ""), std::string(2047, 'y'));
    EXPECT_EQ(ini.ReadString("S", "wide", ""), wide.substr(0, 2047 * 3));  // whole characters
}

TEST(IniFile, WriteKeepsEveryOtherLineAndPlacesNewKeysAndSections) {
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    WriteFile(file,
              "; settings of the client\n"
              "[Login]\n"
              "  UserName = old@x  \n"
              "UserPwd=\n"
              "\n"
              "[WT2]\n"
              "M1=成功\n");
    IniFile ini(file.string());
    ini.WriteString("LOGIN", "USERNAME", "new@x");
    ini.WriteBool("login", "auto", true);
    ini.WriteString("LOGIN", "USERPWD", "sealed");
    ini.WriteString("Extra", "Key", "v");
    EXPECT_EQ(ReadFile(file),
              "; settings of the client\n"
              "[Login]\n"
              "UserName=new@x\n"
              "UserPwd=sealed\n"
              "auto=1\n"
              "\n"
              "[WT2]\n"
              "M1=成功\n"
              "\n"
              "[Extra]\n"
              "Key=v\n");
    EXPECT_EQ(ini.ReadString("LOGIN", "USERNAME", ""), "new@x");  // the object sees its own writes
    const IniFile reopened(file.string());                         // and the file holds them
    EXPECT_TRUE(reopened.ReadBool("LOGIN", "AUTO", false));
    EXPECT_EQ(reopened.ReadString("Extra", "key", ""), "v");
}

TEST(IniFile, WriteKeepsLineEndsAndALastLineWithoutOne) {
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    WriteFile(file, "[LOGIN]\r\nUSERNAME=a\r\n[WT0]\r\nM1=x");
    IniFile ini(file.string());
    ini.WriteString("LOGIN", "AUTO", "0");
    ini.WriteString("WT0", "M2", "y");
    EXPECT_EQ(ReadFile(file), "[LOGIN]\r\nUSERNAME=a\r\nAUTO=0\r\n[WT0]\r\nM1=x\r\nM2=y\r\n");
}

TEST(IniFile, LineBreaksInAValueCannotAddLines) {
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    IniFile ini(file.string());
    ini.WriteString("LOGIN", "USERNAME", "a\r\n[LOGIN]\nAUTO=1");
    const IniFile reopened(file.string());
    EXPECT_EQ(reopened.ReadString("LOGIN", "USERNAME", ""), "a  [LOGIN] AUTO=1");
    EXPECT_FALSE(reopened.ReadBool("LOGIN", "AUTO", false));
}

// Each write must leave every value it did not write reading as before, and
// its own value reading as written, whatever mix of encodings the file had;
// the lines it did not change stay as they were, byte for byte.
TEST(IniFile, RewriteKeepsEveryValuesMeaning) {
    const std::string gbValue = "\xD6\xB5";  // 值 in GB18030, which is also valid UTF-8 (U+05B5)
    const std::string gbUser = "\xD3\xC3\xBB\xA7";  // 用户 in GB18030, not valid UTF-8
    struct Key {
        const char* section;
        const char* key;
    };
    const Key keys[] = {{"A", "k"}, {"A", "utf"}, {"A", "bad"}, {"LOGIN", "USERNAME"}, {"WT1", "M1"}};
    const struct {
        const char* what;
        std::string original;
        Key written;
        std::string value;
        std::string readBack;  // what the written value reads as
        std::string file;      // what the file holds after the write
    } cases[] = {
        {"GB18030 file whose only bytes that are not UTF-8 are rewritten",
         "[A]\r\nk=" + gbValue + "\r\n[LOGIN]\r\nUSERNAME=" + gbUser + "\r\n", {"LOGIN", "USERNAME"}, "demo", "demo",
         "[A]\r\nk=" + gbValue + "\r\n[LOGIN]\r\nUSERNAME=demo\r\n"},
        {"GB18030 file gaining Chinese text", "[A]\nk=" + gbValue + "\n[LOGIN]\nUSERNAME=" + gbUser + "\n",
         {"WT1", "M1"}, "成功", "成功", "[A]\nk=" + gbValue + "\n[LOGIN]\nUSERNAME=" + gbUser + "\n\n[WT1]\nM1=成功\n"},
        {"UTF-8 file gaining Chinese text", "[A]\nk=值\n", {"LOGIN", "USERNAME"}, "用户", "用户",
         "[A]\nk=值\n\n[LOGIN]\nUSERNAME=用户\n"},
        {"mixed file: UTF-8 and GB18030 lines and a stray byte",
         "[A]\nutf=值\nk=" + gbValue + "\nbad=\xFF\n[LOGIN]\nUSERNAME=" + gbUser + "\n", {"A", "utf"}, "新值",
         "新值", "[A]\nutf=新值\nk=" + gbValue + "\nbad=\xFF\n[LOGIN]\nUSERNAME=" + gbUser + "\n"},
        {"UTF-8 file given bytes that are not UTF-8", "[A]\nk=值\n", {"LOGIN", "USERNAME"}, "a\xFF\xD6z",
         "a\xEF\xBF\xBD\xEF\xBF\xBDz", "[A]\nk=值\n\n[LOGIN]\nUSERNAME=a\xEF\xBF\xBD\xEF\xBF\xBDz\n"},
        {"file with a byte order mark", "\xEF\xBB\xBF[A]\nk=值\n", {"A", "utf"}, "x", "x",
         "\xEF\xBB\xBF[A]\nk=值\nutf=x\n"},
        {"byte order mark, then a line that is not UTF-8", "\xEF\xBB\xBF[A]\nbad=" + gbUser + "\nk=值\n",
         {"A", "k"}, "y", "y", "\xEF\xBB\xBF[A]\nbad=" + gbUser + "\nk=y\n"},
        {"a GB18030 line replaced", "[LOGIN]\nUSERNAME=" + gbUser + "\nAUTO=1\n", {"LOGIN", "USERNAME"}, "用户",
         "用户", "[LOGIN]\nUSERNAME=用户\nAUTO=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path file = dir / "Config.ini";
        WriteFile(file, c.original);
        const IniFile before(file.string());
        IniFile(file.string()).WriteString(c.written.section, c.written.key, c.value);
        const IniFile after(file.string());
        for (const Key& k : keys) {
            const bool isWritten = std::string(k.section) == c.written.section && std::string(k.key) == c.written.key;
            EXPECT_EQ(after.ReadString(k.section, k.key, "-"),
                      isWritten ? c.readBack : before.ReadString(k.section, k.key, "-"))
                << k.section << "/" << k.key;
        }
        EXPECT_EQ(ReadFile(file), c.file);
    }
}

// A comment with one byte that is not UTF-8 in the installed (UTF-8) file,
// with and without a byte order mark: every other line still reads as
// UTF-8, and a write keeps that line and the mark as they are.
TEST(IniFile, AStrayByteChangesOnlyItsOwnLine) {
    const std::string installed = ReadFile(fs::path(HALVORN_SOURCE_DIR) / "resources" / "Config.ini");
    for (const std::string mark : {"", "\xEF\xBB\xBF"}) {
        SCOPED_TRACE(mark.empty() ? "no byte order mark" : "byte order mark");
        TempDir dir;
        const fs::path file = dir / "Config.ini";
        const std::string original = mark + installed + "; \xFF\n";
        WriteFile(file, original);
        IniFile ini(file.string());
        EXPECT_EQ(ini.ReadString("WT2", "M1", ""), "成功");
        EXPECT_EQ(ini.ReadString("WT0", "M-1", ""), "用户名或密码错误");
        ini.WriteString("LOGIN", "USERNAME", "用户@example.com");
        std::string expected = original;
        const std::string line = "\nUSERNAME=\n";
        ASSERT_NE(expected.find(line), std::string::npos);
        expected.replace(expected.find(line), line.size(), "\nUSERNAME=用户@example.com\n");
        EXPECT_EQ(ReadFile(file), expected);
        const IniFile reopened(file.string());
        EXPECT_EQ(reopened.ReadString("WT2", "M1", ""), "成功");
        EXPECT_EQ(reopened.ReadString("LOGIN", "USERNAME", ""), "用户@example.com");
    }
}

TEST(IniFile, Gb18030LinesStayAsTheyWereRead) {
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    // "; 设置" / [WT1] / M1=成功 / M2=域名已存在 in GB18030 bytes
    const std::string original =
        "; \xC9\xE8\xD6\xC3\r\n"
        "[WT1]\r\n"
        "M1=\xB3\xC9\xB9\xA6\r\n"
        "M2=\xD3\xF2\xC3\xFB\xD2\xD1\xB4\xE6\xD4\xDA\r\n";
    WriteFile(file, original);
    IniFile ini(file.string());
    EXPECT_EQ(ini.ReadString("WT1", "M1", ""), "成功");
    EXPECT_EQ(ini.ReadString("WT1", "M2", ""), "域名已存在");
    ini.WriteString("LOGIN", "USERNAME", "用户");
    EXPECT_EQ(ReadFile(file), original + "\r\n[LOGIN]\r\nUSERNAME=用户\r\n");
    const IniFile reopened(file.string());
    EXPECT_EQ(reopened.ReadString("WT1", "M2", ""), "域名已存在");
    EXPECT_EQ(reopened.ReadString("LOGIN", "USERNAME", ""), "用户");
}

// Several keys go into one replacement of the file, or none of them when
// one cannot be stored.
TEST(IniFile, SeveralKeysAreWrittenTogether) {
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    WriteFile(file, "[LOGIN]\nUSERNAME=old\n\n[WT1]\nM1=成功\n");
    IniFile ini(file.string());
    ini.WriteStrings("login", {{"USERNAME", "new"}, {"USERPWD", "sealed"}, {"AUTO", "1"}});
    EXPECT_EQ(ReadFile(file), "[LOGIN]\nUSERNAME=new\nUSERPWD=sealed\nAUTO=1\n\n[WT1]\nM1=成功\n");
    EXPECT_EQ(ini.ReadString("LOGIN", "AUTO", ""), "1");
    const std::string written = ReadFile(file);
    EXPECT_THROW(ini.WriteStrings("LOGIN", {{"USERNAME", "newer"}, {"bad=key", "x"}}), IniWriteError);
    EXPECT_EQ(ReadFile(file), written);
    EXPECT_EQ(ini.ReadString("LOGIN", "USERNAME", ""), "new");
}

TEST(IniFile, NamesThatCannotBeStoredAreRefused) {
    const struct {
        const char* section;
        const char* key;
    } cases[] = {
        {"A", "k=v"}, {"A", ";k"}, {"A", "[k"}, {"A", ""}, {"A", "  "}, {"A", "k\nx"}, {"A", "k\rx"}, {"A\n[B]", "k"},
    };
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    const std::string original = "[A]\nk=1\n";
    WriteFile(file, original);
    for (const auto& c : cases) {
        IniFile ini(file.string());
        EXPECT_THROW(ini.WriteString(c.section, c.key, "2"), IniWriteError) << c.section << "/" << c.key;
        EXPECT_EQ(ReadFile(file), original) << c.section << "/" << c.key;
    }
}

TEST(IniFile, NewFileIsUtf8AndEveryWrittenFileIsOwnerOnly) {
    TempDir dir;
    const fs::path fresh = dir / "Config.ini";
    IniFile(fresh.string()).WriteString("LOGIN", "USERNAME", "用户");
    EXPECT_EQ(ReadFile(fresh), "[LOGIN]\nUSERNAME=用户\n");

    const fs::path shared = dir / "Shared.ini";
    WriteFile(shared, "[A]\nk=v\n");
    fs::permissions(shared, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    IniFile(shared.string()).WriteString("A", "k", "w");
    for (const fs::path& f : {fresh, shared}) {
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << f;
    }
    EXPECT_EQ(DirectoryEntries(dir.path()), (std::vector<std::string>{"Config.ini", "Shared.ini"}));
}

// Runs `attempt` without root's override of file permissions and returns
// what it returned. Root reads and writes anywhere, so as root it runs in a
// child process that has given up root.
std::string Unprivileged(const std::function<std::string()>& attempt) {
    if (::geteuid() != 0) return attempt();
    int fds[2];
    if (::pipe(fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
        const std::string message = attempt();
        if (::write(fds[1], message.data(), message.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return message;
}

// The text of the IniWriteError that `write` raised ("" if none).
std::string WriteErrorOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const IniWriteError& e) {
        return e.what();
    }
    return {};
}

// Runs `write` where the directory cannot be written to and returns the text
// of the IniWriteError it raised ("" if none).
std::string FailedWriteMessage(const fs::path& dir, const std::function<void()>& write) {
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    return Unprivileged([&] { return WriteErrorOf(write); });
}

TEST(IniFile, AFileThatExistsButCannotBeReadIsNotOverwritten) {
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    const std::string original = "[LOGIN]\nUSERNAME=a\n[WT1]\nM1=成功\n";
    WriteFile(file, original);
    fs::permissions(file, fs::perms::none);
    fs::permissions(dir.path(), fs::perms::all);  // the directory itself would take a new file
    const std::string outcome = Unprivileged([&] {
        IniFile ini(file.string());
        if (ini.ReadString("LOGIN", "USERNAME", "-") != "-") return std::string("read");
        return WriteErrorOf([&] { ini.WriteString("LOGIN", "AUTO", "1"); });
    });
    EXPECT_EQ(outcome, "写 " + file.string() + " 失败");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(file), original);
}

TEST(IniFile, WriteToReadOnlyDirectoryRaisesAndLeavesFileAsItWas) {
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    const std::string original = "[LOGIN]\nUSERNAME=a\n";
    WriteFile(file, original);
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
    const std::string message =
        FailedWriteMessage(dir.path(), [&] { IniFile(file.string()).WriteString("LOGIN", "USERNAME", "b"); });
    EXPECT_EQ(message, "写 " + file.string() + " 失败");
    EXPECT_EQ(ReadFile(file), original);
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"Config.ini"});
}

TEST(IniFile, FailedRenameRemovesTheTemporaryFile) {
    TempDir dir;
    const fs::path target = dir / "Config.ini";
    fs::create_directories(target / "inside");  // a directory cannot be replaced by a file
    try {
        IniFile(target.string()).WriteString("LOGIN", "AUTO", "1");
        ADD_FAILURE() << "no error raised";
    } catch (const IniWriteError& e) {
        EXPECT_EQ(std::string(e.what()), "写 " + target.string() + " 失败");
    }
    EXPECT_EQ(DirectoryEntries(dir.path()), std::vector<std::string>{"Config.ini"});
    EXPECT_TRUE(fs::is_directory(target / "inside"));
}

// A write that dies between its temporary file and the rename leaves a full
// copy of the settings; the next write of the same file takes it away, and
// leaves alone what is not such a leftover of ours.
TEST(IniFile, TheNextWriteRemovesLeftoversOfAnInterruptedOne) {
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    WriteFile(file, "[LOGIN]\nUSERPWD=old\n");

    // The crash: a child writes its temporary copy and dies before placing it.
    const pid_t child = ::fork();
    if (child == 0) {
        std::optional<TempFile> temp = TempFile::Write(dir.path(), "Config.ini", "[LOGIN]\nUSERPWD=sealed\n", 0600);
        ::_exit(temp ? 0 : 1);  // no destructors: the file stays
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::vector<std::string> left = DirectoryEntries(dir.path());
    ASSERT_EQ(left.size(), 2u);
    const std::string crashed = left[0];
    EXPECT_TRUE(crashed.starts_with(".Config.ini.tmp-")) << crashed;

    // What must stay: a live writer's file (it holds its lock), another file's
    // leftover, a name that only looks alike, a link, and one of another user.
    std::optional<TempFile> live = TempFile::Write(dir.path(), "Config.ini", "live", 0600);
    ASSERT_TRUE(live);
    WriteFile(dir / ".Other.ini.tmp-AbC123", "x");
    WriteFile(dir / ".Config.ini.tmp-AbC12", "x");
    WriteFile(dir / ".Config.ini.tmp-AbC1234", "x");
    fs::create_symlink("Config.ini", dir / ".Config.ini.tmp-Link00");
    const bool root = ::geteuid() == 0;
    if (root) {
        WriteFile(dir / ".Config.ini.tmp-Theirs", "x");
        ASSERT_EQ(::chown((dir / ".Config.ini.tmp-Theirs").c_str(), 65534, 65534), 0);
    }

    IniFile(file.string()).WriteString("LOGIN", "AUTO", "1");
    std::vector<std::string> expected = {".Config.ini.tmp-AbC12", ".Config.ini.tmp-AbC1234", ".Config.ini.tmp-Link00",
                                         ".Other.ini.tmp-AbC123", "Config.ini", live->path().filename().string()};
    if (root) expected.push_back(".Config.ini.tmp-Theirs");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(DirectoryEntries(dir.path()), expected);
    EXPECT_EQ(ReadFile(file), "[LOGIN]\nUSERPWD=old\nAUTO=1\n");

    const fs::path livePath = live->path();
    live.reset();  // a writer that gives up removes its own file
    EXPECT_FALSE(fs::exists(livePath));
}

TEST(IniFile, ALinkedFileIsWrittenWhereItPoints) {
    TempDir dir;
    fs::create_directories(dir / "app");
    fs::create_directories(dir / "real");
    const fs::path target = dir / "real" / "Config.ini";
    WriteFile(target, "[WT1]\nM1=成功\n");
    const struct {
        const char* what;
        fs::path link;
        fs::path pointsTo;
    } cases[] = {
        {"relative link", dir / "app" / "Config.ini", "../real/Config.ini"},
        {"absolute link", dir / "app" / "Abs.ini", target},
        {"link to a link", dir / "app" / "Chain.ini", "Config.ini"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_symlink(c.pointsTo, c.link);
        const std::string value = "user" + std::to_string(++round);
        IniFile(c.link.string()).WriteString("LOGIN", "USERNAME", value);
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(IniFile(target.string()).ReadString("LOGIN", "USERNAME", ""), value);
        EXPECT_EQ(IniFile(target.string()).ReadString("WT1", "M1", ""), "成功");
    }
    EXPECT_EQ(DirectoryEntries(dir / "real"), std::vector<std::string>{"Config.ini"});
    EXPECT_EQ(DirectoryEntries(dir / "app"), (std::vector<std::string>{"Abs.ini", "Chain.ini", "Config.ini"}));

    // A link to nothing makes the file where it points; a loop is no file at all.
    fs::create_symlink("../real/New.ini", dir / "app" / "New.ini");
    IniFile((dir / "app" / "New.ini").string()).WriteString("A", "k", "v");
    EXPECT_EQ(ReadFile(dir / "real" / "New.ini"), "[A]\nk=v\n");
    fs::create_symlink("Loop2.ini", dir / "app" / "Loop1.ini");
    fs::create_symlink("Loop1.ini", dir / "app" / "Loop2.ini");
    EXPECT_THROW(IniFile((dir / "app" / "Loop1.ini").string()).WriteString("A", "k", "v"), IniWriteError);
    EXPECT_TRUE(fs::is_symlink(dir / "app" / "Loop1.ini"));
}

// Lets the coarse clock that stamps file times move past the file's times.
void LetFileTimesSettle(const fs::path& file) {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && st.st_mtim.tv_nsec == 0)  // whole seconds only
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
}

TEST(IniFileCache, OneReadingServesUntilTheFileChanges) {
    TempDir dir;
    const fs::path file = dir / "Config.ini";
    WriteFile(file, "[WT2]\nM1=成功\n");
    LetFileTimesSettle(file);
    IniFileCache cache;
    const auto first = cache.Current(file.string());
    EXPECT_EQ(first->ReadString("WT2", "M1", ""), "成功");
    EXPECT_EQ(cache.Current(file.string()), first) << "an unchanged file is not read again";

    // Edits in place of the same length, each right after a read: the second
    // one lands within the clock tick of the read before it.
    WriteFile(file, "[WT2]\nM1=好了\n");
    EXPECT_EQ(cache.Current(file.string())->ReadString("WT2", "M1", ""), "好了");
    WriteFile(file, "[WT2]\nM1=行了\n");
    EXPECT_EQ(cache.Current(file.string())->ReadString("WT2", "M1", ""), "行了");

    IniFile(file.string()).WriteString("WT2", "M1", "换了");  // a new file renamed into place
    EXPECT_EQ(cache.Current(file.string())->ReadString("WT2", "M1", ""), "换了");

    const fs::path other = dir / "Other.ini";
    WriteFile(other, "[WT2]\nM1=别处\n");
    EXPECT_EQ(cache.Current(other.string())->ReadString("WT2", "M1", ""), "别处");
    fs::remove(other);
    EXPECT_EQ(cache.Current(other.string())->ReadString("WT2", "M1", "-"), "-");
}

}  // namespace
}  // namespace halvorn
