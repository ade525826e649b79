#include "platform/HttpTransport.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>
#include <netinet/in.h>

namespace halvorn {
namespace {

class CurlLibrary {
public:
    CurlLibrary() { curl_global_init(CURL_GLOBAL_DEFAULT); }
    ~CurlLibrary() { curl_global_cleanup(); }
    CurlLibrary(const CurlLibrary&) = delete;
    CurlLibrary& operator=(const CurlLibrary&) = delete;
};

void EnsureCurl() { static const CurlLibrary library; }

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringFree {
    void operator()(char* s) const { curl_free(s); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using HeaderList = std::unique_ptr<curl_slist, SlistFree>;
using UrlHandle = std::unique_ptr<CURLU, UrlFree>;

struct BodySink {
    std::string* body;
    std::size_t limit;
    bool overflow = false;
};

std::size_t WriteBody(char* data, std::size_t size, std::size_t count, void* userdata) {
    auto* sink = static_cast<BodySink*>(userdata);
    const std::size_t length = size * count;
    if (length > sink->limit - sink->body->size()) {
        sink->overflow = true;
        return 0;  // any count other than `length` aborts the transfer
    }
    sink->body->append(data, length);
    return length;
}

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string UrlPart(CURLU* url, CURLUPart part) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, 0) != CURLUE_OK || raw == nullptr) return {};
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
    out.handle.reset(curl_url());
    if (!out.handle || curl_url_set(out.handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return false;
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
        curl_slist* extended = curl_slist_append(list.get(), line);
        if (extended == nullptr) return nullptr;
        (void)list.release();
        list.reset(extended);
    }
    return list;
}

// The options every request shares; false if libcurl refuses one.
bool SetCommon(CURL* easy, const HttpOptions& options, CURLU* url, curl_slist* headers, BodySink& sink) {
    bool ok = true;
    const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
    set(CURLOPT_CURLU, url);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    set(CURLOPT_TIMEOUT_MS, options.requestTimeoutMs);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.caBundlePath.empty()) set(CURLOPT_CAINFO, options.caBundlePath.c_str());
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes));
    set(CURLOPT_HTTPHEADER, headers);
    set(CURLOPT_WRITEFUNCTION, &WriteBody);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&sink));
    return ok;
}

// Runs the configured request; `result.ok` says whether the exchange completed.
HttpResult Perform(CURL* easy, std::string& body, BodySink& sink) {
    HttpResult result;
    const CURLcode code = curl_easy_perform(easy);
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    result.status = status;
    result.body = std::move(body);
    if (sink.overflow || code == CURLE_FILESIZE_EXCEEDED) {
        result.reason = "answer too large";
    } else if (code != CURLE_OK) {
        result.reason = curl_easy_strerror(code);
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

HttpTransport::HttpTransport(HttpOptions options) : options_(std::move(options)) { EnsureCurl(); }

HttpResult HttpTransport::PostForm(const std::string& url, std::string_view body) {
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed)) return Failure("not an http or https address");
    if (parsed.scheme == "http" && !IsLoopbackHost(parsed.host))
        return Failure("plain http is only allowed to a loopback host");

    Easy easy(curl_easy_init());
    HeaderList headers = MakeHeaders({"Accept: text/html, */*", "Content-Type: application/x-www-form-urlencoded",
                                      "Expect:"});
    if (!easy || !headers) return Failure("out of memory");
    std::string answer;
    BodySink sink{&answer, options_.maxBodyBytes};
    bool ok = SetCommon(easy.get(), options_, parsed.handle.get(), headers.get(), sink);
    const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy.get(), option, value) == CURLE_OK; };
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    set(CURLOPT_FRESH_CONNECT, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PROXY, "");  // the API client never goes through a proxy
    set(CURLOPT_USERAGENT, "Mozilla/3.0 (compatible; Indy Library)");
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    set(CURLOPT_POSTFIELDS, body.data());
    if (!ok) return Failure("request could not be set up");

    HttpResult result = Perform(easy.get(), answer, sink);
    // Only a 2xx is an answer: a redirect is not followed for the API, and
    // its body, whatever it holds, is not the service speaking.
    if (result.ok && (result.status < 200 || result.status > 299)) {
        result.ok = false;
        result.reason = "HTTP status " + std::to_string(result.status);
    } else if (result.ok && result.body.empty()) {
        result.ok = false;
        result.reason = "empty answer";
    }
    return result;
}

HttpResult HttpTransport::GetPage(const std::string& url) {
    ParsedUrl parsed;
    if (!ParseUrl(url, parsed)) return Failure("not an http or https address");

    Easy easy(curl_easy_init());
    HeaderList headers = MakeHeaders({"Cache-Control: no-cache", "Pragma: no-cache"});
    if (!easy || !headers) return Failure("out of memory");
    std::string page;
    BodySink sink{&page, options_.maxBodyBytes};
    bool ok = SetCommon(easy.get(), options_, parsed.handle.get(), headers.get(), sink);
    const auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy.get(), option, value) == CURLE_OK; };
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, options_.maxRedirects);
    set(CURLOPT_USERAGENT, "Internet Explorer 6.0");
    set(CURLOPT_BUFFERSIZE, 32768L);  // the largest chunk of the body taken at a time
    if (!ok) return Failure("request could not be set up");
    return Perform(easy.get(), page, sink);
}

}  // namespace halvorn
