// Sign-in on a large account, until the domain list shows: the first pass
// (address, Domain.List, the records of the domains it lists, the store) and
// then the domain page's refresh it ends with, against the stand-in. Beside
// it, in the same run, the list alone (the page's refresh, read, fill and
// paint), and the pass of a store that cannot tell where its flags are (a
// flag with no domain recorded: every domain listed, as every pass did before
// the domain column).
//
//   bench_signin [domains] [domains with flags] [runs]   (default 1000 3 15)
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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

// The window's refresh at the end of a pass: the domain page in view.
struct ListRefresher final : halvorn::PageRefresher {
    std::function<void()> refresh;
    void RefreshVisiblePage() override { refresh(); }
};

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
    pages.refresh = [&page] { page.Act_RefreshDomainExecute(); };
    host.resize(700, 400);
    host.show();
    QApplication::processEvents();

    const auto requests = [&] { return standin.RequestLog().size(); };
    std::vector<double> alone, signIn, cannotTell;
    std::size_t passRequests = 0, allRequests = 0;
    bool ok = true;
    for (int r = 0; r < runs; ++r) {
        alone.push_back(Milliseconds([&] { page.Act_RefreshDomainExecute(); }));
        ok = ok && grid->RowCount() == domains + 1;

        standin.ClearLog();
        signIn.push_back(Milliseconds([&] { client->Cycle().UpdateAll(); }));
        ok = ok && client->Pass().IPValid && grid->RowCount() == domains + 1;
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
    std::printf("  %-44s %9.1f ms   x%.3f (target <= 1.2)   pass requests %zu (target %d)\n",
                "sign-in: pass + list, flags located", Median(signIn), Median(signIn) / base, passRequests,
                2 + flaggedDomains);
    std::printf("  %-44s %9.1f ms   x%.3f   pass requests %zu\n", "sign-in: pass + list, store cannot tell",
                Median(cannotTell), Median(cannotTell) / base, allRequests);
    return 0;
}
