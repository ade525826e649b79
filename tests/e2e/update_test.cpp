// The whole program keeping marked records on this machine's address: a
// remembered sign-in, the stand-in as the service, and a data.mdb that flags
// some records. The first pass comes with no user input; the next one, after
// the address changed, when the user asks for it with "登录", since five
// minutes are too long to wait for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/IniFile.h"
#include "support/dual_stack.h"
#include "support/program_home.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"
#include "support/x_session.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Shell;
using test::WaitFor;
namespace x = test::x;

// The stand-in's state with the value of the given records replaced.
std::string WithValues(const std::string& dump, const std::set<std::string>& ids, const std::string& value) {
    std::istringstream lines(dump);
    std::string out, line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) fields.push_back(field);
        if (fields.size() > 6 && fields[0] == "record" && ids.count(fields[1])) {
            fields[6] = value;
            line.clear();
            for (std::size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + fields[i];
        }
        out += line + "\n";
    }
    return out;
}

// The program's visible window of that title, or empty.
std::string VisibleWindow(const test::ProgramProcess& program, const std::string& title) {
    const std::vector<std::string> windows = x::Windows(title, program.pid());
    return windows.empty() ? std::string() : windows.front();
}

// The value of each record of the stand-in, by id.
std::map<std::string, std::string> Values(test::StandinProcess& standin) {
    std::map<std::string, std::string> values;
    for (const std::string& line : test::SplitLines(standin.StateDump())) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) fields.push_back(field);
        if (fields.size() > 6 && fields[0] == "record") values[fields[1]] = fields[6];
    }
    return values;
}

// What a user does to have a pass now: a second start brings the window
// back (from the tray too); its "登录" button, and the login dialog closed
// with Escape.
void AskForAPassWithTheLoginCommand(const test::ProgramProcess& client, const std::vector<std::string>& env) {
    test::ProgramProcess raise({}, env);
    EXPECT_EQ(raise.Wait(20s), 0) << raise.Stderr();
    std::string window;
    ASSERT_TRUE(WaitFor([&] { return !(window = VisibleWindow(client, "Halvorn智能DNS")).empty(); }, 10s))
        << client.Stderr();
    x::Click(window, 24, 28);
    std::string dialog;
    ASSERT_TRUE(WaitFor([&] { return !(dialog = VisibleWindow(client, "登录")).empty(); }, 10s))
        << "the login dialog did not open";
    // A dialog takes keys a moment after it is on screen.
    EXPECT_TRUE(WaitFor(
        [&] {
            x::Focus(dialog);
            std::this_thread::sleep_for(300ms);
            x::Key("Escape");
            return WaitFor([&] { return VisibleWindow(client, "登录").empty(); }, 1s);
        },
        10s))
        << "the login dialog did not close";
}

TEST(Program, PutsFlaggedRecordsOnTheAddressAtStartAndOnTheLoginCommand) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::StandinProcess standin;
    standin.SetEchoAddress("198.51.100.7");
    const std::string seeded = standin.StateDump();

    test::ProgramHome home(standin);
    home.RememberSignIn("demo@qelvio.example", "demo-pass", true);
    // 106 and 111 are CNAMEs an older program flagged: they keep their values.
    home.Flags({{"101", true}, {"102", false}, {"106", true}, {"111", true}});
    const std::set<std::string> flagged{"101"};

    test::ProgramProcess client({}, home.Env());
    ASSERT_TRUE(client.started());
    const std::string first = WithValues(seeded, flagged, "198.51.100.7");
    EXPECT_TRUE(WaitFor([&] { return standin.StateDump() == first; }, 20s))
        << "after the first pass the service holds:\n" << standin.StateDump() << client.Stderr();
    EXPECT_TRUE(client.Running()) << client.Stderr();
    EXPECT_EQ(x::Windows("登录"), std::vector<std::string>{}) << "no dialog asked for anything";

    // The address changes. A second start brings the window back; its "登录"
    // button, and the dialog closed with Escape, ask for a pass.
    standin.SetEchoAddress("203.0.113.9");
    ASSERT_NO_FATAL_FAILURE(AskForAPassWithTheLoginCommand(client, home.Env()));
    const std::string second = WithValues(seeded, flagged, "203.0.113.9");
    EXPECT_TRUE(WaitFor([&] { return standin.StateDump() == second; }, 15s))
        << "after the address changed the service holds:\n" << standin.StateDump() << client.Stderr();
    EXPECT_TRUE(client.Running()) << client.Stderr();

    // Every pass asked for the lists and rewrote only what was flagged.
    for (const auto& r : standin.RequestLog()) {
        if (r.path != "/API/Record.Modify") continue;
        EXPECT_TRUE(flagged.count(r.Field("record_id"))) << r.Field("record_id");
        EXPECT_EQ(r.Field("login_email"), "demo@qelvio.example");
    }
}

// Flagged A and AAAA records follow a change of each family, each record
// its own: an IPv6 change rewrites only the AAAA record (in canonical form,
// whatever spelling the page used), an IPv4 change only the A record.
TEST(Program, FollowsEachFamilyWithItsOwnRecords) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::TempDir scratch;
    test::StandinProcess standin({.seed = test::WriteDualStackSeed(scratch.path())});
    standin.SetEchoAddress("198.51.100.7", {.family = 4});
    standin.SetEchoAddress("2001:db8::7", {.family = 6});
    const auto seeded = Values(standin);

    test::ProgramHome home(standin);
    IniFile(home.config().string()).WriteString("SERVICE", "IPv6Sources", test::IPv6EchoPage(standin));
    home.RememberSignIn("demo@qelvio.example", "demo-pass", true);
    home.Flags({{"101", true}, {test::kAaaaRecord, true}, {"106", true}});
    const auto expect = [&](const char* v4, const char* v6) {
        auto values = seeded;
        values["101"] = v4;
        values[test::kAaaaRecord] = v6;
        return values;
    };

    test::ProgramProcess client({}, home.Env());
    ASSERT_TRUE(client.started());
    EXPECT_TRUE(WaitFor([&] { return Values(standin) == expect("198.51.100.7", "2001:db8::7"); }, 20s))
        << "after the first pass the service holds:\n" << standin.StateDump() << client.Stderr();

    // The IPv6 address changes; the page writes it in capitals and in full.
    standin.SetEchoAddress("2001:0DB8:0000:0000:0000:0000:0000:0009", {.family = 6});
    standin.ClearLog();
    ASSERT_NO_FATAL_FAILURE(AskForAPassWithTheLoginCommand(client, home.Env()));
    EXPECT_TRUE(WaitFor([&] { return Values(standin) == expect("198.51.100.7", "2001:db8::9"); }, 15s))
        << standin.StateDump() << client.Stderr();
    const auto modifies = [&] {
        std::vector<std::string> out;
        for (const auto& r : standin.RequestLog())
            if (r.path == "/API/Record.Modify") out.push_back(r.Field("record_id") + "=" + r.Field("value"));
        return out;
    };
    EXPECT_EQ(modifies(), std::vector<std::string>{"107=2001:db8::9"});

    // Then the IPv4 address.
    standin.SetEchoAddress("203.0.113.9", {.family = 4});
    standin.ClearLog();
    ASSERT_NO_FATAL_FAILURE(AskForAPassWithTheLoginCommand(client, home.Env()));
    EXPECT_TRUE(WaitFor([&] { return Values(standin) == expect("203.0.113.9", "2001:db8::9"); }, 15s))
        << standin.StateDump() << client.Stderr();
    EXPECT_EQ(modifies(), std::vector<std::string>{"101=203.0.113.9"});
    EXPECT_TRUE(client.Running()) << client.Stderr();
    EXPECT_EQ(home.Rows(), (std::vector<std::string>{"101:1", "106:0", "107:1"})) << "the CNAME's flag is dropped";
}

}  // namespace
}  // namespace halvorn
