#include "store/RecordStore.h"

#include "platform/SharedLibrary.h"

#include <algorithm>

#include <sqlite3.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace halvorn {
namespace {

// Loaded at the store's first statement, which comes after the window is up.
struct SqliteApi {
    static constexpr const char* kSoname = "libsqlite3.so.0";

    decltype(&sqlite3_open_v2) open_v2;
    decltype(&sqlite3_close_v2) close_v2;
    decltype(&sqlite3_busy_timeout) busy_timeout;
    decltype(&sqlite3_exec) exec;
    decltype(&sqlite3_free) free;
    decltype(&sqlite3_errmsg) errmsg;
    decltype(&sqlite3_errstr) errstr;
    decltype(&sqlite3_prepare_v3) prepare_v3;
    decltype(&sqlite3_finalize) finalize;
    decltype(&sqlite3_step) step;
    decltype(&sqlite3_reset) reset;
    decltype(&sqlite3_clear_bindings) clear_bindings;
    decltype(&sqlite3_bind_text) bind_text;
    decltype(&sqlite3_bind_int) bind_int;
    decltype(&sqlite3_bind_int64) bind_int64;
    decltype(&sqlite3_bind_null) bind_null;
    decltype(&sqlite3_column_count) column_count;
    decltype(&sqlite3_column_name) column_name;
    decltype(&sqlite3_column_type) column_type;
    decltype(&sqlite3_column_int64) column_int64;
    decltype(&sqlite3_column_double) column_double;
    decltype(&sqlite3_column_text) column_text;
    decltype(&sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&sqlite3_stricmp) stricmp;

    void Bind(SharedLibrary& lib) {
        lib.Bind(open_v2, "sqlite3_open_v2");
        lib.Bind(close_v2, "sqlite3_close_v2");
        lib.Bind(busy_timeout, "sqlite3_busy_timeout");
        lib.Bind(exec, "sqlite3_exec");
        lib.Bind(free, "sqlite3_free");
        lib.Bind(errmsg, "sqlite3_errmsg");
        lib.Bind(errstr, "sqlite3_errstr");
        lib.Bind(prepare_v3, "sqlite3_prepare_v3");
        lib.Bind(finalize, "sqlite3_finalize");
        lib.Bind(step, "sqlite3_step");
        lib.Bind(reset, "sqlite3_reset");
        lib.Bind(clear_bindings, "sqlite3_clear_bindings");
        lib.Bind(bind_text, "sqlite3_bind_text");
        lib.Bind(bind_int, "sqlite3_bind_int");
        lib.Bind(bind_int64, "sqlite3_bind_int64");
        lib.Bind(bind_null, "sqlite3_bind_null");
        lib.Bind(column_count, "sqlite3_column_count");
        lib.Bind(column_name, "sqlite3_column_name");
        lib.Bind(column_type, "sqlite3_column_type");
        lib.Bind(column_int64, "sqlite3_column_int64");
        lib.Bind(column_double, "sqlite3_column_double");
        lib.Bind(column_text, "sqlite3_column_text");
        lib.Bind(last_insert_rowid, "sqlite3_last_insert_rowid");
        lib.Bind(stricmp, "sqlite3_stricmp");
    }
};

// Valid only once a connection is open: every call below goes through one.
const SqliteApi& Sql() { return *LoadOnce<SqliteApi>(); }

// Every use of a kept statement ends in a reset, so that none holds a lock
// or a half-read result past the call that stepped it.
class ResetAfterUse {
public:
    explicit ResetAfterUse(sqlite3_stmt* s) : s_(s) {}
    ~ResetAfterUse() {
        Sql().reset(s_);
        Sql().clear_bindings(s_);
    }
    ResetAfterUse(const ResetAfterUse&) = delete;
    ResetAfterUse& operator=(const ResetAfterUse&) = delete;

private:
    sqlite3_stmt* s_;
};

constexpr std::string_view kBeginWriting = "BEGIN IMMEDIATE";
constexpr std::string_view kBegin = "BEGIN";
constexpr std::string_view kCommit = "COMMIT";
constexpr std::string_view kRollback = "ROLLBACK";
constexpr std::string_view kLocate = "SELECT rowid FROM reclist WHERE id = ?1";
// The lookup of a pass reads the row's flag with it, where the table has one.
constexpr std::string_view kLocateWithAuto = "SELECT rowid, Auto FROM reclist WHERE id = ?1";
constexpr std::string_view kReadAuto = "SELECT Auto FROM reclist WHERE rowid = ?1";
// A new row starts not seen, so the next pass judges it.
constexpr std::string_view kInsertWithVisit = "INSERT INTO reclist (id, Auto, visit) VALUES (?1, ?2, ?3)";
constexpr std::string_view kInsert = "INSERT INTO reclist (id, Auto) VALUES (?1, ?2)";
constexpr std::string_view kUpdateAuto = "UPDATE reclist SET Auto = ?2 WHERE rowid = ?1";
constexpr std::string_view kUpdateVisit = "UPDATE reclist SET visit = ?3 WHERE rowid = ?1";
constexpr std::string_view kUpdateBoth = "UPDATE reclist SET Auto = ?2, visit = ?3 WHERE rowid = ?1";

bool OnlySpace(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';') return false;
    return true;
}

// How a yes/no field reads: empty is false, numbers are true unless zero.
bool AsBoolean(sqlite3_stmt* s, int column) {
    switch (Sql().column_type(s, column)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        return Sql().column_int64(s, column) != 0;
    case SQLITE_FLOAT:
        return Sql().column_double(s, column) != 0.0;
    default: {
        const auto* text = reinterpret_cast<const char*>(Sql().column_text(s, column));
        std::string value = text ? text : "";
        for (char& c : value) c = static_cast<char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
        if (value == "true" || value == "yes") return true;
        char* end = nullptr;
        double number = std::strtod(value.c_str(), &end);
        return end != value.c_str() && number != 0.0;
    }
    }
}

}  // namespace

bool StoreError::ColumnExists() const { return reason_.starts_with("duplicate column name"); }

std::string StoreProblem(const StoreError& e) { return std::string(kStoreFailedMessage) + e.what(); }

void RecordStore::Finalizer::operator()(sqlite3_stmt* s) const { Sql().finalize(s); }

std::size_t RecordStore::TextHash::operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
}

RecordStore::~RecordStore() {
    Abandon();
    Disconnect();
}

void RecordStore::SetConnectionString(std::string databasePath) {
    Abandon();
    Disconnect();
    path_ = std::move(databasePath);
}

void RecordStore::Disconnect() {
    // The kept statements belong to the connection and go first.
    locateWithAuto_ = nullptr;
    markStatement_ = nullptr;
    statements_.clear();
    if (db_) Sql().close_v2(db_);
    db_ = nullptr;
}

void RecordStore::Fail(const std::string& what) const {
    std::string text = what;
    if (db_) {
        const char* message = Sql().errmsg(db_);
        if (message && *message) text = what.empty() ? message : what + ": " + message;
    }
    throw StoreError(text, path_);
}

sqlite3* RecordStore::Connection() {
    if (db_) return db_;
    if (LoadOnce<SqliteApi>() == nullptr) throw StoreError(std::string(SqliteApi::kSoname) + " could not be loaded", path_);
    sqlite3* db = nullptr;
    // One connection per store, never used by two threads at once (the store
    // itself is not shared so), so it goes without the connection mutex.
    int rc = Sql().open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? Sql().errmsg(db) : Sql().errstr(rc);
        Sql().close_v2(db);
        throw StoreError(message, path_);
    }
    Sql().busy_timeout(db, kLockWaitMs);
    // Room for a reclist of a few hundred thousand rows, so that a pass over
    // all of them does not read its pages from the file again and again; the
    // cache takes memory only as pages are read, and is dropped whenever
    // another program has changed the file.
    Sql().exec(db, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
    db_ = db;
    return db_;
}

sqlite3_stmt* RecordStore::Prepared(std::string_view sql, bool required) {
    if (auto it = statements_.find(sql); it != statements_.end()) return it->second.get();
    sqlite3* db = Connection();
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (Sql().prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &raw, &tail) !=
        SQLITE_OK) {
        if (!required) return nullptr;
        Fail({});
    }
    Statement statement(raw);
    const std::string_view rest = tail ? sql.substr(static_cast<std::size_t>(tail - sql.data())) : std::string_view();
    if (!raw || !OnlySpace(rest)) return nullptr;
    return statements_.emplace(std::string(sql), std::move(statement)).first->second.get();
}

void RecordStore::Execute(const std::string& sql) {
    currentAuto_.reset();  // the statement may change any row
    WriteMarks();          // and may read the marks
    sqlite3* db = Connection();
    sqlite3_stmt* s = Prepared(sql);
    if (!s) {
        char* error = nullptr;
        if (Sql().exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : Sql().errmsg(db);
            Sql().free(error);
            throw StoreError(message, path_);
        }
        return;
    }
    ResetAfterUse use(s);
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = Sql().step(s);
    if (rc != SQLITE_DONE) Fail({});
}

void RecordStore::Open() {
    if (open_) return;
    marks_.clear();
    sqlite3_stmt* query = Prepared(queryText_);
    hasVisit_ = false;
    if (query) {
        // Opening runs the query; a kept statement is brought up to date
        // with the table by its step, so the columns read after it are
        // those of the table as it is now, also after another process
        // changed it.
        ResetAfterUse use(query);
        const int rc = Sql().step(query);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail({});
        for (int i = 0; i < Sql().column_count(query); ++i)
            if (Sql().stricmp(Sql().column_name(query, i), "visit") == 0) hasVisit_ = true;
    }
    // Ready before the use begins, so that ending it needs nothing new.
    Prepared(kCommit);
    Prepared(kRollback);
    // A table without the flag column is looked up without it, and then
    // fails where it always did: at the read of the flag.
    locateWithAuto_ = Prepared(kLocateWithAuto, false);
    // The use takes the file for writing at once, waiting for another
    // writer: taken later, after a read, SQLite cannot wait for it without
    // risking a deadlock and a mark would fail at once. When it cannot be
    // had (still locked, a read-only file), the use goes on reading, and a
    // write in it fails with the driver's error.
    try {
        Execute(std::string(kBeginWriting));
    } catch (const StoreError&) {
        Execute(std::string(kBegin));
    }
    open_ = true;
    ForgetRow();
    Discard();
}

void RecordStore::Close() {
    if (!open_) return;
    Discard();
    ForgetRow();
    try {
        WriteMarks();
    } catch (const StoreError&) {
        open_ = false;
        Rollback();
        throw;
    }
    open_ = false;
    sqlite3_stmt* commit = statements_.find(kCommit)->second.get();
    std::string message;
    {
        ResetAfterUse use(commit);
        if (Sql().step(commit) == SQLITE_DONE) return;
        message = Sql().errmsg(db_);
    }
    // A refused commit leaves the transaction open; end it, so that what was
    // not written is not written later by surprise either.
    Rollback();
    throw StoreError(message, path_);
}

void RecordStore::Abandon() noexcept {
    marks_.clear();
    if (!open_) return;
    Discard();
    ForgetRow();
    open_ = false;
    Rollback();
}

void RecordStore::Rollback() noexcept {
    // A failure here only means the driver ended the transaction already.
    sqlite3_stmt* rollback = statements_.find(kRollback)->second.get();
    ResetAfterUse use(rollback);
    Sql().step(rollback);
}

void RecordStore::RequireOpen() const {
    if (!open_) throw StoreError("reclist: the query is not open", path_);
}

void RecordStore::RequireRow() const {
    RequireOpen();
    if (!currentRow_) throw StoreError("reclist: no current row", path_);
}

bool RecordStore::Locate(const std::string& id) {
    RequireOpen();
    Discard();
    sqlite3_stmt* s = locateWithAuto_ ? locateWithAuto_ : Prepared(kLocate);
    ResetAfterUse use(s);
    Sql().bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    const int rc = Sql().step(s);
    if (rc == SQLITE_ROW) {
        currentRow_ = Sql().column_int64(s, 0);
        currentAuto_.reset();
        if (locateWithAuto_) currentAuto_ = AsBoolean(s, 1);
        return true;
    }
    if (rc != SQLITE_DONE) Fail({});
    return false;
}

bool RecordStore::AutoFlag() {
    RequireRow();
    if (currentAuto_) return *currentAuto_;
    sqlite3_stmt* s = Prepared(kReadAuto);
    ResetAfterUse use(s);
    Sql().bind_int64(s, 1, *currentRow_);
    const int rc = Sql().step(s);
    if (rc == SQLITE_ROW) return AsBoolean(s, 0);
    if (rc != SQLITE_DONE) Fail({});
    return false;
}

sqlite3_stmt* RecordStore::MarkStatement() {
    if (!markStatement_) markStatement_ = Prepared(kUpdateVisit);
    return markStatement_;
}

void RecordStore::ForgetRow() {
    currentRow_.reset();
    currentAuto_.reset();
}

void RecordStore::MarkSeen() {
    RequireRow();
    Discard();
    if (!hasVisit_) throw StoreError("reclist: no such column: visit", path_);
    // Written together before anything else reads the table, in the order
    // of the rows: a pass lists its records in the service's order, and one
    // update after another in the table's own order finds each page at hand.
    marks_.push_back(*currentRow_);
}

void RecordStore::WriteMarks() {
    if (marks_.empty()) return;
    std::vector<long long> rows = std::move(marks_);
    marks_.clear();
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    sqlite3_stmt* s = MarkStatement();
    for (const long long row : rows) {
        ResetAfterUse use(s);
        Sql().bind_int64(s, 1, row);
        Sql().bind_int(s, 3, 1);
        if (Sql().step(s) != SQLITE_DONE) Fail({});
    }
}

void RecordStore::Edit() {
    RequireRow();
    Discard();
    pending_ = Pending::Edit;
}

void RecordStore::Append(const std::string& id) {
    RequireOpen();
    Discard();
    pending_ = Pending::Append;
    pendingId_ = id;
}

void RecordStore::SetAuto(bool value) {
    if (pending_ == Pending::None) throw StoreError("reclist: the row is not being edited", path_);
    pendingAuto_ = value;
}

void RecordStore::Post() {
    if (pending_ == Pending::None) return;
    // The flag is read from the table again once a post may have written it.
    if (pending_ == Pending::Append || pendingAuto_) currentAuto_.reset();
    if (pending_ == Pending::Append) {
        sqlite3_stmt* s = Prepared(hasVisit_ ? kInsertWithVisit : kInsert);
        ResetAfterUse use(s);
        Sql().bind_text(s, 1, pendingId_.data(), static_cast<int>(pendingId_.size()), SQLITE_STATIC);
        if (pendingAuto_)
            Sql().bind_int(s, 2, *pendingAuto_ ? 1 : 0);
        else
            Sql().bind_null(s, 2);
        if (hasVisit_) Sql().bind_int(s, 3, pendingVisit_.value_or(false) ? 1 : 0);
        if (Sql().step(s) != SQLITE_DONE) Fail({});
        currentRow_ = Sql().last_insert_rowid(db_);
    } else {
        if (pendingVisit_ && !hasVisit_) throw StoreError("reclist: no such column: visit", path_);
        if (!pendingAuto_ && !pendingVisit_) {
            Discard();
            return;
        }
        sqlite3_stmt* s = !pendingAuto_ ? MarkStatement()
                                        : Prepared(pendingVisit_ ? kUpdateBoth : kUpdateAuto);
        ResetAfterUse use(s);
        Sql().bind_int64(s, 1, *currentRow_);
        if (pendingAuto_) Sql().bind_int(s, 2, *pendingAuto_ ? 1 : 0);
        if (pendingVisit_) Sql().bind_int(s, 3, *pendingVisit_ ? 1 : 0);
        if (Sql().step(s) != SQLITE_DONE) Fail({});
    }
    Discard();
}

void RecordStore::Discard() {
    pending_ = Pending::None;
    pendingId_.clear();
    pendingAuto_.reset();
    pendingVisit_.reset();
}

}  // namespace halvorn
