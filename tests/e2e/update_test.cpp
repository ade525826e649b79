// The whole program keeping marked records on this machine's address with no
// user input: a remembered sign-in, the stand-in as the service, and a
// data.mdb that flags some records.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Seal.h"
#include "service/LoginSettings.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"

extern char** environ;

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Shell;
using test::WaitFor;

// halvorn-dns as a user starts it, with its home and configuration directory
// moved into the test's and the period shortened.
class Client {
public:
    Client(const test::TempDir& home, int periodSeconds) {
        const std::string exe = std::string(HALVORN_BIN_DIR) + "/halvorn-dns";
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("LC_ALL=", 0) == 0 || entry.rfind("HALVORN_", 0) == 0 ||
                entry.rfind("XDG_CONFIG_HOME=", 0) == 0)
                continue;
            env.push_back(entry);
        }
        env.push_back("LC_ALL=C.UTF-8");
        env.push_back("HALVORN_HOME=" + home.path().string());
        env.push_back("XDG_CONFIG_HOME=" + (home / "config").string());
        env.push_back("HALVORN_TEST_PERIOD_S=" + std::to_string(periodSeconds));
        std::vector<char*> envp;
        for (auto& entry : env) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string arg0 = exe;
        char* argv[] = {arg0.data(), nullptr};
        if (posix_spawn(&pid_, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) pid_ = -1;
    }
    ~Client() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    bool started() const { return pid_ > 0; }
    bool alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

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

TEST(Program, KeepsFlaggedRecordsOnTheAddressWithNoUserInput) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::StandinProcess standin;
    standin.SetEchoAddress("198.51.100.7");
    const std::string seeded = standin.StateDump();

    test::TempDir home;
    const std::string config = (home / "Config.ini").string();
    std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini", config);
    {
        IniFile ini(config);
        ini.WriteString("SERVICE", "ApiBaseUrl", standin.baseUrl());
        ini.WriteString("SERVICE", "AddressPageUrl", standin.baseUrl() + "/ip2city.asp");
    }
    // Sealed where the program will look for its key, under its XDG_CONFIG_HOME.
    SaveLogin(config, Seal(home / "config" / "halvorn-dns"), "demo@qelvio.example", "demo-pass", true);
    SaveAutoLogin(config, true);
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home / "data.mdb").c_str(), &db), SQLITE_OK);
        const std::string sql = test::ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql") +
                                "INSERT INTO reclist VALUES ('101', 1); INSERT INTO reclist VALUES ('102', 0);"
                                "INSERT INTO reclist VALUES ('106', 1); INSERT INTO reclist VALUES ('111', 1);";
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    const std::set<std::string> flagged{"101", "106", "111"};

    Client client(home, 3);
    ASSERT_TRUE(client.started());
    const std::string first = WithValues(seeded, flagged, "198.51.100.7");
    EXPECT_TRUE(WaitFor([&] { return standin.StateDump() == first; }, 20s))
        << "after the first pass the service holds:\n" << standin.StateDump();
    EXPECT_TRUE(client.alive());
    EXPECT_EQ(Shell("xdotool search --onlyvisible --name '^登录$' 2>/dev/null"), "") << "no dialog asked for anything";

    standin.SetEchoAddress("203.0.113.9");
    const std::string second = WithValues(seeded, flagged, "203.0.113.9");
    EXPECT_TRUE(WaitFor([&] { return standin.StateDump() == second; }, 15s))
        << "after the address changed the service holds:\n" << standin.StateDump();
    EXPECT_TRUE(client.alive());

    // Every pass asked for the lists and rewrote only what was flagged.
    for (const auto& r : standin.RequestLog()) {
        if (r.path != "/API/Record.Modify") continue;
        EXPECT_TRUE(flagged.count(r.Field("record_id"))) << r.Field("record_id");
        EXPECT_EQ(r.Field("login_email"), "demo@qelvio.example");
    }
}

}  // namespace
}  // namespace halvorn
