// halvorn-dns --once and --headless as a service manager or a script runs
// them: the built program with no display, the stand-in as the service, a
// remembered sign-in and a data.mdb that flags some records. Passes come at
// start and on SIGUSR1, as for a user; the one test of a count that runs out
// runs the updater's own code with a count of seconds.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon/HeadlessUpdater.h"
#include "support/config_shim.h"
#include "support/read_only.h"
#include "support/shell_tools.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;
using test::SplitLines;
using test::Fault;
using test::ProgramProcess;
using Strings = std::vector<std::string>;

constexpr const char* kUser = "demo@qelvio.example";
constexpr const char* kPassword = "demo-pass";
constexpr const char* kFirstAddress = "198.51.100.7";
constexpr const char* kSecondAddress = "203.0.113.9";
// Not a window in sight: whatever the test run has, the program gets none.
const Strings kNoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};

// The lines of a log that report this outcome of panel 0 with this address:
// "YYYY-MM-DD HH:MM:SS <panel 0> 本机当前IP：<address>".
int OutcomeLines(const std::string& log, const std::string& panel0, const std::string& address) {
    // After the time: what panel 0 says and the address, then what the pass
    // rewrote, refused or could not list, if anything.
    const std::string outcome = panel0 + " 本机当前IP：" + address;
    int count = 0;
    for (const std::string& line : SplitLines(log)) {
        const bool stamped = line.size() > 20 && line[4] == '-' && line[7] == '-' && line[10] == ' ' &&
                             line[13] == ':' && line[16] == ':' && line[19] == ' ';
        if (!stamped || line.compare(20, outcome.size(), outcome) != 0) continue;
        const std::string rest = line.substr(20 + std::min(outcome.size(), line.size() - 20));
        if (rest.empty() || rest.rfind("；", 0) == 0) ++count;
    }
    return count;
}

// The value of each record of the stand-in, by id.
std::map<std::string, std::string> Values(test::StandinProcess& standin) {
    std::map<std::string, std::string> values;
    for (const std::string& line : SplitLines(standin.StateDump())) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        if (fields.size() > 6 && fields[0] == "record") values[fields[1]] = fields[6];
    }
    return values;
}

class Headless : public ::testing::Test {
protected:
    Headless() {
        standin_.SetEchoAddress(kFirstAddress);
        seeded_ = Values(standin_);
        home_.RememberSignIn(kUser, kPassword);
        // 999 is listed nowhere: a complete pass sweeps its row. 106 and 111
        // are CNAMEs flagged by an older program: no pass writes an address
        // into them, and the first that lists them drops their flags.
        home_.Flags({{"101", true}, {"102", false}, {"106", true}, {"111", true}, {"999", true}});
    }

    std::unique_ptr<ProgramProcess> Start(const Strings& args) {
        auto program = std::make_unique<ProgramProcess>(args, home_.Env(), kNoDisplay);
        EXPECT_TRUE(program->started());
        return program;
    }
    // --headless as main runs it, but counting `period` seconds.
    std::unique_ptr<ProgramProcess> StartCounting(int period) {
        const AppLocation location{test::ProgramExecutable(), home_.dir.string() + "/"};
        const UpdaterOptions options{home_.sealKeyDir(), period};
        auto program = std::make_unique<ProgramProcess>([location, options] {
            SessionState session;
            return HeadlessUpdater(UpdaterMode::Headless, session, location, stderr, options).Run();
        });
        EXPECT_TRUE(program->started());
        return program;
    }
    // Runs to its end and gives the exit status; -1 when it did not end.
    int Run(const Strings& args, std::string* log = nullptr) {
        const auto program = Start(args);
        const int status = program->Wait(30s).value_or(-1);
        if (log) *log = program->Stderr();
        EXPECT_EQ(program->Stderr().find(kPassword), std::string::npos) << program->Stderr();
        return status;
    }
    // The records of the seed with the flagged A record of the demo account on `address`.
    std::map<std::string, std::string> Followed(const std::string& address) const {
        auto values = seeded_;
        values["101"] = address;
        return values;
    }
    Strings Paths() {
        Strings paths;
        for (const auto& r : standin_.RequestLog()) {
            std::string path = r.path;
            if (r.HasField("domain_id")) path += " " + r.Field("domain_id");
            if (r.HasField("record_id")) path += "/" + r.Field("record_id");
            paths.push_back(path);
        }
        return paths;
    }
    test::StandinProcess standin_;
    test::ProgramHome home_{standin_};
    std::map<std::string, std::string> seeded_;
};

TEST_F(Headless, OncePutsTheFlaggedRecordsOnTheAddressAndExitsZero) {
    std::string log;
    EXPECT_EQ(Run({"--once"}, &log), 0) << log;
    EXPECT_EQ(Values(standin_), Followed(kFirstAddress));
    EXPECT_EQ(OutcomeLines(log, "成功", kFirstAddress), 1) << log;
    // Every Modify went out with the account, for a flagged record only.
    for (const auto& r : standin_.RequestLog()) {
        if (r.path != "/API/Record.Modify") continue;
        EXPECT_EQ(r.Field("login_email"), kUser);
        EXPECT_EQ(r.Field("value"), kFirstAddress);
    }
    EXPECT_EQ(home_.Rows(), (Strings{"101:1", "102:0", "106:0", "111:0"})) << "the unlisted row is swept";
}

TEST_F(Headless, OnceWithAnIncompletePassExitsOneAndSweepsNothing) {
    const Strings flagged{"101:1", "102:0", "106:1", "111:1", "999:1"};
    const struct {
        const char* what;
        Fault fault;
        const char* panel0;
        const char* address;  // as panel 2 shows it
        Strings requests;
        Strings rows;
    } cases[] = {
        {"Domain.List fails", {.kind = Fault::Http500, .action = "Domain.List"}, "连接服务器失败", kFirstAddress,
         {"/ip2city.asp", "/API/Domain.List"}, flagged},
        // The last domain's list succeeds: the line still says what failed.
        {"the first domain's Record.List fails", {.kind = Fault::Http500, .count = 1, .action = "Record.List"},
         "更新未完成：example.com: 连接服务器失败", kFirstAddress,
         {"/ip2city.asp", "/API/Domain.List", "/API/Record.List 10", "/API/Record.List 11", "/API/Record.List 12"},
         {"101:1", "102:0", "106:1", "111:0", "999:1"}},
        {"a rewrite is refused", {.kind = Fault::UnknownCode, .count = 1, .action = "Record.Modify"},
         "更新未完成：www.example.com: 未知错误", kFirstAddress,
         {"/ip2city.asp", "/API/Domain.List", "/API/Record.List 10", "/API/Record.List 11", "/API/Record.List 12"},
         {"101:1", "102:0", "106:0", "111:0"}},
        {"the address lookup fails", {.kind = Fault::Refuse, .action = "/ip2city.asp"}, "未连接", "获取IP失败",
         {"/ip2city.asp"}, flagged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin_.ResetState();
        standin_.ClearLog();
        test::StoreFile(home_.store()).Exec("DELETE FROM reclist");
        home_.Flags({{"101", true}, {"102", false}, {"106", true}, {"111", true}, {"999", true}});
        standin_.InjectFault(c.fault);
        std::string log;
        EXPECT_EQ(Run({"--once"}, &log), 1) << log;
        EXPECT_EQ(OutcomeLines(log, c.panel0, c.address), 1) << log;
        EXPECT_EQ(SplitLines(log).size(), 1u) << "one line, the outcome's:\n" << log;
        Strings lists = Paths();
        std::erase_if(lists, [](const std::string& p) { return p.rfind("/API/Record.Modify", 0) == 0; });
        EXPECT_EQ(lists, c.requests);
        EXPECT_EQ(home_.Rows(), c.rows);
    }
}

TEST_F(Headless, WithoutARememberedSignInBothModesExitTwoAndSendNothing) {
    const struct {
        const char* what;
        std::function<void()> setup;
    } cases[] = {
        {"never remembered", [&] { SaveLogin(home_.config().string(), Seal(home_.sealKeyDir()), "", "", false); }},
        {"a name without a password",
         [&] { IniFile(home_.config().string()).WriteString("LOGIN", "USERPWD", ""); }},
        {"a password sealed under another user's key",
         [&] { SaveLogin(home_.config().string(), Seal(home_.dir / "elsewhere"), kUser, kPassword, true); }},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"--once", "--headless"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            home_.RememberSignIn(kUser, kPassword);
            c.setup();
            standin_.ClearLog();
            std::string log;
            EXPECT_EQ(Run({mode}, &log), 2);
            EXPECT_NE(log.find("sign in once with the window and tick \"记住登录信息\""), std::string::npos) << log;
            EXPECT_EQ(SplitLines(log).size(), 1u) << log;
            EXPECT_EQ(Paths(), Strings{});
        }
    }
}

// A remembered sign-in whose seal key cannot be used is not "no remembered
// sign-in": the line names the key file and what is wrong with it, and the
// sealed value stays as it was.
TEST_F(Headless, ARefusedSealKeyIsNamedWithItsReasonAndExitsTwo) {
    const std::filesystem::path key = home_.sealKeyDir() / "seal.key";
    const struct {
        const char* what;
        std::function<void()> spoil;
        std::string why;
    } cases[] = {
        {"readable by others", [&] { std::filesystem::permissions(key, std::filesystem::perms::others_read,
                                                                   std::filesystem::perm_options::add); },
         "可被其他用户读取"},
        {"truncated", [&] { test::WriteFile(key, test::ReadFile(key).substr(0, 20)); }, "长度为 20 字节，应为 32 字节"},
        {"a link", [&] {
             std::filesystem::rename(key, home_.dir / "moved.key");
             std::filesystem::create_symlink(home_.dir / "moved.key", key);
         }, "是符号链接"},
    };
    for (const auto& c : cases) {
        for (const char* mode : {"--once", "--headless"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode);
            std::filesystem::remove_all(home_.sealKeyDir());
            home_.RememberSignIn(kUser, kPassword);
            c.spoil();
            const std::string config = test::ReadFile(home_.config());
            standin_.ClearLog();
            std::string log;
            EXPECT_EQ(Run({mode}, &log), 2);
            EXPECT_EQ(log, "halvorn-dns: the remembered sign-in in " + home_.config().string() +
                               " cannot be read: 密钥文件 " + key.string() + " " + c.why + "，拒绝使用\n");
            EXPECT_EQ(test::ReadFile(home_.config()), config);
            EXPECT_EQ(Paths(), Strings{});
        }
    }
}

// No core file of the updater can hold the password: it is not dumpable and
// its core limit is 0 from before it first opens Config.ini, where the
// sealed password is, to its end.
TEST_F(Headless, OnceIsNotDumpableBeforeItReadsTheSignIn) {
    test::TempDir scratch;
    const std::filesystem::path log = scratch / "shim.log";
    Strings env = home_.Env();
    for (const std::string& entry : test::ConfigShimEnv(log)) env.push_back(entry);
    const test::CoreFilesAllowed cores;  // the program must lower the limit itself
    ProgramProcess program({"--once"}, env, kNoDisplay);
    ASSERT_TRUE(program.started());
    ASSERT_EQ(program.Wait(30s), 0) << program.Stderr();
    const Strings lines = test::ConfigShimLines(log);
    ASSERT_FALSE(lines.empty()) << "the shim saw no open of Config.ini";
    EXPECT_EQ(lines.front(), "open " + home_.config().string() + " dumpable=0 core=0");
    for (const std::string& line : lines) EXPECT_NE(line.find(" dumpable=0 core=0"), std::string::npos) << line;
}

// A data directory that cannot be written: the lock of AppPath is held in
// the runtime directory, so a second updater still finds the first; with no
// runtime directory either, neither starts unlocked.
TEST_F(Headless, AReadOnlyAppPathIsStillLockedOrRefused) {
    test::TempDir runtime;
    test::MakeReadOnly(home_.dir);
    const Strings asUser = test::WithoutRootOverrideLauncher();
    Strings env = home_.Env();
    env.push_back("XDG_RUNTIME_DIR=" + runtime.path().string());
    {
        ProgramProcess first({"--headless"}, env, kNoDisplay, asUser);
        // (Its passes fail at the store, which cannot be written either.)
        ASSERT_TRUE(WaitFor([&] { return standin_.RequestCount("/ip2city.asp") >= 1; }, 20s)) << first.Stderr();
        for (const char* mode : {"--once", "--headless"}) {
            ProgramProcess second({mode}, env, kNoDisplay, asUser);
            EXPECT_EQ(second.Wait(20s), 3) << mode;
            EXPECT_NE(second.Stderr().find("another halvorn-dns (an updater) already runs"), std::string::npos)
                << second.Stderr();
        }
        EXPECT_TRUE(first.Running());
        EXPECT_FALSE(std::filesystem::exists(home_.dir / ".halvorn-dns.lock"));
        int locks = 0;
        for (const auto& entry : std::filesystem::directory_iterator(runtime.path()))
            locks += entry.path().filename().string().rfind("halvorn-dns-", 0) == 0;
        EXPECT_EQ(locks, 1);
    }
    for (const char* mode : {"--once", "--headless"}) {
        SCOPED_TRACE(mode);
        standin_.ClearLog();
        ProgramProcess alone({mode}, home_.Env(), {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_RUNTIME_DIR"},
                             asUser);
        EXPECT_EQ(alone.Wait(20s), 3);
        EXPECT_EQ(alone.Stderr(), "halvorn-dns: cannot open " + (home_.dir / ".halvorn-dns.lock").string() +
                                      ": Permission denied, and $XDG_RUNTIME_DIR names no private directory to "
                                      "hold the lock instead; not starting without the one-instance lock\n");
        EXPECT_EQ(Paths(), Strings{});
    }
}

TEST_F(Headless, FollowsAnAddressChangeAndStopsCleanly) {
    const auto program = StartCounting(2);
    ASSERT_TRUE(WaitFor([&] { return Values(standin_) == Followed(kFirstAddress); }, 20s)) << program->Stderr();
    ASSERT_TRUE(WaitFor([&] { return OutcomeLines(program->Stderr(), "成功", kFirstAddress) == 1; }, 5s));

    // Zeros of the count with the same address send nothing to the service.
    standin_.ClearLog();
    std::this_thread::sleep_for(5s);
    EXPECT_EQ(standin_.RequestCount("/API/Domain.List"), 0) << program->Stderr();
    EXPECT_GE(standin_.RequestCount("/ip2city.asp"), 1) << "the address is looked up at each zero";

    standin_.SetEchoAddress(kSecondAddress);
    EXPECT_TRUE(WaitFor([&] { return Values(standin_) == Followed(kSecondAddress); }, 20s)) << program->Stderr();
    EXPECT_TRUE(WaitFor([&] { return OutcomeLines(program->Stderr(), "成功", kSecondAddress) == 1; }, 5s))
        << program->Stderr();
    EXPECT_EQ(OutcomeLines(program->Stderr(), "成功", kFirstAddress), 1) << program->Stderr();

    program->Signal(SIGTERM);
    EXPECT_EQ(program->Wait(10s), 0);
    const std::string log = program->Stderr();
    EXPECT_EQ(SplitLines(log).back().substr(20), "halvorn-dns: stopped by SIGTERM") << log;
    EXPECT_EQ(log.find(kPassword), std::string::npos) << log;
    EXPECT_EQ(home_.IntegrityCheck(), "ok");
    EXPECT_EQ(home_.Rows(), (Strings{"101:1", "102:0", "106:0", "111:0"}));
}

TEST_F(Headless, Sigusr1AsksForAPassAtTheNextTick) {
    const auto program = Start({"--headless"});
    ASSERT_TRUE(WaitFor([&] { return OutcomeLines(program->Stderr(), "成功", kFirstAddress) == 1; }, 20s))
        << program->Stderr();
    // Records changed behind its back: only a forced pass puts them right,
    // since the address stays the same.
    standin_.ResetState();
    standin_.ClearLog();
    program->Signal(SIGUSR1);
    EXPECT_TRUE(WaitFor([&] { return OutcomeLines(program->Stderr(), "成功", kFirstAddress) == 2; }, 5s))
        << program->Stderr();
    EXPECT_TRUE(program->Running());
    EXPECT_EQ(Values(standin_), Followed(kFirstAddress));
    EXPECT_EQ(Paths(), (Strings{"/ip2city.asp", "/ip2city.asp", "/API/Domain.List", "/API/Record.List 10",
                                "/API/Record.Modify 10/101"}))
        << "the tick's lookup, the pass's lookup, then the pass over the one domain with flags";
}

// What the updater has loaded once it has done a pass, checked again after
// a pass asked for by SIGUSR1: nothing of a window, even with a display
// there to find.
TEST_F(Headless, TheUpdaterMapsNoWindowDisplayFontOrGlLibrary) {
    const auto program = std::make_unique<ProgramProcess>(Strings{"--headless"}, home_.Env());
    ASSERT_TRUE(program->started());
    for (int pass = 1; pass <= 2; ++pass) {
        SCOPED_TRACE(pass);
        if (pass == 2) program->Signal(SIGUSR1);
        ASSERT_TRUE(WaitFor([&] { return OutcomeLines(program->Stderr(), "成功", kFirstAddress) == pass; }, 20s))
            << program->Stderr();
        const std::string maps = test::ReadFile("/proc/" + std::to_string(program->pid()) + "/maps");
        ASSERT_NE(maps.find("/libcurl"), std::string::npos) << "not the maps of the updater after a pass:\n" << maps;
        for (const char* library : {"libQt6", "libxcb", "libX11", "libwayland", "libfontconfig", "libfreetype",
                                    "libharfbuzz", "libEGL", "libGL", "libxkbcommon", "libdbus-1", "halvorn-window"})
            EXPECT_EQ(maps.find(library), std::string::npos) << library;
    }
}

// A stop that arrives while a request waits for its answer: the answer is
// taken, nothing more is sent, and the store keeps what it had.
TEST_F(Headless, AStopSignalLetsTheRequestUnderWayFinish) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        standin_.ResetState();
        standin_.ClearLog();
        standin_.InjectFault({.kind = Fault::Delay, .action = "Record.List", .delayMs = 1500});
        const auto program = Start({"--headless"});
        ASSERT_TRUE(WaitFor([&] { return standin_.RequestCount("/API/Record.List") == 1; }, 20s)) << program->Stderr();
        const auto sent = std::chrono::steady_clock::now();
        program->Signal(signal);
        EXPECT_EQ(program->Wait(10s), 0) << program->Stderr();
        EXPECT_GE(std::chrono::steady_clock::now() - sent, 1s) << "it did not wait for the answer";
        EXPECT_EQ(Paths(), (Strings{"/ip2city.asp", "/API/Domain.List", "/API/Record.List 10"}));
        EXPECT_EQ(Values(standin_), seeded_);
        EXPECT_EQ(home_.IntegrityCheck(), "ok");
        // The listed domain's CNAME lost its flag; nothing was swept.
        EXPECT_EQ(home_.Rows(), (Strings{"101:1", "102:0", "106:0", "111:1", "999:1"}));
        EXPECT_EQ(SplitLines(program->Stderr()).back().substr(20),
                  std::string("halvorn-dns: stopped by SIG") + sigabbrev_np(signal))
            << program->Stderr();
    }
}

TEST_F(Headless, OneUpdaterPerAppPathAndAKilledOneLeavesNoLock) {
    auto first = Start({"--headless"});
    ASSERT_TRUE(WaitFor([&] { return OutcomeLines(first->Stderr(), "成功", kFirstAddress) == 1; }, 20s))
        << first->Stderr();
    standin_.ClearLog();
    for (const char* mode : {"--once", "--headless"}) {
        SCOPED_TRACE(mode);
        std::string log;
        EXPECT_EQ(Run({mode}, &log), 3);
        EXPECT_NE(log.find("already runs for " + home_.dir.string() + "/"), std::string::npos) << log;
    }
    EXPECT_EQ(Paths(), Strings{}) << "the second ones sent nothing";

    first->Signal(SIGKILL);
    ASSERT_EQ(first->Wait(10s), 128 + SIGKILL);
    std::string log;
    EXPECT_EQ(Run({"--once"}, &log), 0) << log;
}

}  // namespace
}  // namespace halvorn
