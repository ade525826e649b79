#pragma once
// An AppPath for a run of the built program: the installed Config.ini with
// the service moved to the stand-in, a data.mdb made from the shipped schema,
// and the seal key under the home's own configuration directory. Header
// only: its users link the service and store libraries.
#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Seal.h"
#include "service/LoginSettings.h"
#include "support/program_process.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"

namespace halvorn::test {

class ProgramHome {
    TempDir home_;  // first: everything below lives in it

public:
    const std::filesystem::path dir = home_.path();

    explicit ProgramHome(StandinProcess& standin) {
        std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini", config());
        IniFile ini(config().string());
        ini.WriteString("SERVICE", "ApiBaseUrl", standin.baseUrl());
        ini.WriteString("SERVICE", "AddressPageUrl", standin.baseUrl() + "/ip2city.asp");
        Exec(ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql"));
    }

    std::filesystem::path config() const { return dir / "Config.ini"; }
    std::filesystem::path sealKeyDir() const { return dir / "config" / "halvorn-dns"; }
    std::filesystem::path store() const { return dir / "data.mdb"; }

    // The sign-in as the login dialog saves it with "记住登录信息" ticked.
    void RememberSignIn(const std::string& user, const std::string& password, bool autoLogin = false) {
        SaveLogin(config().string(), Seal(sealKeyDir()), user, password, true);
        SaveAutoLogin(config().string(), autoLogin);
    }
    // reclist rows: id and sync flag.
    void Flags(const std::vector<std::pair<std::string, bool>>& rows) {
        for (const auto& [id, flag] : rows)
            Exec("INSERT INTO reclist (id, Auto) VALUES ('" + id + "', " + (flag ? "1" : "0") + ")");
    }
    // "id:auto" in id order.
    std::vector<std::string> Rows() {
        std::vector<std::string> rows;
        Query("SELECT id || ':' || Auto FROM reclist ORDER BY id", rows);
        return rows;
    }
    std::string IntegrityCheck() {
        std::vector<std::string> rows;
        Query("PRAGMA integrity_check", rows);
        return rows.size() == 1 ? rows[0] : "(" + std::to_string(rows.size()) + " rows)";
    }

    // What the program needs to use this home: its AppPath and its seal key.
    std::vector<std::string> Env() const { return HomeEnv(dir); }

private:
    struct Db {
        explicit Db(const std::filesystem::path& path) {
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
                throw std::runtime_error("cannot open " + path.string());
            sqlite3_busy_timeout(db, 5000);
        }
        ~Db() { sqlite3_close(db); }
        sqlite3* db = nullptr;
    };
    void Exec(const std::string& sql) {
        Db db(store());
        char* error = nullptr;
        if (sqlite3_exec(db.db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string what = error ? error : "sqlite3_exec";
            sqlite3_free(error);
            throw std::runtime_error(what);
        }
    }
    void Query(const std::string& sql, std::vector<std::string>& rows) {
        Db db(store());
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db.db));
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            rows.emplace_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        sqlite3_finalize(statement);
    }
};

}  // namespace halvorn::test
