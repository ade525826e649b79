#include "platform/HttpTransport.h"

#include "platform/SharedLibrary.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <curl/curl.h>
#include <map>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <typeinfo>

namespace halvorn {
namespace {

// libcurl, and the TLS, LDAP, SSH and Kerberos libraries beneath it, are a
// third of the libraries the program would load at start: they made every
// start slower and every idle hour heavier, for a program that sends nothing
// before the user signs in. So they are loaded at the first request.
struct CurlApi {
    static constexpr const char* kSoname = "libcurl.so.4";

    decltype(&curl_global_init) global_init;
    decltype(&curl_global_cleanup) global_cleanup;
    decltype(&curl_easy_init) easy_init;
    decltype(&curl_easy_cleanup) easy_cleanup;
    decltype(&curl_easy_setopt) easy_setopt;
    decltype(&curl_easy_perform) easy_perform;
    decltype(&curl_easy_getinfo) easy_getinfo;
    decltype(&curl_easy_strerror) easy_strerror;
    decltype(&curl_slist_append) slist_append;
    decltype(&curl_slist_free_all) slist_free_all;
    decltype(&curl_url) url;
    decltype(&curl_url_cleanup) url_cleanup;
    decltype(&curl_url_dup) url_dup;
    decltype(&curl_url_set) url_set;
    decltype(&curl_url_get) url_get;
    decltype(&curl_free) free;

    void Bind(SharedLibrary& lib) {
        lib.Bind(global_init, "curl_global_init");
        lib.Bind(global_cleanup, "curl_global_cleanup");
        lib.Bind(easy_init, "curl_easy_init");
        lib.Bind(easy_cleanup, "curl_easy_cleanup");
        lib.Bind(easy_setopt, "curl_easy_setopt");
        lib.Bind(easy_perform, "curl_easy_perform");
        lib.Bind(easy_getinfo, "curl_easy_getinfo");
        lib.Bind(easy_strerror, "curl_easy_strerror");
        lib.Bind(slist_append, "curl_slist_append");
        lib.Bind(slist_free_all, "curl_slist_free_all");
        lib.Bind(url, "curl_url");
        lib.Bind(url_cleanup, "curl_url_cleanup");
        lib.Bind(url_dup, "curl_url_dup");
        lib.Bind(url_set, "curl_url_set");
        lib.Bind(url_get, "curl_url_get");
        lib.Bind(free, "curl_free");
    }
    bool Start() { return global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }
    void Stop() { global_cleanup(); }
};

// nullptr when libcurl cannot be loaded.
const CurlApi* LoadCurl() { return LoadOnce<CurlApi>(); }

// Valid only after LoadCurl() succeeded.
const CurlApi& Curl() { return *LoadCurl(); }

struct EasyFree {
    void operator()(CURL* easy) const { Curl().easy_cleanup(easy); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { Curl().slist_free_all(list); }
};
struct UrlFree {
    void operator()(CURLU* url) const { Curl().url_cleanup(url); }
};
struct CurlStringFree {
    void operator()(char* s) const { Curl().free(s); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

// Where the answer goes: kept in `body`, or handed to `sink` piece by piece.
struct Collector {
    std::string* body;
    const BodySink* sink;
    std::size_t limit;
    std::size_t received = 0;
    bool overflow = false;
    bool refused = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* to = static_cast<Collector*>(userdata);
    const std::size_t length = size * count;
    if (length > to->limit - to->received) {
        to->overflow = true;
        return 0;  // any count other than `length` aborts the transfer
    }
    to->received += length;
    if (to->sink == nullptr) {
        to->body->append(data, length);
    } else if (!(*to->sink)(std::string_view(data, length))) {
        to->refused = true;
        return 0;
    }
    return length;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string UrlPart(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (Curl().url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
    const std::unique_ptr<char, CurlStringFree> owned(raw);
    return raw;
}

struct ParsedUrl {
    UrlHandle handle;
    std::string scheme;
    std::string host;
};

// Parsed once, and the easy handle is given this very parse, so the checks
// below and the request agree on the host. No scheme is guessed.
bool ParseUrl(const std::string& text, ParsedUrl& out) {
    out.handle.reset(Curl().url());
    if (!out.handle || Curl().url_set(out.handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
    out.scheme = LowerAscii(UrlPart(out.handle.get(), CURLUPART_SCHEME));
    out.host = UrlPart(out.handle.get(), CURLUPART_HOST);
    return (out.scheme == "http" || out.scheme == "https") && !out.host.empty();
}

HttpResult Failure(std::string reason) {
    HttpResult result;
    result.reason = std::move(reason);
    return result;
}

HeaderList MakeHeaders(std::initializer_list<const char*> lines) {
    HeaderList list;
    for (const char* line : lines) {
        curl_slist* extended = Curl().slist_append(list.get(), line);
        if (extended == nullptr) return nullptr;
        (void)list.release();
        list.reset(extended);
    }
    return list;
}

// The hosts that are never proxied, in libcurl's no_proxy form.
constexpr const char* kLoopbackHosts = "localhost,127.0.0.0/8,::1";

// CURLOPT_NOPROXY takes the place of the variables no_proxy and NO_PROXY,
// so it carries what they say (read the way libcurl reads them) as well as
// the loopback hosts. "*" alone already sends every host direct.
std::string EnvironmentNoProxy() {
    const char* named = std::getenv("no_proxy");
    if (named == nullptr) named = std::getenv("NO_PROXY");
    const std::string_view list = named == nullptr ? "" : named;
    if (list == "*") return "*";
    if (list.empty()) return kLoopbackHosts;
    return std::string(list) + "," + kLoopbackHosts;
}

// The options every request shares; false if libcurl refuses one.
bool SetCommon(CURL* easy, const HttpOptions& options, CURLU* url, curl_slist* headers, Collector& sink) {
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) { ok = ok && Curl().easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_CURLU, url);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    set(CURLOPT_TIMEOUT_MS, options.requestTimeoutMs);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caBundlePath.empty()) set(CURLOPT_CAINFO, options.caBundlePath.c_str());
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.limit));
    switch (options.proxy.mode) {
        case ProxyChoice::Mode::Environment:
            set(CURLOPT_NOPROXY, EnvironmentNoProxy().c_str());  // copied by libcurl
            break;
        case ProxyChoice::Mode::None:
            set(CURLOPT_PROXY, "");
            break;
        case ProxyChoice::Mode::Named:
            set(CURLOPT_PROXY, options.proxy.url.c_str());
            set(CURLOPT_NOPROXY, kLoopbackHosts);
            break;
    }
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_WRITEFUNCTION, &WriteBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    return ok;
}

// Runs the configured request; `result.ok` says whether the exchange completed.
HttpResult Perform(CURL* easy, std::string& body, Collector& sink) {
    HttpResult result;
    const CURLcode code = Curl().easy_perform(easy);
    long status = 0;
    Curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    result.body = std::move(body);
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
        result.reason = "answer too large";
        result.tooLarge = true;
    } else if (sink.refused) {
        result.reason = "answer refused by its reader";
    } else if (code != CURLE_OK) {
        result.reason = Curl().easy_strerror(code);
    } else {
        result.ok = true;
    }
    return result;
}

}  // namespace

bool IsLoopbackHost(std::string_view host) {
    if (LowerAscii(std::string(host)) == "localhost") return true;
    std::string bare(host);
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') bare = bare.substr(1, bare.size() - 2);
    in_addr v4{};
    if (inet_pton(AF_INET, bare.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// The API's few addresses, each parsed once; every request is given a copy
// of the parse, so that no two transfers share a handle.
struct HttpTransport::Addresses {
    static constexpr std::size_t kKept = 32;  // more than the API has actions

    bool Parse(const std::string& text, ParsedUrl& out) {
        {
            const std::lock_guard lock(mutex);
            if (const auto it = parsed.find(text); it != parsed.end()) {
                out.handle.reset(Curl().url_dup(it->second.handle.get()));
                out.scheme = it->second.scheme;
                out.host = it->second.host;
                if (out.handle) return true;
            }
        }
        if (!ParseUrl(text, out)) return false;
        ParsedUrl kept{UrlHandle(Curl().url_dup(out.handle.get())), out.scheme, out.host};
        const std::lock_guard lock(mutex);
        if (kept.handle) {
            if (parsed.size() >= kKept) parsed.clear();
            parsed.emplace(text, std::move(kept));
        }
        return true;
    }

    std::mutex mutex;
    std::map<std::string, ParsedUrl, std::less<>> parsed;
};

HttpTransport::HttpTransport(HttpOptions options)
    : options_(std::move(options)), addresses_(std::make_unique<Addresses>()) {}

HttpTransport::~HttpTransport() = default;

HttpResult HttpTransport::PostForm(const std::string& url, std::string_view body) { return Post(url, body, nullptr); }

HttpResult HttpTransport::PostFormTo(const std::string& url, std::string_view body, const BodySink& sink) {
    // Whatever a subclass does in PostForm (a test's stand-in, a wrapper)
    // comes first; it then hands over the answer it kept.
    if (typeid(*this) != typeid(HttpTransport)) {
        HttpResult result = PostForm(url, body);
        if (!result.body.empty() && !sink(result.body) && result.ok) {
            result.ok = false;
            result.reason = "answer refused by its reader";
        }
        result.body.clear();
        return result;
    }
    return Post(url, body, &sink);
}

HttpResult HttpTransport::Post(const std::string& url, std::string_view body, const BodySink* sink) {
    if (LoadCurl() == nullptr) return Failure("libcurl could not be loaded");
    ParsedUrl parsed;
    if (!addresses_->Parse(url, parsed)) return Failure("not an http or https address");
    if (parsed.scheme == "http" && !IsLoopbackHost(parsed.host))
        return Failure("plain http is only allowed to a loopback host");

    Easy easy(Curl().easy_init());
    HeaderList headers = MakeHeaders({"Accept: text/html, */*", "Content-Type: application/x-www-form-urlencoded",
                                      "Expect:"});
    if (!easy || !headers) return Failure("out of memory");
    std::string answer;
    Collector to{&answer, sink, sink ? options_.maxStreamedBytes : options_.maxBodyBytes};
    bool ok = SetCommon(easy.get(), options_, parsed.handle.get(), headers.get(), to);
    const auto set = [&](CURLoption option, auto value) { ok = ok && Curl().easy_setopt(easy.get(), option, value) == CURLE_OK; };
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.data());
    // A long list arrives in fewer, larger pieces: fewer reads of the socket
    // and fewer calls of its reader.
    set(CURLOPT_BUFFERSIZE, 65536L);
    if (!ok) return Failure("request could not be set up");

    HttpResult result = Perform(easy.get(), answer, to);
    // Only a 2xx is an answer: a redirect is not followed for the API, and
    // its body, whatever it holds, is not the service speaking.
    if (result.ok && (result.status < 200 || result.status > 299)) {
        result.ok = false;
        result.reason = "HTTP status " + std::to_string(result.status);
    } else if (result.ok && to.received == 0) {
        result.ok = false;
        result.reason = "empty answer";
    }
    return result;
}

HttpResult HttpTransport::GetPage(const std::string& url, std::optional<IpFamily> only) {
    if (LoadCurl() == nullptr) return Failure("libcurl could not be loaded");
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed)) return Failure("not an http or https address");

    Easy easy(Curl().easy_init());
    HeaderList headers = MakeHeaders({"Cache-Control: no-cache", "Pragma: no-cache"});
    if (!easy || !headers) return Failure("out of memory");
    std::string page;
    Collector to{&page, nullptr, options_.maxBodyBytes};
    bool ok = SetCommon(easy.get(), options_, parsed.handle.get(), headers.get(), to);
    const auto set = [&](CURLoption option, auto value) { ok = ok && Curl().easy_setopt(easy.get(), option, value) == CURLE_OK; };
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, options_.maxRedirects);
    set(CURLOPT_USERAGENT, "Internet Explorer 6.0");
    set(CURLOPT_BUFFERSIZE, 32768L);  // the largest chunk of the body taken at a time
    if (only) set(CURLOPT_IPRESOLVE, *only == IpFamily::V4 ? CURL_IPRESOLVE_V4 : CURL_IPRESOLVE_V6);
    if (!ok) return Failure("request could not be set up");
    return Perform(easy.get(), page, to);
}

}  // namespace halvorn
