#include "support/standin_process.h"

#include <curl/curl.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace halvorn::test {
namespace {

// The limit for the whole start, however many reads the port line takes.
constexpr auto kStartTimeout = std::chrono::seconds(15);
constexpr auto kStopTimeout = std::chrono::seconds(5);

// Folds ASCII letters only, whatever the locale. HTTP header names are compared without regard to
// case.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Takes two digits of either case for each byte: "4a6F" gives "Jo". An odd length or another
// character throws, so a damaged log fails the test instead of giving wrong text.
std::string HexDecode(std::string_view hex) {
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        throw std::runtime_error("stand-in log: bad hex digit");
    };
    if (hex.size() % 2) throw std::runtime_error("stand-in log: odd hex length");
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) out.push_back(char(nibble(hex[i]) * 16 + nibble(hex[i + 1])));
    return out;
}

// Hex digits contain no space, so the first space is the separator: "6b 76" gives "k" and "v". An
// empty value still needs it, as in "6b " for "k" and "".
std::pair<std::string, std::string> HexPair(std::string_view rest) {
    auto space = rest.find(' ');
    if (space == std::string_view::npos) throw std::runtime_error("stand-in log: pair without separator");
    return {HexDecode(rest.substr(0, space)), HexDecode(rest.substr(space + 1))};
}

// Owns one descriptor, with -1 for none, so the pipe ends are closed when the constructor below
// throws. release() hands the descriptor over without closing it.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { int fd = fd_; fd_ = -1; return fd; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
private:
    int fd_;
};

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// libcurl may call this several times for one answer, with data that has no terminating zero.
// Returning fewer bytes than were given would abort the transfer.
size_t AppendBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
}

const char* KindName(Fault::Kind kind) {
    switch (kind) {
        case Fault::Refuse: return "refuse";
        case Fault::Delay: return "delay";
        case Fault::Http500: return "http500";
        case Fault::HtmlPage: return "html";
        case Fault::CutXml: return "cutxml";
        case Fault::NoListNode: return "nolist";
        case Fault::UnknownCode: return "unknowncode";
        case Fault::Redirect: return "redirect";
        case Fault::Reset: return "reset";
        case Fault::Stall: return "stall";
        case Fault::Http500Xml: return "http500xml";
        case Fault::EmptyBody: return "empty";
        case Fault::Oversize: return "oversize";
        case Fault::Drip: return "drip";
        case Fault::RedirectLoop: return "loop";
        case Fault::Recode: return "recode";
    }
    return "?";
}

// Escapes byte by byte all but letters, digits and "-._~", so "a b&" becomes "a%20b%26" and a
// Chinese character in UTF-8 gives three escapes. The loop variable is unsigned because a negative
// char would make c >> 4 a negative index into the digits.
std::string UrlEscape(const std::string& text) {
    std::string out;
    static const char* digits = "0123456789ABCDEF";
    for (unsigned char c : text) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

// Waits for the child to end within the time-out; true when it was reaped.
bool ReapWithin(pid_t pid, std::chrono::milliseconds timeout, int& status) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno != EINTR) return true;  // already gone
        // Looked at after waitpid, so a child that has already ended is reaped even when the time
        // is up.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// Gives the first header of that name in logged order. A missing header and an empty one both give
// an empty string; HasHeader() tells them apart.
std::string LoggedRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (EqualsNoCase(key, name)) return value;
    return {};
}

bool LoggedRequest::HasHeader(std::string_view name) const {
    for (const auto& header : headers)
        if (EqualsNoCase(header.first, name)) return true;
    return false;
}

// Unlike header names, field names must match exactly, case included. HasField() tells a missing
// field from an empty one.
std::string LoggedRequest::Field(std::string_view name) const {
    for (const auto& [key, value] : form)
        if (key == name) return value;
    return {};
}

bool LoggedRequest::HasField(std::string_view name) const {
    for (const auto& field : form)
        if (field.first == name) return true;
    return false;
}

std::string TestSeedPath() { return std::string(HALVORN_SOURCE_DIR) + "/tests/support/test.seed"; }
std::string StandinExecutable() { return std::string(HALVORN_BIN_DIR) + "/qelvio-standin"; }

StandinProcess::StandinProcess() : StandinProcess(Options{}) {}

StandinProcess::StandinProcess(Options options) {
    std::string seed = options.seed.empty() ? TestSeedPath() : options.seed;
    std::string exe = StandinExecutable();
    // Checked before the fork, so a program that was not built is named in the error instead of
    // showing up as a child that ended with status 127.
    if (::access(exe.c_str(), X_OK) != 0) throw std::runtime_error("qelvio-standin not built: " + exe);

    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    Fd outRead(out[0]), outWrite(out[1]);
    if (::pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    Fd inRead(in[0]), inWrite(in[1]);

    // Everything the child needs is prepared before fork: only async-signal-safe
    // calls may run between fork and exec in a threaded test process.
    std::vector<std::string> args = {exe, "--port", "0", "--seed", seed, "--encoding", options.encoding,
                                     "--watch-stdin"};
    // The pointers lead into `args`, which must stay unchanged until the child has executed the
    // program.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(inRead.get(), STDIN_FILENO);
        ::dup2(outWrite.get(), STDOUT_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    pid_ = pid;
    // The parent gives up its copy of the write end. While it stayed open, the read below would
    // not see end of file when the child died early.
    outWrite.reset();
    inRead.reset();
    // The write end of the child's stdin stays open until Stop(). If the test process dies first,
    // the kernel closes it and the child reads end of file.
    keepAliveFd_ = inWrite.release();

    // The first line of stdout is the port, alone.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    while (line.find('\n') == std::string::npos) {
        // Worked out afresh on each turn, so interrupted calls and partial lines use up the same
        // 15 seconds instead of starting them again.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            // No destructor runs for an object whose constructor throws, so the child has to be
            // ended and reaped here. The same holds for the two other Stop() calls below.
            Stop();
            throw std::runtime_error("qelvio-standin did not print its port within the time-out (seed " + seed + ")");
        }
        pollfd pfd{outRead.get(), POLLIN, 0};
        int r = ::poll(&pfd, 1, int(left.count()));
        if (r < 0 && errno == EINTR) continue;
        // A poll that timed out goes round once more, and the check of the time left then throws.
        if (r <= 0) continue;
        char buf[256];
        ssize_t n = ::read(outRead.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // Zero bytes mean end of file: the child closed its stdout or ended before it had written
        // a whole line.
        if (n <= 0) {
            int status = Stop();
            throw std::runtime_error("qelvio-standin ended before it was ready (exit status " + std::to_string(status) +
                                     ", seed " + seed + "); see its message on stderr");
        }
        line.append(buf, size_t(n));
    }
    // Drops the line break and whatever was read after it.
    line.resize(line.find('\n'));
    try {
        size_t used = 0;
        port_ = std::stoi(line, &used);
        // stoi stops at the first character that is not a digit, so "8080x" would pass as 8080;
        // `used` is then 4 against a length of 5, and the line is refused. Text that is no number,
        // or one too large for int, throws from stoi itself and meets the same handler.
        if (used != line.size() || port_ <= 0 || port_ > 65535) throw std::invalid_argument("port");
    } catch (const std::exception&) {
        Stop();
        throw std::runtime_error("qelvio-standin printed no port on its first line: '" + line + "'");
    }
}

StandinProcess::~StandinProcess() { Stop(); }

// Gives the exit status when the child ended normally in time, and -1 when a signal ended it, when
// it had to be killed, or when nothing was running.
int StandinProcess::Stop() {
    if (pid_ < 0) return -1;
    pid_t pid = pid_;
    // Cleared first, so a second call returns at once and Control() refuses to run from here on.
    pid_ = -1;
    int status = 0;
    ::kill(pid, SIGTERM);
    if (!ReapWithin(pid, kStopTimeout, status)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        // Marks the forced end, in place of the status that waitpid stored.
        status = -1;
    }
    // Closed only after the child is gone, so that SIGTERM ends it and not the end of its input.
    if (keepAliveFd_ >= 0) ::close(keepAliveFd_);
    keepAliveFd_ = -1;
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string StandinProcess::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string StandinProcess::baseUrl6() const { return "http://[::1]:" + std::to_string(port_); }

// Makes one blocking request on a handle of its own and returns the answer's body. Only "POST"
// sends `body`; another method goes out as libcurl's default GET.
std::string StandinProcess::Control(const std::string& method, const std::string& path, const std::string& body) {
    if (pid_ < 0) throw std::runtime_error("qelvio-standin is not running");
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    std::string url = baseUrl() + path;
    std::string answer;
    // libcurl does not copy the list, so it has to live until the transfer is done.
    std::unique_ptr<curl_slist, SlistDeleter> headers(curl_slist_append(nullptr, "Content-Type: application/octet-stream"));
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // "*" turns proxies off for all hosts. A proxy set in the test's environment would otherwise
    // receive these loopback requests.
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 15000L);
    // Keeps libcurl from using signals for its time-outs, which is not sound in a process with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
    if (method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps only the pointer, and `body` outlives the transfer. The explicit size lets
        // a body with zero bytes in it go out whole.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, long(body.size()));
        // Replaces the form content type that libcurl gives a POST by default, as the body here is
        // raw bytes.
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    }
    CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK)
        throw std::runtime_error("stand-in control " + path + " failed: " + curl_easy_strerror(rc));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // curl_easy_perform also succeeds for an HTTP error answer, so the status needs a check of its
    // own. The answer's text goes into the exception.
    if (status != 200)
        throw std::runtime_error("stand-in control " + path + " answered HTTP " + std::to_string(status) + ": " +
                                 answer);
    return answer;
}

namespace {

// A family of 0 is sent as an empty value: path "/a" with family 4 gives "?path=%2Fa&family=4",
// and with 0 it gives "?path=%2Fa&family=".
std::string EchoQuery(const EchoFor& where) {
    return "?path=" + UrlEscape(where.path) + "&family=" + (where.family ? std::to_string(where.family) : "");
}

}  // namespace

void StandinProcess::SetEchoAddress(const std::string& address, const EchoFor& where) {
    Control("POST", "/_control/echo" + EchoQuery(where), address);
}

void StandinProcess::SetEchoPage(const std::string& page, const EchoFor& where) {
    Control("POST", "/_control/echo-page" + EchoQuery(where), page);
}

int StandinProcess::RequestCount(const std::string& path) {
    int n = 0;
    // Compares the whole path and adds 1 for each match. Each call fetches and parses the full log
    // again.
    for (const LoggedRequest& r : RequestLog()) n += r.path == path;
    return n;
}

// Reads one "key value" entry a line, each request between "begin" and "end". The lines "begin",
// "method 474554" and "end" give one request whose method is "GET". Texts are in hex, so spaces
// and line breaks inside a header or body cannot upset the line format; remote_port is plain
// decimal.
std::vector<LoggedRequest> StandinProcess::RequestLog() {
    std::istringstream in(Control("GET", "/_control/log"));
    std::vector<LoggedRequest> log;
    std::string line;
    // Points at the last element of `log`. Adding an element may move the others, so it is set
    // again after each emplace_back.
    LoggedRequest* current = nullptr;
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        std::string key = line.substr(0, space);
        // A view into `line`, good only until the next getline. A line without a space is all key,
        // and its value is empty.
        std::string_view rest = space == std::string::npos ? std::string_view() : std::string_view(line).substr(space + 1);
        if (key == "begin") {
            log.emplace_back();
            current = &log.back();
            continue;
        }
        if (key == "end") {
            current = nullptr;
            continue;
        }
        // An entry that belongs to no request means the log is malformed, and the call throws
        // instead of dropping it.
        if (!current) throw std::runtime_error("stand-in log: entry outside begin/end: " + line);
        if (key == "method") current->method = HexDecode(rest);
        else if (key == "path") current->path = HexDecode(rest);
        else if (key == "target") current->target = HexDecode(rest);
        else if (key == "version") current->version = HexDecode(rest);
        else if (key == "remote_port") current->remotePort = std::stoi(std::string(rest));
        else if (key == "remote_addr") current->remoteAddr = HexDecode(rest);
        else if (key == "header") current->headers.push_back(HexPair(rest));
        else if (key == "body") current->body = HexDecode(rest);
        else if (key == "field") current->form.push_back(HexPair(rest));
        else if (key == "fault") current->fault = HexDecode(rest);
        // Unknown keys are left for newer stand-ins.
    }
    return log;
}

void StandinProcess::ClearLog() { Control("POST", "/_control/log/clear"); }

void StandinProcess::InjectFault(const Fault& fault) {
    // The whole fault travels in the query and the POST has no body. The free texts are escaped
    // because a '&' in them would start another parameter, and a family of 0 is sent empty, as in
    // EchoQuery().
    std::string query = "?kind=" + std::string(KindName(fault.kind)) + "&count=" + std::to_string(fault.count) +
                        "&delay_ms=" + std::to_string(fault.delayMs) + "&action=" + UrlEscape(fault.action) +
                        "&encoding=" + UrlEscape(fault.encoding) +
                        "&family=" + (fault.family ? std::to_string(fault.family) : "");
    Control("POST", "/_control/fault" + query);
}

void StandinProcess::ClearFaults() { Control("POST", "/_control/faults/clear"); }

void StandinProcess::ResetState() { Control("POST", "/_control/reset"); }

std::string StandinProcess::StateDump() { return Control("GET", "/_control/state"); }

}  // namespace halvorn::test
