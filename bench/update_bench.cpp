// One update pass over a large account on the stand-in, set beside a bare
// libcurl loop that sends the very same requests to the same stand-in in the
// same run: what the client adds (answer parsing, reclist lookups and marks,
// the message table) shows as the difference.
//
//   bench_update [domains] [records per domain] [passes] [rewriting passes]   (default 100 1000 3 1)
#include <curl/curl.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "client/ClientCore.h"
#include "core/ComVar.h"
#include "platform/IniFile.h"
#include "service/ApiParams.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"
#include "quiet.h"

namespace {

using halvorn::test::StandinProcess;

// Only the CPU time of this process is counted. Work done in other processes, or time spent
// waiting on a socket, shows in wallS alone.
struct Usage {
    double wallS = 0;
    double cpuS = 0;
};

// User plus system time of all threads since the process began, so only the difference of two
// readings means anything, as Measure takes it.
double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// On Linux ru_maxrss is in kB and is a high-water mark that never falls, so it cannot tell one
// pass from another.
long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

// The second field of statm is the resident size in pages. With 4096-byte pages the factor is 4,
// so 2500 pages give 10000 kB. If the file cannot be read the result is 0.
long CurrentRssKb() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// The braces evaluate left to right, so the wall clock is read before the closing getrusage, and
// neither CPU reading falls inside the wall time.
Usage Measure(const std::function<void()>& run) {
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    run();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), CpuSeconds() - cpu};
}

// Kept in seed order, domain by domain. barePass relies on that order to find a domain's records
// by counting.
struct Rec {
    std::string domain, id;
};

// The same requests the pass sends, with nothing read from the answers.
class BareLoop {
public:
    explicit BareLoop(std::string base) : base_(std::move(base)) {}
    void Get(const std::string& path) { Send(path, nullptr); }
    // Nothing is put between the password and params, so params must bring its own leading "&".
    void Post(const std::string& action, const std::string& params) {
        const std::string body = "login_email=" + halvorn::FormEncode("bench@qelvio.example") +
                                 "&login_password=" + halvorn::FormEncode("bench-pass") + params + "&format=xml";
        Send("/API/" + action, &body);
    }

private:
    // A null body makes a GET, anything else a POST. Each call makes and frees its own handle.
    void Send(const std::string& path, const std::string* body) {
        CURL* c = curl_easy_init();
        const std::string url = base_ + path;
        curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // Together these two open a new connection for each request and close it afterwards, so
        // connection setup is part of every request's cost.
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
        // The unary plus turns the lambda into a plain function pointer, which the variadic
        // curl_easy_setopt needs. The sink grows by the size received without copying the bytes.
        // Returning any count other than s * n would make libcurl abort the transfer.
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void* sink) {
            static_cast<std::string*>(sink)->resize(static_cast<std::string*>(sink)->size() + s * n);
            return s * n;
        });
        std::string answer;
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        if (body) {
            curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
            curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
            // libcurl keeps this pointer and does not copy the data. The string lives in Post
            // until Send returns, which covers the transfer.
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body->data());
        }
        if (curl_easy_perform(c) != CURLE_OK) std::fprintf(stderr, "bare request failed: %s\n", path.c_str());
        // The list must outlive curl_easy_perform, since libcurl does not copy it. For a GET it is
        // freed without having been used.
        curl_slist_free_all(headers);
        curl_easy_cleanup(c);
    }
    std::string base_;
};

// CPU seconds become microseconds per record: 0.5 s over 100000 listed records prints as 5.00 us.
void Row(const char* what, const Usage& u, double perRecordDivisor) {
    std::printf("  %-34s wall %8.3f s   cpu %8.3f s   cpu/listed record %7.2f us\n", what, u.wallS, u.cpuS,
                u.cpuS * 1e6 / perRecordDivisor);
}

}  // namespace

int main(int argc, char** argv) {
    const int domains = argc > 1 ? std::atoi(argv[1]) : 100;
    const int perDomain = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int passes = argc > 3 ? std::atoi(argv[3]) : 3;
    const int rewrites = argc > 4 ? std::atoi(argv[4]) : 1;
    // The cast comes before the product, so large arguments do not overflow int.
    const double listed = static_cast<double>(domains) * perDomain;
    const std::string first = "198.51.100.7";

    halvorn::test::TempDir dir;
    // The account: every record already on the first address.
    std::vector<Rec> records;
    {
        std::string seed = "account\tbench@qelvio.example\tbench-pass\t0\n";
        // Domains and records draw on one counter. With 1000 records per domain, the first domain
        // is 1, its records are 2 to 1001, and the next domain is 1002.
        long id = 1;
        for (int d = 0; d < domains; ++d) {
            const std::string domainId = std::to_string(id++);
            seed += "domain\t" + domainId + "\tbench@qelvio.example\tzone" + std::to_string(d) + ".example\tenable\n";
            for (int r = 0; r < perDomain; ++r) {
                const std::string recordId = std::to_string(id++);
                seed += "record\t" + recordId + "\t" + domainId + "\th" + std::to_string(r) + "\tA\tdefault\t" + first +
                        "\t10\t600\t1\n";
                records.push_back({domainId, recordId});
            }
        }
        halvorn::test::WriteFile(dir / "bench.seed", seed);
    }
    // reclist flags every record.
    {
        sqlite3* db = nullptr;
        sqlite3_open((dir / "data.mdb").c_str(), &db);
        // One transaction around all the inserts means one commit instead of one per row. The
        // added visit column comes last, so it takes the third value, 0.
        std::string sql = halvorn::test::ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql") +
                          "ALTER TABLE reclist ADD visit bit; BEGIN;";
        for (const Rec& r : records) sql += "INSERT INTO reclist VALUES ('" + r.id + "', 1, 0);";
        sql += "COMMIT;";
        sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    StandinProcess standin(StandinProcess::Options{.seed = (dir / "bench.seed").string()});
    standin.SetEchoAddress(first);
    std::filesystem::copy_file(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini", dir / "Config.ini");
    {
        halvorn::IniFile ini((dir / "Config.ini").string());
        ini.WriteString("SERVICE", "ApiBaseUrl", standin.baseUrl());
        ini.WriteString("SERVICE", "AddressPageUrl", standin.baseUrl() + "/ip2city.asp");
    }

    // The client core as the updater makes it, with nothing shown.
    halvorn::SessionState session;
    halvorn::bench::Quiet quiet;
    const auto client = halvorn::MakeClientCore(session, {"/usr/bin/halvorn-dns", dir.withSlash()},
                                                {quiet, quiet, quiet, quiet, quiet},
                                                {dir / "key", {}, halvorn::kUpdatePeriodSeconds});
    session.UserName = "bench@qelvio.example";
    session.UserPwd = "bench-pass";
    session.IsLogin = true;
    halvorn::UpdateCycle& cycle = client->Cycle();
    BareLoop bare(standin.baseUrl());

    // Sends one address request, one Domain.List and a Record.List per domain: 102 requests for
    // 100 domains. A rewrite adds one Record.Modify per record.
    const auto barePass = [&](bool rewrite, const std::string& address) {
        bare.Get("/ip2city.asp");
        bare.Post("Domain.List", halvorn::params::DomainList());
        std::size_t next = 0;
        for (int d = 0; d < domains; ++d) {
            const std::string& domainId = records[next].domain;
            bare.Post("Record.List", halvorn::params::RecordList(domainId));
            // next advances in the loop header, outside the if, so it moves past a domain's
            // records even when nothing is rewritten. With 1000 records per domain, the domains
            // start at 0, 1000, 2000.
            for (int r = 0; r < perDomain; ++r, ++next)
                if (rewrite)
                    bare.Post("Record.Modify",
                              halvorn::params::RecordModify(domainId, records[next].id, "h" + std::to_string(r), "A",
                                                            "default", address, "10", "600"));
        }
    };

    std::printf("update pass: %d domains x %d records, all flagged (listed records: %.0f)\n", domains, perDomain,
                listed);
    std::printf("nothing to change (the address holds):\n");
    for (int p = 0; p < passes; ++p) {
        standin.ClearLog();
        const Usage client = Measure([&] { cycle.UpdateAll(); });
        const Usage loop = Measure([&] { barePass(false, first); });
        Row("client pass", client, listed);
        Row("bare libcurl loop", loop, listed);
        std::printf("  %-34s wall x%.3f   cpu +%.2f us per listed record   rss %ld kB   (%s)\n", "client / bare",
                    client.wallS / loop.wallS, (client.cpuS - loop.cpuS) * 1e6 / listed, CurrentRssKb(),
                    quiet.last.c_str());
    }
    std::printf("every record to rewrite (a new address each pass):\n");
    for (int p = 0; p < rewrites; ++p) {
        const std::string address = "203.0.113." + std::to_string(10 + p);
        standin.SetEchoAddress(address);
        standin.ClearLog();
        const Usage client = Measure([&] { cycle.UpdateAll(); });
        // The bare loop runs second, so its Record.Modify requests carry the address the client
        // pass has just been given.
        const Usage loop = Measure([&] { barePass(true, address); });
        Row("client pass", client, listed);
        Row("bare libcurl loop", loop, listed);
        std::printf("  %-34s wall x%.3f   cpu +%.2f us per listed record   rss %ld kB   (%s)\n", "client / bare",
                    client.wallS / loop.wallS, (client.cpuS - loop.cpuS) * 1e6 / listed, CurrentRssKb(),
                    quiet.last.c_str());
    }
    std::printf("peak rss of the process: %ld kB\n", PeakRssKb());
    return 0;
}
