#pragma once
// An update cycle with no window: the real service client against the
// stand-in, a real data.mdb, and fakes recording the busy panel, the status
// bar, the page refresh and the timer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/ComVar.h"
#include "fakes.h"
#include "service/ApiClient.h"
#include "store/RecordStore.h"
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
            Db db(home_ / "data.mdb");
            db.Exec(ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql"));
        }
        // What start-up does with the store.
        store_.SetConnectionString((home_ / "data.mdb").string());
        store_.Execute(kMigrationStatement);
        store_.SetQueryText(kSelectAllStatement);

        session_.UserName = "demo@qelvio.example";
        session_.UserPwd = "demo-pass";
        session_.IsLogin = true;
        session_.AppPath = home_.withSlash();
        standin_.SetEchoAddress(kAddress);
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

    // The whole cycle, the way the window makes it.
    UpdateCycle& Cycle(std::int32_t period = 3) {
        if (!cycle_)
            cycle_ = std::make_unique<UpdateCycle>(
                UpdateCycleParts{api_, store_, session_, busy_, panels_, pages_, timer_, prompt_, http_},
                AddressPage{standin_.baseUrl() + "/ip2city.asp", "blocked.qelvio.example"}, countdown_, period);
        return *cycle_;
    }
    // Ticks until the count reaches zero and the tick has run.
    void TickToZero() {
        do Cycle().Timer1Timer();
        while (countdown_ != Cycle().Period());
    }

    static constexpr const char* kAddress = "198.51.100.7";

    TempDir home_;
    StandinProcess standin_;
    SessionState session_;
    RecordStore store_;
    HttpTransport http_;
    ApiClient api_{http_, session_, standin_.baseUrl()};
    FakeBusy busy_;
    FakePanels panels_;
    FakePages pages_;
    FakeTimer timer_;
    RecordingPrompt prompt_;
    std::int32_t countdown_ = 0;
    std::unique_ptr<UpdateCycle> cycle_;
};

}  // namespace halvorn::test
