// How the record list refresh scales with the size of a domain's list, in its
// two halves: reading the answer into records, and filling the grid with a
// store lookup per record. The grid is resized once for the whole list and
// each lookup goes through the index on id, so the fill's cost per record
// stays flat from a thousand records to a hundred thousand; a resize or a
// scan per record would show as growth. The halves are measured apart so
// that growth in either shows where it is.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QLabel>

#include <filesystem>
#include <string>

#include "client/ClientCore.h"
#include "records/RecordPage.h"
#include "service/ApiAnswers.h"
#include "widgets/StringGrid.h"
#include "grid_fill.h"
#include "quiet.h"

namespace {

// A Record.List answer of `count` records, every tenth of them flagged in
// a store that also holds as many rows of other records.
std::string Answer(int count) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dnspod><status><code>1</code></status><records>";
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(1000000 + i);
        xml += "<record><id>" + id + "</id><name>host" + std::to_string(i) +
               "</name><type>A</type><line>tel</line><value>192.0.2.1</value><mx>10</mx><ttl>600</ttl>"
               "<enabled>1</enabled></record>";
    }
    return xml + "</records></dnspod>";
}

// An AppPath whose data.mdb holds the rows.
std::filesystem::path MakeHome(int count) {
    auto home = std::filesystem::temp_directory_path() / ("halvorn-bench-page-" + std::to_string(count));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    const auto path = home / "data.mdb";
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE reclist (id TEXT, Auto BIT, visit BIT); CREATE UNIQUE INDEX reclist_id ON "
                     "reclist (id); BEGIN;", nullptr, nullptr, nullptr);
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string((i % 10 == 0 ? 1000000 : 5000000) + i);
        sqlite3_exec(db, ("INSERT INTO reclist VALUES ('" + id + "', 1, 0)").c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return home;
}

void BM_ReadRecordList(benchmark::State& state) {
    const std::string answer = Answer(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<halvorn::RecordItem> records;
        benchmark::DoNotOptimize(halvorn::ReadRecords(answer, records));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadRecordList)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

void BM_FillRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const auto home = MakeHome(count);

    halvorn::SessionState session;
    halvorn::bench::Quiet quiet;
    const auto client = halvorn::MakeClientCore(session, {"/usr/bin/halvorn-dns", home.string() + "/"},
                                                {quiet, quiet, quiet, quiet, quiet},
                                                {home / "key", {}, halvorn::kUpdatePeriodSeconds});
    halvorn::StringGrid grid;
    grid.SetColumns(std::vector<halvorn::GridColumn>(10, {QString(), 64}));
    QLabel caption;
    QAction a, b, c, d, e;
    halvorn::RecordPage page(&grid, {&a, &b, &c, &d, &e}, &caption, client->Api(), client->Store(), quiet, quiet,
                             session, client->Pass());
    grid.show();

    // The records as the answer gives them (see Answer), made directly so
    // that the fill is measured alone.
    std::vector<halvorn::RecordItem> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        records.push_back({std::to_string(1000000 + i), "host" + std::to_string(i), "A", "tel", "192.0.2.1", "10",
                           "600", "1"});
    for (auto _ : state) {
        state.PauseTiming();
        grid.SetRowCount(2);  // as the refresh starts
        QApplication::processEvents();
        state.ResumeTiming();
        page.FillRecords(records);
        QApplication::processEvents();  // the grid repaints what is visible
    }
    state.SetItemsProcessed(state.iterations() * count);
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_FillRecords)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return halvorn::bench::RunGridBenchmarks(argc, argv); }
