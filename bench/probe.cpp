// Starts a program on the X display and reports what it costs, as the X
// server and the kernel see it:
//   first paint  from just before the program is spawned to the first Damage
//                event on its first mapped top-level window (the X server
//                reports the drawing; nothing is polled), and the CPU time
//                the program had used by then;
//   rss          VmRSS of the program, --settle-ms after the first paint;
//   wake-ups     voluntary + involuntary context switches of all its threads
//                over --idle-s seconds, once --settle-ms have passed (each
//                thread counted from the first sample, or from its start);
//   cpu          its CPU time over the same seconds, from the kernel's
//                per-process CPU clock (utime and stime in /proc/<pid>/stat
//                count in 10 ms ticks, too coarse for an idle process);
//   pss          Pss of the program from /proc/<pid>/smaps_rollup, read with
//                the RSS.
//
//   bench_probe [--paint] [--size WxH] [--settle-ms N] [--idle-s S] [--smaps FILE]
//               [--rerun-after-ms N] -- program [args...]
//
// --rerun-after-ms starts the same command a second time that long after the
// first, as a user starting the program again would (the running window
// comes out of the tray), and waits for that second start to end; the
// settling counts from the first start.
//
// --smaps copies /proc/<pid>/smaps to FILE when the RSS is read, to see where
// the memory is.
// Prints one line of key=value pairs; exits non-zero when the program died
// or never painted.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Options {
    bool paint = false;
    int width = 0, height = 0;  // 0: any size
    int settleMs = 0;
    double idleS = 0;
    std::string smaps;
    int rerunAfterMs = 0;
    std::vector<char*> command;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "bench_probe: %s\nusage: bench_probe [--paint] [--size WxH] [--settle-ms N] [--idle-s S] [--smaps FILE]"
                 " [--rerun-after-ms N] -- program [args...]\n",
                 why);
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) Usage("an option lacks its value");
            return argv[++i];
        };
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "--paint") {
            o.paint = true;
        } else if (arg == "--size") {
            if (std::sscanf(value().c_str(), "%dx%d", &o.width, &o.height) != 2) Usage("--size is WxH");
        } else if (arg == "--settle-ms") {
            o.settleMs = std::atoi(value().c_str());
        } else if (arg == "--idle-s") {
            o.idleS = std::atof(value().c_str());
        } else if (arg == "--smaps") {
            o.smaps = value();
        } else if (arg == "--rerun-after-ms") {
            o.rerunAfterMs = std::atoi(value().c_str());
        } else {
            Usage("unknown option");
        }
    }
    for (; i < argc; ++i) o.command.push_back(argv[i]);
    if (o.command.empty()) Usage("no program given");
    o.command.push_back(nullptr);
    return o;
}

// The child, ended and reaped on every path out.
class Child {
public:
    explicit Child(std::vector<char*>& argv) {
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
    }
    ~Child() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    bool Alive() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

// The kB figure of a "Key:" line of a /proc file of the process, -1 without one.
long ProcKb(pid_t pid, const char* file, std::string_view key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with(key)) return std::atol(line.c_str() + key.size());
    return -1;
}

long PssKb(pid_t pid) { return ProcKb(pid, "smaps_rollup", "Pss:"); }
long VmRssKb(pid_t pid) { return ProcKb(pid, "status", "VmRSS:"); }

struct Counters {
    // Context switches of each thread alive now, by thread id.
    std::map<std::string, std::pair<long, long>> switches;  // voluntary, involuntary
    double cpuS = 0;
};

Counters Sample(pid_t pid) {
    Counters c;
    const std::string taskDir = "/proc/" + std::to_string(pid) + "/task";
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(taskDir.c_str()), closedir);
    if (dir) {
        while (const dirent* entry = readdir(dir.get())) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream status(taskDir + "/" + entry->d_name + "/status");
            std::string line;
            auto& [voluntary, involuntary] = c.switches[entry->d_name];
            while (std::getline(status, line)) {
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0) voluntary = std::atol(line.c_str() + 24);
                if (line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) involuntary = std::atol(line.c_str() + 27);
            }
        }
    }
    clockid_t clock{};
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &ts) == 0)
        c.cpuS = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
    return c;
}

// Switches between two samples, over the threads alive at the second: a
// thread that started in between counts from zero; one that ended is gone
// with its count.
std::pair<long, long> SwitchesBetween(const Counters& before, const Counters& after) {
    std::pair<long, long> sum{0, 0};
    for (const auto& [tid, now] : after.switches) {
        const auto was = before.switches.find(tid);
        const std::pair<long, long> then = was == before.switches.end() ? std::pair<long, long>{0, 0} : was->second;
        sum.first += now.first - then.first;
        sum.second += now.second - then.second;
    }
    return sum;
}

// The mappings behind an RSS just read, to see where it goes; none without a file.
void CopySmaps(pid_t pid, const std::string& file) {
    if (file.empty()) return;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    std::ofstream(file) << in.rdbuf();
}

using Reply = std::unique_ptr<void, decltype(&std::free)>;

std::optional<pid_t> WindowPid(xcb_connection_t* x, xcb_window_t window, xcb_atom_t pidAtom) {
    Reply reply(xcb_get_property_reply(x, xcb_get_property(x, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
                &std::free);
    auto* p = static_cast<xcb_get_property_reply_t*>(reply.get());
    if (!p || xcb_get_property_value_length(p) != 4) return std::nullopt;
    return static_cast<pid_t>(*static_cast<std::uint32_t*>(xcb_get_property_value(p)));
}

bool HasSize(xcb_connection_t* x, xcb_window_t window, int width, int height) {
    if (width == 0) return true;
    Reply reply(xcb_get_geometry_reply(x, xcb_get_geometry(x, window), nullptr), &std::free);
    auto* g = static_cast<xcb_get_geometry_reply_t*>(reply.get());
    return g && g->width == width && g->height == height;
}

// Waits for the first drawing into the program's first mapped top-level
// window (of the given size); the seconds since `start`, or nullopt.
std::optional<double> FirstPaint(xcb_connection_t* x, const xcb_query_extension_reply_t* damage, const Child& child,
                                 const Options& o, double start, double limitS) {
    const xcb_atom_t pidAtom = [&] {
        Reply r(xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, 11, "_NET_WM_PID"), nullptr), &std::free);
        return r ? static_cast<xcb_intern_atom_reply_t*>(r.get())->atom : xcb_atom_t{XCB_ATOM_NONE};
    }();
    xcb_window_t target = XCB_WINDOW_NONE;
    std::set<xcb_window_t> watched;
    pollfd pfd{xcb_get_file_descriptor(x), POLLIN, 0};
    while (Now() - start < limitS) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(x), &std::free);
        if (!event) {
            if (xcb_connection_has_error(x)) return std::nullopt;
            poll(&pfd, 1, 100);
            if (!child.Alive()) return std::nullopt;
            continue;
        }
        const double at = Now();
        const std::uint8_t type = event->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
            // Watched from creation, so no drawing after the map can slip by.
            const xcb_damage_damage_t d = xcb_generate_id(x);
            xcb_damage_create(x, d, e->window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
            watched.insert(e->window);
            xcb_flush(x);
        } else if (type == XCB_MAP_NOTIFY && target == XCB_WINDOW_NONE) {
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
            if (e->override_redirect || !watched.count(e->window)) continue;
            const auto owner = WindowPid(x, e->window, pidAtom);
            if (owner && *owner != child.pid()) continue;
            if (!HasSize(x, e->window, o.width, o.height)) continue;
            target = e->window;
        } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY && target != XCB_WINDOW_NONE) {
            auto* e = reinterpret_cast<xcb_damage_notify_event_t*>(event.get());
            if (e->drawable == target) return at - start;
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = Parse(argc, argv);

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(nullptr, &xcb_disconnect);
    const xcb_query_extension_reply_t* damage = nullptr;
    if (o.paint) {
        x.reset(xcb_connect(nullptr, nullptr));
        if (xcb_connection_has_error(x.get())) Usage("cannot open the X display");
        damage = xcb_get_extension_data(x.get(), &xcb_damage_id);
        if (!damage || !damage->present) Usage("the X server has no DAMAGE extension");
        Reply version(xcb_damage_query_version_reply(x.get(), xcb_damage_query_version(x.get(), 1, 1), nullptr),
                      &std::free);
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        Reply checked(xcb_request_check(x.get(), xcb_change_window_attributes_checked(x.get(), screen->root,
                                                                                        XCB_CW_EVENT_MASK, &mask)),
                      &std::free);
        if (checked) Usage("cannot watch the root window");
    }

    const double start = Now();
    Child child(o.command);
    if (child.pid() <= 0) Usage("cannot start the program");
    std::string line = "pid=" + std::to_string(child.pid());

    long rssKb = 0;
    if (o.paint) {
        const auto paint = FirstPaint(x.get(), damage, child, o, start, 30.0);
        if (!paint) {
            std::printf("%s error=no-paint\n", line.c_str());
            return 1;
        }
        // The program goes on working after its first paint: its size is
        // read first, before the slower walk over its threads' CPU times.
        if (o.settleMs == 0) {
            rssKb = VmRssKb(child.pid());
            CopySmaps(child.pid(), o.smaps);
        }
        char buf[96];
        std::snprintf(buf, sizeof buf, " paint_ms=%.2f paint_cpu_ms=%.2f", *paint * 1000, Sample(child.pid()).cpuS * 1000);
        line += buf;
    }
    if (o.rerunAfterMs > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(start + o.rerunAfterMs / 1000.0 - Now()));
        const Child again(o.command);
        for (int i = 0; i < 500 && again.Alive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    long pssKb = -1;
    if (rssKb == 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(start + o.settleMs / 1000.0 - Now()));
        rssKb = VmRssKb(child.pid());
        pssKb = PssKb(child.pid());
    }
    if (!child.Alive()) {
        std::printf("%s error=died\n", line.c_str());
        return 1;
    }
    line += " rss_kb=" + std::to_string(rssKb);
    if (pssKb >= 0) line += " pss_kb=" + std::to_string(pssKb);
    if (!o.paint || o.settleMs > 0) CopySmaps(child.pid(), o.smaps);

    if (o.idleS > 0) {
        const Counters before = Sample(child.pid());
        const double t0 = Now();
        std::this_thread::sleep_for(std::chrono::duration<double>(o.idleS));
        const Counters after = Sample(child.pid());
        const double seconds = Now() - t0;
        if (!child.Alive()) {
            std::printf("%s error=died\n", line.c_str());
            return 1;
        }
        const auto [voluntary, involuntary] = SwitchesBetween(before, after);
        const long switches = voluntary + involuntary;
        char buf[240];
        std::snprintf(buf, sizeof buf,
                      " seconds=%.3f switches=%ld voluntary=%ld involuntary=%ld wakeups_per_s=%.3f cpu_ms=%.3f"
                      " cpu_pct=%.4f threads=%zu",
                      seconds, switches, voluntary, involuntary, static_cast<double>(switches) / seconds,
                      (after.cpuS - before.cpuS) * 1000, (after.cpuS - before.cpuS) / seconds * 100,
                      after.switches.size());
        line += buf;
    }
    std::printf("%s\n", line.c_str());
    return 0;
}
