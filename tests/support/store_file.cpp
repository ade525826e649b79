#include "support/store_file.h"

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

#include "support/temp_dir.h"

namespace halvorn::test {

void MakeStoreFile(const std::filesystem::path& file, const std::string& extraSql) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    if (rc != SQLITE_OK) throw std::runtime_error("cannot create " + file.string());
    const std::string sql =
        ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql") + "\n" + extraSql;
    char* error = nullptr;
    if (sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "sqlite error";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

}  // namespace halvorn::test
