// Sign-in on a large account, against the stand-in: the first pass (address,
// Domain.List, the records of the domains it lists, the store) into a
// domain page that shows no domain yet, timed until the list shows (the
// first paint of the grid with every domain, which the pass makes as soon
// as it has read its Domain.List) and until the pass ends (with the domain
// page's refresh it ends with, painted). Beside it, in the same run, the list
// alone (the page's refresh, read, fill and paint), and the pass of a store
// that cannot tell where its flags are (a flag with no domain recorded: every
// domain listed, as every pass did before the domain column).
//
//   bench_signin [domains] [domains with flags] [runs]   (default 1000 3 15)
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/ClientCore.h"
#include "core/ComVar.h"
#include "domains/DomainPage.h"
#include "platform/IniFile.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"
#include "widgets/StringGrid.h"
#include "quiet.h"

namespace {

constexpr int kRecordsPerDomain = 2;
constexpr const char* kAddress = "198.51.100.7";

// The window with the domain page in view: the list a pass reads goes to a
// page that shows no domain yet, and the pass ends with the page's refresh.
struct ListRefresher final : halvorn::PageRefresher {
    halvorn::DomainPage* page = nullptr;
    void RefreshVisiblePage() override { page->Act_RefreshDomainExecute(); }
    bool WantsListedDomains() override { return page->ShowsNoDomains(); }
    void ShowListedDomains(const std::vector<halvorn::DomainItem>& domains) override { page->ShowListed(domains); }
};

// When a paint of the grid holding every domain first ended, once armed.
class FirstFullPaint final : public QObject {
public:
    FirstFullPaint(const halvorn::StringGrid& grid, int rows) : grid_(grid), rows_(rows) {}
    void Arm() { at.reset(); }
    std::optional<std::chrono::steady_clock::time_point> at;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || at || inside_ || grid_.RowCount() != rows_) return false;
        // The grid paints it first (this filter sits before the grid's own),
        // so that the time is that of the paint's end.
        inside_ = true;
        QCoreApplication::sendEvent(watched, event);
        inside_ = false;
        at = std::chrono::steady_clock::now();
        return true;
    }

private:
    const halvorn::StringGrid& grid_;
    int rows_;
    bool inside_ = false;
};

double Since(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

double Milliseconds(const std::function<void()>& run) {
    const auto start = std::chrono::steady_clock::now();
    run();
    QApplication::processEvents();  // the paint of the filled grid is part of it
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void Exec(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
        std::fprintf(stderr, "data.mdb: %s\n", error ? error : "?");
    sqlite3_free(error);
    sqlite3_close(db);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int domains = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int flaggedDomains = std::min(domains, argc > 2 ? std::atoi(argv[2]) : 3);
    const int runs = argc > 3 ? std::atoi(argv[3]) : 15;

    halvorn::test::TempDir dir;
    // The account: every record already on the address. The store: the A
    // records of the first domains flagged, with their domain, as a pass
    // leaves them, and a row for one record of every tenth other domain.
    std::string store = "BEGIN;";
    {
        std::string seed = "account\tbench@qelvio.example\tbench-pass\t0\n";
        long id = 1;
        for (int d = 0; d < domains; ++d) {
            const std::string domainId = std::to_string(id++);
            seed += "domain\t" + domainId + "\tbench@qelvio.example\tzone" + std::to_string(d) + ".example\tenable\n";
            for (int r = 0; r < kRecordsPerDomain; ++r) {
                const std::string recordId = std::to_string(id++);
                seed += "record\t" + recordId + "\t" + domainId + "\th" + std::to_string(r) + "\tA\tdefault\t" +
                        kAddress + "\t10\t600\t1\n";
                if (d < flaggedDomains)
                    store += "INSERT INTO reclist VALUES ('" + recordId + "', 1, 1, '" + domainId + "');";
                else if (d % 10 == 0 && r == 0)
                    store += "INSERT INTO reclist VALUES ('" + recordId + "', 0, 1, '" + domainId + "');";
            }
        }
        halvorn::test::WriteFile(dir / "bench.seed", seed);
    }
    const std::filesystem::path data = dir / "data.mdb";
    Exec(data, halvorn::test::ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql") +
                   "ALTER TABLE reclist ADD visit bit; ALTER TABLE reclist ADD domain text;" + store + "COMMIT;");

    halvorn::test::StandinProcess standin(halvorn::test::StandinProcess::Options{.seed = (dir / "bench.seed").string()});
    standin.SetEchoAddress(kAddress);
    std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini", dir / "Config.ini");
    {
        halvorn::IniFile ini((dir / "Config.ini").string());
        ini.WriteString("SERVICE", "ApiBaseUrl", standin.baseUrl());
        ini.WriteString("SERVICE", "AddressPageUrl", standin.baseUrl() + "/ip2city.asp");
    }

    halvorn::SessionState session;
    halvorn::bench::Quiet quiet;
    ListRefresher pages;
    const auto client = halvorn::MakeClientCore(session, {"/usr/bin/halvorn-dns", dir.withSlash()},
                                                {quiet, quiet, pages, quiet, quiet},
                                                {dir / "key", {}, halvorn::kUpdatePeriodSeconds});
    if (const std::string problem = client->MigrateStore(); !problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
    session.UserName = "bench@qelvio.example";
    session.UserPwd = "bench-pass";
    session.IsLogin = true;

    QWidget host;
    auto* grid = new halvorn::StringGrid(&host);
    grid->SetColumns({{"域名", 350}, {"记录数", 120}, {"状态", 120}, {"域名解析记录", 120}, {"", 0}});
    auto* panel2 = new QLabel(&host);
    auto* menu = new QMenu(&host);
    auto action = [&host] { return new QAction(&host); };
    halvorn::DomainPage page(grid, menu, {action(), action(), action(), action(), action(), action()}, client->Api(),
                             quiet, quiet, quiet, session, panel2, [] { return false; });
    pages.page = &page;
    FirstFullPaint shown(*grid, domains + 1);
    grid->viewport()->installEventFilter(&shown);
    host.resize(700, 400);
    host.show();
    QApplication::processEvents();

    const auto requests = [&] { return standin.RequestLog().size(); };
    std::vector<double> alone, listShown, signIn, cannotTell;
    std::size_t passRequests = 0, allRequests = 0;
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        alone.push_back(Milliseconds([&] { page.Act_RefreshDomainExecute(); }));
        ok = ok && grid->RowCount() == domains + 1;

        // As at a start: the page shows no domain yet.
        grid->SetRowCount(2);
        grid->ClearRow(1);
        QApplication::processEvents();
        standin.ClearLog();
        shown.Arm();
        const auto start = std::chrono::steady_clock::now();
        signIn.push_back(Milliseconds([&] { client->Cycle().UpdateAll(); }));
        ok = ok && client->Pass().IPValid && grid->RowCount() == domains + 1 && shown.at;
        if (shown.at) listShown.push_back(Since(start, *shown.at));
        passRequests = requests() - 1;  // less the list's own Domain.List

        // One flag of no known domain: the store cannot tell.
        Exec(data, "UPDATE reclist SET domain = NULL WHERE rowid = 1");
        standin.ClearLog();
        cannotTell.push_back(Milliseconds([&] { client->Cycle().UpdateAll(); }));
        ok = ok && client->Pass().IPValid;
        allRequests = requests() - 1;
    }
    if (!ok) {
        std::fprintf(stderr, "a pass or the list failed: %s\n", quiet.last.c_str());
        return 1;
    }
    const double base = Median(alone);
    std::printf("sign-in until the domain list shows: %d domains, %d with flags, %d runs, medians\n", domains,
                flaggedDomains, runs);
    std::printf("  %-44s %9.1f ms\n", "the list alone (refresh, fill, paint)", base);
    std::printf("  %-44s %9.1f ms   x%.3f (target <= 1.2)\n", "sign-in: until the list shows", Median(listShown),
                Median(listShown) / base);
    std::printf("  %-44s %9.1f ms   x%.3f   pass requests %zu (target %d)\n",
                "sign-in: until the pass ends, flags located", Median(signIn), Median(signIn) / base, passRequests,
                2 + flaggedDomains);
    std::printf("  %-44s %9.1f ms   x%.3f   pass requests %zu\n", "sign-in: pass + list, store cannot tell",
                Median(cannotTell), Median(cannotTell) / base, allRequests);
    return 0;
}
