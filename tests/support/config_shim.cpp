// libhalvorn-config-shim.so: preloaded (LD_PRELOAD) into halvorn-dns by the
// tests and the kill trials, it watches what the program does with
// Config.ini, and can end it with SIGKILL in the middle of a save.
//
//   HALVORN_SHIM_LOG=FILE  appends a line for each open of Config.ini and for
//       each step of a save: "<step> <file> dumpable=<0|1> core=<limit>",
//       the step being open, write, fsync or rename, with the state of the
//       process at that moment (prctl PR_GET_DUMPABLE, RLIMIT_CORE).
//   HALVORN_SHIM_KILL_AT=N  ends the process with SIGKILL at the Nth step
//       of a save: before a fsync or a rename, or half-way through a write
//       (half of its bytes reach the file first).
//
// The steps of a save are the writes and fsyncs of Config.ini and of its
// temporary files (".Config.ini.tmp-*"), the rename onto Config.ini, and the
// fsync of the directory that follows that rename. Only what the program
// itself calls through the C library is seen.
//
// The same for data.mdb, counted apart:
//   HALVORN_SHIM_STORE_LOG=FILE  a line "<step> <file>" for each write and
//       sync of data.mdb or its journal (data.mdb-journal) and each removal
//       of the journal, the steps of the store's transactions.
//   HALVORN_SHIM_STORE_KILL_AT=N  ends the process with SIGKILL at the Nth
//       of those steps: before a sync or the journal's removal, or half-way
//       through a write.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kConfig = "Config.ini";
constexpr std::string_view kTempPrefix = ".Config.ini.tmp-";

constexpr std::string_view kStore = "data.mdb";
constexpr std::string_view kStoreJournal = "data.mdb-journal";

std::atomic<long> steps{0};
std::atomic<long> storeSteps{0};
std::atomic<bool> renamed{false};  // a rename onto Config.ini waits for its directory's fsync

std::string_view BaseName(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool IsConfig(std::string_view path) {
    const std::string_view name = BaseName(path);
    return name == kConfig || name.starts_with(kTempPrefix);
}

std::string PathOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

bool IsDirectory(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// Straight to the kernel, so that the shim never meets its own calls.
void Log(const char* step, std::string_view file) {
    const char* log = std::getenv("HALVORN_SHIM_LOG");
    if (log == nullptr || *log == '\0') return;
    rlimit core{};
    ::getrlimit(RLIMIT_CORE, &core);
    char line[4400];
    const int n = std::snprintf(line, sizeof line, "%s %.*s dumpable=%d core=%lld\n", step, static_cast<int>(file.size()),
                                file.data(), ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0),
                                core.rlim_cur == RLIM_INFINITY ? -1LL : static_cast<long long>(core.rlim_cur));
    const long fd = ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::syscall(SYS_write, fd, line, static_cast<std::size_t>(n > 0 ? n : 0));
    ::syscall(SYS_close, fd);
}

// True when this step is the one to die at.
bool Step(const char* step, std::string_view file) {
    Log(step, file);
    const char* at = std::getenv("HALVORN_SHIM_KILL_AT");
    const long n = steps.fetch_add(1) + 1;
    return at != nullptr && *at != '\0' && std::atol(at) == n;
}

bool IsStore(std::string_view path) {
    const std::string_view name = BaseName(path);
    return name == kStore || name == kStoreJournal;
}

// As Step, for the store's own log and count.
bool StoreStep(const char* step, std::string_view file) {
    if (const char* log = std::getenv("HALVORN_SHIM_STORE_LOG"); log != nullptr && *log != '\0') {
        char line[4200];
        const int n = std::snprintf(line, sizeof line, "%s %.*s\n", step, static_cast<int>(file.size()), file.data());
        const long fd = ::syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::syscall(SYS_write, fd, line, static_cast<std::size_t>(n > 0 ? n : 0));
            ::syscall(SYS_close, fd);
        }
    }
    const char* at = std::getenv("HALVORN_SHIM_STORE_KILL_AT");
    const long n = storeSteps.fetch_add(1) + 1;
    return at != nullptr && *at != '\0' && std::atol(at) == n;
}

[[noreturn]] void Die() {
    ::syscall(SYS_kill, ::getpid(), SIGKILL);
    std::abort();
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

void OpenSeen(const char* path) {
    if (path != nullptr && BaseName(path) == kConfig) Log("open", path);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    OpenSeen(path);
    static const auto real = Next<int (*)(const char*, int, ...)>("open");
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    OpenSeen(path);
    static const auto real = Next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    OpenSeen(path);
    static const auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    return real(dir, path, flags, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (size > 0) {
        const std::string path = PathOf(fd);
        if ((IsConfig(path) && Step("write", path)) || (IsStore(path) && StoreStep("write", path))) {
            real(fd, data, size / 2);
            Die();
        }
    }
    return real(fd, data, size);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset) {
    static const auto real = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (size > 0) {
        const std::string path = PathOf(fd);
        if (IsStore(path) && StoreStep("write", path)) {
            real(fd, data, size / 2, offset);
            Die();
        }
    }
    return real(fd, data, size, offset);
}

int fsync(int fd) {
    static const auto real = Next<int (*)(int)>("fsync");
    const std::string path = PathOf(fd);
    if (IsConfig(path) || (IsDirectory(fd) && renamed.exchange(false))) {
        if (Step("fsync", path)) Die();
    }
    if (IsStore(path) && StoreStep("fsync", path)) Die();
    return real(fd);
}

int fdatasync(int fd) {
    static const auto real = Next<int (*)(int)>("fdatasync");
    const std::string path = PathOf(fd);
    if (IsConfig(path) && Step("fsync", path)) Die();
    if (IsStore(path) && StoreStep("fsync", path)) Die();
    return real(fd);
}

int unlink(const char* path) {
    static const auto real = Next<int (*)(const char*)>("unlink");
    if (BaseName(path) == kStoreJournal && StoreStep("unlink", path)) Die();
    return real(path);
}

int rename(const char* from, const char* to) {
    static const auto real = Next<int (*)(const char*, const char*)>("rename");
    if (to != nullptr && BaseName(to) == kConfig) {
        if (Step("rename", to)) Die();
        const int rc = real(from, to);
        if (rc == 0) renamed = true;
        return rc;
    }
    return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto real = Next<int (*)(int, const char*, int, const char*)>("renameat");
    if (to != nullptr && BaseName(to) == kConfig) {
        if (Step("rename", to)) Die();
        const int rc = real(fromDir, from, toDir, to);
        if (rc == 0) renamed = true;
        return rc;
    }
    return real(fromDir, from, toDir, to);
}

}  // extern "C"
