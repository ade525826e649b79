// halvorn-killcheck: what bench/kill-trials.sh needs besides the shell.
//
//   halvorn-killcheck seed DOMAINS RECORDS
//       A stand-in seed: the demo account with DOMAINS domains of RECORDS A
//       records each (ids from 1000), on stdout.
//   halvorn-killcheck setup ACTIVITY HOME BASEURL [DOMAINS RECORDS]
//       A fresh home for one trial: Config.ini as installed, pointed at the
//       stand-in; data.mdb from the shipped schema with the activity's rows;
//       for "edit", "pass" and "history" (the pass's home) a remembered sign-in, sealed under
//       HOME/config/halvorn-dns as the program will look for its key.
//   halvorn-killcheck flags HOME
//       The ids whose sync flag is set, one per line.
//   halvorn-killcheck check ACTIVITY HOME OLD_CONFIG FLAGGED
//       After a kill: prints "torn=<0|1> split=<0|1> lost=<n> config_temp=<n>
//       store_journal=<0|1> history=<n>" and exits 1 when anything was torn,
//       split or lost. Config.ini must be the old file line for line, but for
//       the three LOGIN values, each of which may be old or new ("login"
//       only), and whose set must be one that a whole save leaves: all old,
//       only AUTO new (the tick's save), or all new (the sign-in's save), a
//       value that is the same either way counting as both (split
//       otherwise); data.mdb must pass PRAGMA integrity_check; every id of
//       FLAGGED must still have its flag. Each of the `history` passes in
//       data.mdb must be whole (torn otherwise): every pass with its address
//       lines, no line without its pass, and for "pass" and "history" a
//       pass that completed with a rewritten line for every id of FLAGGED
//       (the pass at start rewrites them all).
//   halvorn-killcheck leftovers HOME
//       The number of ".Config.ini.tmp-*" files in HOME.
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "platform/Seal.h"
#include "service/Base64.h"
#include "service/LoginSettings.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kEmail = "demo@qelvio.example";
constexpr const char* kPassword = "demo-pass";
constexpr int kFirstRecordId = 1000;

[[noreturn]] void Usage() {
    std::cerr << "usage: halvorn-killcheck seed DOMAINS RECORDS\n"
                 "       halvorn-killcheck setup login|edit|pass|history HOME BASEURL [DOMAINS RECORDS]\n"
                 "       halvorn-killcheck flags HOME\n"
                 "       halvorn-killcheck check login|edit|pass|history HOME OLD_CONFIG FLAGGED\n"
                 "       halvorn-killcheck leftovers HOME\n";
    std::exit(2);
}

std::string Read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Write(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;

Db Open(const fs::path& file, int flags) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
    Db db(raw);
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

// id -> Auto of every row, or nothing when the table cannot be read.
std::map<std::string, bool> Rows(sqlite3* db) {
    std::map<std::string, bool> rows;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT id, Auto FROM reclist", -1, &s, nullptr) != SQLITE_OK) return rows;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const auto* id = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        rows[id ? id : ""] = sqlite3_column_int(s, 1) != 0;
    }
    sqlite3_finalize(s);
    return rows;
}

int Seed(int domains, int records) {
    std::cout << "account\t" << kEmail << '\t' << kPassword << "\t0\n";
    int id = kFirstRecordId;
    for (int d = 0; d < domains; ++d) {
        const int domainId = id++;
        std::cout << "domain\t" << domainId << '\t' << kEmail << "\tkill" << d << ".example\tenable\n";
        for (int r = 0; r < records; ++r)
            std::cout << "record\t" << id++ << '\t' << domainId << "\th" << r << "\tA\tdefault\t192.0.2."
                      << (r % 250 + 1) << "\t10\t600\t1\n";
    }
    return 0;
}

// The rows of data.mdb for each activity, flags on A records only (a flag
// on any other type is dropped by design at the first list that meets it).
// The edit trial ticks 101, which has a row with the flag cleared; the pass
// trial flags three records in four and keeps stale rows of records the
// service never had.
std::string RowsOf(const std::string& activity, int domains, int records) {  // "history" as "pass"
    if (activity == "login")
        return "INSERT INTO reclist VALUES ('101', 1), ('102', 0), ('103', 1), ('104', 1);";
    if (activity == "edit")
        return "INSERT INTO reclist VALUES ('101', 0), ('102', 1), ('103', 1), ('104', 1);";
    std::string sql = "INSERT INTO reclist VALUES ";
    int id = kFirstRecordId;
    bool first = true;
    for (int d = 0; d < domains; ++d) {
        ++id;  // the domain's own id
        for (int r = 0; r < records; ++r, ++id) {
            sql += std::string(first ? "" : ", ") + "('" + std::to_string(id) + "', " + (r % 4 == 3 ? "0" : "1") + ")";
            first = false;
        }
    }
    for (int stale = 0; stale < 20; ++stale) sql += ", ('9" + std::to_string(900000 + stale) + "', 0)";
    return sql + ";";
}

int Setup(const std::string& activity, const fs::path& home, const std::string& base, int domains, int records) {
    fs::create_directories(home);
    const fs::path config = home / "Config.ini";
    Write(config, Read(fs::path(HALVORN_SOURCE_DIR) / "resources/Config.ini"));
    {
        halvorn::IniFile ini(config.string());
        ini.WriteString("SERVICE", "ApiBaseUrl", base);
        ini.WriteString("SERVICE", "AddressPageUrl", base + "/ip2city.asp");
    }
    if (activity != "login") {
        halvorn::SaveLogin(config.string(), halvorn::Seal(home / "config" / "halvorn-dns"), kEmail, kPassword, true);
        halvorn::SaveAutoLogin(config.string(), true);
    }
    const Db db = Open(home / "data.mdb", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Exec(db.get(), Read(fs::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql"));
    Exec(db.get(), RowsOf(activity, domains, records));
    return 0;
}

int Flags(const fs::path& home) {
    const Db db = Open(home / "data.mdb", SQLITE_OPEN_READONLY);
    for (const auto& [id, flag] : Rows(db.get()))
        if (flag) std::cout << id << '\n';
    return 0;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// A line of an INI file: blank, a comment, a section or a key with a value.
bool WellFormed(const std::string& line) {
    const std::string text = line.substr(0, line.find_last_not_of("\r") + 1);
    if (text.find_first_not_of(" \t") == std::string::npos) return true;
    if (text[0] == ';' || text[0] == '#') return true;
    if (text[0] == '[') return text.back() == ']';
    return text.find('=') != std::string::npos && text.find('=') > 0;
}

struct ConfigVerdict {
    bool torn = false;
    bool split = false;  // the values of one save, some new and some old
};

// Whether a LOGIN value reads as it did before the activity, as the sign-in
// leaves it, or both (when the two are the same).
struct Form {
    bool old = true;
    bool fresh = true;
};

// Line for line the old file, but for the LOGIN values the sign-in writes.
ConfigVerdict CheckConfig(const std::string& activity, const fs::path& home, const fs::path& oldConfig) {
    ConfigVerdict verdict;
    const std::vector<std::string> now = Lines(Read(home / "Config.ini"));
    const std::vector<std::string> old = Lines(Read(oldConfig));
    if (now.size() != old.size()) {
        verdict.torn = true;
        return verdict;
    }
    const halvorn::Seal seal(home / "config" / "halvorn-dns");
    std::string section;
    std::map<std::string, Form> forms{{"username", {}}, {"userpwd", {}}, {"auto", {}}};
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (!WellFormed(now[i])) verdict.torn = true;
        if (!now[i].empty() && now[i][0] == '[') section = Lower(now[i]);
        const std::size_t eq = now[i].find('=');
        const std::string key = eq == std::string::npos ? "" : Lower(now[i].substr(0, eq));
        const bool loginValue = activity == "login" && section == "[login]" && forms.count(key) > 0 &&
                                old[i].rfind(now[i].substr(0, eq + 1), 0) == 0;
        if (!loginValue) {
            if (now[i] != old[i]) verdict.torn = true;
            continue;
        }
        std::string value = now[i].substr(eq + 1);
        if (!value.empty() && value.back() == '\r') value.pop_back();
        Form& form = forms[key];
        form.old = now[i] == old[i];
        if (key == "username") form.fresh = value == kEmail;
        if (key == "auto") form.fresh = value == "1";
        if (key == "userpwd") form.fresh = seal.Unseal(halvorn::Base64Decode(value)) == std::string(kPassword);
        if (!form.old && !form.fresh) verdict.torn = true;
    }
    const Form& user = forms["username"];
    const Form& pwd = forms["userpwd"];
    const Form& autoLogin = forms["auto"];
    // Before the sign-in's save (the tick's own save may be in, or not), or after it.
    verdict.split = !verdict.torn && !(user.old && pwd.old) && !(user.fresh && pwd.fresh && autoLogin.fresh);
    return verdict;
}

struct HistoryVerdict {
    int passes = 0;
    bool torn = false;
};

// Whether every pass of the history is there whole. `flagged`, when not
// negative, is how many records a pass that completed rewrote.
HistoryVerdict CheckHistory(sqlite3* db, int flagged) {
    HistoryVerdict verdict;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('passhistory', 'passhistory_items')",
                           -1, &s, nullptr) != SQLITE_OK || sqlite3_step(s) != SQLITE_ROW) {
        sqlite3_finalize(s);
        verdict.torn = true;
        return verdict;
    }
    const int tables = sqlite3_column_int(s, 0);
    sqlite3_finalize(s);
    if (tables == 0) return verdict;
    if (tables != 2) {  // one table without the other: the schema went in half
        verdict.torn = true;
        return verdict;
    }
    constexpr const char* kPerPass =
        "SELECT p.completed, (SELECT count(*) FROM passhistory_items i WHERE i.pass = p.id AND i.kind = 'address'),"
        " (SELECT count(*) FROM passhistory_items i WHERE i.pass = p.id AND i.kind = 'rewritten')"
        " FROM passhistory p";
    if (sqlite3_prepare_v2(db, kPerPass, -1, &s, nullptr) != SQLITE_OK) {
        verdict.torn = true;
        return verdict;
    }
    while (sqlite3_step(s) == SQLITE_ROW) {
        ++verdict.passes;
        const bool completed = sqlite3_column_int(s, 0) != 0;
        if (sqlite3_column_int(s, 1) < 1) verdict.torn = true;
        if (flagged >= 0 && completed && sqlite3_column_int(s, 2) != flagged) verdict.torn = true;
    }
    sqlite3_finalize(s);
    if (sqlite3_prepare_v2(db,
                           "SELECT count(*) FROM passhistory_items WHERE pass NOT IN (SELECT id FROM passhistory)",
                           -1, &s, nullptr) != SQLITE_OK ||
        sqlite3_step(s) != SQLITE_ROW || sqlite3_column_int(s, 0) != 0)
        verdict.torn = true;
    sqlite3_finalize(s);
    return verdict;
}

int CountTemps(const fs::path& home) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(home))
        if (entry.path().filename().string().rfind(".Config.ini.tmp-", 0) == 0) ++count;
    return count;
}

int Check(const std::string& activity, const fs::path& home, const fs::path& oldConfig, const fs::path& flagged) {
    const ConfigVerdict config = CheckConfig(activity, home, oldConfig);
    const bool journal = fs::exists(home / "data.mdb-journal");
    bool storeTorn = false;
    int lost = 0;
    HistoryVerdict history;
    {
        // Opened for writing, as the program would: a hot journal is rolled back.
        const Db db = Open(home / "data.mdb", SQLITE_OPEN_READWRITE);
        sqlite3_stmt* s = nullptr;
        std::string result;
        if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            result = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        storeTorn = result != "ok";
        const std::map<std::string, bool> rows = Rows(db.get());
        std::istringstream ids(Read(flagged));
        std::string id;
        int flaggedCount = 0;
        while (std::getline(ids, id)) {
            ++flaggedCount;
            const auto row = rows.find(id);
            if (row == rows.end() || !row->second) ++lost;
        }
        history = CheckHistory(db.get(), activity == "pass" || activity == "history" ? flaggedCount : -1);
    }
    const bool torn = config.torn || storeTorn || history.torn;
    std::cout << "torn=" << torn << " split=" << config.split << " lost=" << lost
              << " config_temp=" << CountTemps(home) << " store_journal=" << journal << " history=" << history.passes
              << '\n';
    if (config.torn) std::cerr << "halvorn-killcheck: Config.ini is torn\n";
    if (history.torn) std::cerr << "halvorn-killcheck: the pass history holds a pass in part\n";
    if (config.split) std::cerr << "halvorn-killcheck: the LOGIN values are partly from a save\n";
    if (storeTorn) std::cerr << "halvorn-killcheck: data.mdb fails its integrity check\n";
    return torn || config.split || lost > 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) Usage();
    try {
        const std::string& command = args[0];
        if (command == "seed" && args.size() == 3) return Seed(std::stoi(args[1]), std::stoi(args[2]));
        if (command == "setup" && (args.size() == 4 || args.size() == 6))
            return Setup(args[1], args[2], args[3], args.size() == 6 ? std::stoi(args[4]) : 0,
                         args.size() == 6 ? std::stoi(args[5]) : 0);
        if (command == "flags" && args.size() == 2) return Flags(args[1]);
        if (command == "check" && args.size() == 5) return Check(args[1], args[2], args[3], args[4]);
        if (command == "leftovers" && args.size() == 2) {
            std::cout << CountTemps(args[1]) << '\n';
            return 0;
        }
    } catch (const std::exception& e) {
        std::cerr << "halvorn-killcheck: " << e.what() << '\n';
        return 2;
    }
    Usage();
}
