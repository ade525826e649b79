// What a listed record costs the store in an update pass: its lookup by id,
// its seen-mark and the read of its sync flag, against tables of 1k, 10k and
// 100k rows. The figure to read is `per_record` (time per listed record);
// with statements kept per connection, the unique index on id and one
// transaction per opened query, it stays flat as the table grows. A
// statement prepared per call, a scan per lookup or a commit per mark would
// show as a larger or a growing figure.
//
// Every row of the table is listed, in an order spread over the table, as in
// a pass whose records all have rows; one iteration is one use of the query
// over them, opening and committing included.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/RecordStore.h"

namespace {

class BenchStore {
public:
    explicit BenchStore(int rows)
        : path_(std::filesystem::temp_directory_path() / ("halvorn-bench-" + std::to_string(rows) + ".mdb")) {
        std::filesystem::remove(path_);
        sqlite3* db = nullptr;
        sqlite3_open(path_.c_str(), &db);
        sqlite3_exec(db,
                     "CREATE TABLE reclist (id TEXT, Auto BIT); CREATE UNIQUE INDEX reclist_id ON reclist (id);"
                     "ALTER TABLE reclist ADD visit bit; BEGIN;",
                     nullptr, nullptr, nullptr);
        for (int i = 0; i < rows; ++i) {
            std::string sql = "INSERT INTO reclist VALUES ('" + std::to_string(100000 + i) + "', 1, 0)";
            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        }
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        // 7919 is prime, so the stride visits every row once.
        for (long long i = 0; i < rows; ++i) ids_.push_back(std::to_string(100000 + (i * 7919) % rows));
        store_.SetConnectionString(path_.string());
        store_.SetQueryText(halvorn::kSelectAllStatement);
    }
    ~BenchStore() { std::filesystem::remove(path_); }
    halvorn::RecordStore& store() { return store_; }
    const std::vector<std::string>& ids() const { return ids_; }

    // One listed record, as the pass treats it.
    void Record(const std::string& id) {
        if (store_.Locate(id)) {
            store_.MarkSeen();
            benchmark::DoNotOptimize(store_.AutoFlag());
        }
    }

private:
    std::filesystem::path path_;
    std::vector<std::string> ids_;
    halvorn::RecordStore store_;
};

void BM_ListedRecords(benchmark::State& state) {
    BenchStore bench(static_cast<int>(state.range(0)));
    auto& store = bench.store();
    for (auto _ : state) {
        state.PauseTiming();  // the reset touches every row by its nature
        store.Execute(halvorn::kResetStatement);
        state.ResumeTiming();
        store.Open();
        for (const std::string& id : bench.ids()) bench.Record(id);
        store.Close();
    }
    const auto records = static_cast<double>(state.iterations()) * static_cast<double>(bench.ids().size());
    state.counters["per_record"] =
        benchmark::Counter(records, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ListedRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
