#pragma once
// An update cycle with no window: the client core as the factory makes it,
// against the stand-in and a real data.mdb, with fakes recording the busy
// panel, the status bar, the page refresh and the timer.
#include <gtest/gtest.h>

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
#include "support/store_file.h"
#include "support/temp_dir.h"
#include "updater/UpdateCycle.h"

namespace halvorn::test {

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
        StoreFile::Shipped(home_ / "data.mdb");
        MakeClient();
        standin_.SetEchoAddress(kAddress);
    }

    // The core as the front ends get it, counting `period` seconds; it
    // starts the session over, and signs in as a user of the stand-in.
    void MakeClient(std::int32_t period = 3, TransportWrapper wrap = {}, InterfaceReader* interfaces = nullptr) {
        client_.reset();
        client_ = MakeClientCore(session_, AppLocation{"/usr/bin/halvorn-dns", home_.withSlash()},
                                 {busy_, panels_, pages_, timer_, prompt_},
                                 {home_ / "key", std::move(wrap), period, interfaces});
        client_->MigrateStore();
        session_.UserName = "demo@qelvio.example";
        session_.UserPwd = "demo-pass";
        session_.IsLogin = true;
    }

    // Rows of reclist: id and sync flag ("1", "0" or "NULL").
    void Flags(const std::vector<std::pair<std::string, std::string>>& rows) {
        const StoreFile store(home_ / "data.mdb");
        for (const auto& [id, flag] : rows) store.Exec("INSERT INTO reclist (id, Auto) VALUES ('" + id + "', " + flag + ")");
    }
    std::vector<std::string> Rows() { return StoreFile(home_ / "data.mdb").Rows(); }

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
    RecordingBusy busy_;
    RecordingPanels panels_;
    RecordingPages pages_;
    RecordingTimer timer_;
    RecordingPrompt prompt_;
    std::unique_ptr<ClientCore> client_;
};

}  // namespace halvorn::test
