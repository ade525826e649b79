/*
 * Exercises the log of passes that lives in the same SQLite file as reclist. Entries go in through
 * a PassHistory object, come back newest first through the free function ReadPassHistory, and are
 * turned into text by PrintPassHistory. Both readers take only a path, so they share nothing with
 * the writer but the file. The fixture gives each test a fresh file, Pass builds entries that
 * carry their own consistency check, and Query looks at the tables directly, past the code under
 * test.
 */
#include "store/PassHistory.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/scoped_env.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;

// A pass that rewrote `rewritten` records: its details say how many, so a
// reader can tell a whole entry from a torn one.
PassEntry Pass(int rewritten, std::int64_t startedAt = 1'700'000'000) {
    PassEntry e;
    e.startedAt = startedAt;
    e.durationMs = 1234;
    // Exactly one address per entry: the test that reads beside a writer takes any other count for
    // a torn entry.
    e.addresses = {{"IPv4", "203.0.113.7", "198.51.100.1"}};
    for (int i = 0; i < rewritten; ++i)
        e.rewritten.push_back({"r" + std::to_string(i) + ".example.com", "198.51.100.1", "203.0.113.7", ""});
    e.completed = true;
    e.message = std::to_string(rewritten);
    return e;
}

// Columns are joined with | and each row ends in a newline, with NULL shown as -, so the row
// ('101', 1) becomes 101|1. A statement that cannot be prepared gives an empty string, which
// matches none of the texts expected here and so still fails the check.
std::string Query(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string out;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* target, int n, char** values, char**) {
            auto& text = *static_cast<std::string*>(target);
            for (int i = 0; i < n; ++i) text += std::string(i ? "|" : "") + (values[i] ? values[i] : "-");
            text += "\n";
            return 0;
        },
        &out, nullptr);
    sqlite3_close(db);
    return out;
}

class PassHistoryTest : public ::testing::Test {
protected:
    void SetUp() override { test::StoreFile::Shipped(file_, "INSERT INTO reclist VALUES ('101', 1);"); }
    test::TempDir dir_;
    // Must stay declared after dir_, since members are initialized in declaration order and this
    // one is built from it.
    fs::path file_ = dir_ / "data.mdb";
};

TEST_F(PassHistoryTest, AnEntryReadsBackWholeAndReclistStaysAsItWas) {
    PassEntry e = Pass(2);
    e.addresses.push_back({"IPv6", "", ""});
    e.rejected = {{"mail.example.com", "198.51.100.1", "203.0.113.7", "记录不存在"}};
    // An empty domain marks a failure to list the domains themselves; the printed form names it
    // 域名列表.
    e.listFailures = {{"example.org", "连接服务器失败"}, {"", "未知错误"}};
    e.completed = false;
    e.message = "连接服务器失败";
    e.hook = PassHook{3, false, "line 1\nline 2"};

    PassHistory history(file_.string());
    const std::int64_t id = history.Append(e);
    const std::vector<PassEntry> read = ReadPassHistory(file_.string(), 10);
    ASSERT_EQ(read.size(), 1u);
    const PassEntry& r = read[0];
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.startedAt, e.startedAt);
    EXPECT_EQ(r.durationMs, e.durationMs);
    EXPECT_FALSE(r.completed);
    EXPECT_EQ(r.message, e.message);
    ASSERT_EQ(r.addresses.size(), 2u);
    EXPECT_EQ(r.addresses[0].address, "203.0.113.7");
    EXPECT_EQ(r.addresses[0].previous, "198.51.100.1");
    EXPECT_EQ(r.addresses[1].family, "IPv6");
    EXPECT_EQ(r.addresses[1].address, "");
    ASSERT_EQ(r.rewritten.size(), 2u);
    EXPECT_EQ(r.rewritten[1].name, "r1.example.com");
    EXPECT_EQ(r.rewritten[1].oldValue, "198.51.100.1");
    ASSERT_EQ(r.rejected.size(), 1u);
    EXPECT_EQ(r.rejected[0].message, "记录不存在");
    ASSERT_EQ(r.listFailures.size(), 2u);
    EXPECT_EQ(r.listFailures[0].domain, "example.org");
    EXPECT_EQ(r.listFailures[1].message, "未知错误");
    ASSERT_TRUE(r.hook);
    EXPECT_EQ(r.hook->status, 3);
    EXPECT_EQ(r.hook->errorText, "line 1\nline 2");

    // The described queries still read the table as they did.
    EXPECT_EQ(Query(file_, "Select * from reclist"), "101|1\n");
}

TEST_F(PassHistoryTest, TheHookIsFilledInLater) {
    PassHistory history(file_.string());
    const std::int64_t id = history.Append(Pass(1));
    // at(0) throws if the entry is missing, which fails the test instead of reading past the end.
    EXPECT_FALSE(ReadPassHistory(file_.string(), 1).at(0).hook);
    history.SetHook(id, PassHook{137, true, "partial"});
    const PassEntry r = ReadPassHistory(file_.string(), 1).at(0);
    ASSERT_TRUE(r.hook);
    EXPECT_EQ(r.hook->status, 137);
    EXPECT_TRUE(r.hook->timedOut);
    EXPECT_EQ(r.hook->errorText, "partial");
}

TEST_F(PassHistoryTest, NewestFirstKeepingTheLastThousand) {
    PassHistory history(file_.string());
    // Three more than are kept, so trimming has to drop exactly the entries with i = 0, 1 and 2.
    const int total = static_cast<int>(kPassHistoryLimit) + 3;
    std::int64_t first = 0;
    for (int i = 0; i < total; ++i) {
        // Start times one second apart identify each entry, and the number of details cycles
        // through 0, 1, 2, so details attached to the wrong pass show up.
        const std::int64_t id = history.Append(Pass(i % 3, 1'700'000'000 + i));
        // Ids are taken to rise by one per append, so the dropped passes are first to first + 2
        // and the check below looks for details under first + 3.
        if (i == 0) first = id;
    }
    const std::vector<PassEntry> three = ReadPassHistory(file_.string(), 3);
    ASSERT_EQ(three.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        // With a limit of 1000, total is 1003 and k = 0 is the entry with i = 1002, which has 1002
        // % 3 = 0 rewritten records; k = 1 has 2 and k = 2 has 1.
        EXPECT_EQ(three[k].startedAt, 1'700'000'000 + total - 1 - k) << "not newest first";
        EXPECT_EQ(three[k].rewritten.size(), static_cast<std::size_t>((total - 1 - k) % 3));
    }
    const std::vector<PassEntry> all = ReadPassHistory(file_.string(), 5000);
    ASSERT_EQ(all.size(), kPassHistoryLimit);
    EXPECT_EQ(all.back().startedAt, 1'700'000'000 + 3) << "the three oldest were to go";
    // The details of the dropped passes went with them.
    EXPECT_EQ(Query(file_, "SELECT count(*) FROM passhistory_items WHERE pass < " + std::to_string(first + 3)), "0\n");
    EXPECT_EQ(Query(file_, "SELECT count(*) FROM passhistory"), std::to_string(kPassHistoryLimit) + "\n");
}

TEST_F(PassHistoryTest, AReadBesideAWriterSeesOnlyWholeEntries) {
    std::atomic<bool> done{false};
    std::atomic<int> written{0};
    // A plain string is enough: only the writer touches it until join, and the main thread reads
    // it after.
    std::string writeError;
    std::thread writer([&] {
        try {
            // The small limit makes appends trim old entries from the 51st on, so reads meet
            // deletions as well as insertions.
            PassHistory history(file_.string(), 50);
            for (int i = 0; i < 300; ++i) {
                history.Append(Pass(i % 7));
                ++written;
                // Passes come minutes apart; back to back, on a loaded
                // machine, the writer could keep the reader waiting past
                // its lock time-out.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        } catch (const std::exception& e) {
            // An exception leaving a thread function would end the whole program, so it is carried
            // out as text.
            writeError = e.what();
        }
        // Set after a failure too, or the reading loop would never end.
        done = true;
    });
    // Reads until the writer is done; the first torn entry or failed read ends it.
    std::string readProblem;
    int reads = 0;
    // The reads == 0 part guarantees one read even if the writer finishes before the loop starts.
    while (readProblem.empty() && (!done || reads == 0)) {
        try {
            for (const PassEntry& e : ReadPassHistory(file_.string(), 100)) {
                if (std::to_string(e.rewritten.size()) != e.message || e.addresses.size() != 1u)
                    readProblem = "a torn entry in read " + std::to_string(reads) + ": " + e.message;
            }
        } catch (const std::exception& e) {
            // Caught here because unwinding past a writer that is not yet joined would terminate
            // the program.
            readProblem = "read " + std::to_string(reads) + ": " + e.what();
        }
        ++reads;
    }
    writer.join();
    EXPECT_EQ(readProblem, "");
    EXPECT_EQ(writeError, "");
    EXPECT_EQ(written, 300);
    EXPECT_EQ(ReadPassHistory(file_.string(), 100).size(), 50u);
}

TEST_F(PassHistoryTest, ReadsWhileAPassHoldsTheStoreForWriting) {
    PassHistory(file_.string()).Append(Pass(2));
    RecordStore store;
    store.SetConnectionString(file_.string());
    // Adds the visit column, without which MarkSeen fails on the shipped table.
    store.Execute(kMigrationStatement);
    store.SetQueryText(kSelectAllStatement);
    QueryScope pass(store);
    ASSERT_TRUE(store.Locate("101"));
    store.MarkSeen();
    // Marks are otherwise held back until the use closes; writing them now makes the open
    // transaction a writing one while the history is read.
    store.WriteMarks();
    const std::vector<PassEntry> read = ReadPassHistory(file_.string(), 10);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].rewritten.size(), 2u);
    pass.Close();
}

TEST_F(PassHistoryTest, ReadingNeitherWritesNorNeedsTheTables) {
    fs::permissions(file_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Missing history tables count as an empty history, whereas a missing file, below, is an
    // error.
    EXPECT_TRUE(ReadPassHistory(file_.string(), 10).empty());
    EXPECT_EQ(Query(file_, "SELECT count(*) FROM sqlite_master WHERE name LIKE 'passhistory%'"), "0\n");
    EXPECT_THROW(ReadPassHistory((dir_ / "missing.mdb").string(), 10), StoreError);
    EXPECT_FALSE(fs::exists(dir_ / "missing.mdb"));
    // Nor does a write create the file.
    EXPECT_THROW(PassHistory((dir_ / "missing.mdb").string()).Append(Pass(0)), StoreError);
    EXPECT_FALSE(fs::exists(dir_ / "missing.mdb"));
}

TEST_F(PassHistoryTest, AFailedWriteLeavesNothingBehind) {
    PassHistory history(file_.string());
    history.Append(Pass(1));
    // Another program holds the file for writing past the wait.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // Takes SQLite's write lock at once, without waiting for a first change.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_THROW(history.Append(Pass(2)), StoreError);
    // Releases the lock, which the next append needs.
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(ReadPassHistory(file_.string(), 10).size(), 1u);
    // And the connection is fit for the next one.
    history.Append(Pass(3));
    const std::vector<PassEntry> read = ReadPassHistory(file_.string(), 10);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].rewritten.size(), 3u);
}

TEST_F(PassHistoryTest, PrintsTheLastPassesAsText) {
    const test::ScopedEnv utc("TZ", "UTC");
    // Makes the C library take up the changed TZ, so the expected times can be written in UTC.
    tzset();
    PassHistory history(file_.string());
    PassEntry failed;
    failed.startedAt = 1'700'000'000;
    // Printed as 0.0 秒: durations are cut to tenths, not rounded, as 80 ms would otherwise show as
    // 0.1.
    failed.durationMs = 80;
    // With no address obtained, the line reads 获取失败 and the previous address is left out.
    failed.addresses = {{"IPv4", "", "203.0.113.7"}};
    failed.message = "未连接";
    history.Append(failed);
    // 300 seconds after the failed pass, hence 22:18:20 against 22:13:20, and printed first as the
    // newer one.
    PassEntry good = Pass(1, 1'700'000'300);
    good.rejected = {{"mail.example.com", "198.51.100.1", "203.0.113.7", "记录不存在"}};
    good.listFailures = {{"", "连接服务器失败"}};
    // Status -1 is printed as a hook that could not be started, with the error text indented
    // beneath it.
    good.hook = PassHook{-1, false, "No such file or directory"};
    history.Append(good);

    test::TempDir out;
    const fs::path printed = out / "out.txt";
    std::FILE* file = std::fopen(printed.c_str(), "w");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PrintPassHistory(file_.string(), 5, file, stderr), 0);
    // Closing flushes the buffered text, which must be on disk before it is read back.
    std::fclose(file);
    EXPECT_EQ(test::ReadFile(printed),
              "2023-11-14 22:18:20 +0000  用时 1.2 秒  完成  1\n"
              "  IPv4 203.0.113.7（原 198.51.100.1）\n"
              "  已更新 r0.example.com：198.51.100.1 → 203.0.113.7\n"
              "  被拒绝 mail.example.com：203.0.113.7，记录不存在\n"
              "  列表失败 域名列表：连接服务器失败\n"
              "  钩子 未能启动\n"
              "    No such file or directory\n"
              "2023-11-14 22:13:20 +0000  用时 0.0 秒  未完成  未连接\n"
              "  IPv4 获取失败\n");

    std::FILE* err = std::tmpfile();
    EXPECT_EQ(PrintPassHistory((out / "none.mdb").string(), 5, stdout, err), 1);
    // A stream needs repositioning between writing and reading, and the message starts at the
    // beginning.
    std::rewind(err);
    char line[512] = {};
    ASSERT_NE(std::fgets(line, sizeof line, err), nullptr);
    EXPECT_NE(std::string(line).find("none.mdb"), std::string::npos) << line;
    std::fclose(err);
}

}  // namespace
}  // namespace halvorn
