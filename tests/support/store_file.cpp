#include "support/store_file.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "support/temp_dir.h"

namespace halvorn::test {
namespace {

using Db = std::unique_ptr<sqlite3, decltype(&sqlite3_close)>;

Db OpenDb(const std::filesystem::path& file, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    Db db(raw, &sqlite3_close);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot open " + file.string());
    return db;
}

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "sqlite error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

}  // namespace

void MakeStoreFile(const std::filesystem::path& file, const std::string& extraSql) {
    const Db db = OpenDb(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Exec(db.get(), ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql") + "\n" + extraSql);
}

void RunSql(const std::filesystem::path& file, const std::string& sql) {
    const Db db = OpenDb(file, SQLITE_OPEN_READWRITE);
    Exec(db.get(), sql);
}

std::map<std::string, int> SyncFlags(const std::filesystem::path& file) {
    const Db db = OpenDb(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT id, Auto FROM reclist", -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> s(raw, &sqlite3_finalize);
    std::map<std::string, int> flags;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        flags[reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0))] = sqlite3_column_int(s.get(), 1);
    return flags;
}

std::vector<std::string> StoreColumns(const std::filesystem::path& file) {
    const Db db = OpenDb(file, SQLITE_OPEN_READONLY);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT name FROM pragma_table_info('reclist')", -1, &raw, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db.get()));
    const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> s(raw, &sqlite3_finalize);
    std::vector<std::string> names;
    while (sqlite3_step(s.get()) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    return names;
}

}  // namespace halvorn::test
