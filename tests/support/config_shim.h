#pragma once
// The environment that preloads support/config_shim.cpp into the built
// program, and what it wrote: one line per open of Config.ini and per step
// of a save, "<step> <file> dumpable=<0|1> core=<limit>".
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/shell_tools.h"
#include "support/temp_dir.h"

namespace halvorn::test {

inline std::string ConfigShimLibrary() { return std::string(HALVORN_BIN_DIR) + "/libhalvorn-config-shim.so"; }

// Logs into `log`; with `killAt` > 0, ends the program at that step of a save.
inline std::vector<std::string> ConfigShimEnv(const std::filesystem::path& log, int killAt = 0) {
    std::vector<std::string> env{"LD_PRELOAD=" + ConfigShimLibrary(), "HALVORN_SHIM_LOG=" + log.string()};
    if (killAt > 0) env.push_back("HALVORN_SHIM_KILL_AT=" + std::to_string(killAt));
    return env;
}

inline std::vector<std::string> ConfigShimLines(const std::filesystem::path& log) {
    return std::filesystem::exists(log) ? SplitLines(ReadFile(log)) : std::vector<std::string>{};
}

// For its life, core files as large as allowed for this process and what it
// starts, so that a program that leaves the limit alone shows it.
class CoreFilesAllowed {
public:
    CoreFilesAllowed() {
        ::getrlimit(RLIMIT_CORE, &saved_);
        const rlimit raised{saved_.rlim_max, saved_.rlim_max};
        ::setrlimit(RLIMIT_CORE, &raised);
    }
    ~CoreFilesAllowed() { ::setrlimit(RLIMIT_CORE, &saved_); }
    CoreFilesAllowed(const CoreFilesAllowed&) = delete;
    CoreFilesAllowed& operator=(const CoreFilesAllowed&) = delete;

private:
    rlimit saved_{};
};

}  // namespace halvorn::test
