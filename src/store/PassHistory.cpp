/*
 * Keeps a bounded history of update passes in an SQLite database and turns it back into text.
 * Append writes one pass with its details and trims the oldest in a single transaction, and
 * SetHook later fills in the hook's result under the id Append returned. Reading takes a separate
 * path: ReadPassHistory opens its own read-only connection, PassHistoryText formats what it found,
 * and PrintPassHistory writes that out. SQLite is reached through a table of functions loaded at
 * run time, so OpenFile must come before any other call, and failures travel as StoreError.
 */
#include "store/PassHistory.h"

#include <sqlite3.h>

#include <ctime>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "store/SqliteApi.h"

namespace halvorn {
namespace {

using store_sql::Sql;
using store_sql::SqliteApi;

// One row per pass, and its details (addresses, records, failed listings)
// in a second table, in the order the pass met them.
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS passhistory ("
    " id INTEGER PRIMARY KEY, started INTEGER NOT NULL, duration_ms INTEGER NOT NULL,"
    " completed INTEGER NOT NULL, message TEXT NOT NULL,"
    " hook_status INTEGER, hook_timed_out INTEGER, hook_stderr TEXT, reason TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE IF NOT EXISTS passhistory_items ("
    " pass INTEGER NOT NULL, seq INTEGER NOT NULL, kind TEXT NOT NULL,"
    " name TEXT NOT NULL, old_value TEXT NOT NULL, new_value TEXT NOT NULL, message TEXT NOT NULL,"
    " type TEXT NOT NULL DEFAULT '');"
    "CREATE INDEX IF NOT EXISTS passhistory_items_pass ON passhistory_items (pass, seq);";

// The columns added since the tables were first written: a history of an
// older program gets them in place, its entries reading as empty there.
const struct {
    const char* table;
    const char* column;
    // SQLite adds a NOT NULL column to an existing table only with a default that is not null, so
    // each statement carries one.
    const char* add;
} kAddedColumns[] = {
    {"passhistory", "reason", "ALTER TABLE passhistory ADD reason TEXT NOT NULL DEFAULT ''"},
    {"passhistory_items", "type", "ALTER TABLE passhistory_items ADD type TEXT NOT NULL DEFAULT ''"},
};

// These words are stored in the kind column and compared again when reading. A changed word would
// leave the details already stored under the old one unread.
constexpr std::string_view kAddress = "address";
constexpr std::string_view kRewritten = "rewritten";
constexpr std::string_view kRejected = "rejected";
constexpr std::string_view kListFailed = "listfailed";

// A prepared statement that is finalised when it goes out of scope. Parameters are numbered from 1
// and result columns from 0, as in SQLite itself. Failures to prepare or step throw with the
// connection's last error.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (Sql().prepare_v3(db, sql, -1, 0, &s_, nullptr) != SQLITE_OK) Fail();
    }
    ~Statement() { Sql().finalize(s_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Text(int i, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's string need not
        // outlive the call.
        Sql().bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Int(int i, std::int64_t value) {
        Sql().bind_int64(s_, i, value);
        return *this;
    }
    Statement& Null(int i) {
        Sql().bind_null(s_, i);
        return *this;
    }
    // Runs a statement that returns no rows, ready to run again.
    void Run() {
        const int rc = Sql().step(s_);
        // Reset before the result is judged, so the statement is ready again either way. It keeps
        // the bound values, so a caller that runs it again must rebind what changes.
        Sql().reset(s_);
        if (rc != SQLITE_DONE) Fail();
    }
    bool Next() {
        const int rc = Sql().step(s_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail();
        return false;
    }
    std::int64_t IntAt(int i) const { return Sql().column_int64(s_, i); }
    bool NullAt(int i) const { return Sql().column_type(s_, i) == SQLITE_NULL; }
    std::string TextAt(int i) const {
        // A NULL column gives a null pointer, read here as empty text.
        const auto* text = reinterpret_cast<const char*>(Sql().column_text(s_, i));
        return text ? text : "";
    }

private:
    [[noreturn]] void Fail() const { throw StoreError(Sql().errmsg(db_)); }

    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
};

void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (Sql().exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // The message is copied first, as SQLite allocated it and it has to be given back through
        // SQLite's own free.
        std::string message = error ? error : Sql().errmsg(db);
        Sql().free(error);
        throw StoreError(message);
    }
}

bool HasColumn(sqlite3* db, const char* table, const char* column) {
    Statement s(db, "SELECT count(*) FROM pragma_table_info(?1) WHERE name = ?2");
    s.Text(1, table).Text(2, column);
    return s.Next() && s.IntAt(0) != 0;
}

// The tables as this program writes them, made or brought up to date.
void CreateTables(sqlite3* db) {
    // The tables come first, so that the column check always has a table to look at. One made just
    // now has the added columns already, and nothing is altered.
    Exec(db, kCreateTables);
    for (const auto& added : kAddedColumns)
        if (!HasColumn(db, added.table, added.column)) Exec(db, added.add);
}

sqlite3* OpenFile(const std::string& path, int flags) {
    // Sql() is used from here on, so the library has to be loaded by now.
    if (LoadOnce<SqliteApi>() == nullptr)
        throw StoreError(std::string(SqliteApi::kSoname) + " could not be loaded");
    sqlite3* db = nullptr;
    // NOMUTEX drops SQLite's own locking of the connection, so a connection may be used by only
    // one thread at a time.
    const int rc = Sql().open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails, and it must be closed. The
        // message belongs to that handle and is copied before the close; without a handle the text
        // comes from the code alone.
        std::string message = db ? Sql().errmsg(db) : Sql().errstr(rc);
        Sql().close_v2(db);
        throw StoreError(message + ": " + path);
    }
    Sql().busy_timeout(db, kLockWaitMs);
    return db;
}

// Closes the reader's connection on each way out, exceptions included. Statements declared after
// it are finalised before it closes.
struct Connection {
    explicit Connection(sqlite3* d) : db(d) {}
    ~Connection() { Sql().close_v2(db); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* db;
};

// Rolls back unless committed, so that a failure half-way writes nothing.
class Transaction {
public:
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here,
    // within the busy timeout, and not at the first write half-way through.
    explicit Transaction(sqlite3* db) : db_(db) { Exec(db_, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (db_) Sql().exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit() {
        Exec(db_, "COMMIT");
        // Cleared only after COMMIT has succeeded, so a COMMIT that throws still ends in the
        // rollback.
        db_ = nullptr;
    }

private:
    sqlite3* db_;
};

std::string LocalTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[40];
    return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &tm) ? text : "";
}

// Cut to tenths, not rounded: 1999 ms gives "1.9" and 65 ms gives "0.0".
std::string Seconds(std::int64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%01lld", static_cast<long long>(ms / 1000),
                  static_cast<long long>(ms % 1000 / 100));
    return text;
}

// Continuation lines of a multi-line text keep the block's indent.
std::string Indented(std::string_view text, std::string_view indent) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    // Line ends at the tail are gone by now, so no indent is left hanging after the last line.
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\n') out += indent;
    }
    return out;
}

// The record's type after its new value, where the entry has it.
std::string TypeNote(const PassRecord& r) { return r.type.empty() ? std::string() : "（" + r.type + "）"; }

}  // namespace

// A limit of 0 becomes 1: Append skips limit_ - 1 rows, which would wrap round for 0.
PassHistory::PassHistory(std::string databasePath, std::size_t limit)
    : path_(std::move(databasePath)), limit_(limit == 0 ? 1 : limit) {}

PassHistory::~PassHistory() {
    if (db_) Sql().close_v2(db_);
}

sqlite3* PassHistory::Connection() {
    // Opened at the first use and kept until the destructor. Without the create flag a missing
    // database file is an error; only the tables are made here, never the file.
    if (!db_) db_ = OpenFile(path_, SQLITE_OPEN_READWRITE);
    return db_;
}

std::int64_t PassHistory::Append(const PassEntry& entry) {
    sqlite3* db = Connection();
    Transaction transaction(db);
    CreateTables(db);
    Statement pass(db,
                   "INSERT INTO passhistory (started, duration_ms, completed, message, hook_status, hook_timed_out,"
                   " hook_stderr, reason) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    pass.Int(1, entry.startedAt).Int(2, entry.durationMs).Int(3, entry.completed ? 1 : 0).Text(4, entry.message);
    pass.Text(8, entry.reason);
    // All three hook columns stay NULL when there is no hook result, and the reader takes a NULL
    // status to mean just that.
    if (entry.hook)
        pass.Int(5, entry.hook->status).Int(6, entry.hook->timedOut ? 1 : 0).Text(7, entry.hook->errorText);
    else
        pass.Null(5).Null(6).Null(7);
    pass.Run();
    // Read before the details are inserted, since each of those inserts would replace the
    // connection's last row id.
    const std::int64_t id = Sql().last_insert_rowid(db);

    Statement item(db,
                   "INSERT INTO passhistory_items (pass, seq, kind, name, old_value, new_value, message, type)"
                   " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    // One count runs through all kinds: two addresses take 0 and 1, and the first rewritten record
    // takes 2. Ordering by it gives each kind back in its own order.
    std::int64_t seq = 0;
    const auto add = [&](std::string_view kind, std::string_view name, std::string_view oldValue,
                         std::string_view newValue, std::string_view message, std::string_view type) {
        item.Int(1, id).Int(2, seq++).Text(3, kind).Text(4, name).Text(5, oldValue).Text(6, newValue).Text(7, message);
        item.Text(8, type);
        item.Run();
    };
    // An address is stored with the family as name, the previous address as old value and the
    // present one as new; the reader puts them back in the struct's order.
    for (const PassAddress& a : entry.addresses) add(kAddress, a.family, a.previous, a.address, "", "");
    for (const PassRecord& r : entry.rewritten) add(kRewritten, r.name, r.oldValue, r.newValue, r.message, r.type);
    for (const PassRecord& r : entry.rejected) add(kRejected, r.name, r.oldValue, r.newValue, r.message, r.type);
    for (const PassListFailure& f : entry.listFailures) add(kListFailed, f.domain, "", "", f.message, "");

    // The oldest id that stays; none to drop while there are fewer.
    Statement oldest(db, "SELECT id FROM passhistory ORDER BY id DESC LIMIT 1 OFFSET ?1");
    // With a limit of 3 and passes 1 to 4, counting this one, the offset 2 from the newest lands
    // on id 2, so pass 1 goes.
    oldest.Int(1, static_cast<std::int64_t>(limit_ - 1));
    if (oldest.Next()) {
        const std::int64_t keep = oldest.IntAt(0);
        Statement(db, "DELETE FROM passhistory_items WHERE pass < ?1").Int(1, keep).Run();
        Statement(db, "DELETE FROM passhistory WHERE id < ?1").Int(1, keep).Run();
    }
    transaction.Commit();
    return id;
}

// Completes a pass that Append has already stored. If its row has been trimmed since, the update
// matches nothing and no error is raised.
void PassHistory::SetHook(std::int64_t id, const PassHook& hook) {
    sqlite3* db = Connection();
    Transaction transaction(db);
    CreateTables(db);
    Statement(db, "UPDATE passhistory SET hook_status = ?2, hook_timed_out = ?3, hook_stderr = ?4 WHERE id = ?1")
        .Int(1, id)
        .Int(2, hook.status)
        .Int(3, hook.timedOut ? 1 : 0)
        .Text(4, hook.errorText)
        .Run();
    transaction.Commit();
}

std::vector<PassEntry> ReadPassHistory(const std::string& databasePath, std::size_t count) {
    // Filled newest first, so back() is the oldest pass read.
    std::vector<PassEntry> entries;
    if (count == 0) return entries;
    const halvorn::Connection connection(OpenFile(databasePath, SQLITE_OPEN_READONLY));
    sqlite3* db = connection.db;
    // One read transaction, so the passes and their details agree even while
    // a writer trims the table.
    Exec(db, "BEGIN");
    {
        Statement table(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'passhistory_items'");
        // A database that never had a history reads as an empty one. This return and the one for
        // no passes leave the transaction open; closing the connection ends it.
        if (!table.Next() || table.IntAt(0) == 0) return entries;
    }
    // Read-only: a history an older program wrote is read as it is, without
    // the columns it lacks.
    const std::string reason = HasColumn(db, "passhistory", "reason") ? "reason" : "''";
    const std::string type = HasColumn(db, "passhistory_items", "type") ? "type" : "''";
    // A missing column is replaced by an empty literal in the same place, so the column numbers
    // below hold for both layouts.
    Statement passes(db, ("SELECT id, started, duration_ms, completed, message, hook_status, hook_timed_out,"
                          " hook_stderr, " + reason + " FROM passhistory ORDER BY id DESC LIMIT ?1")
                             .c_str());
    passes.Int(1, static_cast<std::int64_t>(count));
    // Holds indexes, as pointers into entries would be invalidated when the vector grows.
    std::unordered_map<std::int64_t, std::size_t> byId;
    while (passes.Next()) {
        PassEntry& e = entries.emplace_back();
        e.id = passes.IntAt(0);
        e.startedAt = passes.IntAt(1);
        e.durationMs = passes.IntAt(2);
        e.completed = passes.IntAt(3) != 0;
        e.message = passes.TextAt(4);
        e.reason = passes.TextAt(8);
        if (!passes.NullAt(5)) e.hook = PassHook{static_cast<int>(passes.IntAt(5)), passes.IntAt(6) != 0, passes.TextAt(7)};
        byId.emplace(e.id, entries.size() - 1);
    }
    if (entries.empty()) return entries;
    Statement items(db, ("SELECT pass, kind, name, old_value, new_value, message, " + type +
                         " FROM passhistory_items WHERE pass >= ?1 ORDER BY pass, seq")
                            .c_str());
    // Everything from the oldest pass read onwards is fetched by one query instead of one for each
    // pass; details whose pass is not among the entries are skipped below.
    items.Int(1, entries.back().id);
    while (items.Next()) {
        const auto it = byId.find(items.IntAt(0));
        if (it == byId.end()) continue;
        PassEntry& e = entries[it->second];
        const std::string kind = items.TextAt(1);
        if (kind == kAddress)
            e.addresses.push_back({items.TextAt(2), items.TextAt(4), items.TextAt(3)});
        else if (kind == kRewritten)
            e.rewritten.push_back({items.TextAt(2), items.TextAt(3), items.TextAt(4), items.TextAt(5), items.TextAt(6)});
        else if (kind == kRejected)
            e.rejected.push_back({items.TextAt(2), items.TextAt(3), items.TextAt(4), items.TextAt(5), items.TextAt(6)});
        else if (kind == kListFailed)
            e.listFailures.push_back({items.TextAt(2), items.TextAt(5)});
    }
    Exec(db, "COMMIT");
    return entries;
}

std::string PassHistoryText(const std::vector<PassEntry>& entries) {
    std::string out;
    for (const PassEntry& e : entries) {
        // A pass of 2350 ms that completed starts a block like "2024-05-01 08:00:00 +0800  用时 2.3
        // 秒  完成  ", with the message after it; its details follow, indented by two spaces.
        out += LocalTime(e.startedAt) + "  用时 " + Seconds(e.durationMs) + " 秒  " +
               (e.completed ? "完成" : "未完成") + "  " + e.message + "\n";
        for (const PassAddress& a : e.addresses) {
            // An empty address stands for a family whose address could not be obtained.
            out += "  " + a.family + " " + (a.address.empty() ? "获取失败" : a.address);
            if (a.Changed()) out += "（原 " + a.previous + "）";
            out += "\n";
        }
        // The reason gets a line only for a pass that did not complete, and only when it says more
        // than the message already shown.
        if (!e.completed && !e.reason.empty() && e.reason != e.message) out += "  原因 " + e.reason + "\n";
        for (const PassRecord& r : e.rewritten)
            out += "  已更新 " + r.name + "：" + (r.oldValue.empty() ? "" : r.oldValue + " → ") + r.newValue +
                   TypeNote(r) + "\n";
        for (const PassRecord& r : e.rejected)
            out += "  被拒绝 " + r.name + "：" + r.newValue + TypeNote(r) + "，" + r.message + "\n";
        for (const PassListFailure& f : e.listFailures)
            out += "  列表失败 " + (f.domain.empty() ? std::string("域名列表") : f.domain) + "：" + f.message + "\n";
        if (e.hook) {
            out += "  钩子 ";
            // The time-out is tested first, so the status of a hook that was stopped is not shown;
            // a negative status marks one that could not be started.
            if (e.hook->timedOut)
                out += "超时，已终止";
            else if (e.hook->status < 0)
                out += "未能启动";
            else
                out += "退出码 " + std::to_string(e.hook->status);
            out += "\n";
            if (!e.hook->errorText.empty()) out += "    " + Indented(e.hook->errorText, "    ") + "\n";
        }
    }
    return out;
}

int PrintPassHistory(const std::string& databasePath, std::size_t count, std::FILE* out, std::FILE* err) {
    std::string text;
    try {
        // The whole text is built before anything is written, so a history that cannot be read
        // leaves out untouched.
        text = PassHistoryText(ReadPassHistory(databasePath, count));
    } catch (const StoreError& e) {
        std::fprintf(err, "halvorn-dns: %s\n", e.what());
        return 1;
    }
    // Output is buffered, so a full disk may show only at the flush; both results count as a
    // failure to write.
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        std::fprintf(err, "halvorn-dns: the history could not be written out\n");
        return 1;
    }
    return 0;
}

}  // namespace halvorn
