#include "store/RecordStore.h"

#include "store/SqliteApi.h"

#include <algorithm>

#include <sqlite3.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

namespace halvorn {
namespace {

using store_sql::SqliteApi;
using store_sql::Sql;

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
// The writes of visit, by the rows they name: ?1 a row, ?1 to ?2 a range, or
// ?1 a JSON list of rows. ?3 is the value, ?4 the domain written with it.
// `onlyChanges` leaves out the rows that hold these values already, with the
// very type the write would store (see ResetFolds).
std::string VisitWrite(std::string_view rows, bool domain, bool onlyChanges) {
    std::string sql = "UPDATE reclist SET visit = ?3";
    if (domain) sql += ", domain = ?4";
    sql += " WHERE ";
    sql += rows;
    if (onlyChanges) {
        sql += " AND NOT (typeof(visit) = 'integer' AND visit = ?3";
        if (domain) sql += " AND typeof(domain) = 'text' AND domain = ?4";
        sql += ")";
    }
    return sql;
}
constexpr std::string_view kOneRow = "rowid = ?1";
constexpr std::string_view kRowRange = "rowid BETWEEN ?1 AND ?2";
constexpr std::string_view kRowSet = "rowid IN (SELECT value FROM json_each(?1))";
// The rows the reset statement would change: it stores false as the
// integer 0 in a column of integer or numeric affinity.
constexpr std::string_view kRowsTheResetChanges =
    "SELECT rowid FROM reclist WHERE NOT (typeof(visit) = 'integer' AND visit = 0) ORDER BY rowid";
constexpr std::string_view kColumns = "PRAGMA table_info(reclist)";
// A run of rows this long that are all marked, and no other row between
// them, is written as one range.
constexpr std::size_t kShortestRange = 4;
constexpr std::string_view kLastRow = "SELECT max(rowid) FROM reclist";
constexpr std::string_view kRowCount = "SELECT count(*) FROM reclist";
// A unique index over id alone, of every row: no two rows hold the same
// text, by any collation.
constexpr std::string_view kUniqueIds =
    "SELECT count(*) FROM pragma_index_list('reclist') AS l WHERE l.\"unique\" AND NOT l.partial AND "
    "(SELECT count(*) FROM pragma_index_info(l.name)) = 1 AND "
    "(SELECT name FROM pragma_index_info(l.name)) = 'id' COLLATE NOCASE";
constexpr std::string_view kAllIds = "SELECT rowid, id FROM reclist ORDER BY rowid";
constexpr std::string_view kAllIdsWithAuto = "SELECT rowid, id, Auto FROM reclist ORDER BY rowid";
// In a use whose reset waits, with what each row holds of the marks.
constexpr std::string_view kAllIdsWithMarks = "SELECT rowid, id, Auto, visit FROM reclist ORDER BY rowid";
constexpr std::string_view kAllIdsWithMarksAndDomain =
    "SELECT rowid, id, Auto, visit, domain FROM reclist ORDER BY rowid";
constexpr std::string_view kTableSchema =
    "SELECT type, sql FROM sqlite_master WHERE tbl_name = 'reclist' COLLATE NOCASE";
// Reading a row into the index costs about an eighth of a lookup: the
// index is read once the use has made that many lookups per row of the
// table, so that a use of a few lookups in a long table never pays for it,
// and one that looks up most of it pays at most about twice the cheaper way.
constexpr long long kLookupsPerIndexedRow = 8;

constexpr std::string_view kDomainsAndFlags = "SELECT domain, Auto FROM reclist";
constexpr std::string_view kRowsWithDomain = "SELECT rowid, domain FROM reclist WHERE domain IS NOT NULL";

// The text of a row's column, or empty for NULL.
std::string_view TextAt(sqlite3_stmt* s, int column) {
    const auto* text = reinterpret_cast<const char*>(Sql().column_text(s, column));
    return text ? std::string_view(text) : std::string_view();
}

bool ContainsAscii(std::string_view text, std::string_view word) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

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
    SettleReset();         // and the reset before them
    DropIndex();
    // Within a use, the reset waits for its end: the rows a pass sees again
    // keep their mark instead of losing it here and getting it back after.
    // Everything that reads or writes visit settles it first.
    if (sql == kResetStatement && ResetFolds()) {
        resetPending_ = true;
        return;
    }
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
    resetPending_ = false;
    seen_.clear();
    listedDomain_.clear();
    DropIndex();
    sqlite3_stmt* query = Prepared(queryText_);
    hasVisit_ = false;
    hasDomain_ = false;
    if (query) {
        // Opening runs the query; a kept statement is brought up to date
        // with the table by its step, so the columns read after it are
        // those of the table as it is now, also after another process
        // changed it.
        ResetAfterUse use(query);
        const int rc = Sql().step(query);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail({});
        for (int i = 0; i < Sql().column_count(query); ++i) {
            if (Sql().stricmp(Sql().column_name(query, i), "visit") == 0) hasVisit_ = true;
            if (Sql().stricmp(Sql().column_name(query, i), "domain") == 0) hasDomain_ = true;
        }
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
    writing_ = false;
    try {
        Execute(std::string(kBeginWriting));
        writing_ = true;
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
        SettleReset();
    } catch (const StoreError&) {
        resetPending_ = false;
        seen_.clear();
        DropIndex();
        open_ = false;
        Rollback();
        throw;
    }
    DropIndex();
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
    resetPending_ = false;
    seen_.clear();
    if (!open_) return;
    Discard();
    ForgetRow();
    DropIndex();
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
    if (UseIndex()) {
        const std::size_t at = index_->Find(id);
        if (at == IdIndex::kNone) return false;
        currentRow_ = index_->Row(at);
        indexedRow_ = at;
        currentAuto_.reset();
        if (index_->FlagAt(at) != IdIndex::Flag::Unknown) currentAuto_ = index_->FlagAt(at) == IdIndex::Flag::True;
        return true;
    }
    sqlite3_stmt* s = locateWithAuto_ ? locateWithAuto_ : Prepared(kLocate);
    ResetAfterUse use(s);
    Sql().bind_text(s, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
    const int rc = Sql().step(s);
    if (rc == SQLITE_ROW) {
        currentRow_ = Sql().column_int64(s, 0);
        indexedRow_ = IdIndex::kNone;
        currentAuto_.reset();
        if (locateWithAuto_) currentAuto_ = AsBoolean(s, 1);
        return true;
    }
    if (rc != SQLITE_DONE) Fail({});
    return false;
}

bool RecordStore::UseIndex() {
    if (index_) return true;
    if (indexRefused_) return false;
    if (!lastRow_) {
        sqlite3_stmt* s = Prepared(kLastRow);
        ResetAfterUse use(s);
        const int rc = Sql().step(s);
        if (rc != SQLITE_ROW) Fail({});
        lastRow_ = Sql().column_int64(s, 0);  // an empty table reads 0
    }
    ++lookups_;
    if (static_cast<long long>(std::max(lookups_, expectedLookups_)) < *lastRow_ / kLookupsPerIndexedRow) return false;
    BuildIndex();
    return index_.has_value();
}

bool RecordStore::IdsCompareAsBytes() {
    sqlite3_stmt* s = Prepared(kTableSchema);
    ResetAfterUse use(s);
    bool table = false;
    int rc = SQLITE_ROW;
    while ((rc = Sql().step(s)) == SQLITE_ROW) {
        const std::string_view type = TextAt(s, 0);
        if (type == "trigger") return false;
        if (type != "table") continue;
        table = true;
        if (ContainsAscii(TextAt(s, 1), "collate")) return false;
    }
    if (rc != SQLITE_DONE) Fail({});
    return table;
}

void RecordStore::BuildIndex() {
    indexRefused_ = true;  // unless it is read whole
    if (!IdsCompareAsBytes()) return;
    // What a row holds of the marks tells which marks would write it anew.
    const bool marks = locateWithAuto_ && resetPending_;
    const bool domains = marks && hasDomain_ && domainIsText_;
    sqlite3_stmt* s = Prepared(!locateWithAuto_ ? kAllIds
                               : domains        ? kAllIdsWithMarksAndDomain
                               : marks          ? kAllIdsWithMarks
                                                : kAllIdsWithAuto);
    ResetAfterUse use(s);
    // Sized by the count of rows, not by the highest row, which may be far
    // above it in a table whose early rows were swept.
    IdIndex index;
    if (IdsUnique()) index.KnownUnique();
    index.Reserve(RowCount());
    const SqliteApi& sql = Sql();  // once for every row, not once per column
    int rc = SQLITE_ROW;
    while ((rc = sql.step(s)) == SQLITE_ROW) {
        const int type = sql.column_type(s, 1);
        if (type == SQLITE_NULL) {  // never equal to any id
            index.AddRow(sql.column_int64(s, 0));
            continue;
        }
        // A number or bytes are left to the table's own comparison, which
        // may make a number of the text looked up. Texts only are compared
        // as texts by any column's affinity.
        if (type != SQLITE_TEXT) return;
        const auto* text = reinterpret_cast<const char*>(sql.column_text(s, 1));
        const std::string_view id(text, static_cast<std::size_t>(sql.column_bytes(s, 1)));
        IdIndex::Flag flag = IdIndex::Flag::Unknown;
        if (locateWithAuto_) {
            // The flag as a number is read here; any other kind as AsBoolean reads it.
            const int autoType = sql.column_type(s, 2);
            const bool set = autoType == SQLITE_INTEGER ? sql.column_int64(s, 2) != 0
                             : autoType == SQLITE_NULL  ? false
                                                        : AsBoolean(s, 2);
            flag = set ? IdIndex::Flag::True : IdIndex::Flag::False;
        }
        const long long row = sql.column_int64(s, 0);
        const std::size_t at = index.Add(id, row, flag);
        if (marks && index.Row(at) == row) {
            const bool visitSet = sql.column_type(s, 3) == SQLITE_INTEGER && sql.column_int64(s, 3) == 1;
            std::uint32_t domain = IdIndex::kNoDomain;
            if (domains && sql.column_type(s, 4) == SQLITE_TEXT)
                domain = index.DomainKey(std::string_view(reinterpret_cast<const char*>(sql.column_text(s, 4)),
                                                          static_cast<std::size_t>(sql.column_bytes(s, 4))));
            index.SetHeld(at, visitSet, domain);
        }
    }
    if (rc != SQLITE_DONE) Fail({});
    index_ = std::move(index);
    listedKey_.reset();
    indexRefused_ = false;
}

bool RecordStore::IdsUnique() {
    sqlite3_stmt* s = Prepared(kUniqueIds);
    ResetAfterUse use(s);
    if (Sql().step(s) != SQLITE_ROW) Fail({});
    return Sql().column_int64(s, 0) > 0;
}

std::size_t RecordStore::RowCount() {
    sqlite3_stmt* s = Prepared(kRowCount);
    ResetAfterUse use(s);
    if (Sql().step(s) != SQLITE_ROW) Fail({});
    return static_cast<std::size_t>(std::max<sqlite3_int64>(Sql().column_int64(s, 0), 0));
}

void RecordStore::ExpectLookups(std::size_t count) { expectedLookups_ = lookups_ + count; }

void RecordStore::DropIndex() {
    index_.reset();
    listedKey_.reset();
    indexedRow_ = IdIndex::kNone;
    lookups_ = 0;
    expectedLookups_ = 0;
    lastRow_.reset();
    indexRefused_ = false;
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

void RecordStore::ForgetRow() {
    currentRow_.reset();
    currentAuto_.reset();
    indexedRow_ = IdIndex::kNone;
}

void RecordStore::MarkSeen() {
    RequireRow();
    Discard();
    if (!hasVisit_) throw StoreError("reclist: no such column: visit", path_);
    if (index_ && indexedRow_ != IdIndex::kNone) {
        // A row that holds the mark already, under the same domain, as the
        // use read it: the reset that waits leaves it alone too.
        if (MarkHeld()) {
            seen_.push_back(*currentRow_);
            return;
        }
        index_->Forget(indexedRow_);
    }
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
    if (resetPending_) seen_.insert(seen_.end(), rows.begin(), rows.end());
    const bool domain = hasDomain_ && !listedDomain_.empty();
    // A row already marked, under the same domain, is not written again
    // where the table is known to store the marks as they are written.
    WriteVisit(rows, true, domain, resetPending_ && (!domain || domainIsText_));
}

void RecordStore::WriteVisit(std::vector<long long>& rows, bool value, bool domain, bool onlyChanges) {
    const auto bind = [&](sqlite3_stmt* s) {
        Sql().bind_int(s, 3, value ? 1 : 0);
        if (domain) Sql().bind_text(s, 4, listedDomain_.data(), static_cast<int>(listedDomain_.size()), SQLITE_STATIC);
    };
    // Where the use has read every row, the runs of rows that follow one
    // another in the table and are all marked are written as ranges.
    if (index_ && rows.size() >= kShortestRange) {
        std::vector<long long> rest;
        sqlite3_stmt* range = nullptr;
        for (std::size_t i = 0; i < rows.size();) {
            const std::size_t rank = index_->RankOf(rows[i]);
            std::size_t end = i + 1;
            if (rank != IdIndex::kNone)
                while (end < rows.size() && rank + (end - i) < index_->Rows() &&
                       index_->RowAt(rank + (end - i)) == rows[end])
                    ++end;
            if (end - i < kShortestRange) {
                rest.insert(rest.end(), rows.begin() + static_cast<std::ptrdiff_t>(i),
                            rows.begin() + static_cast<std::ptrdiff_t>(end));
            } else {
                if (!range) range = Prepared(VisitWrite(kRowRange, domain, onlyChanges));
                ResetAfterUse use(range);
                Sql().bind_int64(range, 1, rows[i]);
                Sql().bind_int64(range, 2, rows[end - 1]);
                bind(range);
                if (Sql().step(range) != SQLITE_DONE) Fail({});
            }
            i = end;
        }
        rows = std::move(rest);
    }
    // One statement for the rest where the library reads JSON; one per row
    // where it does not.
    if (rows.size() > 1) {
        if (sqlite3_stmt* set = Prepared(VisitWrite(kRowSet, domain, onlyChanges), false)) {
            markList_.assign(1, '[');
            char number[24];
            for (const long long row : rows) {
                if (markList_.size() > 1) markList_ += ',';
                const auto end = std::to_chars(number, number + sizeof number, row).ptr;
                markList_.append(number, end);
            }
            markList_ += ']';
            ResetAfterUse use(set);
            Sql().bind_text(set, 1, markList_.data(), static_cast<int>(markList_.size()), SQLITE_STATIC);
            bind(set);
            if (Sql().step(set) != SQLITE_DONE) Fail({});
            return;
        }
    }
    sqlite3_stmt* s = rows.empty() ? nullptr : Prepared(VisitWrite(kOneRow, domain, onlyChanges));
    for (const long long row : rows) {
        ResetAfterUse use(s);
        Sql().bind_int64(s, 1, row);
        bind(s);
        if (Sql().step(s) != SQLITE_DONE) Fail({});
    }
}

bool RecordStore::ResetFolds() {
    if (!open_ || !writing_ || !hasVisit_) return false;
    bool table = false;
    {
        sqlite3_stmt* s = Prepared(kTableSchema);
        ResetAfterUse use(s);
        int rc = SQLITE_ROW;
        while ((rc = Sql().step(s)) == SQLITE_ROW) {
            const std::string_view type = TextAt(s, 0);
            const std::string_view sql = TextAt(s, 1);
            // A trigger may act on any write; a view is written through one.
            if (type == "trigger" || type == "view") return false;
            // A unique index over visit, or a check of it, fails or passes
            // by rows the reset would write with the value they hold.
            if (type == "index" && ContainsAscii(sql, "visit")) return false;
            if (type != "table") continue;
            if (ContainsAscii(sql, "collate") || ContainsAscii(sql, "check") || ContainsAscii(sql, "without"))
                return false;
            table = true;
        }
        if (rc != SQLITE_DONE) Fail({});
    }
    if (!table) return false;
    // The affinity the declared type gives: false and true are stored as the
    // integers 0 and 1 under integer or numeric affinity only, and a domain
    // as the text written under text affinity only.
    const auto affinity = [](std::string_view declared) {
        if (ContainsAscii(declared, "int")) return 'i';
        if (ContainsAscii(declared, "char") || ContainsAscii(declared, "clob") || ContainsAscii(declared, "text"))
            return 't';
        if (declared.empty() || ContainsAscii(declared, "blob")) return 'b';
        if (ContainsAscii(declared, "real") || ContainsAscii(declared, "floa") || ContainsAscii(declared, "doub"))
            return 'r';
        return 'n';
    };
    bool visitIsNumber = false;
    domainIsText_ = false;
    sqlite3_stmt* s = Prepared(kColumns);
    ResetAfterUse use(s);
    int rc = SQLITE_ROW;
    while ((rc = Sql().step(s)) == SQLITE_ROW) {
        const std::string_view name = TextAt(s, 1);
        const char kind = affinity(TextAt(s, 2));
        if (Sql().stricmp(std::string(name).c_str(), "visit") == 0) visitIsNumber = kind == 'i' || kind == 'n';
        if (Sql().stricmp(std::string(name).c_str(), "domain") == 0) domainIsText_ = kind == 't';
    }
    if (rc != SQLITE_DONE) Fail({});
    return visitIsNumber;
}

void RecordStore::SettleReset() {
    if (!resetPending_) return;
    WriteMarks();
    resetPending_ = false;
    std::vector<long long> seen = std::move(seen_);
    seen_.clear();
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    // The rows between those seen, as ranges: few where the use saw runs of
    // rows, as a pass does.
    std::vector<std::pair<long long, long long>> gaps;
    constexpr long long lowest = std::numeric_limits<long long>::min();
    constexpr long long highest = std::numeric_limits<long long>::max();
    if (seen.empty()) gaps.emplace_back(lowest, highest);
    for (std::size_t i = 0; i < seen.size() && gaps.size() <= 2 + seen.size() / 16; ++i) {
        const long long from = i == 0 ? lowest : seen[i - 1] + 1;
        if (seen[i] > from) gaps.emplace_back(from, seen[i] - 1);
        if (i + 1 == seen.size() && seen[i] < highest) gaps.emplace_back(seen[i] + 1, highest);
    }
    if (gaps.size() <= 2 + seen.size() / 16) {
        sqlite3_stmt* range = Prepared(VisitWrite(kRowRange, false, true));
        for (const auto& [from, to] : gaps) {
            ResetAfterUse use(range);
            Sql().bind_int64(range, 1, from);
            Sql().bind_int64(range, 2, to);
            Sql().bind_int(range, 3, 0);
            if (Sql().step(range) != SQLITE_DONE) Fail({});
        }
        return;
    }
    // Scattered: the rows that hold anything but false, less those seen.
    std::vector<long long> rows;
    {
        sqlite3_stmt* s = Prepared(kRowsTheResetChanges);
        ResetAfterUse use(s);
        auto next = seen.begin();
        int rc = SQLITE_ROW;
        while ((rc = Sql().step(s)) == SQLITE_ROW) {
            const long long row = Sql().column_int64(s, 0);
            while (next != seen.end() && *next < row) ++next;
            if (next == seen.end() || *next != row) rows.push_back(row);
        }
        if (rc != SQLITE_DONE) Fail({});
    }
    WriteVisit(rows, false, false, false);
}

bool RecordStore::MarkHeld() {
    if (!resetPending_) return false;
    if (!hasDomain_ || listedDomain_.empty()) return index_->Holds(indexedRow_, std::nullopt);
    if (!domainIsText_) return false;
    if (!listedKey_) listedKey_ = index_->FindDomain(listedDomain_);
    return *listedKey_ != IdIndex::kNoDomain && index_->Holds(indexedRow_, *listedKey_);
}

void RecordStore::ListingDomain(std::string domainId) {
    WriteMarks();
    listedKey_.reset();
    listedDomain_ = std::move(domainId);
}

std::optional<DomainIds> RecordStore::FlaggedDomains() {
    RequireOpen();
    if (!hasDomain_) return std::nullopt;
    WriteMarks();
    sqlite3_stmt* s = Prepared(kDomainsAndFlags);
    ResetAfterUse use(s);
    DomainIds domains;
    int rc = SQLITE_ROW;
    while ((rc = Sql().step(s)) == SQLITE_ROW) {
        const std::string_view domain = TextAt(s, 0);
        if (domain.empty()) return std::nullopt;
        if (AsBoolean(s, 1)) domains.emplace(domain);
    }
    if (rc != SQLITE_DONE) Fail({});
    return domains;
}

void RecordStore::MarkSeenUnder(const DomainIds& domains) {
    RequireOpen();
    if (domains.empty() || !hasDomain_) return;
    if (!hasVisit_) throw StoreError("reclist: no such column: visit", path_);
    ListingDomain({});  // their domain stays as it is
    sqlite3_stmt* s = Prepared(kRowsWithDomain);
    ResetAfterUse use(s);
    int rc = SQLITE_ROW;
    while ((rc = Sql().step(s)) == SQLITE_ROW) {
        const std::string_view domain = TextAt(s, 1);
        if (domains.contains(domain)) marks_.push_back(Sql().column_int64(s, 0));
    }
    if (rc != SQLITE_DONE) Fail({});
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

void RecordStore::SetDomain(std::string domainId) {
    if (pending_ == Pending::None) throw StoreError("reclist: the row is not being edited", path_);
    pendingDomain_ = std::move(domainId);
}

void RecordStore::Post() {
    if (pending_ == Pending::None) return;
    if (pendingVisit_) SettleReset();  // a mark of its own comes after the reset
    // The flag is read from the table again once a post may have written it.
    if (pending_ == Pending::Append || pendingAuto_) currentAuto_.reset();
    // ?1 the id or the row, ?2 Auto, ?3 visit, ?4 domain: the statement
    // names only the columns this post writes.
    const bool domain = pendingDomain_ && hasDomain_;
    if (pending_ == Pending::Append) {
        // A new row starts not seen, so the next pass judges it.
        std::string sql = "INSERT INTO reclist (id, Auto";
        if (hasVisit_) sql += ", visit";
        if (domain) sql += ", domain";
        sql += ") VALUES (?1, ?2";
        if (hasVisit_) sql += ", ?3";
        if (domain) sql += ", ?4";
        sql += ")";
        sqlite3_stmt* s = Prepared(sql);
        ResetAfterUse use(s);
        Sql().bind_text(s, 1, pendingId_.data(), static_cast<int>(pendingId_.size()), SQLITE_STATIC);
        if (pendingAuto_)
            Sql().bind_int(s, 2, *pendingAuto_ ? 1 : 0);
        else
            Sql().bind_null(s, 2);
        if (hasVisit_) Sql().bind_int(s, 3, pendingVisit_.value_or(false) ? 1 : 0);
        if (domain)
            Sql().bind_text(s, 4, pendingDomain_->data(), static_cast<int>(pendingDomain_->size()), SQLITE_STATIC);
        if (Sql().step(s) != SQLITE_DONE) Fail({});
        currentRow_ = Sql().last_insert_rowid(db_);
        indexedRow_ = IdIndex::kNone;
        if (index_) {
            // A second row of an id (a table without the unique index) is
            // not the one a lookup finds.
            const std::size_t at = index_->Add(pendingId_, *currentRow_, IdIndex::Flag::Unknown);
            if (index_->Row(at) == *currentRow_) indexedRow_ = at;
        }
    } else {
        if (pendingVisit_ && !hasVisit_) throw StoreError("reclist: no such column: visit", path_);
        if (!pendingAuto_ && !pendingVisit_ && !domain) {
            Discard();
            return;
        }
        std::string sets;
        const auto set = [&sets](std::string_view assignment) {
            if (!sets.empty()) sets += ", ";
            sets += assignment;
        };
        if (pendingAuto_) set("Auto = ?2");
        if (pendingVisit_) set("visit = ?3");
        if (domain) set("domain = ?4");
        sqlite3_stmt* s = Prepared("UPDATE reclist SET " + sets + " WHERE rowid = ?1");
        ResetAfterUse use(s);
        Sql().bind_int64(s, 1, *currentRow_);
        if (pendingAuto_) Sql().bind_int(s, 2, *pendingAuto_ ? 1 : 0);
        if (pendingVisit_) Sql().bind_int(s, 3, *pendingVisit_ ? 1 : 0);
        if (domain)
            Sql().bind_text(s, 4, pendingDomain_->data(), static_cast<int>(pendingDomain_->size()), SQLITE_STATIC);
        if (Sql().step(s) != SQLITE_DONE) Fail({});
        // Its flag is read from the table at its next lookup.
        if (index_ && indexedRow_ != IdIndex::kNone && pendingAuto_)
            index_->SetFlag(indexedRow_, IdIndex::Flag::Unknown);
        if (index_ && indexedRow_ != IdIndex::kNone && (pendingVisit_ || domain)) index_->Forget(indexedRow_);
    }
    Discard();
}

void RecordStore::Discard() {
    pending_ = Pending::None;
    pendingId_.clear();
    pendingAuto_.reset();
    pendingVisit_.reset();
    pendingDomain_.reset();
}

void MigrateReclist(RecordStore& store) {
    for (const char* statement : {kMigrationStatement, kDomainMigrationStatement}) {
        try {
            store.Execute(statement);
        } catch (const StoreError& e) {
            if (!e.ColumnExists()) throw;
        }
    }
}

}  // namespace halvorn
