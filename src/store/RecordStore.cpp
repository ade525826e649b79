#include "store/RecordStore.h"

#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <utility>

namespace halvorn {
namespace {

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// How a yes/no field reads: empty is false, numbers are true unless zero.
bool AsBoolean(sqlite3_stmt* s, int column) {
    switch (sqlite3_column_type(s, column)) {
    case SQLITE_NULL:
        return false;
    case SQLITE_INTEGER:
        return sqlite3_column_int64(s, column) != 0;
    case SQLITE_FLOAT:
        return sqlite3_column_double(s, column) != 0.0;
    default: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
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

RecordStore::~RecordStore() {
    if (open_) {
        try {
            Close();
        } catch (const StoreError&) {
            // Nothing can be reported while the program ends.
        }
    }
    if (db_) sqlite3_close_v2(db_);
}

void RecordStore::SetConnectionString(std::string databasePath) {
    path_ = std::move(databasePath);
    if (db_) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
}

void RecordStore::Fail(const std::string& what) const {
    std::string text = what;
    if (db_) {
        const char* message = sqlite3_errmsg(db_);
        if (message && *message) text = what.empty() ? message : what + ": " + message;
    }
    throw StoreError(text);
}

sqlite3* RecordStore::Connection() {
    if (db_) return db_;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw StoreError(message + ": " + path_);
    }
    sqlite3_busy_timeout(db, 5000);
    db_ = db;
    return db_;
}

void RecordStore::Execute(const std::string& sql) {
    sqlite3* db = Connection();
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        throw StoreError(message);
    }
}

void RecordStore::Open() {
    if (open_) return;
    sqlite3* db = Connection();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, queryText_.c_str(), -1, &raw, nullptr) != SQLITE_OK) Fail({});
    Statement query(raw);
    hasVisit_ = false;
    for (int i = 0; i < sqlite3_column_count(query.get()); ++i)
        if (sqlite3_stricmp(sqlite3_column_name(query.get(), i), "visit") == 0) hasVisit_ = true;
    query.reset();
    Execute("BEGIN");
    open_ = true;
    currentRow_.reset();
    Discard();
}

void RecordStore::Close() {
    if (!open_) return;
    Discard();
    currentRow_.reset();
    open_ = false;
    char* error = nullptr;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, &error) != SQLITE_OK) {
        std::string message = error ? error : sqlite3_errmsg(db_);
        sqlite3_free(error);
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        throw StoreError(message);
    }
}

void RecordStore::RequireOpen() const {
    if (!open_) throw StoreError("reclist: the query is not open");
}

void RecordStore::RequireRow() const {
    RequireOpen();
    if (!currentRow_) throw StoreError("reclist: no current row");
}

bool RecordStore::Locate(const std::string& id) {
    RequireOpen();
    Discard();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT rowid FROM reclist WHERE id = ?1", -1, &raw, nullptr) != SQLITE_OK) Fail({});
    Statement s(raw);
    sqlite3_bind_text(s.get(), 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
    int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        currentRow_ = sqlite3_column_int64(s.get(), 0);
        return true;
    }
    if (rc != SQLITE_DONE) Fail({});
    return false;
}

bool RecordStore::AutoFlag() {
    RequireRow();
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT Auto FROM reclist WHERE rowid = ?1", -1, &raw, nullptr) != SQLITE_OK) Fail({});
    Statement s(raw);
    sqlite3_bind_int64(s.get(), 1, *currentRow_);
    int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return AsBoolean(s.get(), 0);
    if (rc != SQLITE_DONE) Fail({});
    return false;
}

void RecordStore::MarkSeen() {
    Edit();
    pendingVisit_ = true;
    Post();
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
    if (pending_ == Pending::None) throw StoreError("reclist: the row is not being edited");
    pendingAuto_ = value;
}

void RecordStore::Post() {
    if (pending_ == Pending::None) return;
    sqlite3_stmt* raw = nullptr;
    if (pending_ == Pending::Append) {
        // A new row starts not seen, so the next pass judges it.
        const char* sql = hasVisit_ ? "INSERT INTO reclist (id, Auto, visit) VALUES (?1, ?2, ?3)"
                                    : "INSERT INTO reclist (id, Auto) VALUES (?1, ?2)";
        if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) Fail({});
        Statement s(raw);
        sqlite3_bind_text(s.get(), 1, pendingId_.data(), static_cast<int>(pendingId_.size()), SQLITE_TRANSIENT);
        if (pendingAuto_)
            sqlite3_bind_int(s.get(), 2, *pendingAuto_ ? 1 : 0);
        else
            sqlite3_bind_null(s.get(), 2);
        if (hasVisit_) sqlite3_bind_int(s.get(), 3, pendingVisit_.value_or(false) ? 1 : 0);
        if (sqlite3_step(s.get()) != SQLITE_DONE) Fail({});
        currentRow_ = sqlite3_last_insert_rowid(db_);
    } else {
        if (pendingVisit_ && !hasVisit_) throw StoreError("reclist: no such column: visit");
        if (!pendingAuto_ && !pendingVisit_) {
            Discard();
            return;
        }
        std::string sql = "UPDATE reclist SET ";
        if (pendingAuto_) sql += "Auto = ?2";
        if (pendingAuto_ && pendingVisit_) sql += ", ";
        if (pendingVisit_) sql += "visit = ?3";
        sql += " WHERE rowid = ?1";
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) Fail({});
        Statement s(raw);
        sqlite3_bind_int64(s.get(), 1, *currentRow_);
        if (pendingAuto_) sqlite3_bind_int(s.get(), 2, *pendingAuto_ ? 1 : 0);
        if (pendingVisit_) sqlite3_bind_int(s.get(), 3, *pendingVisit_ ? 1 : 0);
        if (sqlite3_step(s.get()) != SQLITE_DONE) Fail({});
    }
    Discard();
}

void RecordStore::Discard() {
    pending_ = Pending::None;
    pendingId_.clear();
    pendingAuto_.reset();
    pendingVisit_.reset();
}

QueryScope::~QueryScope() {
    try {
        store_.Close();
    } catch (const StoreError&) {
        // The use that failed has already reported its own error.
    }
}

}  // namespace halvorn
