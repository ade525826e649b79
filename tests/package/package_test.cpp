// The Debian package as a user meets it: made by cpack from this build tree,
// unpacked into a fresh root, its desktop files checked by the desktop's own
// validators, and the unpacked program started by a user who has never run
// it before.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "store/RecordStore.h"
#include "support/shell_tools.h"
#include "support/temp_dir.h"

extern char** environ;

namespace halvorn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ReadFile;

struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs a shell command in a UTF-8 locale (window titles are Chinese).
Result RunCommand(const std::string& command, const test::TempDir& scratch) {
    const fs::path errFile = scratch / "stderr.txt";
    const std::string full = "LC_ALL=C.UTF-8 " + command + " 2>'" + errFile.string() + "'";
    Result result;
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buf{};
    std::size_t n = 0;
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) result.out.append(buf.data(), n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.err = ReadFile(errFile);
    return result;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Width and height from a PNG's header chunk; {0, 0} when it is no PNG.
std::pair<unsigned, unsigned> PngSize(const fs::path& file) {
    if (!fs::is_regular_file(file)) return {0, 0};
    const std::string bytes = ReadFile(file);
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0)
        return {0, 0};
    auto be32 = [&](std::size_t at) {
        unsigned v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return {be32(16), be32(20)};
}

// The package names of a Depends field, alternatives included, without
// their versions.
std::set<std::string> DependedOn(const std::string& depends) {
    std::set<std::string> names;
    static const std::regex kName("(^|[,|])\\s*([a-z0-9][a-z0-9+.-]*)");
    for (auto it = std::sregex_iterator(depends.begin(), depends.end(), kName); it != std::sregex_iterator(); ++it)
        names.insert((*it)[2].str());
    return names;
}

// Makes the package from this build tree and unpacks it into a fresh root,
// once per test process.
class Package : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        scratch_ = std::make_unique<test::TempDir>();
        const char* cpack = std::getenv("HALVORN_CPACK");
        const fs::path buildDir = fs::path(HALVORN_BIN_DIR).parent_path();
        const Result made = RunCommand(std::string(cpack ? cpack : "cpack") + " -G DEB --config '" +
                                    (buildDir / "CPackConfig.cmake").string() + "' -B '" +
                                    (*scratch_ / "out").string() + "'",
                                *scratch_);
        packOutput_ = made.out + made.err;
        if (made.exitCode != 0) return;
        for (const auto& entry : fs::directory_iterator(*scratch_ / "out")) {
            if (entry.path().extension() == ".deb") deb_ = entry.path();
        }
        if (!deb_.empty())
            extracted_ = RunCommand("dpkg -x '" + deb_.string() + "' '" + root().string() + "'", *scratch_).exitCode == 0;
    }
    static void TearDownTestSuite() { scratch_.reset(); }

    void SetUp() override {
        ASSERT_FALSE(deb_.empty()) << "cpack made no package:\n" << packOutput_;
        ASSERT_TRUE(extracted_) << "dpkg -x failed on " << deb_;
    }

    static fs::path root() { return *scratch_ / "root"; }
    static Result Sh(const std::string& command) { return RunCommand(command, *scratch_); }
    static std::string Field(const std::string& name) {
        return Trimmed(Sh("dpkg-deb -f '" + deb_.string() + "' " + name).out);
    }

    static inline std::unique_ptr<test::TempDir> scratch_;
    static inline fs::path deb_;
    static inline bool extracted_ = false;
    static inline std::string packOutput_;
};

TEST_F(Package, HoldsTheProgramItsDataAndItsDesktopEntries) {
    const std::string version = Field("Version");
    const std::string arch = Trimmed(Sh("dpkg --print-architecture").out);
    EXPECT_EQ(deb_.filename().string(), "halvorn-dns_" + version + "_" + arch + ".deb");
    EXPECT_EQ(Field("Package"), "halvorn-dns");
    EXPECT_EQ(Field("Architecture"), arch);
    // Worked out from the binary, so the libraries it links are there; and
    // named, so are those it loads at their first use.
    const std::string depends = Field("Depends");
    const std::set<std::string> packages = DependedOn(depends);
    for (const char* library : {"libqt6widgets6", "libqt6svg6", "libcurl4", "libsqlite3-0", "libsodium23", "libxml2",
                                "libsystemd0", "libqt6webenginewidgets6"})
        EXPECT_EQ(packages.count(library), 1u) << library << " missing from: " << depends;
    for (const std::string soname :
         {"libcurl.so.4", "libxml2.so.2", "libsodium.so.23", "libsqlite3.so.0", "libsystemd.so.0"}) {
        const std::string owner = Trimmed(Sh("dpkg -S '/usr/lib/*/" + soname + "' | head -n 1 | cut -d: -f1").out);
        ASSERT_FALSE(owner.empty()) << "no package of this machine has " << soname;
        EXPECT_EQ(packages.count(owner), 1u) << owner << " (" << soname << ") missing from: " << depends;
    }

    // Exactly these files: nothing of the stand-in, the tests, the benchmarks
    // or the build tools.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root())) {
        if (!entry.is_directory()) files.insert("/" + entry.path().lexically_relative(root()).string());
    }
    std::set<std::string> expected = {
        "/usr/bin/halvorn-dns",
        "/usr/lib/halvorn-dns/halvorn-window.so",
        "/usr/lib/halvorn-dns/halvorn-webview.so",
        "/usr/libexec/halvorn-dns/halvorn-dns-libs",
        "/usr/share/man/man1/halvorn-dns.1.gz",
        "/usr/share/doc/halvorn-dns/copyright",
        "/usr/share/doc/halvorn-dns/changelog.gz",
        "/usr/share/halvorn-dns/Config.ini",
        "/usr/share/halvorn-dns/reclist.sql",
        "/usr/share/halvorn-dns/data.mdb",
        "/usr/share/applications/halvorn-dns.desktop",
        "/usr/share/metainfo/example.qelvio.halvorndns.metainfo.xml",
        "/usr/share/icons/hicolor/scalable/apps/halvorn-dns.svg",
        "/usr/lib/systemd/user/halvorn-dns.service",
    };
    for (unsigned size : {16u, 32u, 48u, 64u, 128u, 256u}) {
        const std::string png = "/usr/share/icons/hicolor/" + std::to_string(size) + "x" + std::to_string(size) +
                                "/apps/halvorn-dns.png";
        expected.insert(png);
        EXPECT_EQ(PngSize(root() / png.substr(1)), std::make_pair(size, size)) << png;
    }
    EXPECT_EQ(files, expected);
    EXPECT_EQ(test::FileMode(root() / "usr/bin/halvorn-dns"), 0755u);
    EXPECT_EQ(ReadFile(root() / "usr/share/halvorn-dns/Config.ini"),
              ReadFile(fs::path(HALVORN_SOURCE_DIR) / "resources/Config.ini"));
    EXPECT_EQ(ReadFile(root() / "usr/share/halvorn-dns/reclist.sql"),
              ReadFile(fs::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql"));

    const fs::path desktop = root() / "usr/share/applications/halvorn-dns.desktop";
    const Result desktopCheck = Sh("desktop-file-validate '" + desktop.string() + "'");
    EXPECT_EQ(desktopCheck.exitCode, 0) << desktopCheck.out << desktopCheck.err;
    EXPECT_EQ(desktopCheck.out + desktopCheck.err, "") << "hints count too";
    const std::string entry = ReadFile(desktop);
    for (const char* line : {"\nName=Halvorn智能DNS\n", "\nExec=halvorn-dns\n", "\nIcon=halvorn-dns\n",
                             "\nCategories=Network;\n", "\nType=Application\n"})
        EXPECT_NE(entry.find(line), std::string::npos) << line;

    const fs::path metainfo = root() / "usr/share/metainfo/example.qelvio.halvorndns.metainfo.xml";
    const Result appstream = Sh("appstreamcli validate --no-net --no-color '" + metainfo.string() + "'");
    EXPECT_EQ(appstream.exitCode, 0) << appstream.out << appstream.err;
    const std::string meta = ReadFile(metainfo);
    EXPECT_NE(meta.find("<launchable type=\"desktop-id\">halvorn-dns.desktop</launchable>"), std::string::npos);
    EXPECT_NE(meta.find("<summary xml:lang=\"zh-CN\">"), std::string::npos);
    EXPECT_NE(meta.find("<content_rating"), std::string::npos);
    // The newest release named there is the package's version.
    std::smatch release;
    ASSERT_TRUE(std::regex_search(meta, release, std::regex("<release version=\"([^\"]+)\"")));
    EXPECT_EQ(release[1].str(), version);
}

TEST_F(Package, OptionsAnswerWithoutADisplay) {
    const std::string exe = "env -u DISPLAY -u WAYLAND_DISPLAY '" + (root() / "usr/bin/halvorn-dns").string() + "'";
    const Result version = Sh(exe + " --version");
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out, "halvorn-dns " + Field("Version") + "\n");

    const Result help = Sh(exe + " --help");
    EXPECT_EQ(help.exitCode, 0) << help.err;
    for (const char* listed : {"--help", "--version", "HALVORN_HOME", "XDG_CONFIG_HOME"})
        EXPECT_NE(help.out.find(listed), std::string::npos) << listed;

    // The user service's command, for a user who never signed in: HOME and
    // the configuration directory are the fresh home of nobody in particular.
    const fs::path home = *scratch_ / "home/nobody";
    fs::create_directories(home);
    const Result headless = Sh("env -u XDG_CONFIG_HOME -u HALVORN_HOME HOME='" + home.string() + "' " + exe +
                               " --headless");
    EXPECT_EQ(headless.exitCode, 2) << headless.err;
    EXPECT_NE(headless.err.find("sign in once with the window and tick \"记住登录信息\""), std::string::npos)
        << headless.err;

    const Result unknown = Sh(exe + " --no-such-option");
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err.rfind("halvorn-dns: unknown option '--no-such-option'\n", 0), 0u) << unknown.err;
    EXPECT_NE(unknown.err.find("Usage:"), std::string::npos) << unknown.err;
}

TEST_F(Package, TheUserServiceRunsTheUpdaterWithNoWindow) {
    const fs::path unit = root() / "usr/lib/systemd/user/halvorn-dns.service";
    EXPECT_EQ(test::FileMode(unit), 0644u);
    const std::string text = ReadFile(unit);
    for (const char* line : {"\nExecStart=/usr/bin/halvorn-dns --headless\n", "\nRestart=on-failure\n",
                             "\nWantedBy=default.target\n", "\nDocumentation=man:halvorn-dns(1)\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    for (const char* privilege : {"User=", "Group=", "Capabilit", "ExecStart=+", "ExecStart=!", "PermissionsStartOnly"})
        EXPECT_EQ(text.find(privilege), std::string::npos) << privilege;

    // systemd's own check, with the command pointed at the unpacked program
    // (the unit names it where the package installs it). A user manager
    // needs a runtime directory, even only to verify.
    const fs::path copy = *scratch_ / "units/halvorn-dns.service";
    fs::create_directories(copy.parent_path());
    fs::create_directories(*scratch_ / "runtime");
    fs::permissions(*scratch_ / "runtime", fs::perms::owner_all);
    std::string local = text;
    const std::string exec = "ExecStart=/usr/bin/halvorn-dns";
    local.replace(local.find(exec), exec.size(), "ExecStart=" + (root() / "usr/bin/halvorn-dns").string());
    test::WriteFile(copy, local);
    // It also opens the page that Documentation= names: the unpacked one.
    const Result verify = Sh("XDG_RUNTIME_DIR='" + (*scratch_ / "runtime").string() + "' MANPATH='" +
                             (root() / "usr/share/man").string() + "' systemd-analyze --user verify '" +
                             copy.string() + "'");
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    EXPECT_EQ(verify.out + verify.err, "") << "warnings count too";
}

// Debian's own check of a package, at its strictest: not one tag. An info
// that has to stay needs an override with its reason beside it, in the tree.
TEST_F(Package, LintianFindsNothing) {
    const Result lint = Sh("lintian -E -I --pedantic --no-tag-display-limit '" + deb_.string() + "'");
    std::string tags;
    for (const std::string& line : test::SplitLines(lint.out + lint.err)) {
        if (line.size() > 2 && line[1] == ':' && std::string("EWIPX").find(line[0]) != std::string::npos)
            tags += line + "\n";
    }
    EXPECT_EQ(tags, "") << lint.out << lint.err;
    EXPECT_EQ(lint.exitCode, 0) << lint.out << lint.err;
}

// The names an option item or an environment item of a text gives: "-h,
// --help" gives -h and --help; "--name=VALUE" gives --name.
std::set<std::string> NamesIn(const std::string& term, const std::regex& name) {
    std::set<std::string> names;
    for (auto it = std::sregex_iterator(term.begin(), term.end(), name); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    return names;
}

const std::regex kOptionName("(?:^|[\\s,])(--?[A-Za-z0-9][A-Za-z0-9-]*)");
const std::regex kVariableName("(?:^|[\\s,])([A-Z][A-Z0-9_]+)");

// The items of a block of --help ("Options:", "Environment:"): lines indented
// by two to six spaces, the term running to the first two spaces.
std::set<std::string> HelpItems(const std::string& help, const std::string& heading, const std::regex& name) {
    std::set<std::string> names;
    std::istringstream in(help);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line == heading) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.empty()) break;
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent < 2 || indent > 6) continue;
        const std::string rest = line.substr(indent);
        const std::set<std::string> found = NamesIn(" " + rest.substr(0, rest.find("  ")), name);
        names.insert(found.begin(), found.end());
    }
    return names;
}

// The items of a section of the rendered manual page: a line at the page's
// indent whose next line is indented further (a paragraph's next line is not).
std::set<std::string> PageItems(const std::string& page, const std::string& section, const std::regex& name) {
    std::vector<std::string> lines;
    std::istringstream in(page);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::set<std::string> names;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (!line.empty() && line[0] != ' ') {
            inside = line == section;
            continue;
        }
        if (!inside || line.find_first_not_of(' ') != 7 || i + 1 == lines.size()) continue;
        const std::size_t next = lines[i + 1].find_first_not_of(' ');
        if (next == std::string::npos || next <= 7) continue;
        const std::set<std::string> found = NamesIn(" " + line.substr(7), name);
        names.insert(found.begin(), found.end());
    }
    return names;
}

// The page that `man halvorn-dns` shows and --help name the same options and
// the same environment variables, each in a list of its own.
TEST_F(Package, TheManualPageAndHelpNameTheSameOptionsAndVariables) {
    const fs::path manPage = root() / "usr/share/man/man1/halvorn-dns.1.gz";
    const Result page = Sh("MANWIDTH=100 man --warnings -l '" + manPage.string() + "'");
    ASSERT_EQ(page.exitCode, 0) << page.err;
    EXPECT_EQ(page.err, "") << "groff's warnings count";
    const Result help = Sh("env -u DISPLAY '" + (root() / "usr/bin/halvorn-dns").string() + "' --help");
    ASSERT_EQ(help.exitCode, 0) << help.err;

    const std::set<std::string> helpOptions = HelpItems(help.out, "Options:", kOptionName);
    const std::set<std::string> pageOptions = PageItems(page.out, "OPTIONS", kOptionName);
    EXPECT_EQ(helpOptions.count("--help"), 1u) << "no options found in --help:\n" << help.out;
    EXPECT_EQ(pageOptions, helpOptions) << "--help:\n" << help.out << "\nthe page:\n" << page.out;

    const std::set<std::string> helpVariables = HelpItems(help.out, "Environment:", kVariableName);
    const std::set<std::string> pageVariables = PageItems(page.out, "ENVIRONMENT", kVariableName);
    EXPECT_EQ(helpVariables.count("HALVORN_HOME"), 1u) << "no variables found in --help:\n" << help.out;
    EXPECT_EQ(pageVariables, helpVariables) << "--help:\n" << help.out << "\nthe page:\n" << page.out;

    // The sections a user looks for, and the files of the per-user directory.
    for (const char* heading : {"SYNOPSIS", "FILES", "EXIT STATUS", "SIGNALS", "EXAMPLES"})
        EXPECT_NE(page.out.find("\n" + std::string(heading) + "\n"), std::string::npos) << heading;
    for (const char* file : {"Config.ini", "data.mdb", "seal.key", "halvorn-dns.service", "Quintrel.desktop"})
        EXPECT_NE(page.out.find(file), std::string::npos) << file;
}

// The licence is the same in the tree, in the copyright file (in Debian's
// machine-readable form) and in the AppStream metadata.
TEST_F(Package, OneLicenceEverywhere) {
    const std::string licence = ReadFile(fs::path(HALVORN_SOURCE_DIR) / "LICENSE");
    ASSERT_EQ(licence.rfind("MIT License\n", 0), 0u);
    const std::string copyright = ReadFile(root() / "usr/share/doc/halvorn-dns/copyright");
    EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0), 0u);
    // Expat is Debian's name for the MIT licence; its text follows, one space
    // in, "." for a blank line.
    const std::string field = "\nLicense: Expat\n";
    const std::size_t at = copyright.find(field);
    ASSERT_NE(at, std::string::npos) << copyright;
    std::string text;
    std::istringstream in(copyright.substr(at + field.size()));
    for (std::string line; std::getline(in, line) && !line.empty() && line[0] == ' ';)
        text += (line == " ." ? "" : line.substr(1)) + "\n";
    const std::size_t body = licence.find("Permission is hereby granted");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(text, licence.substr(body));
    const std::size_t holder = licence.find("Copyright (c) ");
    ASSERT_NE(holder, std::string::npos);
    const std::string holderLine = licence.substr(holder + 14, licence.find('\n', holder) - holder - 14);
    EXPECT_NE(copyright.find("\nCopyright: " + holderLine + "\n"), std::string::npos) << holderLine;

    const std::string meta = ReadFile(root() / "usr/share/metainfo/example.qelvio.halvorndns.metainfo.xml");
    EXPECT_NE(meta.find("<project_license>MIT</project_license>"), std::string::npos);
}

// The metainfo's screenshots are the README's pictures, every one of them.
TEST_F(Package, TheMetainfoShowsTheReadmePictures) {
    const std::string readme = ReadFile(fs::path(HALVORN_SOURCE_DIR) / "README.md");
    const std::string meta = ReadFile(root() / "usr/share/metainfo/example.qelvio.halvorndns.metainfo.xml");
    const auto pictures = [](const std::string& text, const std::regex& pattern) {
        std::set<std::string> names;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it)
            names.insert((*it)[1].str());
        return names;
    };
    const std::set<std::string> inReadme = pictures(readme, std::regex("\\(docs/screenshots/([^)/]+\\.png)\\)"));
    const std::set<std::string> inMeta = pictures(meta, std::regex("<image>https://[^<]*/screenshots/([^</]+\\.png)</image>"));
    EXPECT_FALSE(inReadme.empty());
    EXPECT_EQ(inMeta, inReadme);
    for (const std::string& name : inReadme)
        EXPECT_NE(PngSize(fs::path(HALVORN_SOURCE_DIR) / "docs/screenshots" / name), std::make_pair(0u, 0u)) << name;
    EXPECT_NE(meta.find("<url type=\"homepage\">https://"), std::string::npos);
    EXPECT_NE(meta.find("<developer_name>"), std::string::npos);
    const Result pedantic = Sh("appstreamcli validate --pedantic --no-net --no-color '" +
                               (root() / "usr/share/metainfo/example.qelvio.halvorndns.metainfo.xml").string() + "'");
    EXPECT_EQ(pedantic.exitCode, 0) << pedantic.out << pedantic.err;
    // What is left is the one info the metainfo's comment explains.
    std::string complaints;
    for (const std::string& line : test::SplitLines(pedantic.out))
        if (line.size() > 2 && line[1] == ':' && line.find("cid-maybe-not-rdns") == std::string::npos)
            complaints += line + "\n";
    EXPECT_EQ(complaints, "") << pedantic.out;
}

// The libraries that the program opens only at their first use reach the
// package's dependencies through the probe that links them; it runs, and
// names each as loaded.
TEST_F(Package, TheLibraryProbeLinksWhatTheProgramOpensLater) {
    const fs::path probe = root() / "usr/libexec/halvorn-dns/halvorn-dns-libs";
    const std::string needed = Sh("readelf -d '" + probe.string() + "'").out;
    const std::string programNeeded = Sh("readelf -d '" + (root() / "usr/bin/halvorn-dns").string() + "'").out;
    for (const char* soname : {"libcurl.so.4", "libxml2.so.2", "libsodium.so.23", "libsqlite3.so.0", "libQt6Svg.so.6"}) {
        EXPECT_NE(needed.find(std::string("[") + soname + "]"), std::string::npos) << soname << "\n" << needed;
        EXPECT_EQ(programNeeded.find(std::string("[") + soname + "]"), std::string::npos) << soname;
    }
    const Result run = Sh("env -u DISPLAY -u WAYLAND_DISPLAY '" + probe.string() + "'");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    for (const char* listed : {"libcurl ", "libxml2 ", "libsodium ", "SQLite ", "Qt SVG "})
        EXPECT_NE(("\n" + run.out).find(std::string("\n") + listed), std::string::npos) << listed << " in:\n" << run.out;
}

// The unpacked program, started by a user with a fresh home, no
// XDG_CONFIG_HOME and no HALVORN_HOME.
class NewUser {
public:
    NewUser(const fs::path& exe, const fs::path& home) {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool dropped = false;
            for (const char* name : {"HOME=", "XDG_CONFIG_HOME=", "HALVORN_HOME=", "QT_QPA_PLATFORM=", "LC_ALL="})
                dropped = dropped || entry.rfind(name, 0) == 0;
            if (!dropped) env.push_back(entry);
        }
        env.push_back("HOME=" + home.string());
        env.push_back("QT_QPA_PLATFORM=xcb");
        env.push_back("LC_ALL=C.UTF-8");
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string arg0 = exe.string();
        char* argv[] = {arg0.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~NewUser() { Close(); }
    NewUser(const NewUser&) = delete;
    NewUser& operator=(const NewUser&) = delete;

    pid_t pid() const { return pid_; }
    // Ends the program the way the desktop does at log-out; true when it went.
    bool Close() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGTERM);
        int status = 0;
        const bool ended = waitpid(pid_, &status, 0) == pid_;
        pid_ = -1;
        return ended;
    }

private:
    pid_t pid_ = -1;
};

TEST_F(Package, ANewUserGetsAPrivateDirectoryAndTheLoginDialog) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    const fs::path home = *scratch_ / "home/alice";
    fs::create_directories(home);
    NewUser program(root() / "usr/bin/halvorn-dns", home);
    ASSERT_GT(program.pid(), 0);

    // Its own windows only, whatever else the display shows.
    auto waitFor = [&](const std::string& title) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            const std::string id = Trimmed(Sh("xdotool search --all --onlyvisible --pid " +
                                              std::to_string(program.pid()) + " --name '" + title +
                                              "' 2>/dev/null | head -n 1")
                                               .out);
            if (!id.empty()) return id;
            std::this_thread::sleep_for(100ms);
        }
        return std::string();
    };
    EXPECT_FALSE(waitFor("^Halvorn智能DNS$").empty()) << "the main window did not appear";
    // The desktop may add the program's name to a dialog's title.
    EXPECT_FALSE(waitFor("^登录( — Halvorn智能DNS)?$").empty()) << "the login dialog did not appear";
    EXPECT_TRUE(program.Close());

    const fs::path dir = home / ".config/halvorn-dns";
    EXPECT_EQ(test::FileMode(home / ".config"), 0700u);
    EXPECT_EQ(test::FileMode(dir), 0700u);
    EXPECT_EQ(test::FileMode(dir / "Config.ini"), 0600u);
    EXPECT_EQ(test::FileMode(dir / "data.mdb"), 0600u);
    ASSERT_TRUE(fs::exists(dir / "Config.ini"));
    EXPECT_EQ(ReadFile(dir / "Config.ini"), ReadFile(root() / "usr/share/halvorn-dns/Config.ini"));

    // The program took this copy as its store: its start added the column
    // the schema lacks, so the migration now fails. And the store keeps flags.
    RecordStore store;
    store.SetConnectionString((dir / "data.mdb").string());
    EXPECT_THROW(store.Execute(kMigrationStatement), StoreError);
    store.SetQueryText(kSelectAllStatement);
    store.Open();
    store.Append("rec-1");
    store.SetAuto(true);
    store.Post();
    store.Close();
    store.Open();
    ASSERT_TRUE(store.Locate("rec-1"));
    EXPECT_TRUE(store.AutoFlag());
    store.Close();
}

}  // namespace
}  // namespace halvorn
