#pragma once
// An update cycle with no window: the client core as the factory makes it,
// against the stand-in and a real data.mdb, with fakes recording the busy
// panel, the status bar, the page refresh and the timer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "client/ClientCore.h"
#include "core/ComVar.h"
#include "support/front_end_fakes.h"
#include "platform/IniFile.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"
#include "updater/UpdateCycle.h"

namespace halvorn::test {

// Direct access to data.mdb, to set it up and to see what it holds.
class Db {
public:
    explicit Db(const std::filesystem::path& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            throw std::runtime_error("open " + path.string());
    }
    ~Db() { sqlite3_close(db_); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;
    void Exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            std::string m = err ? err : "";
            sqlite3_free(err);
            throw std::runtime_error(m);
        }
    }
    // "id:auto:visit" in id order, NULL shown as "-".
    std::vector<std::string> Rows() {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "SELECT id, Auto, visit FROM reclist ORDER BY id", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < 3; ++i) {
                if (i) row += ":";
                const unsigned char* t = sqlite3_column_text(s, i);
                row += t ? reinterpret_cast<const char*>(t) : "-";
            }
            out.push_back(row);
        }
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// The records of a StateDump, by id: the fields after "record".
inline std::map<std::string, std::vector<std::string>> DumpRecords(const std::string& dump) {
    std::map<std::string, std::vector<std::string>> out;
    std::istringstream lines(dump);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("record\t", 0) != 0) continue;
        std::vector<std::string> fields;
        std::istringstream parts(line.substr(7));
        std::string field;
        while (std::getline(parts, field, '\t')) fields.push_back(field);
        out[fields.at(0)] = fields;
    }
    return out;
}
inline constexpr std::size_t kValueField = 5;  // id, domain, name, type, line, value, ...

class PassTest : public ::testing::Test {
protected:
    explicit PassTest(StandinProcess::Options options = {}) : standin_(std::move(options)) {
        std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini",
                                   home_ / "Config.ini");
        {
            IniFile ini((home_ / "Config.ini").string());
            ini.WriteString("SERVICE", "ApiBaseUrl", standin_.baseUrl());
            ini.WriteString("SERVICE", "AddressPageUrl", standin_.baseUrl() + "/ip2city.asp");
        }
        {
            Db db(home_ / "data.mdb");
            db.Exec(ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql"));
        }
        MakeClient();
        standin_.SetEchoAddress(kAddress);
    }

    // The core as the front ends get it, counting `period` seconds; it
    // starts the session over, and signs in as a user of the stand-in.
    void MakeClient(std::int32_t period = 3, TransportWrapper wrap = {}) {
        client_.reset();
        client_ = MakeClientCore(session_, AppLocation{"/usr/bin/halvorn-dns", home_.withSlash()},
                                 {busy_, panels_, pages_, timer_, prompt_}, {home_ / "key", std::move(wrap), period});
        client_->MigrateStore();
        session_.UserName = "demo@qelvio.example";
        session_.UserPwd = "demo-pass";
        session_.IsLogin = true;
    }

    // Rows of reclist: id and sync flag ("1", "0" or "NULL").
    void Flags(const std::vector<std::pair<std::string, std::string>>& rows) {
        Db db(home_ / "data.mdb");
        for (const auto& [id, flag] : rows) db.Exec("INSERT INTO reclist (id, Auto) VALUES ('" + id + "', " + flag + ")");
    }
    std::vector<std::string> Rows() { return Db(home_ / "data.mdb").Rows(); }

    std::vector<LoggedRequest> Requests(const std::string& path) {
        std::vector<LoggedRequest> out;
        for (auto& r : standin_.RequestLog())
            if (r.path == path) out.push_back(std::move(r));
        return out;
    }
    // The log in short: the path, then the domain and record ids sent.
    std::vector<std::string> Paths() {
        std::vector<std::string> out;
        for (const auto& r : standin_.RequestLog()) {
            std::string line = r.path;
            if (r.HasField("domain_id")) line += " " + r.Field("domain_id");
            if (r.HasField("record_id")) line += "/" + r.Field("record_id");
            out.push_back(line);
        }
        return out;
    }
    std::string Value(const std::string& recordId) {
        return DumpRecords(standin_.StateDump()).at(recordId).at(kValueField);
    }

    UpdateCycle& Cycle() { return client_->Cycle(); }
    const PassState& Pass() const { return client_->Pass(); }
    ApiClient& Api() { return client_->Api(); }
    // Ticks until the count reaches zero and the tick has run.
    void TickToZero() {
        do Cycle().Timer1Timer();
        while (Pass().Countdown != Cycle().Period());
    }

    static constexpr const char* kAddress = "198.51.100.7";

    TempDir home_;
    StandinProcess standin_;
    SessionState session_;
    FakeBusy busy_;
    FakePanels panels_;
    FakePages pages_;
    FakeTimer timer_;
    RecordingPrompt prompt_;
    std::unique_ptr<ClientCore> client_;
};

}  // namespace halvorn::test
