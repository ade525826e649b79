#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "launcher/CommandLine.h"

namespace halvorn {
namespace {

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
        for (const char* listed : {"--help", "--version", "--headless", "--once", "记住登录信息", "HALVORN_HOME",
                                   "XDG_CONFIG_HOME"})
            EXPECT_NE(outcome.out.find(listed), std::string::npos) << listed;
    }
}

TEST(CommandLine, HeadlessAndOnceChooseTheUpdaterAlone) {
    const struct {
        std::vector<std::string> args;
        RunMode mode;
    } cases[] = {
        {{}, RunMode::Window},
        {{"--headless"}, RunMode::Headless},
        {{"--once"}, RunMode::Once},
        {{"--once", "--once"}, RunMode::Once},
        {{"-platform", "xcb", "--headless"}, RunMode::Headless},
    };
    for (const auto& c : cases) {
        const CommandLineOutcome outcome = ReadCommandLine(c.args);
        EXPECT_TRUE(outcome.run) << outcome.err;
        EXPECT_EQ(outcome.mode, c.mode) << testing::PrintToString(c.args);
    }
}

TEST(CommandLine, AnythingElseIsRefusedWithTheUsageOnStderr) {
    struct Case {
        std::vector<std::string> args;
        const char* error;
    };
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
        // Refused before a later --help or --version is reached.
        {{"--bogus", "--version"}, "halvorn-dns: unknown option '--bogus'\n"},
    };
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
