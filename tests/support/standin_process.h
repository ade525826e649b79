#pragma once
// Runs qelvio-standin, the local stand-in for the hosted service, as a child
// process on a free loopback port and drives its control interface.
//
// Typical use:
//     halvorn::test::StandinProcess standin;             // tests/support/test.seed
//     config ApiBaseUrl = standin.baseUrl();
//     ... run the client ...
//     auto log = standin.RequestLog();
//     EXPECT_EQ(log.at(0).path, "/API/Domain.List");
//     EXPECT_EQ(log.at(0).Field("login_email"), "demo@qelvio.example");
//
// The accounts, domains and records of the test seed are listed at the top of
// tests/support/test.seed. Every method throws std::runtime_error when the
// stand-in cannot be started or does not answer a control request.
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace halvorn::test {

// One request as the stand-in received it (API calls and page fetches; control
// requests are never logged).
struct LoggedRequest {
    std::string method;    // "POST"
    std::string path;      // "/API/Domain.List" (percent-decoded, no query)
    std::string target;    // the request target exactly as sent, query included
    std::string version;   // "HTTP/1.0"
    std::vector<std::pair<std::string, std::string>> headers;  // as received, pseudo-headers removed
    std::string body;      // raw bytes
    int remotePort = 0;    // client side port of the TCP connection
    std::string remoteAddr;  // the caller's address: "127.0.0.1" or "::1"
    std::vector<std::pair<std::string, std::string>> form;     // decoded fields, UTF-8 (API posts only)
    std::string fault;     // the injected fault that met this request ("refuse", "delay", ...), or empty

    std::string Header(std::string_view name) const;  // case-insensitive; empty when missing
    std::string Field(std::string_view name) const;   // decoded form field; empty when missing
    bool HasHeader(std::string_view name) const;
    bool HasField(std::string_view name) const;
};

struct Fault {
    // Refuse:       the connection is closed before any byte of an answer.
    // Delay:        the answer is held back delayMs, then given as usual.
    // Http500:      HTTP 500 with a small HTML body.
    // HtmlPage:     HTTP 200 with an HTML page that is not well-formed XML.
    // CutXml:       the usual answer, cut off after half of its bytes.
    // NoListNode:   a well-formed success answer with the status node only.
    // UnknownCode:  a well-formed answer with status code "999".
    // Redirect:     HTTP 302 with a Location header and a well-formed success
    //               answer (the status node only).
    // Reset:        the usual answer's headers and half its body, then the
    //               connection is reset.
    // Stall:        no answer at all; the connection is dropped after delayMs.
    // Http500Xml:   HTTP 500 whose body is a well-formed success answer (the
    //               status node only).
    // EmptyBody:    HTTP 200 with an empty body.
    // Oversize:     the usual answer behind more than 16 MiB of padding (a
    //               comment), sent without a length.
    // Drip:         the usual answer a few bytes at a time, spread over delayMs.
    // RedirectLoop: HTTP 302 to a place that redirects to itself for ever;
    //               every hop carries the usual page (API: a success answer).
    // Recode:       the usual answer in `encoding` instead of the stand-in's own.
    // Delay, CutXml, Reset, Oversize, Drip and Recode let the request reach
    // the service; every other kind answers in its place, so the request
    // changes no state. NoListNode, UnknownCode, Redirect, Http500Xml and
    // Recode meet API requests only.
    enum Kind {
        Refuse, Delay, Http500, HtmlPage, CutXml, NoListNode, UnknownCode, Redirect,
        Reset, Stall, Http500Xml, EmptyBody, Oversize, Drip, RedirectLoop, Recode
    };
    Kind kind;
    int count = 1;            // next N matching requests
    std::string action{};     // empty: any request; an API action ("Record.List"); or a path ("/ip2city.asp")
    int delayMs = 0;          // for Delay, Stall and Drip
    std::string encoding{};   // for Recode: "gb2312", "utf-8" or "gbk-as-gb2312"
    int family = 0;           // 4 or 6: only requests that came over that family; 0: either
};

// Which echo pages, for callers of which family, a setting is for. The echo
// pages are /ip2city.asp and every path under /ip/ ("/ip/6", "/ip/2", ...).
// A request meets the most particular setting: path and family, then path,
// then family, then the one for every page and family.
struct EchoFor {
    std::string path{};  // one echo page; empty: all of them
    int family = 0;      // 4 or 6; 0: callers of either
};

class StandinProcess {
public:
    struct Options {
        std::string seed{};              // empty = tests/support/test.seed
        std::string encoding = "gb2312"; // or "utf-8": the character set of the XML answers
    };

    StandinProcess();
    explicit StandinProcess(Options options);
    ~StandinProcess();  // stops the process (SIGTERM, then SIGKILL), reaps it
    StandinProcess(const StandinProcess&) = delete;
    StandinProcess& operator=(const StandinProcess&) = delete;

    // The one port, on 127.0.0.1 and on ::1.
    int port() const { return port_; }
    std::string baseUrl() const;   // "http://127.0.0.1:<port>"
    std::string baseUrl6() const;  // "http://[::1]:<port>"

    // The address between the brackets of the echo pages; empty = unset
    // (with nothing else set, the caller's own).
    void SetEchoAddress(const std::string& address, const EchoFor& where = {});
    // The whole body of the echo pages, sent as it stands; empty = unset.
    void SetEchoPage(const std::string& page, const EchoFor& where = {});

    std::vector<LoggedRequest> RequestLog();
    // How many logged requests went to this path.
    int RequestCount(const std::string& path);
    void ClearLog();
    void InjectFault(const Fault& fault);
    void ClearFaults();
    void ResetState();        // back to the seed; new ids still continue upwards
    std::string StateDump();  // the current state in the seed format

    // Stops the process with SIGTERM and returns its exit status (-1 if it had
    // to be killed or died of a signal). The destructor then does nothing.
    int Stop();

private:
    std::string Control(const std::string& method, const std::string& path, const std::string& body = {});

    pid_t pid_ = -1;
    int port_ = 0;
    int keepAliveFd_ = -1;  // the child's stdin: it exits when this closes, even if we crash
};

std::string TestSeedPath();       // HALVORN_SOURCE_DIR "/tests/support/test.seed"
std::string StandinExecutable();  // HALVORN_BIN_DIR "/qelvio-standin"

}  // namespace halvorn::test
