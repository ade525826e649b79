#pragma once
// Which directory holds Config.ini and data.mdb (AppPath). First match wins:
//   1. HALVORN_HOME, when set;
//   2. the executable's directory, when it holds a Config.ini (the build
//      tree, a portable copy);
//   3. the per-user directory UserConfigDir()/halvorn-dns (0700), which at
//      first start receives the installed Config.ini and empty data.mdb from
//      the package's data directory; neither is ever overwritten.
// The seal key lives in the same per-user directory, under its own name.
#include <filesystem>
#include <string>
#include <string_view>

namespace halvorn {

inline constexpr std::string_view kUserDirName = "halvorn-dns";
// The package's data directory, relative to the executable's directory; the
// packaging installs the program and its data to match.
inline constexpr std::string_view kDataDirFromExe = "../share/halvorn-dns";

// exeDir/../share/halvorn-dns, normalised.
std::filesystem::path InstalledDataDir(const std::filesystem::path& exeDir);

struct AppHomeInputs {
    std::string halvornHome;              // the value of HALVORN_HOME; empty when unset
    std::filesystem::path exeDir;         // absolute
    std::filesystem::path userConfigDir;  // UserConfigDir()
    // false: the per-user directory is only chosen, never made or seeded
    // (for a program that only reads what is there).
    bool seed = true;
};

struct AppHome {
    std::filesystem::path dir;  // absolute, without a trailing separator
    // What went wrong while making or seeding the per-user directory, one
    // line each; the program still starts, and reports it as it would a
    // missing file.
    std::string problems;
};

// Chooses the directory and, in the per-user case, creates and seeds it
// (when `seed`).
AppHome ChooseAppHome(const AppHomeInputs& inputs);

}  // namespace halvorn
