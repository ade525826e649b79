// One API request as the client makes it (ApiClient::ApiRequest: the body, the
// POST, the XML answer, the message table) beside a bare libcurl loop that
// sends the same bytes (body, headers, HTTP/1.0, a fresh connection and easy
// handle each time) to the same stand-in and reads the answer into memory.
//
//   bench_request BASEURL HOME [batches] [requests per batch] [client|bare]   (default 15 200, both)
//
// Most of a request's CPU is the kernel's TCP work, which swings with what the
// rest of the machine does; so the two kinds alternate in short blocks (in the
// order client bare bare client ..., so that neither always goes first) and
// each request is timed on its own, from one reading of the process's CPU
// clock to the next, all on one core. A batch is the sum over its requests of each kind, so
// both sums cover the same stretch of time.
//
// Prints two lines per batch: "<client|bare> cpu_us=<per request> wall_us=<per request>".
#include <curl/curl.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "client/ClientCore.h"
#include "core/ComVar.h"
#include "service/ApiParams.h"
#include "quiet.h"

namespace {

constexpr const char* kEmail = "demo@qelvio.example";
constexpr const char* kPassword = "demo-pass";

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

std::size_t Keep(char* data, std::size_t size, std::size_t count, void* sink) {
    static_cast<std::string*>(sink)->append(data, size * count);
    return size * count;
}

class BareLoop {
public:
    BareLoop(const std::string& base, std::string body) : url_(base + "/API/Domain.List"), body_(std::move(body)) {
        for (const char* h : {"Accept: text/html, */*", "Content-Type: application/x-www-form-urlencoded", "Expect:"})
            headers_ = curl_slist_append(headers_, h);
    }
    ~BareLoop() { curl_slist_free_all(headers_); }
    BareLoop(const BareLoop&) = delete;
    BareLoop& operator=(const BareLoop&) = delete;

    bool Send() {
        CURL* c = curl_easy_init();
        std::string answer;
        curl_easy_setopt(c, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(c, CURLOPT_PROXY, "");
        curl_easy_setopt(c, CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers_);
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body_.data());
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Keep);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        const bool ok = curl_easy_perform(c) == CURLE_OK && !answer.empty();
        curl_easy_cleanup(c);
        return ok;
    }

private:
    std::string url_;
    std::string body_;
    curl_slist* headers_ = nullptr;
};

struct Clock {
    double cpu = 0;
    std::chrono::steady_clock::time_point wall;
    static Clock Now() { return {CpuSeconds(), std::chrono::steady_clock::now()}; }
};

struct Totals {
    double cpu = 0;
    double wall = 0;
    void Add(const Clock& from, const Clock& to) {
        cpu += to.cpu - from.cpu;
        wall += std::chrono::duration<double>(to.wall - from.wall).count();
    }
    void Print(const char* name, int requests) const {
        std::printf("%s cpu_us=%.2f wall_us=%.2f\n", name, cpu * 1e6 / requests, wall * 1e6 / requests);
    }
};

constexpr int kBlock = 10;  // requests of one kind in a row

// `requests` of each kind that is sent; an empty `send` is a kind left out.
bool Batch(int requests, const std::function<bool()>& client, const std::function<bool()>& bare) {
    Totals totals[2];
    const std::function<bool()>* sends[2] = {&client, &bare};
    Clock last = Clock::Now();
    for (int done = 0, block = 0; done < requests; done += kBlock, ++block) {
        const int n = std::min(kBlock, requests - done);
        // client bare, then bare client: neither kind always goes first.
        const int first = block % 2;
        for (const int kind : {first, 1 - first}) {
            if (!*sends[kind]) continue;
            for (int i = 0; i < n; ++i) {
                if (!(*sends[kind])()) {
                    std::fprintf(stderr, "bench_request: a %s request failed\n", kind == 0 ? "client" : "bare");
                    return false;
                }
                const Clock now = Clock::Now();
                totals[kind].Add(last, now);
                last = now;
            }
        }
    }
    if (client) totals[0].Print("client", requests);
    if (bare) totals[1].Print("bare", requests);
    std::fflush(stdout);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_request BASEURL HOME [batches] [requests per batch]\n");
        return 2;
    }
    const std::string base = argv[1];
    const int batches = argc > 3 ? std::atoi(argv[3]) : 15;
    const int requests = argc > 4 ? std::atoi(argv[4]) : 200;
    const std::string only = argc > 5 ? argv[5] : "";  // one kind alone, for a profiler
    // The run stays on the core it started on: a move between the two kinds'
    // blocks, to a core with other caches or another clock, is noise in their ratio.
    if (const int cpu = sched_getcpu(); cpu >= 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(cpu, &set);
        sched_setaffinity(0, sizeof set, &set);
    }
    curl_global_init(CURL_GLOBAL_DEFAULT);

    // The client core as the program makes it for HOME, whose Config.ini names BASEURL.
    halvorn::SessionState session;
    halvorn::bench::Quiet quiet;
    const auto core = halvorn::MakeClientCore(session, {"/usr/bin/halvorn-dns", std::string(argv[2]) + "/"},
                                              {quiet, quiet, quiet, quiet, quiet},
                                              {std::string(argv[2]) + "/key", {}, halvorn::kUpdatePeriodSeconds});
    session.UserName = kEmail;
    session.UserPwd = kPassword;
    halvorn::ApiClient& api = core->Api();
    BareLoop bare(base, "login_email=" + halvorn::FormEncode(kEmail) + "&login_password=" +
                            halvorn::FormEncode(kPassword) + halvorn::params::DomainList() + "&format=xml");

    std::string answer;
    const auto client = [&] { return api.ApiRequest(halvorn::kDomainList, halvorn::params::DomainList(), answer).message == halvorn::kSuccessMessage; };
    // One of each first, so that neither pays for warming up in a measured batch.
    if (!client() || !bare.Send()) {
        std::fprintf(stderr, "bench_request: the stand-in at %s does not answer as expected\n", base.c_str());
        return 1;
    }
    const std::function<bool()> clientSend = only == "bare" ? std::function<bool()>() : client;
    const std::function<bool()> bareSend = only == "client" ? std::function<bool()>() : [&] { return bare.Send(); };
    for (int b = 0; b < batches; ++b)
        if (!Batch(requests, clientSend, bareSend)) return 1;
    curl_global_cleanup();
    return 0;
}
