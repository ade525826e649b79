#include "store/RecordStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::TempDir;

// Direct access to the file, to see what a user's data.mdb holds.
class Db {
public:
    explicit Db(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("open");
    }
    ~Db() { sqlite3_close(db_); }
    void Exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : "";
            sqlite3_free(err);
            throw std::runtime_error(m);
        }
    }
    // Rows as "id:auto:visit", NULL shown as "-".
    std::vector<std::string> Rows(bool withVisit = true) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        std::string sql = withVisit ? "SELECT id, Auto, visit FROM reclist ORDER BY id" : "SELECT id, Auto FROM reclist ORDER BY id";
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(s); ++i) {
                if (i) row += ":";
                const unsigned char* t = sqlite3_column_text(s, i);
                row += t ? reinterpret_cast<const char*>(t) : "-";
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        return out;
    }
    std::string ColumnType(const std::string& column) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "SELECT name, type FROM pragma_table_info('reclist')", -1, &s, nullptr);
        std::string type;
        while (sqlite3_step(s) == SQLITE_ROW)
            if (column == reinterpret_cast<const char*>(sqlite3_column_text(s, 0)))
                type = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        sqlite3_finalize(s);
        return type;
    }

private:
    sqlite3* db_ = nullptr;
};

// A data.mdb as shipped: the schema file, no visit column yet.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_ / "data.mdb";
        Db db(path_);
        db.Exec(test::ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql"));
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
    Db(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('12', 1)");
    {
        RecordStore store;
        StartUp(store);
    }
    EXPECT_EQ(Db(path_).ColumnType("visit"), "bit");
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
    EXPECT_EQ(Db(path_).Rows(), std::vector<std::string>{"12:1:-"});
}

TEST_F(StoreTest, LookupIsExactNeverByPrefix) {
    Db(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('12', 0), ('123', 1)");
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
    Db(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('n', NULL), ('f', 0), ('t', 1), ('s', 'true')");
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

TEST_F(StoreTest, AppendEditAndMarkAreWrittenWhenTheQueryCloses) {
    Db(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('7', 0)");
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
    }
    EXPECT_EQ(Db(path_).Rows(), (std::vector<std::string>{"7:1:1", "901:1:0"}));
}

TEST_F(StoreTest, ResetThenSweepDeletesRowsNotSeen) {
    Db(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('1', 1), ('2', 0), ('3', 1)");
    RecordStore store;
    StartUp(store);
    store.Execute(kResetStatement);
    {
        QueryScope q(store);
        for (const char* id : {"1", "2", "404"})
            if (store.Locate(id)) store.MarkSeen();
    }
    store.Execute(kSweepStatement);
    EXPECT_EQ(Db(path_).Rows(), (std::vector<std::string>{"1:1:1", "2:0:1"}));
    // The next pass starts with every mark cleared.
    store.Execute(kResetStatement);
    EXPECT_EQ(Db(path_).Rows(), (std::vector<std::string>{"1:1:0", "2:0:0"}));
}

TEST_F(StoreTest, ShippedSchemaIndexesIdUniquely) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    // The lookup of every listed record in a pass must not scan the table.
    sqlite3_prepare_v2(db, "EXPLAIN QUERY PLAN SELECT rowid FROM reclist WHERE id = '12'", -1, &s, nullptr);
    std::string plan;
    while (sqlite3_step(s) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(s, 3));
    sqlite3_finalize(s);
    sqlite3_close(db);
    EXPECT_NE(plan.find("USING COVERING INDEX reclist_id"), std::string::npos) << plan;
}

TEST_F(StoreTest, OneRowPerId) {
    Db(path_).Exec("INSERT INTO reclist (id, Auto) VALUES ('5', 0)");
    RecordStore store;
    StartUp(store);
    QueryScope q(store);
    store.Append("5");
    store.SetAuto(true);
    EXPECT_THROW(store.Post(), StoreError);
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
    Db(path).Exec("CREATE TABLE reclist (id TEXT, Auto BIT)");
    QueryScope q(store);
    EXPECT_FALSE(store.Locate("1"));
}

TEST(StoreMissingTable, OpeningTheQueryRaises) {
    TempDir dir;
    const auto path = dir / "data.mdb";
    Db(path).Exec("CREATE TABLE other (x)");
    RecordStore store;
    store.SetConnectionString(path.string());
    store.SetQueryText(kSelectAllStatement);
    EXPECT_THROW(store.Open(), StoreError);
    EXPECT_FALSE(store.IsOpen());
}

}  // namespace
}  // namespace halvorn
