// How an update pass scales with the size of reclist: every listed record is
// looked up by id and marked seen. With the unique index on id and one
// transaction per opened query, the cost per record stays flat as the table
// grows; a scan per lookup or a commit per mark would show as growth.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "store/RecordStore.h"

namespace {

std::filesystem::path MakeStore(int rows) {
    auto path = std::filesystem::temp_directory_path() / ("halvorn-bench-" + std::to_string(rows) + ".mdb");
    std::filesystem::remove(path);
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE reclist (id TEXT, Auto BIT); CREATE UNIQUE INDEX reclist_id ON reclist (id);"
                     "ALTER TABLE reclist ADD visit bit; BEGIN;", nullptr, nullptr, nullptr);
    for (int i = 0; i < rows; ++i) {
        std::string sql = "INSERT INTO reclist VALUES ('" + std::to_string(100000 + i) + "', 1, 0)";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return path;
}

// One pass over 1000 listed records against a table of state.range(0) rows.
void BM_PassMarksRecords(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    const auto path = MakeStore(rows);
    halvorn::RecordStore store;
    store.SetConnectionString(path.string());
    store.SetQueryText(halvorn::kSelectAllStatement);
    for (auto _ : state) {
        state.PauseTiming();  // the reset touches every row by its nature
        store.Execute(halvorn::kResetStatement);
        state.ResumeTiming();
        halvorn::QueryScope query(store);
        for (int i = 0; i < 1000; ++i) {
            if (store.Locate(std::to_string(100000 + (i * 7919) % rows))) {
                store.MarkSeen();
                benchmark::DoNotOptimize(store.AutoFlag());
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    std::filesystem::remove(path);
}
BENCHMARK(BM_PassMarksRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
