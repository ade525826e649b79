/*
 * Resolves the running executable through /proc and has ChooseAppHome pick the data directory from
 * its folder, HALVORN_HOME and the user's configuration directory.
 */
#include "client/AppLocation.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/AppHome.h"
#include "platform/Seal.h"

namespace halvorn {

AppLocation LocateApp(std::FILE* problems, bool seed) {
    AppLocation location;
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    location.ExeName = exe.string();
    const char* home = std::getenv("HALVORN_HOME");
    const AppHome chosen = ChooseAppHome({home ? home : "", exe.parent_path(), UserConfigDir(), seed});
    if (!chosen.problems.empty()) std::fputs(chosen.problems.c_str(), problems);
    location.AppPath = chosen.dir.string();
    // File names are appended straight to AppPath, so "/srv/h" becomes "/srv/h/" and an empty
    // choice "/".
    if (location.AppPath.empty() || location.AppPath.back() != '/') location.AppPath += '/';
    return location;
}

}  // namespace halvorn
