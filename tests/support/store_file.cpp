/*
 * Reads and changes a SQLite file directly so tests can set up or check what is stored. The
 * StoreFile methods all go through Exec or Query, each of which opens its own connection and drops
 * it on return, so no transaction lasts from one call to the next. StoreConnection instead keeps
 * one handle, so a BEGIN in one Exec stays in force until a later Exec ends it or the object goes.
 */
#include "support/store_file.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "support/temp_dir.h"

namespace halvorn::test {
namespace {

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

Db Open(const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Owned before the result is checked, because SQLite usually hands back a handle even when
    // opening fails, and that handle must be closed too.
    Db db(raw, &sqlite3_close);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
    // The program may be writing it at the same moment.
    sqlite3_busy_timeout(db.get(), 5000);
    return db;
}

// {"7", "1", "-"} becomes "7:1:-", and an empty row an empty string. Colons inside a value are not
// escaped.
std::string Joined(const std::vector<std::string>& columns) {
    std::string line;
    for (std::size_t i = 0; i < columns.size(); ++i) line += (i > 0 ? ":" : "") + columns[i];
    return line;
}

}  // namespace

StoreFile StoreFile::Shipped(std::filesystem::path file, const std::string& extraSql) {
    StoreFile store(std::move(file));
    // The newline keeps extraSql apart from a last script line that lacks one. Nothing is deleted
    // first, so the script meets whatever the file already holds.
    store.Exec(ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql") + "\n" + extraSql);
    return store;
}

// Statements run in order up to the first failure; those already committed stay, while a
// transaction still open is rolled back as the connection closes.
void StoreFile::Exec(const std::string& sql) const {
    const Db db = Open(file_);
    char* error = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "sqlite error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

std::vector<std::vector<std::string>> StoreFile::Query(const std::string& sql) const {
    const Db db = Open(file_);
    sqlite3_stmt* raw = nullptr;
    // Only the first statement in the text is compiled; anything after it is ignored.
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    // Declared after db so that it is finalized first: sqlite3_close refuses a connection that
    // still has a live statement.
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> statement(raw, &sqlite3_finalize);
    std::vector<std::vector<std::string>> rows;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement.get())) == SQLITE_ROW) {
        std::vector<std::string>& row = rows.emplace_back();
        for (int i = 0; i < sqlite3_column_count(statement.get()); ++i) {
            const unsigned char* text = sqlite3_column_text(statement.get(), i);
            // A stored text "-" looks the same as NULL here.
            row.emplace_back(text ? reinterpret_cast<const char*>(text) : "-");
        }
    }
    // The loop also ends on an error, such as a lock that outlasts the busy timeout; without this
    // check a partial result would pass for a full one.
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.get()));
    return rows;
}

std::vector<std::string> StoreFile::Rows(bool withVisit) const {
    std::vector<std::string> lines;
    for (const auto& row : Query(withVisit ? "SELECT id, Auto, visit FROM reclist ORDER BY id"
                                           : "SELECT id, Auto FROM reclist ORDER BY id"))
        lines.push_back(Joined(row));
    return lines;
}

// The map sorts its keys as text, so "10" comes before "2".
std::map<std::string, std::string> StoreFile::Flags() const {
    std::map<std::string, std::string> flags;
    for (const auto& row : Query("SELECT id, Auto FROM reclist")) flags[row.at(0)] = row.at(1);
    return flags;
}

// A missing table gives no rows, hence an empty list and not an exception.
std::vector<std::string> StoreFile::Columns() const {
    std::vector<std::string> names;
    for (const auto& row : Query("SELECT name FROM pragma_table_info('reclist')")) names.push_back(row.at(0));
    return names;
}

// Empty both for an unknown column and for one declared without a type; the name must match in
// case.
std::string StoreFile::ColumnType(const std::string& column) const {
    for (const auto& row : Query("SELECT name, type FROM pragma_table_info('reclist')"))
        if (row.at(0) == column) return row.at(1);
    return {};
}

// A single problem comes back as its own text, several as a count such as "(3 rows)".
std::string StoreFile::IntegrityCheck() const {
    const auto rows = Query("PRAGMA integrity_check");
    return rows.size() == 1 ? rows[0].at(0) : "(" + std::to_string(rows.size()) + " rows)";
}

StoreConnection::StoreConnection(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        sqlite3_close(db_);
        throw std::runtime_error("cannot open " + file.string());
    }
}

StoreConnection::~StoreConnection() { sqlite3_close(db_); }

void StoreConnection::Exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "sqlite error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

}  // namespace halvorn::test
