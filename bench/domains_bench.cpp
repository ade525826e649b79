// How the domain list refresh scales with the number of domains: one answer
// of N items from a loopback server, read and laid into the grid. The time
// per item should stay flat from a thousand to a hundred thousand domains;
// a per-row walk of the list or a per-row resize of the grid shows as growth.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/ClientCore.h"
#include "core/ComVar.h"
#include "domains/DomainPage.h"
#include "support/loopback_server.h"
#include "widgets/StringGrid.h"
#include "grid_fill.h"
#include "quiet.h"

namespace {

std::string DomainList(int count) {
    std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dnspod><status><code>1</code></status><domains>";
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(1000 + i);
        answer += "<domain><id>" + id + "</id><name>d" + id + ".example</name><records>3</records><status>" +
                  (i % 2 ? "enable" : "disable") + "</status></domain>";
    }
    return answer + "</domains></dnspod>";
}

void BM_RefreshDomainList(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const std::string answer = DomainList(count);
    halvorn::test::LoopbackServer server(
        [&](const halvorn::test::RawRequest&) { return halvorn::test::LoopbackServer::Response(200, answer); });

    const auto home = std::filesystem::temp_directory_path() / "halvorn-bench-domains";
    std::filesystem::create_directories(home);
    std::ofstream(home / "Config.ini") << "[SERVICE]\nApiBaseUrl=" << server.url("") << "\n[WT2]\nM1=成功\n";
    halvorn::SessionState session;
    halvorn::bench::Quiet quiet;
    const auto client = halvorn::MakeClientCore(session, {"/usr/bin/halvorn-dns", home.string() + "/"},
                                                {quiet, quiet, quiet, quiet, quiet},
                                                {home / "key", {}, halvorn::kUpdatePeriodSeconds});
    session.UserName = "bench@qelvio.example";
    session.UserPwd = "bench";

    QWidget host;
    auto* grid = new halvorn::StringGrid(&host);
    grid->SetColumns({{"域名", 350}, {"记录数", 120}, {"状态", 120}, {"域名解析记录", 120}, {"", 0}});
    auto* panel2 = new QLabel(&host);
    auto* menu = new QMenu(&host);
    auto action = [&host] { return new QAction(&host); };
    halvorn::DomainPage page(grid, menu, {action(), action(), action(), action(), action(), action()},
                             client->Api(), quiet, quiet, quiet, session, panel2, [] { return false; });
    host.resize(700, 400);
    host.show();

    for (auto _ : state) {
        page.Act_RefreshDomainExecute();
        QApplication::processEvents();  // the paint of the refilled grid is part of the cost
    }
    if (grid->RowCount() != count + 1 || quiet.last != "成功") state.SkipWithError("the list did not fill");
    state.SetItemsProcessed(state.iterations() * count);
    state.SetComplexityN(count);
}
BENCHMARK(BM_RefreshDomainList)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

int main(int argc, char** argv) { return halvorn::bench::RunGridBenchmarks(argc, argv); }
