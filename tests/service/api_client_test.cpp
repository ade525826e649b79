#include "service/ApiClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <stdexcept>

#include "platform/Error.h"
#include "platform/XmlDocument.h"
#include "support/loopback_server.h"
#include "support/tls_server.h"
#include "service/ApiAnswers.h"
#include "service/ApiParams.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::Fault;

// A message table of the test's own, so that nothing here depends on the
// texts of the installed Config.ini.
const char* const kMessages =
    "[WT0]\nM1=成功\n"
    "[WT2]\nM1=成功\nM999=列表：未知代码\nm-1=用户名或密码错误\n"
    "[WT6]\nM1=成功\nM999=记录：未知代码\n"
    "[WT7]\nM1=成功\n"
    "[WT8]\nM1=成功\n";

class ApiClientTest : public testing::Test {
protected:
    ApiClientTest() {
        test::WriteFile(dir_ / "Config.ini", kMessages);
        session_.AppPath = dir_.withSlash();
        SignIn("demo@qelvio.example", "demo-pass");
    }

    // Changes the session the client already holds; no new client is needed, since the credentials
    // are read at each request.
    void SignIn(const std::string& user, const std::string& password) {
        session_.UserName = user;
        session_.UserPwd = password;
    }

    test::TempDir dir_;
    test::StandinProcess standin_;
    SessionState session_;
    HttpTransport http_;
    ApiClient api_{http_, session_, standin_.baseUrl()};
};

TEST_F(ApiClientTest, RequestFramingOnTheWire) {
    std::string answer;
    ASSERT_EQ(api_.ApiRequest(kDomainList, "", answer).message, "成功");
    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    const test::LoggedRequest& r = log[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/API/Domain.List");
    EXPECT_EQ(r.version, "HTTP/1.0");
    // Credentials come first and the format last. With no parameters the two join directly,
    // without an empty field between them.
    EXPECT_EQ(r.body, "login_email=demo%40qelvio.example&login_password=demo-pass&format=xml");

    std::set<std::string> names;
    for (const auto& [name, value] : r.headers) {
        std::string lower;
        // tolower is undefined for negative values other than EOF, which a plain char can have,
        // hence the cast.
        for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.insert(lower);
    }
    // Compares the complete set, so a header added by the HTTP library would fail the test as well
    // as one left out. Names are lowered first because HTTP does not tell their case apart.
    EXPECT_EQ(names, (std::set<std::string>{"host", "accept", "user-agent", "content-type", "content-length"}));
    EXPECT_EQ(r.Header("Accept"), "text/html, */*");
    EXPECT_EQ(r.Header("User-Agent"), "Mozilla/3.0 (compatible; Indy Library)");
    EXPECT_EQ(r.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
    EXPECT_FALSE(r.HasHeader("Expect"));
}

TEST_F(ApiClientTest, EveryActionGoesToItsOwnPath) {
    for (std::uint8_t action = 0; action < ApiActions.size(); ++action) api_.ApiCall(action, "");
    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), ApiActions.size());
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i].path, "/API/" + std::string(ApiActions[i]));
    EXPECT_EQ(api_.ApiCall(kInfoVersion, "").message, "成功");  // action 0 is a request like any other
}

TEST_F(ApiClientTest, CredentialsWithSpecialCharactersArriveUnchanged) {
    SignIn("odd+mail@qelvio.example", "a&b+c=d e密码%");
    std::string answer;
    ASSERT_EQ(api_.ApiRequest(kRecordList, params::RecordList("30"), answer).message, "成功");
    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    // Each reserved character is escaped: & as %26, + as %2B, = as %3D and % as %25, while the
    // space becomes +. Left as they are, the & would end the field and the + would arrive as a
    // space. The two Chinese characters go out as their GBK bytes C3 DC and C2 EB, not as UTF-8.
    EXPECT_EQ(log[0].body,
              "login_email=odd%2Bmail%40qelvio.example&login_password=a%26b%2Bc%3Dd+e%C3%DC%C2%EB%25"
              "&domain_id=30&format=xml");
    EXPECT_EQ(log[0].Field("login_email"), "odd+mail@qelvio.example");
    EXPECT_EQ(log[0].Field("login_password"), "a&b+c=d e密码%");
    EXPECT_EQ(log[0].Field("domain_id"), "30");
    EXPECT_EQ(log[0].Field("format"), "xml");
    std::vector<RecordItem> records;
    ASSERT_EQ(ReadRecords(answer, records), kSuccessMessage);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "301");
}

TEST_F(ApiClientTest, ASignInBetweenRequestsSendsTheNewCredentials) {
    EXPECT_EQ(api_.ApiCall(kDomainList, "").message, "成功");
    SignIn("other@qelvio.example", "other-pass");
    api_.ApiCall(kDomainList, "");
    SignIn("demo@qelvio.example", "demo-pass");
    EXPECT_EQ(api_.ApiCall(kDomainList, "").message, "成功");
    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].Field("login_email"), "other@qelvio.example");
    EXPECT_EQ(log[1].Field("login_password"), "other-pass");
    EXPECT_EQ(log[2].Field("login_email"), "demo@qelvio.example");
    EXPECT_EQ(log[2].Field("login_password"), "demo-pass");
}

TEST_F(ApiClientTest, EachRequestOpensAFreshConnection) {
    for (int i = 0; i < 3; ++i) EXPECT_EQ(api_.ApiCall(kDomainList, "").message, "成功");
    std::set<int> ports;
    // Each connection comes from a local port of its own here; one kept open for the next request
    // would repeat the number and leave fewer than three.
    for (const auto& r : standin_.RequestLog()) ports.insert(r.remotePort);
    EXPECT_EQ(ports.size(), 3u);
}

TEST_F(ApiClientTest, MessageComesFromTheActionsSection) {
    const ApiResult listed = api_.ApiCall(kDomainList, "");
    EXPECT_TRUE(listed.ok);
    EXPECT_EQ(listed.code, "1");
    EXPECT_EQ(listed.message, "成功");

    // The same code 999 is sent for four actions. Two sections list it with different texts, one
    // section lacks it, and one action has no section, so each result shows which part of the
    // table was used.
    standin_.InjectFault({Fault::UnknownCode, 1, "Domain.List"});
    const ApiResult unknown = api_.ApiCall(kDomainList, "");
    EXPECT_EQ(unknown.message, "列表：未知代码");
    EXPECT_EQ(unknown.code, "999");
    EXPECT_FALSE(unknown.ok);
    standin_.InjectFault({Fault::UnknownCode, 1, "Record.List"});
    EXPECT_EQ(api_.ApiCall(kRecordList, params::RecordList("10")).message, "记录：未知代码");
    standin_.InjectFault({Fault::UnknownCode, 1, "Record.Remove"});
    EXPECT_EQ(api_.ApiCall(kRecordRemove, params::RecordRemove("10", "101")).message, "未知错误");  // code not listed
    standin_.InjectFault({Fault::UnknownCode, 1, "Domain.Remove"});
    EXPECT_EQ(api_.ApiCall(kDomainRemove, params::DomainRemove("12")).message, "未知错误");  // no section at all

    SignIn("demo@qelvio.example", "wrong");
    const ApiResult refused = api_.ApiCall(kDomainList, "");
    EXPECT_EQ(refused.message, "用户名或密码错误");  // code "-1", key matched without case
    EXPECT_EQ(refused.code, "-1");
    EXPECT_FALSE(refused.ok);
}

TEST_F(ApiClientTest, MessageTableIsReadAtEveryRequest) {
    EXPECT_EQ(api_.ApiCall(kDomainList, "").message, "成功");
    test::WriteFile(dir_ / "Config.ini", "[WT2]\nM1=好了\n");
    const ApiResult edited = api_.ApiCall(kDomainList, "");
    EXPECT_EQ(edited.message, "好了");
    EXPECT_FALSE(edited.ok) << "only the text 成功 is a success, whatever the code";
    // The same length, edited in place right after the request before.
    test::WriteFile(dir_ / "Config.ini", "[WT2]\nM1=行了\n");
    // Both texts take the same number of bytes, so a copy kept until the file's size or a coarse
    // time stamp changes would still give the old one.
    EXPECT_EQ(api_.ApiCall(kDomainList, "").message, "行了");
    test::WriteFile(dir_ / "Config.ini", "[LOGIN]\nAUTO=0\n");
    // First the section is gone, then the file; both end in the text for an unknown code rather
    // than in a failure to connect.
    EXPECT_EQ(api_.ApiCall(kDomainList, "").message, "未知错误");
    std::filesystem::remove(dir_ / "Config.ini");
    EXPECT_EQ(api_.ApiCall(kDomainList, "").message, "未知错误");
}

TEST_F(ApiClientTest, AnswerBufferKeepsTheRawBody) {
    std::string answer = "left over";
    ASSERT_EQ(api_.ApiRequest(kDomainList, "", answer).message, "成功");
    EXPECT_NE(answer.find("<code>1</code>"), std::string::npos);
    EXPECT_NE(answer.find("example.com"), std::string::npos);

    standin_.InjectFault({Fault::Http500, 1, "Domain.List"});
    const ApiResult failed = api_.ApiRequest(kDomainList, "", answer);
    EXPECT_EQ(failed.message, kConnectFailedMessage);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.code, "") << "no status was read";
    EXPECT_FALSE(answer.empty());  // the error page, as it arrived

    // Here no body arrives, and the buffer must not keep the error page of the request before.
    standin_.InjectFault({Fault::Refuse, 1, "Domain.List"});
    EXPECT_EQ(api_.ApiRequest(kDomainList, "", answer).message, kConnectFailedMessage);
    EXPECT_EQ(answer, "");
}

TEST_F(ApiClientTest, ServiceFaultsGiveConnectFailed) {
    const struct {
        const char* what;
        Fault fault;
    } cases[] = {
        {"HTML page", {Fault::HtmlPage, 1, "Domain.List"}},
        {"cut-off XML", {Fault::CutXml, 1, "Domain.List"}},
        {"HTTP 500", {Fault::Http500, 1, "Domain.List"}},
        {"connection dropped", {Fault::Refuse, 1, "Domain.List"}},
        {"302 with a success body", {Fault::Redirect, 1, "Domain.List"}},
    };
    for (const auto& c : cases) {
        // Each fault is spent by one request, so the cases do not disturb each other. The redirect
        // is the telling one: its body reports success, yet the request still counts as failed.
        standin_.InjectFault(c.fault);
        std::string answer;
        EXPECT_EQ(api_.ApiRequest(kDomainList, "", answer).message, kConnectFailedMessage) << c.what;
    }
    EXPECT_EQ(api_.ApiCall(kDomainList, "").message, "成功");  // the faults were used up
}

TEST_F(ApiClientTest, TimeOutGivesConnectFailed) {
    HttpOptions options;
    // 300 ms against an answer held back for 2000 ms, so the client must give up long before it
    // comes. The fixture's transport was built with its own options, hence a second one here.
    options.requestTimeoutMs = 300;
    HttpTransport impatient(options);
    ApiClient api(impatient, session_, standin_.baseUrl());
    standin_.InjectFault({Fault::Delay, 1, "Domain.List", 2000});
    EXPECT_EQ(api.ApiCall(kDomainList, "").message, kConnectFailedMessage);
}

// No caller forms such a number: it is the program's fault, not a lost
// connection, and goes to the top-level error report.
TEST_F(ApiClientTest, ActionOutsideTheTableIsAnErrorAndSendsNothing) {
    // 255 is the largest number the type can hold. Both are refused before anything is sent, as
    // the empty log shows.
    for (const std::uint8_t action : {std::uint8_t{10}, std::uint8_t{255}}) {
        std::string answer = "left over";
        EXPECT_THROW(api_.ApiRequest(action, "", answer), Error) << int(action);
        EXPECT_THROW(api_.ApiCall(action, ""), Error) << int(action);
    }
    EXPECT_TRUE(standin_.RequestLog().empty());
}

TEST_F(ApiClientTest, AnUnexpectedErrorIsNotTakenForALostConnection) {
    // Replaces the network step alone, so the client's own code runs around an exception that is
    // not one of the expected connection failures. Turning it into the connect message would hide
    // the defect.
    class Broken final : public HttpTransport {
    public:
        HttpResult PostForm(const std::string&, std::string_view) override { throw std::logic_error("broken"); }
    };
    Broken broken;
    ApiClient api(broken, session_, standin_.baseUrl());
    EXPECT_THROW(api.ApiCall(kDomainList, ""), std::logic_error);
}

TEST_F(ApiClientTest, ModifyRecordSendsRecordModifyInOrder) {
    // The arguments become fields in the same order: domain, record, name, type, line, value, mx,
    // ttl. The later listing shows that the change took hold in record 102, the second entry.
    EXPECT_EQ(api_.ModifyRecord("10", "102", "www", "A", "tel", "192.0.2.99", "10", "600").message, "成功");
    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/API/Record.Modify");
    EXPECT_EQ(log[0].body,
              "login_email=demo%40qelvio.example&login_password=demo-pass&domain_id=10&record_id=102&sub_domain=www"
              "&record_type=A&record_line=tel&value=192.0.2.99&mx=10&ttl=600&format=xml");

    std::string answer;
    ASSERT_EQ(api_.ApiRequest(kRecordList, params::RecordList("10"), answer).message, "成功");
    std::vector<RecordItem> records;
    ASSERT_EQ(ReadRecords(answer, records), kSuccessMessage);
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[1].id, "102");
    EXPECT_EQ(records[1].value, "192.0.2.99");
    EXPECT_EQ(records[1].ttl, "600");
}

// Answers the stand-in cannot be made to give, from a server of the test's own.
TEST(ApiClient, MalformedAnswersGiveConnectFailed) {
    test::TempDir dir;
    test::WriteFile(dir / "Config.ini", kMessages);
    SessionState session;
    session.AppPath = dir.withSlash();
    HttpTransport http;
    // Several bodies carry a readable code 1 in the right place and still fail, because the
    // document as a whole is not well formed. Others are well formed, but the code is not a direct
    // child of the first element under the root. The two bytes in the name are GBK for 中 and no
    // encoding is declared, so they are taken as UTF-8 and rejected.
    const struct {
        const char* what;
        std::string body;
    } cases[] = {
        {"status node without code", "<r><status><message>x</message></status><domains/></r>"},
        {"code only deeper down", "<r><status><inner><code>1</code></inner></status></r>"},
        {"document element without child", "<r/>"},
        {"first child is the code itself", "<r><code>1</code></r>"},
        {"empty answer", ""},
        {"plain text", "1"},
        {"cut off after the status", "<r><status><code>1</code></status><domains><domain><id>1</id>"},
        {"end tag of another element", "<r><status><code>1</code></status><domains></list></r>"},
        {"bytes that are not UTF-8", "<r><status><code>1</code></status><name>\xD6\xD0</name></r>"},
        {"a second document element", "<r><status><code>1</code></status></r><r/>"},
    };
    for (const auto& c : cases) {
        test::LoopbackServer server([&](const test::RawRequest&) { return test::LoopbackServer::Response(200, c.body); });
        ApiClient api(http, session, "http://127.0.0.1:" + std::to_string(server.port()));
        std::string answer;
        EXPECT_EQ(api.ApiRequest(kDomainList, "", answer).message, kConnectFailedMessage) << c.what;
        // A rejected answer is still handed over unchanged.
        EXPECT_EQ(answer, c.body) << c.what;
    }
    // The same server with a code in place: the lookup works.
    test::LoopbackServer good(
        [](const test::RawRequest&) { return test::LoopbackServer::Response(200, "<r><s><code>1</code></s></r>"); });
    // The first child is called s here and the code is still found, so its position counts and not
    // its name.
    EXPECT_EQ(
        ApiClient(http, session, "http://127.0.0.1:" + std::to_string(good.port())).ApiCall(kDomainList, "").message,
        "成功");
}

// Answers of forms the quick reader of the status leaves to the parser: the
// request still reads the code of the first child, and only that one.
TEST(ApiClient, TheStatusOfAnAnswerTheQuickReaderDeclinesIsReadFromTheFirstChild) {
    test::TempDir dir;
    test::WriteFile(dir / "Config.ini", kMessages);
    SessionState session;
    session.AppPath = dir.withSlash();
    HttpTransport http;
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    std::string large = head + "<dnspod><status><code>1</code></status><records>";
    // Adds records until the text is longer than 1,048,576 bytes, the size the last case has to
    // pass.
    while (large.size() <= (1u << 20))
        large += "<record><id>1</id><name>www</name><type>TXT</type><value>v=spf1 -all</value></record>";
    large += "</records></dnspod>";
    const struct {
        const char* what;
        std::string body;
        const char* message;
    } cases[] = {
        {"an entity in a TXT value",
         head + "<dnspod><status><code>1</code></status><records><record><id>5</id><value>a&amp;b</value></record>"
                "</records></dnspod>",
         "成功"},
        {"a comment", head + "<r><status><code>999</code><!-- why --></status><domains><code>1</code></domains></r>",
         "列表：未知代码"},
        {"an attribute", head + "<r><status kind=\"ok\"><code>999</code></status><domains><code>1</code></domains></r>",
         "列表：未知代码"},
        {"character data in a section", head + "<r><status><code><![CDATA[999]]></code></status><d><code>1</code></d></r>",
         "列表：未知代码"},
        {"an answer over 1 MiB", large, "成功"},
    };
    for (const auto& c : cases) {
        // Makes sure the case really reaches the parser; if the quick reader took the text, the
        // rest could pass without testing it. In three cases the first child holds 999 and a later
        // element 1, so a search that skipped past the first child would report 成功.
        ASSERT_EQ(QuickFirstChildText(c.body, "code"), std::nullopt) << c.what << ": the quick reader took it";
        test::LoopbackServer server([&](const test::RawRequest&) { return test::LoopbackServer::Response(200, c.body); });
        ApiClient api(http, session, "http://127.0.0.1:" + std::to_string(server.port()));
        std::string answer;
        EXPECT_EQ(api.ApiRequest(kDomainList, "", answer).message, c.message) << c.what;
        EXPECT_EQ(answer, c.body) << c.what;
    }
}

TEST(ApiClient, UnreachableOrUntrustedServiceGivesConnectFailed) {
    test::TempDir dir;
    test::WriteFile(dir / "Config.ini", kMessages);
    SessionState session;
    session.AppPath = dir.withSlash();
    session.UserName = "demo@qelvio.example";
    session.UserPwd = "demo-pass";
    test::TlsServer tls(dir.path());
    std::string tlsBase = tls.url("");

    HttpOptions options;
    // Longer than the 3000 ms allowed below, so a case that waited for the time-out would be
    // noticed.
    options.connectTimeoutMs = 5000;
    HttpTransport http(options);
    // Plain http is accepted for the loopback address, as the other tests rely on, but the outside
    // host must be turned down quickly; waiting for a connection to it would go over the limit.
    const struct {
        const char* what;
        std::string base;
    } cases[] = {
        {"closed port", "http://127.0.0.1:" + std::to_string(test::ClosedPort())},
        {"plain http to an outside host", "http://192.0.2.1"},
        {"certificate not trusted", tlsBase},
        {"no scheme", "127.0.0.1:1"},
    };
    for (const auto& c : cases) {
        ApiClient api(http, session, c.base);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(api.ApiCall(kDomainList, "").message, kConnectFailedMessage) << c.what;
        // None of them waits for the connect time-out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000)) << c.what;
    }
}

}  // namespace
}  // namespace halvorn
