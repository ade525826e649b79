/*
 * Turns the arguments into an outcome, then acts on it. ReadCommandLine walks them once from left
 * to right and returns at the first refusal or request for help or version, leaving later
 * arguments unread. It prints nothing itself: the text travels in the outcome, and
 * HandleCommandLine writes it, prints the history, or passes the run mode back to its caller. Qt's
 * options are only recognised and stepped over, together with their values, so that an unknown
 * option can still be refused.
 */
#include "launcher/CommandLine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string_view>

#include "client/HistoryCommand.h"
#include "store/PassHistory.h"

#ifndef HALVORN_VERSION
#error "HALVORN_VERSION comes from the build (cmake/Packaging.cmake)"
#endif

namespace halvorn {
namespace {

constexpr std::string_view kProgram = "halvorn-dns";

// The 20 and the 1000 are written out in this text while the code uses kHistoryShown and
// kPassHistoryLimit, so a change to either constant must be made here too.
constexpr const char* kHelp =
    "Usage: halvorn-dns [OPTION]...\n"
    "Halvorn智能DNS: the desktop client of the Qelvio DNS service, with a\n"
    "dynamic-address updater built in.\n"
    "\n"
    "Options:\n"
    "  -h, --help       show this help and exit\n"
    "  -v, --version    show the version and exit\n"
    "      --history [N]\n"
    "                   print the last N update passes (default 20, at most the\n"
    "                   1000 kept in data.mdb), newest first, and exit: when each\n"
    "                   began, how long it took, the addresses, the records\n"
    "                   rewritten and refused, the listings that failed, the hook.\n"
    "                   It only reads, so it works beside a running halvorn-dns\n"
    "      --headless   no window: keep the records marked \"同步更新IP\" on this\n"
    "                   machine's address in the background, a pass at start and\n"
    "                   then whenever the address changes (looked up every 300 s);\n"
    "                   each outcome is one line on standard error. SIGTERM or\n"
    "                   SIGINT stop it after the request under way; SIGUSR1 asks\n"
    "                   for a pass within a second\n"
    "      --once       no window: one pass, then exit with 0 when it completed\n"
    "                   (every list answer a success, no rewrite refused), 1\n"
    "                   when it left work undone (its line says why), and 4 when\n"
    "                   SIGTERM or SIGINT stopped it first\n"
    "      --verbose    with --headless or --once: a line for each request too,\n"
    "                   with its action or page and the answer's HTTP status and\n"
    "                   status code (never a value sent)\n"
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
    "  JOURNAL_STREAM   set by systemd when standard error is the journal: each\n"
    "                   line of --headless and --once then starts with its\n"
    "                   priority (<3> error, <4> warning, <6> info, <7> debug)\n"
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

// The reason comes first and the whole help follows, all for standard error, with exit status 2.
CommandLineOutcome Refuse(const std::string& why) {
    return {false, 2, {}, std::string(kProgram) + ": " + why + "\n" + kHelp};
}

// Empty text does not count as digits, and neither does a sign or a space.
bool AllDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The N of --history: a whole number from 1; beyond what is kept, all of it.
std::optional<std::size_t> PassCount(std::string_view text) {
    if (!AllDigits(text)) return std::nullopt;
    std::size_t n = 0;
    // Capping after each digit keeps n small, so n * 10 cannot overflow however long the number
    // is. With a limit of 1000, "2500" goes 2, 25, 250, 1000, and further digits leave it at 1000.
    for (const char c : text) n = std::min(n * 10 + static_cast<std::size_t>(c - '0'), kPassHistoryLimit);
    // "0" and "000" are refused; leading zeros alone do no harm, so "007" gives 7.
    if (n == 0) return std::nullopt;
    return n;
}


}  // namespace

CommandLineOutcome ReadCommandLine(const std::vector<std::string>& args) {
    CommandLineOutcome outcome;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help wins only over what follows it: `--once --help` prints the help, while an unknown
        // option before `--help` is refused first.
        if (arg == "-h" || arg == "--help") return {false, 0, kHelp, {}};
        if (arg == "-v" || arg == "--version") return {false, 0, std::string(kProgram) + " " + HALVORN_VERSION + "\n", {}};
        if (arg == "--headless" || arg == "--once") {
            const RunMode mode = arg == "--once" ? RunMode::Once : RunMode::Headless;
            // Repeating the same option is accepted; only the other mode conflicts.
            if (outcome.mode != RunMode::Window && outcome.mode != mode)
                return Refuse("--headless and --once exclude each other");
            // The same conflict is tested again in the --history branch, so the pair is refused in
            // either order.
            if (outcome.history) return Refuse("--history and " + arg + " exclude each other");
            outcome.mode = mode;
            continue;
        }
        if (arg == "--history" || arg.starts_with("--history=")) {
            if (outcome.mode != RunMode::Window)
                return Refuse(std::string("--history and ") + (outcome.mode == RunMode::Once ? "--once" : "--headless") +
                              " exclude each other");
            std::string_view count;
            // `--history=5` takes what follows the ten characters of "--history=". `--history 5`
            // takes the next argument, but only when it is all digits; in `--history --verbose`
            // the second argument stays in place and is read as an option on the next turn.
            if (arg != "--history")
                count = std::string_view(arg).substr(10);
            else if (i + 1 < args.size() && AllDigits(args[i + 1]))
                count = args[++i];
            // Only the bare form gets the default. `--history=` also has an empty count, but goes
            // to PassCount and is refused, as `--history=0` and `--history=abc` are.
            outcome.history = count.empty() && arg == "--history" ? std::optional(kHistoryShown) : PassCount(count);
            if (!outcome.history) return Refuse("--history needs a number of passes from 1, not '" + std::string(count) + "'");
            continue;
        }
        if (arg == "--verbose") {
            outcome.verbose = true;
            continue;
        }
        // An empty argument, a lone "-" and a plain word end here. A bare "--" gets past, loses
        // both dashes and is refused below as unknown.
        if (arg.size() < 2 || arg[0] != '-') return Refuse("unexpected argument '" + arg + "'");
        // Qt reads its options with one dash or two.
        std::string_view name(arg);
        name.remove_prefix(name.starts_with("--") ? 2 : 1);
        if (Listed(kQtFlags, name)) continue;
        // These two are the only Qt options accepted with "=": `-style=fusion` passes, while
        // `-platform=xcb` matches no listed name and is refused.
        if (name.starts_with("style=") || name.starts_with("stylesheet=")) continue;
        if (Listed(kQtValueOptions, name)) {
            // The value is stepped over without being looked at, so it may begin with a dash: in
            // `-title --help` the second argument is the title and no help is shown.
            if (++i == args.size()) return Refuse("option '" + arg + "' needs a value");
            continue;
        }
        return Refuse("unknown option '" + arg + "'");
    }
    // Tested after the loop because --verbose may come before the mode it belongs to. --history
    // leaves the mode at Window, so --verbose beside it is refused as well.
    if (outcome.verbose && outcome.mode == RunMode::Window) return Refuse("--verbose goes with --headless or --once");
    return outcome;
}

std::optional<int> HandleCommandLine(int argc, char** argv, RunMode* mode, bool* verbose) {
    // The program name is skipped; std::min keeps the range valid and empty when argc is 0.
    const CommandLineOutcome outcome = ReadCommandLine(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    // Before any Qt object or lock, so that it works beside a running instance.
    if (outcome.run && outcome.history) return PrintHistoryCommand(*outcome.history, stdout, stderr);
    if (outcome.run) {
        // Written only when the program goes on to run; with an exit code returned, the caller's
        // variables keep their values.
        if (mode) *mode = outcome.mode;
        if (verbose) *verbose = outcome.verbose;
        return std::nullopt;
    }
    std::fputs(outcome.out.c_str(), stdout);
    std::fputs(outcome.err.c_str(), stderr);
    return outcome.exitCode;
}

}  // namespace halvorn
