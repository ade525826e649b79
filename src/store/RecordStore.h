#pragma once
// The local record store: the table reclist of data.mdb, which keeps the sync
// flag of each record and the seen-mark of the update pass. Callers drive it
// the way the program always has: statements run verbatim, and a query over
// the whole table that is opened before each use and closed after it, with
// locate/edit/append/post on its current row.
#include <memory>
#include <optional>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Error.h"
#include "store/IdIndex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace halvorn {

inline constexpr const char* kMigrationStatement = "alter table [reclist] add visit bit";
inline constexpr const char* kResetStatement = "update reclist set visit = false";
inline constexpr const char* kSweepStatement = "Delete From reclist where visit = false";
inline constexpr const char* kSelectAllStatement = "Select * from reclist";
// Beside each flag, the id of the domain the record was listed under, so
// that a pass lists only the domains that hold flags.
inline constexpr const char* kDomainMigrationStatement = "alter table [reclist] add domain text";

// How long a use waits for another process's lock on data.mdb before it
// fails with the driver's "database is locked".
inline constexpr int kLockWaitMs = 3000;

// A failure of the store: the database driver's reason and, where the
// store knows it, the file, as "<reason>: <file>".
class StoreError : public Error {
public:
    explicit StoreError(const std::string& text) : Error(text), reason_(text) {}
    StoreError(const std::string& reason, const std::string& file)
        : Error(file.empty() ? reason : reason + ": " + file), reason_(reason), file_(file) {}

    const std::string& reason() const { return reason_; }
    const std::string& file() const { return file_; }
    // The failure of a statement that adds a column the table has already.
    bool ColumnExists() const;

private:
    std::string reason_;
    std::string file_;
};

// What a window's box or the log says of a failure of the store: "记录数据库出错！"
// and then the reason and the file.
inline constexpr const char* kStoreFailedMessage = "记录数据库出错！";
std::string StoreProblem(const StoreError& e);

// A set of domain ids, looked up by any text without a copy.
struct DomainIdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};
using DomainIds = std::unordered_set<std::string, DomainIdHash, std::equal_to<>>;

class RecordStore {
public:
    RecordStore() = default;
    // A query still open here is rolled back.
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
    // pass that marks many rows writes them together. Close commits: when
    // the database refuses (another process holds it past kLockWaitMs, a
    // full disk) nothing of the use is written and Close raises.
    void Open();
    void Close();
    // Ends the use writing nothing: for a path that is already failing.
    void Abandon() noexcept;
    bool IsOpen() const { return open_; }

    // Makes the row whose id equals the text exactly current. A use that
    // looks up many ids reads them all from the table once, when the
    // lookups so far have cost about what that read costs, and answers the
    // rest from memory, kept in step with the use's own writes.
    bool Locate(const std::string& id);
    // About how many ids the use is to look up from here on, as its caller
    // knows (0: it does not): when they come to what reading them all costs,
    // they are read at the first lookup instead of after lookups that add
    // up to it. Forgotten with what is read, at any statement.
    void ExpectLookups(std::size_t count);
    // The sync flag of the current row, read as a yes/no field: empty
    // (NULL) is false; a number is true unless it is zero; a text, as
    // another program may have written it, is true when it is "true" or
    // "yes" in any letter case, or begins with a number other than zero,
    // and false otherwise ("", "false", "no", "0").
    bool AutoFlag();
    // Sets visit on the current row. The marks of a use are written together,
    // in the table's order: at WriteMarks, before any statement and at Close
    // (a refused write raises there); Abandon drops them.
    void MarkSeen();
    void WriteMarks();
    // The domain whose listed records the marks from here on are of: written
    // beside them where the table has the column (empty: none). The marks
    // before are written first, with the domain they were made under.
    void ListingDomain(std::string domainId);
    // The domains that hold flagged rows; none when the table cannot tell:
    // it has no domain column, or a row has no domain recorded (a row of
    // no known domain, flagged or not, is only found by listing them all).
    std::optional<DomainIds> FlaggedDomains();
    // Marks seen every row recorded under one of these domains, as the
    // marks of listed records are (written at WriteMarks or Close).
    void MarkSeenUnder(const DomainIds& domains);
    // Starts editing the current row, or a new row with this id.
    void Edit();
    void Append(const std::string& id);
    void SetAuto(bool value);
    // The domain the row's record belongs to; not written where the table
    // has no domain column, and then the pass cannot tell and lists all.
    void SetDomain(std::string domainId);
    void Post();

private:
    struct Finalizer {
        void operator()(sqlite3_stmt* s) const;
    };
    using Statement = std::unique_ptr<sqlite3_stmt, Finalizer>;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const;
    };

    sqlite3* Connection();
    void Disconnect();
    void Rollback() noexcept;
    // The statement for this text, prepared once per connection; null for
    // a text of no statement or of several, and, unless it is required, for
    // one that cannot be prepared.
    sqlite3_stmt* Prepared(std::string_view sql, bool required = true);
    void ForgetRow();
    // Writes visit on these rows (rising, each once), with the listed
    // domain where asked.
    void WriteVisit(std::vector<long long>& rows, bool value, bool domain, bool onlyChanges);
    // Whether the reset statement, run in this use, may wait for the end of
    // the use and write only the rows it changes: the use holds the file for
    // writing, and the table stores the marks as written, with nothing that
    // acts on a write (a trigger, a check, a unique index over visit).
    bool ResetFolds();
    // Writes what the reset would have left on the rows no mark has set
    // since: false, on those that hold anything else.
    void SettleReset();
    // Whether the current row holds what its mark would write, as the
    // index read it: then the mark is not written.
    bool MarkHeld();
    // Whether this lookup is answered from the index of the use, reading
    // the table into it when it has come to pay.
    bool UseIndex();
    void BuildIndex();
    std::size_t RowCount();
    bool IdsUnique();
    // The table compares ids as bytes (no collation of its own), and no
    // trigger could change a flag behind a write of the use.
    bool IdsCompareAsBytes();
    void DropIndex();
    void RequireOpen() const;
    void RequireRow() const;
    [[noreturn]] void Fail(const std::string& what) const;
    void Discard();

    std::string path_;
    std::string queryText_;
    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Statement, TextHash, std::equal_to<>> statements_;
    bool open_ = false;
    bool hasVisit_ = false;
    bool hasDomain_ = false;
    bool domainIsText_ = false;  // the domain column's affinity, as ResetFolds read it
    bool writing_ = false;       // the use holds the file for writing
    // The reset of this use, not yet written, and the rows marked since it.
    bool resetPending_ = false;
    std::vector<long long> seen_;
    std::optional<long long> currentRow_;
    // Rows marked seen in this use and not yet written (WriteMarks), and the
    // domain they were listed under.
    std::vector<long long> marks_;
    std::string listedDomain_;
    std::optional<std::uint32_t> listedKey_;  // the listed domain's key in the index
    // The current row's flag as its lookup read it, until a write may change it.
    std::optional<bool> currentAuto_;
    sqlite3_stmt* locateWithAuto_ = nullptr;  // kept in statements_; null without the column
    std::string markList_;                    // the rows of a set of marks, as JSON

    // The ids of the table, read in this use; its lookups until then, and
    // the table's highest row at the first of them.
    std::optional<IdIndex> index_;
    std::size_t indexedRow_ = IdIndex::kNone;  // the current row's entry
    std::size_t lookups_ = 0;
    std::size_t expectedLookups_ = 0;
    std::optional<long long> lastRow_;
    bool indexRefused_ = false;

    enum class Pending { None, Edit, Append };
    Pending pending_ = Pending::None;
    std::string pendingId_;
    std::optional<bool> pendingAuto_;
    std::optional<bool> pendingVisit_;
    std::optional<std::string> pendingDomain_;
};

// Adds the columns an older or shipped data.mdb lacks (visit, domain). That
// a column is there already is no failure; any other raises.
void MigrateReclist(RecordStore& store);

// Opens the query for one use. Close() at the end of the normal path writes
// the use and raises when the database refuses; leaving the scope without it
// (an error unwinding through) writes nothing and stays quiet, since that
// path is already reporting its own error.
class QueryScope {
public:
    explicit QueryScope(RecordStore& store) : store_(store) { store_.Open(); }
    ~QueryScope() { store_.Abandon(); }
    QueryScope(const QueryScope&) = delete;
    QueryScope& operator=(const QueryScope&) = delete;

    void Close() { store_.Close(); }

private:
    RecordStore& store_;
};

}  // namespace halvorn
