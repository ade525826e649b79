/*
 * Feeds argument lists, without the program's name, to ReadCommandLine and checks the
 * CommandLineOutcome that comes back. Three shapes are expected: run true with the chosen mode,
 * verbosity and history count; run false with exit code 0 and text in out; run false with exit
 * code 2 and text in err. Each test walks a table of cases and shares no state with the others, so
 * a new rule usually means a new row.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "launcher/CommandLine.h"
#include "store/PassHistory.h"

namespace halvorn {
namespace {

// An option's value may be the next argument or follow "=", with one dash or two. In "-platform
// offscreen" the second word has to be consumed as the value, or it would be refused as a stray
// argument the way "notes.txt" is below. "-reverse" and "-widgetcount" stand alone.
TEST(CommandLine, RunsWithNoOptionsOrWithQtsOwn) {
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"-platform", "offscreen"},
        {"--platform", "xcb", "-reverse"},
        {"-style=fusion"},
        {"-display", ":1", "--style", "fusion", "-widgetcount"},
    };
    for (const auto& args : lines) {
        const CommandLineOutcome outcome = ReadCommandLine(args);
        EXPECT_TRUE(outcome.run) << outcome.err;
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "");
    }
}

TEST(CommandLine, VersionAndHelpPrintAndExitZero) {
    // regex_match has to cover the whole output, so "halvorn-dns 1.2\n" passes while a single
    // number, a missing newline or an extra line fails.
    const std::regex version(R"(halvorn-dns [0-9]+\.[0-9]+(\.[0-9]+)?\n)");
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--version"}, {"-v"}, {"-platform", "xcb", "--version"}}) {
        const CommandLineOutcome outcome = ReadCommandLine(args);
        EXPECT_FALSE(outcome.run);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_TRUE(std::regex_match(outcome.out, version)) << outcome.out;
        EXPECT_EQ(outcome.err, "");
    }
    for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-h"}}) {
        const CommandLineOutcome outcome = ReadCommandLine(args);
        EXPECT_FALSE(outcome.run);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.err, "");
        for (const char* listed : {"--help", "--version", "--history", "--headless", "--once", "--verbose",
                                   "记住登录信息", "HALVORN_HOME", "XDG_CONFIG_HOME", "JOURNAL_STREAM"})
            EXPECT_NE(outcome.out.find(listed), std::string::npos) << listed;
    }
}

// Rows that leave out verbose get false from the member's initializer. Repeating "--once" is
// accepted; only mixing it with "--headless" is an error.
TEST(CommandLine, HeadlessAndOnceChooseTheUpdaterAlone) {
    const struct {
        std::vector<std::string> args;
        RunMode mode;
        bool verbose = false;
    } cases[] = {
        {{}, RunMode::Window},
        {{"--headless"}, RunMode::Headless},
        {{"--once"}, RunMode::Once},
        {{"--once", "--once"}, RunMode::Once},
        {{"-platform", "xcb", "--headless"}, RunMode::Headless},
        {{"--verbose", "--once"}, RunMode::Once, true},
        {{"--headless", "--verbose"}, RunMode::Headless, true},
    };
    for (const auto& c : cases) {
        const CommandLineOutcome outcome = ReadCommandLine(c.args);
        EXPECT_TRUE(outcome.run) << outcome.err;
        EXPECT_EQ(outcome.mode, c.mode) << testing::PrintToString(c.args);
        EXPECT_EQ(outcome.verbose, c.verbose) << testing::PrintToString(c.args);
    }
}

// --history [N] prints instead of running; N is the next argument only when
// it is a number, and more than are kept prints what is kept.
TEST(CommandLine, HistoryTakesAnOptionalCountOfPasses) {
    // In "--history -platform xcb" the next argument is no number, so the count stays 20 and
    // "-platform" is read as an option of its own. The 23-digit count does not fit in 64 bits and
    // must end at kPassHistoryLimit, neither wrapping round nor being refused.
    const struct {
        std::vector<std::string> args;
        std::size_t count;
    } cases[] = {
        {{"--history"}, 20},
        {{"--history", "5"}, 5},
        {{"--history=7"}, 7},
        {{"-platform", "xcb", "--history", "1"}, 1},
        {{"--history", "-platform", "xcb"}, 20},
        {{"--history", "12345678901234567890123"}, kPassHistoryLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const CommandLineOutcome outcome = ReadCommandLine(c.args);
        // run is true here as well, so it does not tell a history request from an ordinary start;
        // the history field does.
        EXPECT_TRUE(outcome.run) << outcome.err;
        ASSERT_TRUE(outcome.history.has_value());
        EXPECT_EQ(*outcome.history, c.count);
    }
    EXPECT_FALSE(ReadCommandLine({"--once"}).history.has_value());
}

TEST(CommandLine, AnythingElseIsRefusedWithTheUsageOnStderr) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
    // A separate word is taken as the count only if it is numeric: "0" and "000" are refused as
    // counts, but "ten" as an unexpected argument. After "=" everything is the count, even "x" or
    // nothing. The message for "--headless" with "--once" names them in the same order whichever
    // came first.
    const Case cases[] = {
        {{"--bogus"}, "halvorn-dns: unknown option '--bogus'\n"},
        {{"-x"}, "halvorn-dns: unknown option '-x'\n"},
        {{"--"}, "halvorn-dns: unknown option '--'\n"},
        {{"notes.txt"}, "halvorn-dns: unexpected argument 'notes.txt'\n"},
        {{"-"}, "halvorn-dns: unexpected argument '-'\n"},
        {{"-platform"}, "halvorn-dns: option '-platform' needs a value\n"},
        {{"--headless", "--once"}, "halvorn-dns: --headless and --once exclude each other\n"},
        {{"--once", "--headless"}, "halvorn-dns: --headless and --once exclude each other\n"},
        {{"--headless", "--bogus"}, "halvorn-dns: unknown option '--bogus'\n"},
        {{"--history", "0"}, "halvorn-dns: --history needs a number of passes from 1, not '0'\n"},
        {{"--history=x"}, "halvorn-dns: --history needs a number of passes from 1, not 'x'\n"},
        {{"--history="}, "halvorn-dns: --history needs a number of passes from 1, not ''\n"},
        {{"--history", "000"}, "halvorn-dns: --history needs a number of passes from 1, not '000'\n"},
        {{"--history", "ten"}, "halvorn-dns: unexpected argument 'ten'\n"},
        {{"--history", "--once"}, "halvorn-dns: --history and --once exclude each other\n"},
        {{"--headless", "--history"}, "halvorn-dns: --history and --headless exclude each other\n"},
        {{"--verbose"}, "halvorn-dns: --verbose goes with --headless or --once\n"},
        // Refused before a later --help or --version is reached.
        {{"--bogus", "--version"}, "halvorn-dns: unknown option '--bogus'\n"},
    };
    // Each refusal is its error line followed by the complete help text, so the expected usage is
    // taken from "--help" and not copied into the table.
    const CommandLineOutcome help = ReadCommandLine({"--help"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        const CommandLineOutcome outcome = ReadCommandLine(c.args);
        EXPECT_FALSE(outcome.run);
        EXPECT_EQ(outcome.exitCode, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.error + help.out);
    }
}

}  // namespace
}  // namespace halvorn
