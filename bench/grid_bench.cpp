// What the two grids cost with long lists, beside the cost of reading the
// list's answer:
//   - time: reading a Domain.List / Record.List answer of N items (the XML
//     read), and laying the read items into the page's grid (the fill, with
//     the store lookup of each record and the repaint of what shows), each the
//     median of several runs; the fill should take at most 1.5 × the read;
//   - memory: the resident size of a process showing the page's grid empty,
//     and after the page's own refresh has listed N items from a server on
//     loopback (request, read, fill and paint), each in a fresh process; the
//     growth should stay within 40 MB at 100,000 rows.
//
//   bench_grids [runs]                 the whole table (runs: 5 by default)
//   bench_grids --rss domains|records N   one memory figure: "<empty kB> <listed kB>"
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "client/ClientCore.h"
#include "core/ComVar.h"
#include "domains/DomainPage.h"
#include "records/RecordPage.h"
#include "service/ApiAnswers.h"
#include "support/loopback_server.h"
#include "widgets/StringGrid.h"
#include "quiet.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string DomainAnswer(int count) {
    std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dnspod><status><code>1</code></status><domains>";
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(1000 + i);
        answer += "<domain><id>" + id + "</id><name>d" + id + ".example</name><records>3</records><status>" +
                  (i % 2 ? "enable" : "disable") + "</status></domain>";
    }
    return answer + "</domains></dnspod>";
}

std::string RecordAnswer(int count) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dnspod><status><code>1</code></status><records>";
    for (int i = 0; i < count; ++i) {
        const std::string id = std::to_string(1000000 + i);
        xml += "<record><id>" + id + "</id><name>host" + std::to_string(i) +
               "</name><type>A</type><line>tel</line><value>192.0.2." + std::to_string(i % 256) +
               "</value><mx>10</mx><ttl>600</ttl><enabled>" + (i % 7 ? "1" : "0") + "</enabled></record>";
    }
    return xml + "</records></dnspod>";
}

// An AppPath with the message sections and a data.mdb that holds a row for
// every tenth record (flagged) and as many rows of records of other domains.
std::filesystem::path MakeHome(const std::string& name, int records, const std::string& apiBase) {
    const auto home = std::filesystem::temp_directory_path() / ("halvorn-bench-grids-" + name);
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    std::ofstream(home / "Config.ini") << "[SERVICE]\nApiBaseUrl=" << apiBase << "\n[WT2]\nM1=成功\n[WT6]\nM1=成功\n";
    sqlite3* db = nullptr;
    sqlite3_open((home / "data.mdb").c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE reclist (id TEXT, Auto BIT, visit BIT); CREATE UNIQUE INDEX reclist_id ON "
                     "reclist (id); BEGIN;", nullptr, nullptr, nullptr);
    for (int i = 0; i < records; ++i) {
        const std::string id = std::to_string((i % 10 == 0 ? 1000000 : 5000000) + i);
        sqlite3_exec(db, ("INSERT INTO reclist VALUES ('" + id + "', 1, 0)").c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return home;
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// The window around a page's grid, with its collaborators, as the main
// window wires them: the client core, the page, its menu and actions.
struct PageHost {
    PageHost(const std::filesystem::path& home, bool records) {
        client = halvorn::MakeClientCore(session, {"/usr/bin/halvorn-dns", home.string() + "/"},
                                         {quiet, quiet, quiet, quiet, quiet},
                                         {home / "key", {}, halvorn::kUpdatePeriodSeconds});
        session.UserName = "bench@qelvio.example";
        session.UserPwd = "bench";
        session.CurrentDomainId = "10";
        auto* layout = new QVBoxLayout(&window);
        grid = new halvorn::StringGrid(&window);
        layout->addWidget(grid);
        auto* panel2 = new QLabel(&window);
        auto action = [this] { return new QAction(&window); };
        if (records) {
            grid->SetColumns({{"主机记录", 80}, {"记录类型", 80}, {"线路类型", 80}, {"记录值", 150}, {"MX优先级", 64},
                              {"TTL", 64}, {"同步更新", 64}, {"状态", 64}, {"状态切换", 64}, {"", 0}});
            recordPage = std::make_unique<halvorn::RecordPage>(
                grid, halvorn::RecordActions{action(), action(), action(), action(), action()}, panel2,
                client->Api(), client->Store(), quiet, quiet, session, client->Pass());
        } else {
            grid->SetColumns({{"域名", 350}, {"记录数", 120}, {"状态", 120}, {"域名解析记录", 120}, {"", 0}});
            domainPage = std::make_unique<halvorn::DomainPage>(
                grid, new QMenu(&window), halvorn::DomainActions{action(), action(), action(), action(), action(), action()},
                client->Api(), quiet, quiet, quiet, session, panel2, [] { return false; });
        }
        window.resize(750, 460);
        window.show();
        Settle();
    }
    static void Settle() {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
    }

    halvorn::SessionState session;
    halvorn::bench::Quiet quiet;
    std::unique_ptr<halvorn::ClientCore> client;
    QWidget window;
    halvorn::StringGrid* grid = nullptr;
    std::unique_ptr<halvorn::DomainPage> domainPage;
    std::unique_ptr<halvorn::RecordPage> recordPage;
};

// A server of its own in a child process, so that the answer it holds and
// sends is not counted in the resident size of the window.
struct ServerProcess {
    explicit ServerProcess(bool records, int count) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(fds[0]);
            const std::string body = records ? RecordAnswer(count) : DomainAnswer(count);
            const std::string response = halvorn::test::LoopbackServer::Response(200, body);
            halvorn::test::LoopbackServer server([&](const halvorn::test::RawRequest&) { return response; });
            const std::string url = server.url("");
            if (write(fds[1], url.data(), url.size()) < 0) _exit(1);
            close(fds[1]);
            pause();
            _exit(0);
        }
        close(fds[1]);
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        close(fds[0]);
        url.assign(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ~ServerProcess() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    pid_t pid;
    std::string url;
};

// Child mode: one memory figure.
int MeasureResident(bool records, int count, int argc, char** argv) {
    ServerProcess server(records, count);  // before Qt, which a fork must not copy
    const auto home = MakeHome(records ? "rss-records" : "rss-domains", records ? count : 0, server.url);
    QApplication app(argc, argv);
    PageHost host(home, records);
    const long empty = ResidentKb();
    if (records)
        host.recordPage->Act_RefreshRecordExecute();
    else
        host.domainPage->Act_RefreshDomainExecute();
    PageHost::Settle();
    const long listed = ResidentKb();
    if (host.grid->RowCount() != count + 1 || host.quiet.last != (records ? "" : "成功")) {
        std::fprintf(stderr, "the list did not fill: %d rows\n", host.grid->RowCount());
        return 1;
    }
    std::printf("%ld %ld\n", empty, listed);
    std::filesystem::remove_all(home);
    return 0;
}

double MedianMs(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare();
        const auto start = Clock::now();
        work();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct Times {
    double read, fill;
};

Times TimeDomains(int count, int runs) {
    const std::string answer = DomainAnswer(count);
    const auto home = MakeHome("time-domains", 0, "http://127.0.0.1:9");
    PageHost host(home, false);
    std::vector<halvorn::DomainItem> items;
    const double read = MedianMs(
        runs, [&] { items.clear(); }, [&] { halvorn::ReadDomains(answer, items); });
    const double fill = MedianMs(
        runs,
        [&] {
            host.grid->SetRowCount(2);  // as the refresh starts
            PageHost::Settle();
        },
        [&] {
            host.domainPage->Fill(items);
            QApplication::processEvents();  // the repaint of what shows
        });
    if (host.grid->RowCount() != count + 1) std::fprintf(stderr, "domains: the list did not fill\n");
    std::filesystem::remove_all(home);
    return {read, fill};
}

Times TimeRecords(int count, int runs) {
    const std::string answer = RecordAnswer(count);
    const auto home = MakeHome("time-records", count, "http://127.0.0.1:9");
    PageHost host(home, true);
    std::vector<halvorn::RecordItem> items;
    const double read = MedianMs(
        runs, [&] { items.clear(); }, [&] { halvorn::ReadRecords(answer, items); });
    const double fill = MedianMs(
        runs,
        [&] {
            host.grid->SetRowCount(2);
            PageHost::Settle();
        },
        [&] {
            host.recordPage->FillRecords(items);
            QApplication::processEvents();
        });
    if (host.grid->RowCount() != count + 1) std::fprintf(stderr, "records: the list did not fill\n");
    std::filesystem::remove_all(home);
    return {read, fill};
}

// Runs this program in memory mode and reads its two figures.
bool Resident(const char* self, const char* which, int count, long& empty, long& listed) {
    const std::string command = std::string(self) + " --rss " + which + " " + std::to_string(count);
    FILE* out = popen(command.c_str(), "r");
    if (!out) return false;
    const bool read = std::fscanf(out, "%ld %ld", &empty, &listed) == 2;
    return pclose(out) == 0 && read;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && std::string(argv[1]) == "--rss")
        return MeasureResident(std::string(argv[2]) == "records", std::atoi(argv[3]), argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QApplication app(argc, argv);

    std::printf("| grid | rows | XML read, ms | fill, ms | fill ÷ read (target ≤ 1.5) | RSS empty → listed, MB | growth, MB (target ≤ 40 at 100,000) |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const char* which : {"domains", "records"}) {
        for (const int count : {1'000, 10'000, 100'000}) {
            const Times t = std::string(which) == "records" ? TimeRecords(count, runs) : TimeDomains(count, runs);
            long empty = 0, listed = 0;
            const bool rss = Resident(argv[0], which, count, empty, listed);
            std::printf("| %s | %d | %.1f | %.1f | %.2f | %s | %s |\n", which, count, t.read, t.fill, t.fill / t.read,
                        rss ? (std::to_string(empty / 1024) + "." + std::to_string(empty % 1024 * 10 / 1024) + " → " +
                               std::to_string(listed / 1024) + "." + std::to_string(listed % 1024 * 10 / 1024))
                                  .c_str()
                            : "failed",
                        rss ? std::to_string((listed - empty) / 1024.0).substr(0, 5).c_str() : "–");
            std::fflush(stdout);
        }
    }
    return 0;
}
