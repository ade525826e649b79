// What the window-less updater says of its passes: --once over both
// families, one line per outcome with its priority when standard error is
// the journal, --verbose, and a --once that a signal stops. The built
// program (or its own code in a child, where the test must set up its
// standard error), the stand-in as the service with an AAAA record beside
// the A records, and IPv6 from its echo page on ::1.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "daemon/HeadlessUpdater.h"
#include "platform/IniFile.h"
#include "support/dual_stack.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Fault;
using test::ProgramProcess;
using test::SplitLines;
using test::WaitFor;
using Strings = std::vector<std::string>;

constexpr const char* kUser = "demo@qelvio.example";
constexpr const char* kPassword = "demo-pass";
const Strings kNoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
const std::string kAaaa = test::kAaaaRecord;

struct Seed {
    test::TempDir dir;
    std::string path = test::WriteDualStackSeed(dir.path());
};

class HeadlessOutcome : public ::testing::Test {
protected:
    HeadlessOutcome() {
        standin_.SetEchoAddress("198.51.100.7", {.family = 4});
        standin_.SetEchoAddress("2001:db8::7", {.family = 6});
        IniFile(home_.config().string()).WriteString("SERVICE", "IPv6Sources", test::IPv6EchoPage(standin_));
        home_.RememberSignIn(kUser, kPassword);
        home_.Flags({{"101", true}, {kAaaa, true}});
    }
    int Once(std::string* log, const Strings& args = {"--once"}) {
        ProgramProcess program(args, home_.Env(), kNoDisplay);
        const int status = program.Wait(30s).value_or(-1);
        *log = program.Stderr();
        return status;
    }
    // "id=value" of each Record.Modify, in order.
    Strings Modifies() {
        Strings out;
        for (const auto& r : standin_.RequestLog())
            if (r.path == "/API/Record.Modify") out.push_back(r.Field("record_id") + "=" + r.Field("value"));
        return out;
    }
    // --once in a child whose standard error is the journal's stream, as
    // systemd would have named it.
    int OnceToTheJournal(bool verbose, std::string* log) {
        const AppLocation location{test::ProgramExecutable(), home_.dir.string() + "/"};
        const UpdaterOptions options{home_.sealKeyDir(), kUpdatePeriodSeconds, verbose};
        ProgramProcess program([location, options] {
            struct stat st {};
            ::fstat(2, &st);
            const std::string stream = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
            ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
            SessionState session;
            return HeadlessUpdater(UpdaterMode::Once, session, location, stderr, options).Run();
        });
        const int status = program.Wait(30s).value_or(-1);
        *log = program.Stderr();
        return status;
    }

    Seed seed_;
    test::StandinProcess standin_{{.seed = seed_.path}};
    test::ProgramHome home_{standin_};
};

TEST_F(HeadlessOutcome, OnceFollowsEachFamilyWithItsOwnRecords) {
    const struct {
        const char* what;
        const char* v4;
        const char* v6;
        Strings modifies;
        const char* line;  // after the time
    } cases[] = {
        {"the first pass", "198.51.100.7", "2001:db8::7", {"101=198.51.100.7", kAaaa + "=2001:db8::7"},
         "成功 本机当前IP：198.51.100.7 2001:db8::7；已更新 1 条记录为 198.51.100.7：www.example.com，"
         "1 条记录为 2001:db8::7：v6.example.com"},
        // The page writes it in capitals; the record and the line get it in canonical form.
        {"the IPv6 address changed", "198.51.100.7", "2001:DB8::9", {kAaaa + "=2001:db8::9"},
         "成功 本机当前IP：198.51.100.7 2001:db8::9；IPv6 已变为 2001:db8::9（原 2001:db8::7）；"
         "已更新 1 条记录为 2001:db8::9：v6.example.com"},
        {"the IPv4 address changed", "203.0.113.9", "2001:db8::9", {"101=203.0.113.9"},
         "成功 本机当前IP：203.0.113.9 2001:db8::9；IPv4 已变为 203.0.113.9（原 198.51.100.7）；"
         "已更新 1 条记录为 203.0.113.9：www.example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin_.SetEchoAddress(c.v4, {.family = 4});
        standin_.SetEchoAddress(c.v6, {.family = 6});
        standin_.ClearLog();
        std::string log;
        EXPECT_EQ(Once(&log), 0) << log;
        EXPECT_EQ(Modifies(), c.modifies);
        // One line, with both addresses and what was rewritten.
        const Strings lines = SplitLines(log);
        ASSERT_EQ(lines.size(), 1u) << log;
        EXPECT_TRUE(std::regex_match(lines[0].substr(0, 20), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d )")))
            << lines[0];
        EXPECT_EQ(lines[0].substr(20), c.line);
    }
}

TEST_F(HeadlessOutcome, EachLineCarriesItsPriorityWhenStandardErrorIsTheJournal) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        int status;
        Strings priorities;  // of the lines, in order
    } cases[] = {
        {"a complete pass: info", [] {}, 0, {"<6>"}},
        {"a refused rewrite: warning", [&] { standin_.InjectFault({.kind = Fault::UnknownCode, .action = "Record.Modify"}); },
         1, {"<4>"}},
        {"no remembered sign-in: err",
         [&] { SaveLogin(home_.config().string(), Seal(home_.sealKeyDir()), "", "", false); }, 2, {"<3>"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin_.ResetState();
        standin_.ClearFaults();
        home_.RememberSignIn(kUser, kPassword);
        c.arrange();
        std::string log;
        EXPECT_EQ(OnceToTheJournal(false, &log), c.status) << log;
        Strings priorities;
        for (const std::string& line : SplitLines(log)) priorities.push_back(line.substr(0, 3));
        EXPECT_EQ(priorities, c.priorities) << log;
    }
}

// A line per request at debug: the action or the page, how it was
// answered; never a value sent, the password or the account.
TEST_F(HeadlessOutcome, VerboseTellsEachRequestAndNothingSent) {
    std::string log;
    ASSERT_EQ(OnceToTheJournal(true, &log), 0) << log;
    Strings debug;
    for (const std::string& line : SplitLines(log)) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
        EXPECT_EQ(line.find("demo"), std::string::npos) << line;
        if (line.rfind("<7>", 0) != 0) continue;
        EXPECT_EQ(line.find("198.51.100.7"), std::string::npos) << "no value sent: " << line;
        EXPECT_EQ(line.find("2001:db8"), std::string::npos) << "no value sent: " << line;
        debug.push_back(line.substr(23));  // after "<7>" and the time
    }
    const std::string port = std::to_string(standin_.port());
    EXPECT_EQ(debug, (Strings{"GET http://127.0.0.1:" + port + "/ip2city.asp (IPv4): HTTP 200",
                              "GET http://[::1]:" + port + "/ip2city.asp (IPv6): HTTP 200",
                              "Domain.List: HTTP 200, code 1", "Record.List: HTTP 200, code 1",
                              "Record.Modify: HTTP 200, code 1", "Record.Modify: HTTP 200, code 1",
                              "Record.List: HTTP 200, code 1", "Record.List: HTTP 200, code 1"}))
        << log;
    EXPECT_TRUE(SplitLines(log).back().starts_with("<6>")) << "then the outcome";
}

TEST_F(HeadlessOutcome, VerboseGoesWithAnUpdaterModeOnly) {
    std::string log;
    EXPECT_EQ(Once(&log, {"--verbose"}), 2);
    EXPECT_NE(log.find("--verbose goes with --headless or --once"), std::string::npos) << log;
    EXPECT_TRUE(standin_.RequestLog().empty());
}

// SIGTERM while a request waits: the answer is taken, nothing more is
// sent, and the one line says it was stopped; the exit status says so too.
TEST_F(HeadlessOutcome, OnceStoppedByASignalSaysSoAndExitsFour) {
    standin_.InjectFault({.kind = Fault::Delay, .action = "Record.List", .delayMs = 1500});
    ProgramProcess program({"--once"}, home_.Env(), kNoDisplay);
    ASSERT_TRUE(WaitFor([&] { return standin_.RequestCount("/API/Record.List") == 1; }, 20s)) << program.Stderr();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(10s), kUpdaterStopped) << program.Stderr();
    const Strings lines = SplitLines(program.Stderr());
    ASSERT_EQ(lines.size(), 1u) << program.Stderr();
    EXPECT_EQ(lines[0].substr(20), "halvorn-dns: stopped by SIGTERM before the pass was over");
    EXPECT_EQ(standin_.RequestCount("/API/Record.List"), 1) << "nothing more was sent";
}

}  // namespace
}  // namespace halvorn
