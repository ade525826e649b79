#pragma once
// Blocking HTTP over libcurl, one easy handle and one connection per request.
// Failures are values: a result with ok == false and a short reason, which
// never holds request data. Nothing is logged.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/IpAddress.h"

namespace halvorn {

// Which proxy carries the requests, the API's and the page's alike. A
// loopback host (127.0.0.0/8, ::1, localhost) is never proxied, whatever the
// choice or the variables say, also when a redirect leads there.
struct ProxyChoice {
    enum class Mode {
        // The variables as libcurl reads them: http_proxy for http://,
        // https_proxy or HTTPS_PROXY for https://, all_proxy or ALL_PROXY for
        // either, and no_proxy or NO_PROXY for the hosts that go direct.
        Environment,
        None,   // always direct; the variables are not read
        Named,  // every other host through `url`; the variables are not read
    };
    Mode mode = Mode::Environment;
    std::string url;  // Named: "http://host:port" (libcurl's proxy forms)
};

struct HttpOptions {
    long connectTimeoutMs = 10'000;
    long requestTimeoutMs = 30'000;  // the whole exchange
    std::size_t maxBodyBytes = 16u << 20;     // an answer kept whole
    std::size_t maxStreamedBytes = 1u << 30;  // an answer read as it arrives (PostFormTo)
    long maxRedirects = 5;    // GetPage only
    std::string caBundlePath;  // empty: the system's trust store
    ProxyChoice proxy;
};

struct HttpResult {
    bool ok = false;
    long status = 0;        // 0 when no answer came
    std::string body;       // what arrived, also after a failure
    std::string reason;     // why it failed; empty on success
    bool tooLarge = false;  // the answer went past its limit, and the rest was not taken
};

// Takes an answer piece by piece as it arrives; false refuses the rest.
using BodySink = std::function<bool(std::string_view piece)>;

class HttpTransport {
public:
    explicit HttpTransport(HttpOptions options = {});
    virtual ~HttpTransport();
    HttpTransport(const HttpTransport&) = delete;
    HttpTransport& operator=(const HttpTransport&) = delete;

    // An API request: the form body sent verbatim over HTTP/1.0 on a fresh
    // connection, redirects not followed. Since the body carries the password,
    // a plain http:// address is refused before connecting unless its host is
    // a loopback address. A status outside 200-299 and an empty answer fail.
    virtual HttpResult PostForm(const std::string& url, std::string_view body);
    // The same request, its answer handed to `sink` as it arrives instead of
    // kept, up to maxStreamedBytes: the body of the result stays empty. A
    // subclass that does not override this is asked through its PostForm,
    // and its whole answer given to the sink at once.
    virtual HttpResult PostFormTo(const std::string& url, std::string_view body, const BodySink& sink);

    // A page fetch that asks for a fresh copy and follows redirects (http and
    // https only). Any status counts as an answer; the caller takes the body.
    // With `only`, the host is reached over that family alone (an address
    // echo page then sees this machine's address of that family), and a host
    // without an address of it is no answer.
    virtual HttpResult GetPage(const std::string& url, std::optional<IpFamily> only = std::nullopt);

    const HttpOptions& options() const { return options_; }

private:
    struct Addresses;
    HttpResult Post(const std::string& url, std::string_view body, const BodySink* sink);

    HttpOptions options_;
    std::unique_ptr<Addresses> addresses_;
};

// True for 127.0.0.0/8, ::1 and "localhost".
bool IsLoopbackHost(std::string_view host);

}  // namespace halvorn
