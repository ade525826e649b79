// The program and its window as built: halvorn-dns itself links nothing of
// a window, the window module does, and the program finds the module beside
// itself or where the package puts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/WindowModule.h"
#include "support/shell_tools.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;

std::string Needed(const fs::path& file) { return test::Shell("readelf -d '" + file.string() + "' | grep NEEDED"); }

TEST(WindowModule, OnlyTheModuleLinksQtAndTheDisplay) {
    const fs::path bin = HALVORN_BIN_DIR;
    const std::string program = Needed(bin / "halvorn-dns");
    ASSERT_NE(program.find("[libc.so.6]"), std::string::npos) << program;
    for (const char* library : {"libQt6", "libxcb", "libX11", "libfontconfig", "libEGL", "libGL"})
        EXPECT_EQ(program.find(library), std::string::npos) << library << " in:\n" << program;
    const std::string module = Needed(bin / kWindowModuleName);
    EXPECT_NE(module.find("[libQt6Widgets.so.6]"), std::string::npos) << module;
    // One entry: the program's code in the module is its own copy.
    EXPECT_EQ(test::Shell("nm -D --defined-only '" + (bin / kWindowModuleName).string() + "' | grep -c ' T halvorn'"),
              "1");
}

TEST(WindowModule, BesideTheProgramFirstThenWhereThePackagePutsIt) {
    test::TempDir dir;
    const fs::path bin = dir / "usr/bin";
    const fs::path installed = dir / "usr/lib/halvorn-dns" / kWindowModuleName;
    fs::create_directories(bin);
    fs::create_directories(installed.parent_path());
    EXPECT_EQ(WindowModulePath(bin), bin / kWindowModuleName) << "neither there: the one beside is named";
    test::WriteFile(installed, "");
    EXPECT_EQ(WindowModulePath(bin), installed);
    test::WriteFile(bin / kWindowModuleName, "");
    EXPECT_EQ(WindowModulePath(bin), bin / kWindowModuleName) << "a build tree or a portable copy";
}

// A copy of the program without its module: the window cannot start, and
// it says why; the options and the updater do not need the module.
TEST(WindowModule, WithoutTheModuleTheWindowSaysWhyAndTheRestWorks) {
    test::TempDir dir;
    fs::copy_file(fs::path(HALVORN_BIN_DIR) / "halvorn-dns", dir / "halvorn-dns");
    const std::string exe = "env -u HALVORN_HOME XDG_CONFIG_HOME='" + (dir / "config").string() + "' HOME='" +
                            dir.path().string() + "' '" + (dir / "halvorn-dns").string() + "'";
    EXPECT_EQ(test::Shell(exe + " 2>&1; echo \"status $?\""),
              "halvorn-dns: the window cannot be started: " + (dir / kWindowModuleName).string() +
                  ": cannot open shared object file: No such file or directory\nstatus 1");
    const std::string version = test::Shell(exe + " --version; echo \"status $?\"");
    EXPECT_EQ(version.rfind("halvorn-dns ", 0), 0u) << version;
    EXPECT_EQ(version.substr(version.size() - 9), "\nstatus 0") << version;
    const std::string once = test::Shell(exe + " --once 2>&1; echo \"status $?\"");
    EXPECT_NE(once.find("sign in once with the window"), std::string::npos) << once;
    EXPECT_EQ(once.substr(once.size() - 8), "status 2") << once;
}

}  // namespace
}  // namespace halvorn
