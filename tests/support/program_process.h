#pragma once
// The built halvorn-dns as a child process, the way a user or a service
// manager starts it: chosen arguments, an environment of the test's making
// (the caller's, less what would point it at the user's own files), and its
// standard error kept in a file to read back.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace halvorn::test {

class ProgramProcess {
public:
    // `env` entries NAME=value are added, in place of the caller's own;
    // `unset` names are removed as well as LC_ALL, HALVORN_*, XDG_CONFIG_HOME
    // and DBUS_SESSION_BUS_ADDRESS, which `env` may set again. The locale is
    // C.UTF-8, as in a desktop session; the session bus is one that is not
    // there, so that no keyring answers, unless `env` names one. A
    // `launcher` (a command and its arguments, such as setpriv) starts the
    // program.
    explicit ProgramProcess(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                            const std::vector<std::string>& unset = {}, const std::vector<std::string>& launcher = {});
    // The program's own code in a child of the test instead, for what no
    // command line can ask for: `main` runs there with standard error kept
    // as above, and its result is the exit status. Call it while the test
    // runs no other thread.
    explicit ProgramProcess(const std::function<int()>& main);
    ~ProgramProcess();  // SIGTERM, then SIGKILL if it does not go
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    bool Running();
    // The exit status once it has ended (128 + the signal when one ended it),
    // or nullopt when it still runs after `limit`.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    void Signal(int signal);
    // Everything it wrote to standard error so far.
    std::string Stderr() const;

private:
    TempDir scratch_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// halvorn-dns in the build tree.
std::string ProgramExecutable();

// A launcher that starts the program without root's override of file
// permissions, so that a read-only directory is one for it too.
std::vector<std::string> WithoutRootOverrideLauncher();

// The environment entries that make `home` the program's AppPath and put its
// configuration directory (the seal key's) inside it.
std::vector<std::string> HomeEnv(const std::filesystem::path& home);

}  // namespace halvorn::test
