#include "platform/AppHome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <iterator>
#include <system_error>

#include "platform/FileWrite.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSeededFiles[] = {"Config.ini", "data.mdb"};

fs::path WithoutTrailingSeparator(fs::path dir) {
    dir = dir.lexically_normal();
    if (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    return dir;
}

// Missing components are made private to the user, as the XDG base
// directory rules ask for the configuration directory; existing ones are
// left as they are.
bool MakePrivateDirectories(const fs::path& dir) {
    fs::path sofar;
    for (const auto& part : dir) {
        sofar /= part;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    std::error_code ec;
    return fs::is_directory(dir, ec);
}

// Copies `from` to `to` as a private file unless `to` exists. The copy is
// written in full beside the target and linked into place, which fails when
// the target exists: two first starts at once cannot overwrite each other,
// and nobody sees half a file.
std::string CopyIfAbsent(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to, ec))) return {};
    std::ifstream in(from, std::ios::binary);
    if (!in) return "cannot read " + from.string();
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return "cannot read " + from.string();
    const std::optional<TempFile> temp = TempFile::Write(to.parent_path(), to.filename().string(), bytes,
                                                         S_IRUSR | S_IWUSR);
    if (!temp) return "cannot write " + to.string();
    // The temporary name goes with `temp`; only the link stays.
    const bool linked = ::link(temp->path().c_str(), to.c_str()) == 0;
    const int linkError = errno;
    if (linked || linkError == EEXIST) return {};
    return "cannot write " + to.string() + ": " + std::strerror(linkError);
}

}  // namespace

fs::path InstalledDataDir(const fs::path& exeDir) { return WithoutTrailingSeparator(exeDir / kDataDirFromExe); }

AppHome ChooseAppHome(const AppHomeInputs& inputs) {
    std::error_code ec;
    if (!inputs.halvornHome.empty()) {
        fs::path dir = fs::absolute(inputs.halvornHome, ec);
        if (ec) dir = inputs.halvornHome;
        return {WithoutTrailingSeparator(dir), {}};
    }
    if (fs::is_regular_file(inputs.exeDir / "Config.ini", ec)) return {WithoutTrailingSeparator(inputs.exeDir), {}};

    AppHome home{WithoutTrailingSeparator(inputs.userConfigDir / kUserDirName), {}};
    if (!inputs.seed) return home;
    if (!MakePrivateDirectories(home.dir)) {
        home.problems = "cannot create " + home.dir.string() + "\n";
        return home;
    }
    const fs::path dataDir = InstalledDataDir(inputs.exeDir);
    for (const char* name : kSeededFiles) {
        if (const std::string problem = CopyIfAbsent(dataDir / name, home.dir / name); !problem.empty())
            home.problems += problem + "\n";
    }
    return home;
}

}  // namespace halvorn
