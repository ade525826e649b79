#pragma once
// The local record store: the table reclist of data.mdb, which keeps the sync
// flag of each record and the seen-mark of the update pass. Callers drive it
// the way the program always has: statements run verbatim, and a query over
// the whole table that is opened before each use and closed after it, with
// locate/edit/append/post on its current row.
#include <optional>
#include <string>

#include "platform/Error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace halvorn {

inline constexpr const char* kMigrationStatement = "alter table [reclist] add visit bit";
inline constexpr const char* kResetStatement = "update reclist set visit = false";
inline constexpr const char* kSweepStatement = "Delete From reclist where visit = false";
inline constexpr const char* kSelectAllStatement = "Select * from reclist";

// A failure of the store; the text is the database driver's.
class StoreError : public Error {
public:
    using Error::Error;
};

class RecordStore {
public:
    RecordStore() = default;
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // The database file. The connection opens at its first use and never
    // creates the file: a missing data.mdb is an error at that use, and the
    // next use tries again.
    void SetConnectionString(std::string databasePath);
    void SetQueryText(std::string sql) { queryText_ = std::move(sql); }

    // Runs a statement that returns no rows.
    void Execute(const std::string& sql);

    // The query. Everything between Open and Close is one transaction, so a
    // pass that marks many rows writes them together.
    void Open();
    void Close();
    bool IsOpen() const { return open_; }

    // Makes the row whose id equals the text exactly current.
    bool Locate(const std::string& id);
    // The sync flag of the current row; false and empty read false.
    bool AutoFlag();
    // Sets visit on the current row and posts it.
    void MarkSeen();
    // Starts editing the current row, or a new row with this id.
    void Edit();
    void Append(const std::string& id);
    void SetAuto(bool value);
    void Post();

private:
    sqlite3* Connection();
    void RequireOpen() const;
    void RequireRow() const;
    [[noreturn]] void Fail(const std::string& what) const;
    void Discard();

    std::string path_;
    std::string queryText_;
    sqlite3* db_ = nullptr;
    bool open_ = false;
    bool hasVisit_ = false;
    std::optional<long long> currentRow_;

    enum class Pending { None, Edit, Append };
    Pending pending_ = Pending::None;
    std::string pendingId_;
    std::optional<bool> pendingAuto_;
    std::optional<bool> pendingVisit_;
};

// Opens the query for one use and closes it on every path out.
class QueryScope {
public:
    explicit QueryScope(RecordStore& store) : store_(store) { store_.Open(); }
    ~QueryScope();
    QueryScope(const QueryScope&) = delete;
    QueryScope& operator=(const QueryScope&) = delete;

private:
    RecordStore& store_;
};

}  // namespace halvorn
