#include "store/RecordStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/store_file.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::TempDir;

// A data.mdb as shipped: the schema file, no visit column yet.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "data.mdb";
        test::StoreFile::Shipped(path_);
    }
    // What start-up does with the store.
    void StartUp(RecordStore& store) {
        store.SetConnectionString(path_.string());
        try {
            store.Execute(kMigrationStatement);
        } catch (const StoreError&) {
        }
        store.SetQueryText(kSelectAllStatement);
    }
    TempDir dir_;
    std::filesystem::path path_;
};

TEST_F(StoreTest, FirstStartAddsVisitAndLaterStartsFailSilently) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('12', 1)");
    {
        RecordStore store;
        StartUp(store);
    }
    EXPECT_EQ(test::StoreFile(path_).ColumnType("visit"), "bit");
    {
        RecordStore store;
        store.SetConnectionString(path_.string());
        EXPECT_THROW(store.Execute(kMigrationStatement), StoreError);
        store.SetQueryText(kSelectAllStatement);
        QueryScope q(store);
        ASSERT_TRUE(store.Locate("12"));
        EXPECT_TRUE(store.AutoFlag());
    }
    // The existing row's mark reads as not seen.
    EXPECT_EQ(test::StoreFile(path_).Rows(), std::vector<std::string>{"12:1:-"});
}

TEST_F(StoreTest, LookupIsExactNeverByPrefix) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('12', 0), ('123', 1)");
    RecordStore store;
    StartUp(store);
    QueryScope q(store);
    ASSERT_TRUE(store.Locate("12"));
    EXPECT_FALSE(store.AutoFlag()) << "found 123 instead of 12";
    ASSERT_TRUE(store.Locate("123"));
    EXPECT_TRUE(store.AutoFlag());
    EXPECT_FALSE(store.Locate("1"));
    EXPECT_FALSE(store.Locate("1234"));
    EXPECT_FALSE(store.Locate(""));
}

TEST_F(StoreTest, SyncFlagReadsFalseWhenEmptyOrFalse) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('n', NULL), ('f', 0), ('t', 1), ('s', 'true')");
    RecordStore store;
    StartUp(store);
    QueryScope q(store);
    const struct {
        const char* id;
        bool flag;
    } cases[] = {{"n", false}, {"f", false}, {"t", true}, {"s", true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(store.Locate(c.id));
        EXPECT_EQ(store.AutoFlag(), c.flag) << c.id;
    }
}

// Flags written as text by another program read by the rule of AutoFlag,
// in the shipped table (whose yes/no column takes numbers as numbers) and
// in one whose column keeps every text as text.
TEST(StoreTextFlags, ReadByTheYesNoRule) {
    const struct {
        const char* stored;  // an SQL literal
        bool flag;
    } values[] = {
        {"'yes'", true}, {"'YES'", true}, {"'Yes'", true}, {"'true'", true}, {"'TRUE'", true},
        {"'1'", true},   {"'2'", true},   {"' 1'", true},  {"'-1'", true},   {"'0.5'", true},
        {"'0'", false},  {"'0.0'", false}, {"'false'", false}, {"'FALSE'", false}, {"''", false},
        {"'no'", false}, {"'off'", false}, {"'y'", false}, {"'yes '", false}, {"NULL", false},
    };
    for (const char* column : {"Auto BIT", "Auto TEXT"}) {
        SCOPED_TRACE(column);
        TempDir dir;
        const std::filesystem::path path = dir / "data.mdb";
        const test::StoreFile db(path);
        db.Exec(std::string("CREATE TABLE reclist (id TEXT, ") + column + ", visit bit)");
        int id = 0;
        for (const auto& v : values)
            db.Exec("INSERT INTO reclist (id, Auto) VALUES ('" + std::to_string(id++) + "', " + v.stored + ")");
        RecordStore store;
        store.SetConnectionString(path.string());
        store.SetQueryText(kSelectAllStatement);
        QueryScope q(store);
        id = 0;
        for (const auto& v : values) {
            ASSERT_TRUE(store.Locate(std::to_string(id++))) << v.stored;
            EXPECT_EQ(store.AutoFlag(), v.flag) << v.stored;
        }
    }
}

// The lookup reads the flag along with the row; every write in the use that
// may change it is seen by the next read.
TEST_F(StoreTest, SyncFlagReadsWhatTheUseHasWrittenSoFar) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('1', 1), ('2', 0)");
    RecordStore store;
    StartUp(store);
    QueryScope q(store);
    ASSERT_TRUE(store.Locate("1"));
    store.MarkSeen();
    EXPECT_TRUE(store.AutoFlag()) << "a mark leaves the flag";
    store.Execute("UPDATE reclist SET Auto = 0 WHERE id = '1'");
    EXPECT_FALSE(store.AutoFlag()) << "after a statement run in the use";
    ASSERT_TRUE(store.Locate("1"));
    store.Edit();
    store.SetAuto(true);
    store.Post();
    EXPECT_TRUE(store.AutoFlag()) << "after the row's own post";
    EXPECT_FALSE(store.Locate("404"));
    EXPECT_TRUE(store.AutoFlag()) << "a lookup that finds nothing keeps the row";
    store.Append("3");
    store.SetAuto(true);
    store.Post();
    EXPECT_TRUE(store.AutoFlag()) << "a new row with the flag";
    store.Append("4");
    store.Post();
    EXPECT_FALSE(store.AutoFlag()) << "a new row without it";
    ASSERT_TRUE(store.Locate("2"));
    EXPECT_FALSE(store.AutoFlag());
    q.Close();
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"1:1:1", "2:0:-", "3:1:0", "4:-:0"}));
}

TEST_F(StoreTest, AMarkIsWrittenByCloseAndDroppedByAbandon) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('1', 1), ('2', 0)");
    RecordStore store;
    StartUp(store);
    store.Execute(kResetStatement);
    store.Open();
    ASSERT_TRUE(store.Locate("1"));
    store.MarkSeen();
    store.Abandon();
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"1:1:0", "2:0:0"}));
    store.Open();
    ASSERT_TRUE(store.Locate("2"));
    store.MarkSeen();
    store.Close();
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"1:1:0", "2:0:1"}));
}

// Marks wait to be written together, but whatever reads the table in the
// same use sees them; a mark the database refuses fails the use and takes
// the use's other writes with it.
TEST_F(StoreTest, MarksAreWrittenBeforeAnyStatementAndARefusedOneFailsTheUse) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('1', 1), ('2', 0), ('3', 1)");
    RecordStore store;
    StartUp(store);
    store.Execute(kResetStatement);
    store.Open();
    for (const char* id : {"3", "1", "3"}) {  // out of the table's order, and one twice
        ASSERT_TRUE(store.Locate(id));
        store.MarkSeen();
    }
    store.Execute(kSweepStatement);  // inside the use
    store.Close();
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"1:1:1", "3:1:1"}));

    test::StoreFile(path_).Exec("CREATE TRIGGER refuse BEFORE UPDATE OF visit ON reclist WHEN NEW.id = '3' AND NEW.visit "
                   "BEGIN SELECT RAISE(ABORT, 'the disk refused the write'); END");
    store.Execute(kResetStatement);
    store.Open();
    ASSERT_TRUE(store.Locate("1"));
    store.Edit();
    store.SetAuto(false);
    store.Post();
    store.MarkSeen();
    ASSERT_TRUE(store.Locate("3"));
    store.MarkSeen();
    try {
        store.Close();
        ADD_FAILURE() << "the refused mark was not reported";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("the disk refused the write"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"1:1:0", "3:1:0"})) << "nothing of the use is written";
}

// A table without the flag column is still looked up; only the read of the
// flag fails.
TEST(StoreWithoutFlagColumn, LookupWorksAndTheFlagReadRaises) {
    TempDir dir;
    const auto path = dir / "data.mdb";
    test::StoreFile(path).Exec("CREATE TABLE reclist (id TEXT, visit bit); INSERT INTO reclist VALUES ('1', 0)");
    RecordStore store;
    store.SetConnectionString(path.string());
    store.SetQueryText(kSelectAllStatement);
    QueryScope q(store);
    ASSERT_TRUE(store.Locate("1"));
    store.MarkSeen();
    EXPECT_THROW(store.AutoFlag(), StoreError);
    EXPECT_FALSE(store.Locate("2"));
    q.Close();
}

TEST_F(StoreTest, AppendEditAndMarkAreWrittenWhenTheQueryCloses) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('7', 0)");
    RecordStore store;
    StartUp(store);
    {
        QueryScope q(store);
        store.Append("901");
        store.SetAuto(true);
        store.Post();
        ASSERT_TRUE(store.Locate("7"));
        store.Edit();
        store.SetAuto(true);
        store.Post();
        store.MarkSeen();
        q.Close();
    }
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"7:1:1", "901:1:0"}));
}

TEST_F(StoreTest, ResetThenSweepDeletesRowsNotSeen) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('1', 1), ('2', 0), ('3', 1)");
    RecordStore store;
    StartUp(store);
    store.Execute(kResetStatement);
    {
        QueryScope q(store);
        for (const char* id : {"1", "2", "404"})
            if (store.Locate(id)) store.MarkSeen();
        q.Close();
    }
    store.Execute(kSweepStatement);
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"1:1:1", "2:0:1"}));
    // The next pass starts with every mark cleared.
    store.Execute(kResetStatement);
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"1:1:0", "2:0:0"}));
}

TEST_F(StoreTest, ShippedSchemaIndexesIdUniquely) {
    // The lookup of every listed record in a pass must not scan the table.
    std::string plan;
    for (const auto& row : test::StoreFile(path_).Query("EXPLAIN QUERY PLAN SELECT rowid FROM reclist WHERE id = '12'"))
        plan += row.at(3);
    EXPECT_NE(plan.find("USING COVERING INDEX reclist_id"), std::string::npos) << plan;
}

TEST_F(StoreTest, OneRowPerId) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('5', 0)");
    RecordStore store;
    StartUp(store);
    QueryScope q(store);
    store.Append("5");
    store.SetAuto(true);
    EXPECT_THROW(store.Post(), StoreError);
}

// A use that fails partway writes nothing of it, and the store is ready for
// the next use.
TEST_F(StoreTest, AnErrorUnwindingThroughTheQueryWritesNothingOfTheUse) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('5', 0)");
    RecordStore store;
    StartUp(store);
    try {
        QueryScope q(store);
        store.Append("901");
        store.SetAuto(true);
        store.Post();
        store.Append("5");  // the id has a row already
        store.Post();
        q.Close();
        FAIL() << "a second row for id 5 was accepted";
    } catch (const StoreError&) {
    }
    EXPECT_FALSE(store.IsOpen());
    EXPECT_EQ(test::StoreFile(path_).Rows(), std::vector<std::string>{"5:0:-"});

    QueryScope q(store);
    store.Append("902");
    store.Post();
    q.Close();
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"5:0:-", "902:-:0"}));
}

// Another program holding data.mdb: the store waits kLockWaitMs, then the
// driver's error reaches the caller and nothing of the use is written.
class LockedStoreTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        test::StoreFile(path_).Exec("ALTER TABLE reclist ADD visit bit; INSERT INTO reclist VALUES ('7', 1, 1)");
        StartUp(store_);
    }
    static void ExpectLocked(const std::function<void()>& use, const char* what) {
        try {
            use();
            ADD_FAILURE() << what << ": the use went through under the lock";
        } catch (const StoreError& e) {
            EXPECT_NE(std::string(e.what()).find("locked"), std::string::npos) << what << ": " << e.what();
        }
    }
    RecordStore store_;
};

TEST_F(LockedStoreTest, ACommitRefusedWhileAnotherProgramReadsRaisesAndWritesNothing) {
    {
        // A reader keeps the file shared: the rows can be added, but the
        // commit that writes them cannot get the file to itself.
        test::StoreConnection reader(path_);
        reader.Exec("BEGIN; SELECT count(*) FROM reclist");
        ExpectLocked(
            [&] {
                QueryScope q(store_);
                store_.Append("901");
                store_.SetAuto(true);
                store_.Post();
                ASSERT_TRUE(store_.Locate("7"));
                store_.MarkSeen();
                q.Close();
            },
            "commit");
        EXPECT_FALSE(store_.IsOpen());
    }
    EXPECT_EQ(test::StoreFile(path_).Rows(), std::vector<std::string>{"7:1:1"}) << "nothing of the refused use lands later";

    // Once the file is free the same use goes through.
    QueryScope q(store_);
    store_.Append("901");
    store_.SetAuto(true);
    store_.Post();
    q.Close();
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"7:1:1", "901:1:0"}));
}

TEST_F(LockedStoreTest, EveryOtherUseUnderALockRaisesAndWritesNothing) {
    const struct {
        const char* what;
        const char* lock;
        std::function<void(RecordStore&)> use;
    } cases[] = {
        {"post of a new row", "BEGIN IMMEDIATE",
         [](RecordStore& s) {
             QueryScope q(s);
             s.Append("901");
             s.Post();
             q.Close();
         }},
        {"post of a mark", "BEGIN IMMEDIATE",
         [](RecordStore& s) {
             QueryScope q(s);
             if (s.Locate("7")) {
                 s.Edit();
                 s.SetAuto(false);
                 s.Post();
             }
             q.Close();
         }},
        {"reset statement", "BEGIN IMMEDIATE", [](RecordStore& s) { s.Execute(kResetStatement); }},
        {"lookup under an exclusive lock", "BEGIN EXCLUSIVE",
         [](RecordStore& s) {
             QueryScope q(s);
             s.Locate("7");
             q.Close();
         }},
    };
    for (const auto& c : cases) {
        {
            test::StoreConnection holder(path_);
            holder.Exec(c.lock);
            ExpectLocked([&] { c.use(store_); }, c.what);
        }
        EXPECT_EQ(test::StoreFile(path_).Rows(), std::vector<std::string>{"7:1:1"}) << c.what;
        EXPECT_FALSE(store_.IsOpen()) << c.what;
    }
}

TEST_F(LockedStoreTest, SweepUnderALockKeepsEveryRow) {
    test::StoreFile(path_).Exec("INSERT INTO reclist VALUES ('8', 1, 0)");
    {
        test::StoreConnection holder(path_);
        holder.Exec("BEGIN IMMEDIATE");
        ExpectLocked([&] { store_.Execute(kSweepStatement); }, "sweep");
    }
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"7:1:1", "8:1:0"}));
}

TEST_F(LockedStoreTest, ALockReleasedWithinTheWaitIsWaitedFor) {
    const struct {
        const char* what;
        const char* lock;
    } cases[] = {
        {"a reader, met at the commit", "BEGIN; SELECT count(*) FROM reclist"},
        {"a writer, met at the opening", "BEGIN IMMEDIATE"},
        {"an exclusive writer, met at the opening", "BEGIN EXCLUSIVE"},
    };
    int id = 900;
    std::vector<std::string> expected{"7:0:1"};
    for (const auto& c : cases) {
        auto holder = std::make_unique<test::StoreConnection>(path_);
        holder->Exec(c.lock);
        std::thread release([&holder] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kLockWaitMs / 6));
            holder->Exec("COMMIT");
        });
        try {
            QueryScope q(store_);
            ASSERT_TRUE(store_.Locate("7"));
            store_.Edit();
            store_.SetAuto(false);
            store_.Post();
            store_.Append(std::to_string(++id));
            store_.SetAuto(true);
            store_.Post();
            q.Close();
        } catch (const StoreError& e) {
            ADD_FAILURE() << c.what << ": " << e.what();
        }
        release.join();
        expected.push_back(std::to_string(id) + ":1:0");
        EXPECT_EQ(test::StoreFile(path_).Rows(), expected) << c.what;
    }
}

TEST_F(LockedStoreTest, AUseThatOnlyReadsGoesOnUnderAnotherWriter) {
    test::StoreConnection writer(path_);
    writer.Exec("BEGIN IMMEDIATE; UPDATE reclist SET Auto = 0");
    QueryScope q(store_);
    ASSERT_TRUE(store_.Locate("7"));
    EXPECT_TRUE(store_.AutoFlag()) << "the other program's change is not written yet";
    q.Close();
}

// Statements are kept between uses; a kept one must see the table as it is.
TEST_F(StoreTest, AColumnAddedByAnotherProgramBetweenUsesIsSeen) {
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('12', 1)");
    RecordStore store;
    store.SetConnectionString(path_.string());
    store.SetQueryText(kSelectAllStatement);
    {
        QueryScope q(store);
        ASSERT_TRUE(store.Locate("12"));
        EXPECT_THROW(store.MarkSeen(), StoreError) << "no visit column yet";
    }
    test::StoreFile(path_).Exec("ALTER TABLE reclist ADD visit bit");
    QueryScope q(store);
    ASSERT_TRUE(store.Locate("12"));
    store.MarkSeen();
    store.Append("13");
    store.Post();
    q.Close();
    EXPECT_EQ(test::StoreFile(path_).Rows(), (std::vector<std::string>{"12:1:1", "13:-:0"}));
}

TEST_F(StoreTest, ANewConnectionStringUsesTheOtherFileOnly) {
    const auto other = dir_ / "other.mdb";
    test::StoreFile(other).Exec("CREATE TABLE reclist (id TEXT, Auto BIT, visit bit); INSERT INTO reclist VALUES ('2', 1, 0)");
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('1', 1)");
    RecordStore store;
    StartUp(store);
    {
        QueryScope q(store);
        EXPECT_TRUE(store.Locate("1"));
        q.Close();
    }
    store.SetConnectionString(other.string());
    QueryScope q(store);
    EXPECT_FALSE(store.Locate("1"));
    ASSERT_TRUE(store.Locate("2"));
    store.MarkSeen();
    q.Close();
    EXPECT_EQ(test::StoreFile(other).Rows(), std::vector<std::string>{"2:1:1"});
    EXPECT_EQ(test::StoreFile(path_).Rows(), std::vector<std::string>{"1:1:-"});
}

// A use that looks up many ids answers from the ids it has read once; it
// must answer every lookup as the table's own lookup by id would, before
// and after that read, and see the use's own writes and statements.
TEST(StoreManyLookups, AnswerAsTheTableDoesBeforeAndAfterTheIdsAreRead) {
    const struct {
        const char* what;
        const char* table;  // reclist's columns
    } schemas[] = {
        {"shipped, ids compared as bytes", "id TEXT, Auto BIT, visit bit"},
        {"no unique index, no type", "id, Auto BIT, visit bit"},
        {"ids compared without case", "id TEXT COLLATE NOCASE, Auto BIT, visit bit"},
        {"ids as numbers", "id INTEGER, Auto BIT, visit bit"},
    };
    // Ids that differ only in case, in a trailing space, or as a number's
    // spelling; then enough others that the use reads them all partway.
    std::vector<std::string> ids = {"a", "A ", "b", "12", "012", "x\t"};
    for (int i = 0; i < 60; ++i) ids.push_back("r" + std::to_string(i));
    const std::vector<std::string> asked = {"a", "A", "A ", "a ", "B", "b", "12", "012", "12.0", "x", "x\t", "", "r"};
    for (const auto& schema : schemas) {
        SCOPED_TRACE(schema.what);
        TempDir dir;
        const auto path = dir / "data.mdb";
        const test::StoreFile db(path);
        db.Exec(std::string("CREATE TABLE reclist (") + schema.table + ")");
        if (std::string(schema.table).starts_with("id TEXT,")) db.Exec("CREATE UNIQUE INDEX reclist_id ON reclist (id)");
        for (std::size_t i = 0; i < ids.size(); ++i)
            db.Exec("INSERT OR IGNORE INTO reclist VALUES ('" + ids[i] + "', " + std::to_string(i % 2) + ", 0)");
        // What the table's own comparison finds: the flag of the first row.
        const auto expected = [&](const std::string& id) -> std::optional<bool> {
            const auto rows = db.Query("SELECT Auto FROM reclist WHERE id = '" + id + "' ORDER BY rowid");
            if (rows.empty()) return std::nullopt;
            return rows.front().at(0) == "1";
        };
        RecordStore store;
        store.SetConnectionString(path.string());
        store.SetQueryText(kSelectAllStatement);
        QueryScope q(store);
        const auto look = [&](const std::string& id) -> std::optional<bool> {
            if (!store.Locate(id)) return std::nullopt;
            return store.AutoFlag();
        };
        for (int round = 0; round < 3; ++round) {  // the first lookups before the read, the last after it
            for (const std::string& id : asked) EXPECT_EQ(look(id), expected(id)) << "'" << id << "', round " << round;
            for (int i = 0; i < 60; i += 7) EXPECT_EQ(look("r" + std::to_string(i)), (6 + i) % 2 == 1) << i;
        }
        q.Close();
    }
}

// An id held by two rows is found at its first row, also by a use that has
// read the ids and is looking them up in the table's order; only a unique
// index over id alone, for every row, says that no id is held twice.
TEST(StoreManyLookups, AnIdHeldTwiceIsFoundAtItsFirstRow) {
    const struct {
        const char* what;
        const char* index;
    } layouts[] = {
        {"no index", ""},
        {"a unique index over id and the flag", "CREATE UNIQUE INDEX pair ON reclist (id, Auto)"},
        {"a unique index over the flagged rows only", "CREATE UNIQUE INDEX part ON reclist (id) WHERE Auto"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.what);
        TempDir dir;
        const auto path = dir / "data.mdb";
        const test::StoreFile db(path);
        db.Exec("CREATE TABLE reclist (id TEXT, Auto BIT, visit bit)");
        if (*layout.index) db.Exec(layout.index);
        std::string rows;
        for (int i = 0; i < 40; ++i) rows += std::string(i ? "," : "") + "('r" + std::to_string(i) + "', 0, 0)";
        db.Exec("INSERT INTO reclist VALUES " + rows + ", ('r5', 1, 0), ('r6', 1, 0)");
        RecordStore store;
        store.SetConnectionString(path.string());
        store.SetQueryText(kSelectAllStatement);
        QueryScope q(store);
        store.ExpectLookups(42);
        for (int i = 0; i < 40; ++i) ASSERT_TRUE(store.Locate("r" + std::to_string(i))) << i;
        // Right after the last first row: the second r5 is the next row of the table.
        for (const char* id : {"r5", "r6"}) {
            ASSERT_TRUE(store.Locate(id));
            EXPECT_FALSE(store.AutoFlag()) << id;
        }
        q.Close();
    }
}

TEST_F(StoreTest, AfterTheIdsAreReadTheUsesOwnWritesAreSeen) {
    std::string rows;
    for (int i = 0; i < 40; ++i) rows += std::string(i ? "," : "") + "('" + std::to_string(i) + "', 1)";
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES " + rows);
    RecordStore store;
    StartUp(store);
    QueryScope q(store);
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(store.Locate(std::to_string(i))) << i;  // past the read
    // A row appended by the use, with and without the flag, then edited.
    store.Append("new");
    store.SetAuto(true);
    store.Post();
    ASSERT_TRUE(store.Locate("new"));
    EXPECT_TRUE(store.AutoFlag());
    store.Edit();
    store.SetAuto(false);
    store.Post();
    ASSERT_TRUE(store.Locate("0"));
    ASSERT_TRUE(store.Locate("new"));
    EXPECT_FALSE(store.AutoFlag()) << "the flag its own post wrote";
    ASSERT_TRUE(store.Locate("5"));
    store.Edit();
    store.SetAuto(false);
    store.Post();
    ASSERT_TRUE(store.Locate("6"));
    ASSERT_TRUE(store.Locate("5"));
    EXPECT_FALSE(store.AutoFlag());
    // Statements run in the use: rows gone, rows added, flags changed.
    store.Execute("DELETE FROM reclist WHERE id = '7'");
    EXPECT_FALSE(store.Locate("7"));
    store.Execute("INSERT INTO reclist (id, Auto) VALUES ('added', 1)");
    ASSERT_TRUE(store.Locate("added"));
    EXPECT_TRUE(store.AutoFlag());
    store.Execute("UPDATE reclist SET Auto = 0 WHERE id = '8'");
    for (int i = 0; i < 40; ++i) store.Locate(std::to_string(i));
    ASSERT_TRUE(store.Locate("8"));
    EXPECT_FALSE(store.AutoFlag());
    store.MarkSeen();
    q.Close();
    const auto flags = test::StoreFile(path_).Flags();
    EXPECT_EQ(flags.at("new"), "0");
    EXPECT_EQ(flags.at("5"), "0");
    EXPECT_EQ(flags.count("7"), 0u);
    EXPECT_EQ(test::StoreFile(path_).Query("SELECT visit FROM reclist WHERE id = '8'").at(0).at(0), "1");
}

// What one use read is not kept for the next: another program's rows and
// flags between two uses are seen.
TEST_F(StoreTest, AnotherProgramsChangesBetweenUsesAreSeen) {
    std::string rows;
    for (int i = 0; i < 40; ++i) rows += std::string(i ? "," : "") + "('" + std::to_string(i) + "', 1)";
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES " + rows);
    RecordStore store;
    StartUp(store);
    const auto use = [&](const std::function<void()>& after) {
        QueryScope q(store);
        for (int i = 0; i < 40; ++i) store.Locate(std::to_string(i));
        after();
        q.Close();
    };
    use([&] { EXPECT_FALSE(store.Locate("other")); });
    test::StoreFile(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('other', 1); UPDATE reclist SET Auto = 0 WHERE id = '3'; "
                                "DELETE FROM reclist WHERE id = '4'");
    use([&] {
        EXPECT_TRUE(store.Locate("other"));
        ASSERT_TRUE(store.Locate("3"));
        EXPECT_FALSE(store.AutoFlag());
        EXPECT_FALSE(store.Locate("4"));
    });
}

// The marks of many rows go in few statements (ranges of rows that follow
// one another, sets of the others); the rows marked are exactly those seen,
// under the domain they were listed under: not a row between two marked
// ones that no id finds, nor one the use did not see, nor one it added.
TEST_F(StoreTest, ManyMarksMarkExactlyTheRowsSeen) {
    test::StoreFile(path_).Exec("ALTER TABLE reclist ADD visit bit; ALTER TABLE reclist ADD domain text");
    std::string rows;
    for (int i = 0; i < 30; ++i)
        rows += std::string(i ? "," : "") + "(" + (i == 15 ? std::string("NULL") : "'" + std::to_string(i) + "'") +
                ", 1, 0, NULL)";
    test::StoreFile(path_).Exec("INSERT INTO reclist VALUES " + rows);
    RecordStore store;
    StartUp(store);
    {
        QueryScope q(store);
        const auto mark = [&](const std::vector<std::string>& ids) {
            for (const std::string& id : ids) {
                ASSERT_TRUE(store.Locate(id)) << id;
                store.MarkSeen();
            }
        };
        store.ListingDomain("d1");
        mark({"9", "3", "27", "3", "12", "4", "5", "6"});
        store.Append("new");
        store.Post();
        store.Append("unseen");
        store.Post();
        store.ListingDomain("d2");
        mark({"21", "14", "16", "17", "18", "19", "20", "24", "25", "26", "28", "29", "new"});
        q.Close();
    }
    std::vector<std::string> marked, unmarked;
    for (const auto& row : test::StoreFile(path_).Query("SELECT id, visit, domain FROM reclist ORDER BY rowid"))
        (row.at(1) == "1" ? marked : unmarked).push_back(row.at(0) + "@" + row.at(2));
    EXPECT_EQ(marked, (std::vector<std::string>{"3@d1", "4@d1", "5@d1", "6@d1", "9@d1", "12@d1", "14@d2", "16@d2",
                                                "17@d2", "18@d2", "19@d2", "20@d2", "21@d2", "24@d2", "25@d2",
                                                "26@d2", "27@d1", "28@d2", "29@d2", "new@d2"}));
    EXPECT_EQ(unmarked, (std::vector<std::string>{"0@-", "1@-", "2@-", "7@-", "8@-", "10@-", "11@-", "13@-", "-@-",
                                                  "22@-", "23@-", "unseen@-"}));
}

TEST(StoreMissingFile, StartUpIsSilentAndFirstUseRaises) {
    TempDir dir;
    const auto path = dir / "data.mdb";
    RecordStore store;
    store.SetConnectionString(path.string());
    EXPECT_THROW(store.Execute(kMigrationStatement), StoreError);  // ignored by start-up
    store.SetQueryText(kSelectAllStatement);
    EXPECT_THROW(store.Execute(kResetStatement), StoreError);
    try {
        store.Open();
        FAIL() << "opened a store that does not exist";
    } catch (const StoreError& e) {
        EXPECT_NE(std::string(e.what()).find("data.mdb"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "the store file must never be created";
}

TEST(StoreMissingFile, AFileThatAppearsLaterIsUsed) {
    TempDir dir;
    const auto path = dir / "data.mdb";
    RecordStore store;
    store.SetConnectionString(path.string());
    store.SetQueryText(kSelectAllStatement);
    EXPECT_THROW(store.Open(), StoreError);
    test::StoreFile(path).Exec("CREATE TABLE reclist (id TEXT, Auto BIT)");
    QueryScope q(store);
    EXPECT_FALSE(store.Locate("1"));
}

TEST(StoreMissingTable, OpeningTheQueryRaises) {
    TempDir dir;
    const auto path = dir / "data.mdb";
    test::StoreFile(path).Exec("CREATE TABLE other (x)");
    RecordStore store;
    store.SetConnectionString(path.string());
    store.SetQueryText(kSelectAllStatement);
    EXPECT_THROW(store.Open(), StoreError);
    EXPECT_FALSE(store.IsOpen());
}

}  // namespace
}  // namespace halvorn
