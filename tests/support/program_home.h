#pragma once
// An AppPath for a run of the built program: the installed Config.ini with
// the service moved to the stand-in, a data.mdb made from the shipped schema,
// and the seal key under the home's own configuration directory. Header
// only: its users link the service and store libraries.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Seal.h"
#include "service/LoginSettings.h"
#include "support/program_process.h"
#include "support/standin_process.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace halvorn::test {

// The installed Config.ini at `config`, with the service moved to the stand-in.
inline void InstallConfigFor(const std::filesystem::path& config, const StandinProcess& standin) {
    std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini", config);
    IniFile ini(config.string());
    ini.WriteString("SERVICE", "ApiBaseUrl", standin.baseUrl());
    ini.WriteString("SERVICE", "AddressPageUrl", standin.baseUrl() + "/ip2city.asp");
}

class ProgramHome {
    TempDir home_;  // first: everything below lives in it

public:
    const std::filesystem::path dir = home_.path();

    explicit ProgramHome(StandinProcess& standin) {
        InstallConfigFor(config(), standin);
        StoreFile::Shipped(store());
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
            Store().Exec("INSERT INTO reclist (id, Auto) VALUES ('" + id + "', " + (flag ? "1" : "0") + ")");
    }
    // "id:auto" in id order.
    std::vector<std::string> Rows() const { return Store().Rows(false); }
    std::string IntegrityCheck() const { return Store().IntegrityCheck(); }

    // What the program needs to use this home: its AppPath and its seal key.
    std::vector<std::string> Env() const { return HomeEnv(dir); }

private:
    StoreFile Store() const { return StoreFile(store()); }
};

}  // namespace halvorn::test
