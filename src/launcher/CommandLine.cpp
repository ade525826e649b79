#include "launcher/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#ifndef HALVORN_VERSION
#error "HALVORN_VERSION comes from the build (cmake/Packaging.cmake)"
#endif

namespace halvorn {
namespace {

constexpr std::string_view kProgram = "halvorn-dns";

constexpr const char* kHelp =
    "Usage: halvorn-dns [OPTION]...\n"
    "Halvorn智能DNS: the desktop client of the Qelvio DNS service, with a\n"
    "dynamic-address updater built in.\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this help and exit\n"
    "  -v, --version    show the version and exit\n"
    "      --headless   no window: keep the records marked \"同步更新IP\" on this\n"
    "                   machine's address in the background, a pass at start and\n"
    "                   then whenever the address changes (looked up every 300 s);\n"
    "                   each outcome is one line on standard error. SIGTERM or\n"
    "                   SIGINT stop it after the request under way; SIGUSR1 asks\n"
    "                   for a pass within a second\n"
    "      --once       no window: one pass, then exit with 0 when it completed\n"
    "                   (every list answer a success) and 1 otherwise\n"
    "Both use the sign-in the window remembers: sign in once with the window and\n"
    "tick \"记住登录信息\"; without it they exit with 2. Only one halvorn-dns runs\n"
    "per Config.ini: beside another one, --headless and --once exit with 3, and a\n"
    "window start brings the running window to the front.\n"
    "Qt's own options (-platform, -display, -style, -reverse, ...) are passed on to Qt.\n"
    "\n"
    "Environment:\n"
    "  HALVORN_HOME     directory that holds Config.ini and data.mdb, used instead\n"
    "                   of the places below\n"
    "  XDG_CONFIG_HOME  base of the per-user directory $XDG_CONFIG_HOME/halvorn-dns\n"
    "                   (default ~/.config/halvorn-dns)\n"
    "\n"
    "Files: without HALVORN_HOME, Config.ini and data.mdb are the ones beside the\n"
    "program when a Config.ini is there; otherwise they live in the per-user\n"
    "directory, which receives copies of the installed ones at first start.\n";

// Qt's options that take the next argument as their value, and those that take none.
constexpr std::string_view kQtValueOptions[] = {"platform", "platformpluginpath", "platformtheme", "plugin",
                                                "qwindowgeometry", "geometry", "qwindowtitle", "title",
                                                "qwindowicon", "icon", "session", "display", "name",
                                                "style", "stylesheet"};
constexpr std::string_view kQtFlags[] = {"reverse", "widgetcount", "sync", "nograb", "dograb"};

template <std::size_t N>
bool Listed(const std::string_view (&names)[N], std::string_view name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

CommandLineOutcome Refuse(const std::string& why) {
    return {false, 2, {}, std::string(kProgram) + ": " + why + "\n" + kHelp};
}

}  // namespace

CommandLineOutcome ReadCommandLine(const std::vector<std::string>& args) {
    CommandLineOutcome outcome;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") return {false, 0, kHelp, {}};
        if (arg == "-v" || arg == "--version") return {false, 0, std::string(kProgram) + " " + HALVORN_VERSION + "\n", {}};
        if (arg == "--headless" || arg == "--once") {
            const RunMode mode = arg == "--once" ? RunMode::Once : RunMode::Headless;
            if (outcome.mode != RunMode::Window && outcome.mode != mode)
                return Refuse("--headless and --once exclude each other");
            outcome.mode = mode;
            continue;
        }
        if (arg.size() < 2 || arg[0] != '-') return Refuse("unexpected argument '" + arg + "'");
        // Qt reads its options with one dash or two.
        std::string_view name(arg);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        if (Listed(kQtFlags, name)) continue;
        if (name.starts_with("style=") || name.starts_with("stylesheet=")) continue;
        if (Listed(kQtValueOptions, name)) {
            if (++i == args.size()) return Refuse("option '" + arg + "' needs a value");
            continue;
        }
        return Refuse("unknown option '" + arg + "'");
    }
    return outcome;
}

std::optional<int> HandleCommandLine(int argc, char** argv, RunMode* mode) {
    const CommandLineOutcome outcome = ReadCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (outcome.run) {
        if (mode) *mode = outcome.mode;
        return std::nullopt;
    }
    std::fputs(outcome.out.c_str(), stdout);
    std::fputs(outcome.err.c_str(), stderr);
    return outcome.exitCode;
}

}  // namespace halvorn
