/*
 * Exercises HttpTransport against real servers on the loopback interface, which record the raw
 * requests and send scripted answers. Posting and fetching follow different rules: PostForm needs
 * a 2xx status and a body and follows no redirect, while GetPage accepts the body of a 404 and
 * follows a limited number of redirects. PostFormTo hands the body to a reader piece by piece
 * under a cap of its own. Other tests cover addresses refused before any connection, time limits,
 * oversized answers and certificate checks. Many tests count the server's requests to prove what
 * was not sent.
 */
#include "platform/HttpTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"
#include "support/tls_server.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::LoopbackServer;
using test::RawRequest;

// Gives the same bytes to any request. The text is captured by value, because the handler outlives
// the argument it was made from.
LoopbackServer::Handler Answer(std::string response) {
    return [response](const RawRequest&) { return response; };
}

TEST(HttpTransport, PostFormSendsTheApiFramingAndTheBodyVerbatim) {
    LoopbackServer server(Answer(LoopbackServer::Response(200, "<r/>")));
    HttpTransport http;
    const std::string body = std::string("login_email=a%40b&x=\xD6\xD0+\0z", 29);
    const HttpResult result = http.PostForm(server.url("/API/Domain.List"), body);
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "<r/>");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    const RawRequest& r = requests[0];
    EXPECT_EQ(r.RequestLine(), "POST /API/Domain.List HTTP/1.0");
    EXPECT_EQ(r.Header("Accept"), "text/html, */*");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(body.size()));
    // Neither header may slip in from the HTTP library: Expect would make the client wait for a
    // go-ahead, and Accept-Encoding would invite a compressed body.
    EXPECT_FALSE(r.HasHeader("Expect"));
    EXPECT_FALSE(r.HasHeader("Accept-Encoding"));
    EXPECT_EQ(r.body, body);
}

// A transport keeps the parse of each address it was given; every request
// still goes where its own address says, and a refused address stays refused.
TEST(HttpTransport, RepeatedAddressesEachGoWhereTheySay) {
    LoopbackServer server(Answer(LoopbackServer::Response(200, "<r/>")));
    HttpTransport http;
    // Two of the paths come twice, with others in between, so a remembered address is used again
    // after different ones have been parsed.
    const std::vector<std::string> paths = {"/API/Domain.List", "/API/Record.List", "/API/Domain.List",
                                            "/API/Record.Modify", "/API/Record.List"};
    for (const std::string& path : paths) {
        EXPECT_TRUE(http.PostForm(server.url(path), "a").ok) << path;
        // Outside the loopback range and plain http, hence refused. Repeated paths repeat this
        // address as well, so a remembered parse must not turn the refusal into a permission.
        EXPECT_FALSE(http.PostForm("http://192.0.2.1" + path, "login_password=secret").ok) << path;
    }
    const auto requests = server.requests();
    // Only the allowed half of the posts arrived, and the loop below checks that they kept their
    // order and their own paths.
    ASSERT_EQ(requests.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i)
        EXPECT_EQ(requests[i].RequestLine(), "POST " + paths[i] + " HTTP/1.0") << i;
}

TEST(HttpTransport, PostFormDoesNotFollowRedirects) {
    LoopbackServer server(Answer(LoopbackServer::Response(302, "moved", "Location: /elsewhere\r\n")));
    HttpTransport http;
    const HttpResult result = http.PostForm(server.url("/API/Domain.List"), "a=b");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 302);
    EXPECT_EQ(result.body, "moved");
    // A single request shows that the Location was left alone, although status and body were still
    // passed on.
    EXPECT_EQ(server.requests().size(), 1u);
}

// Only a 2xx is an answer, whatever the body holds; the body is kept either way.
TEST(HttpTransport, PostFormTakesOnlyA2xxStatus) {
    const std::string answer = "<r><s><code>1</code></s></r>";
    // The rows sit on both sides of the limits: 299 is the last status accepted and 300 the first
    // refused. Those with a Location show that a redirect is reported and not followed.
    const struct {
        int status;
        bool ok;
        const char* extraHeaders;
    } cases[] = {
        {200, true, ""},
        {201, true, ""},
        {299, true, ""},
        {300, false, ""},
        {301, false, "Location: /API/elsewhere\r\n"},
        {302, false, "Location: /API/elsewhere\r\n"},
        {307, false, "Location: /API/elsewhere\r\n"},
        {399, false, ""},
        {400, false, ""},
    };
    HttpTransport http;
    for (const auto& c : cases) {
        // Each case gets a new server while the transport stays the same, so a failed exchange
        // must not spoil the next one.
        LoopbackServer server(Answer(LoopbackServer::Response(c.status, answer, c.extraHeaders)));
        const HttpResult result = http.PostForm(server.url("/API/Domain.List"), "a=b");
        EXPECT_EQ(result.ok, c.ok) << c.status << " " << result.reason;
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.body, answer) << c.status;
        if (!c.ok) {
            EXPECT_EQ(result.reason, "HTTP status " + std::to_string(c.status));
        }
        EXPECT_EQ(server.requests().size(), 1u) << c.status << ": nothing followed";
    }
}

// A 204 passes the status rule, but carries no body, so it is an empty answer.
TEST(HttpTransport, PostFormNoContentIsAnEmptyAnswer) {
    LoopbackServer server(Answer("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"));
    HttpTransport http;
    const HttpResult result = http.PostForm(server.url("/API/Domain.List"), "a=b");
    // The status alone would make this a success. A caller that parses the body needs one, so its
    // absence counts as a failure with a reason of its own.
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.status, 204);
    EXPECT_EQ(result.reason, "empty answer");
}

TEST(HttpTransport, PostFormFailures) {
    const struct {
        const char* what;
        std::string response;
        // What should still be in the result after the failure. The cut-off answer announces 100
        // bytes and delivers 6, and those 6 are kept.
        std::string bodyKept;
    } cases[] = {
        {"status 500", LoopbackServer::Response(500, "<html>err</html>"), "<html>err</html>"},
        {"status 404", LoopbackServer::Response(404, "nf"), "nf"},
        {"empty answer", LoopbackServer::Response(200, ""), ""},
        {"closed without an answer", "", ""},
        {"cut-off body", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n<r><s>", "<r><s>"},
        {"not HTTP", "hello\r\n\r\n", ""},
    };
    HttpTransport http;
    for (const auto& c : cases) {
        LoopbackServer server(Answer(c.response));
        const HttpResult result = http.PostForm(server.url("/API/x"), "a=b");
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_FALSE(result.reason.empty()) << c.what;
        EXPECT_EQ(result.body, c.bodyKept) << c.what;
    }
}

TEST(HttpTransport, RefusedConnectionFails) {
    HttpTransport http;
    const HttpResult result = http.PostForm("http://127.0.0.1:" + std::to_string(test::ClosedPort()) + "/API/x", "a");
    EXPECT_FALSE(result.ok);
    // No answer came, so there is no status to report, and 0 cannot be mistaken for one.
    EXPECT_EQ(result.status, 0);
}

TEST(HttpTransport, RequestTimeOutEndsTheExchange) {
    LoopbackServer server([](const RawRequest&) {
        // The three times have to stay in order: the request limit of 300 ms, the 1000 ms allowed
        // below and the 1200 ms answer. A client that waited for the answer would then overrun the
        // check.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        return LoopbackServer::Response(200, "<late/>");
    });
    HttpOptions options;
    options.requestTimeoutMs = 300;
    HttpTransport http(options);
    const auto start = std::chrono::steady_clock::now();
    const HttpResult result = http.PostForm(server.url("/API/x"), "a");
    // Taken right after the call, so the time the server needs to shut down is not counted.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(result.ok);
    EXPECT_LT(elapsed, std::chrono::milliseconds(1000));  // did not wait for the answer
}

TEST(HttpTransport, AnswerLargerThanTheCapFails) {
    const std::string big(5000, 'x');
    // A length announced in the header can be refused before the body is read, while without one
    // the excess shows only as bytes arrive. Both ways must end in failure.
    const struct {
        const char* what;
        std::string response;
    } cases[] = {
        {"announced length", LoopbackServer::Response(200, big)},
        {"length unknown", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big},
    };
    HttpOptions options;
    options.maxBodyBytes = 1000;
    HttpTransport http(options);
    for (const auto& c : cases) {
        LoopbackServer server(Answer(c.response));
        const HttpResult post = http.PostForm(server.url("/API/x"), "a");
        EXPECT_FALSE(post.ok) << c.what;
        // Whatever part is kept may not pass the cap, even though the exchange failed.
        EXPECT_LE(post.body.size(), 1000u) << c.what;
        const HttpResult get = http.GetPage(server.url("/page"));
        EXPECT_FALSE(get.ok) << c.what;
        EXPECT_LE(get.body.size(), 1000u) << c.what;
    }
}

// An answer read as it comes has a cap of its own, far above the one of an
// answer kept whole; either cap overrun says so, and a reader that refuses
// the bytes ends the exchange as a failure that is not a size.
TEST(HttpTransport, AnAnswerReadAsItComesGoesToItsReaderWithinItsOwnCap) {
    const std::string big(5000, 'x');
    HttpOptions options;
    options.maxBodyBytes = 1000;
    // The sizes are chosen around the two caps: 5000 bytes are too many to keep whole (1000) but
    // pass as a stream (8000), and the doubled 10000 exceed both.
    options.maxStreamedBytes = 8000;
    HttpTransport http(options);
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "announced length" : "length unknown");
        // Builds the same body with or without a Content-Length. In the second form only the
        // closing of the connection marks the end.
        const auto response = [&](const std::string& body) {
            return announced ? LoopbackServer::Response(200, body)
                             : "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body;
        };
        {
            LoopbackServer server(Answer(response(big)));
            std::string taken;
            // The reader may be called several times with parts of the body, so it appends.
            // Returning true asks for more.
            const HttpResult streamed = http.PostFormTo(server.url("/API/x"), "a", [&](std::string_view piece) {
                taken.append(piece);
                return true;
            });
            EXPECT_TRUE(streamed.ok) << streamed.reason;
            EXPECT_EQ(taken, big);
            // The bytes went to the reader, so the result holds no second copy.
            EXPECT_TRUE(streamed.body.empty());
            const HttpResult kept = http.PostForm(server.url("/API/x"), "a");
            EXPECT_FALSE(kept.ok);
            EXPECT_TRUE(kept.tooLarge);
            const HttpResult refused =
                http.PostFormTo(server.url("/API/x"), "a", [](std::string_view) { return false; });
            EXPECT_FALSE(refused.ok);
            // Tells a caller that the reader stopped the exchange, not that the answer was too
            // big.
            EXPECT_FALSE(refused.tooLarge);
        }
        {
            LoopbackServer server(Answer(response(big + big)));
            const HttpResult over = http.PostFormTo(server.url("/API/x"), "a", [](std::string_view) { return true; });
            EXPECT_FALSE(over.ok);
            EXPECT_TRUE(over.tooLarge);
        }
    }
}

TEST(HttpTransport, OnlyHttpAndHttpsAddressesAreUsed) {
    LoopbackServer server(Answer(LoopbackServer::Response(200, "x")));
    // The addresses name a server that is really listening, so a request sent in spite of the
    // wrong scheme, or of none, would be recorded and seen at the end.
    const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
    HttpTransport http;
    for (const std::string& url : {"ftp://" + hostPort + "/", "gopher://" + hostPort + "/", hostPort + "/API/x",
                                   std::string("file:///etc/hostname"), std::string("")}) {
        EXPECT_FALSE(http.PostForm(url, "a").ok) << url;
        EXPECT_FALSE(http.GetPage(url).ok) << url;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(HttpTransport, PlainHttpPostToAnOutsideHostIsRefusedWithoutConnecting) {
    HttpOptions options;
    options.connectTimeoutMs = 5000;  // a connection attempt to TEST-NET would sit out this wait
    HttpTransport http(options);
    const auto start = std::chrono::steady_clock::now();
    const HttpResult result = http.PostForm("http://192.0.2.1/API/Domain.List", "login_password=secret");
    EXPECT_FALSE(result.ok);
    // The reason tells this refusal from a failed connection, and the time checked next shows that
    // none was tried.
    EXPECT_NE(result.reason.find("loopback"), std::string::npos) << result.reason;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
}

TEST(HttpTransport, PlainHttpPostToLoopbackIsAllowed) {
    LoopbackServer server(Answer(LoopbackServer::Response(200, "<r/>")));
    HttpTransport http;
    // Host names do not depend on case, so the mixed spelling has to pass like the plain one.
    for (const std::string host : {"127.0.0.1", "localhost", "LocalHost"}) {
        const std::string url = "http://" + host + ":" + std::to_string(server.port()) + "/API/x";
        EXPECT_TRUE(http.PostForm(url, "a").ok) << url;
    }
}

TEST(HttpTransport, LoopbackHosts) {
    const struct {
        const char* host;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},        {"127.255.3.4", true},    {"localhost", true},   {"LOCALHOST", true},
        {"::1", true},              {"[::1]", true},          {"128.0.0.1", false},  {"192.0.2.1", false},
        {"localhost.example", false}, {"127.0.0.1.example", false}, {"", false},   {"::", false},
        {"0.0.0.0", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.loopback) << c.host;
}

TEST(HttpTransport, GetPageAsksForAFreshCopyAndFollowsRedirects) {
    LoopbackServer server([](const RawRequest& r) {
        // The blank after the path is part of the match, so a longer path with the same beginning
        // would not be taken for it.
        if (r.RequestLine().starts_with("GET /start "))
            return LoopbackServer::Response(302, "", "Location: /next\r\n");
        if (r.RequestLine().starts_with("GET /next ")) return LoopbackServer::Response(301, "", "Location: /page\r\n");
        return LoopbackServer::Response(200, "you are [1.2.3.4]");
    });
    HttpTransport http;
    const HttpResult result = http.GetPage(server.url("/start"));
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.body, "you are [1.2.3.4]");

    const auto requests = server.requests();
    // One request for each hop: /start, /next and /page. The headers are checked on all three,
    // since a redirect must not drop them.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_TRUE(requests[2].RequestLine().starts_with("GET /page HTTP/1.")) << requests[2].RequestLine();
    for (const RawRequest& r : requests) {
        EXPECT_EQ(r.Header("User-Agent"), "Internet Explorer 6.0");
        EXPECT_EQ(r.Header("Cache-Control"), "no-cache");
        EXPECT_EQ(r.Header("Pragma"), "no-cache");
    }
}

TEST(HttpTransport, GetPageTakesTheBodyOfAnyStatus) {
    LoopbackServer server(Answer(LoopbackServer::Response(404, "not here [5.6.7.8]")));
    HttpTransport http;
    const HttpResult result = http.GetPage(server.url("/ip2city.asp"));
    // Unlike a post, a fetched page succeeds with a 404, because the caller is given the text
    // whatever the status was.
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.body, "not here [5.6.7.8]");
}

TEST(HttpTransport, GetPageRedirectsAreLimited) {
    LoopbackServer loop(Answer(LoopbackServer::Response(302, "", "Location: /again\r\n")));
    LoopbackServer toFtp(Answer(LoopbackServer::Response(302, "", "Location: ftp://127.0.0.1/x\r\n")));
    HttpTransport http;
    EXPECT_FALSE(http.GetPage(loop.url("/")).ok);
    // The first request is not a redirect, hence the one on top of the limit. A loop therefore
    // ends after a known number of requests.
    EXPECT_EQ(loop.requests().size(), static_cast<std::size_t>(http.options().maxRedirects + 1));
    // The rule on schemes holds for a redirect's target as well as for the address the caller
    // gave.
    EXPECT_FALSE(http.GetPage(toFtp.url("/")).ok);
}

TEST(HttpTransport, TlsCertificateAndHostNameAreVerified) {
    test::TempDir dir;
    test::TlsServer server(dir.path());

    // Has the default options and so no knowledge of the test server's certificate, which makes
    // both a post and a fetch fail.
    HttpTransport untrusting;
    EXPECT_FALSE(untrusting.PostForm(server.url("/API/Domain.List"), "login_password=secret").ok);
    EXPECT_FALSE(untrusting.GetPage(server.url("/")).ok);

    HttpOptions options;
    // The server's own certificate serves as the list of trusted ones, so the same address now
    // passes.
    options.caBundlePath = server.certificatePath();
    HttpTransport trusting(options);
    const HttpResult page = trusting.GetPage(server.url("/"));
    EXPECT_TRUE(page.ok) << page.reason;
    EXPECT_EQ(page.status, 200);

    // The certificate names 127.0.0.1, not localhost.
    std::string byName = server.url("/");
    // Both names are 9 characters long, and only the host changes while the port stays. The
    // certificate is trusted by this transport, so the failure comes from the name.
    byName.replace(byName.find("127.0.0.1"), 9, "localhost");
    EXPECT_FALSE(trusting.GetPage(byName).ok);
}

}  // namespace
}  // namespace halvorn
