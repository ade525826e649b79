#pragma once
// The window is a module of its own (Qt, the widgets and everything they
// stand on), loaded only when the program starts with its window: the
// updater with no window then maps no Qt, display, font or GL library.
#include <cstdio>
#include <filesystem>

namespace halvorn {

// The module's file name, and the function it runs the window with:
// int halvorn_window_main(int argc, char** argv), the exit status.
inline constexpr const char* kWindowModuleName = "halvorn-window.so";
inline constexpr const char* kWindowEntryName = "halvorn_window_main";

// Beside the executable (the build tree, a portable copy) when it is there;
// otherwise where the package installs it, exeDir/../lib/halvorn-dns.
std::filesystem::path WindowModulePath(const std::filesystem::path& exeDir);

// Loads the module of this executable and runs the window. A module that
// cannot be loaded is said on `problems`, and the status is 1.
int RunWindow(int argc, char** argv, std::FILE* problems);

}  // namespace halvorn
