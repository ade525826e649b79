// Credentials are checked on every action, and requests outside the API's
// framing get codes of their own instead of a crash.
#include "standin_client.h"

#include <gtest/gtest.h>

namespace halvorn::test {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// Each action with parameters that succeed with the right password, in an
// order in which they all can.
const std::vector<std::pair<std::string, Params>> kEveryAction = {
    {"Info.Version", {}},
    {"Domain.Create", {{"domain", "new.example"}}},
    {"Domain.List", {}},
    {"Domain.Status", {{"domain_id", "12"}, {"status", "enable"}}},
    {"Record.Create",
     {{"domain_id", "10"}, {"sub_domain", "new"}, {"record_type", "A"}, {"record_line", "default"},
      {"value", "192.0.2.99"}, {"mx", "10"}, {"ttl", "600"}}},
    {"Record.List", {{"domain_id", "10"}}},
    {"Record.Modify",
     {{"domain_id", "10"}, {"record_id", "101"}, {"sub_domain", "www"}, {"record_type", "A"},
      {"record_line", "default"}, {"value", "192.0.2.77"}, {"mx", "10"}, {"ttl", "3600"}}},
    {"Record.Status", {{"domain_id", "10"}, {"record_id", "101"}, {"status", "disable"}}},
    {"Record.Remove", {{"domain_id", "10"}, {"record_id", "102"}}},
    {"Domain.Remove", {{"domain_id", "12"}}},
};

// Four callers times ten actions gives forty refusals. The actions include creating, modifying and
// removing, so one carried out despite its refusal would show up in the state dump.
TEST(StandinAuth, WrongCredentialsAreRefusedOnEveryActionAndChangeNothing) {
    StandinProcess standin;
    const std::string before = standin.StateDump();
    // The first password is the right one without its last letter, which a comparison of prefixes
    // would accept; the second is tried to show that a password counts only for its own account.
    const std::vector<std::pair<const char*, ApiCaller>> strangers = {
        {"wrong password", ApiCaller(standin, "demo@qelvio.example", "demo-pas")},
        {"password of another account", ApiCaller(standin, "demo@qelvio.example", "vip-pass")},
        {"unknown e-mail", ApiCaller(standin, "nobody@qelvio.example", "demo-pass")},
        {"empty password", ApiCaller(standin, "demo@qelvio.example", "")},
    };
    for (const auto& [who, caller] : strangers) {
        for (const auto& [action, params] : kEveryAction) {
            SCOPED_TRACE(std::string(who) + ", " + action);
            Answer answer = caller.Call(action, params);
            EXPECT_EQ(answer.code, "-1");
            // Data would be a second child after the status node, so a count of one rules out
            // anything leaking along with the refusal.
            EXPECT_EQ(answer.childCount, 1u) << "a refusal carries no data";
            EXPECT_TRUE(CodeIsListed(action, answer.code));
        }
    }
    // Compared once, after all the calls; any lasting change made by one of them is enough to
    // fail.
    EXPECT_EQ(standin.StateDump(), before);

    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    // The same parameters now succeed, which shows that the refusals above were due to the
    // credentials. The list's order matters here: domain 12 gets its status changed before it is
    // removed.
    for (const auto& [action, params] : kEveryAction) {
        SCOPED_TRACE(action);
        EXPECT_EQ(demo.Call(action, params).code, "1");
    }
}

TEST(StandinAuth, CredentialsMissingFromTheBodyAreRefused) {
    StandinProcess standin;
    // One body lacks the password, one the e-mail and one both. All keep format=xml, as a missing
    // format has a code of its own.
    for (const std::string body : {"login_email=demo%40qelvio.example&format=xml",
                                   "login_password=demo-pass&format=xml", "format=xml"}) {
        SCOPED_TRACE(body);
        // Posted by hand because ApiCaller sends both credential fields every time.
        HttpResult result = HttpPost(standin.baseUrl() + "/API/Domain.List", body);
        EXPECT_EQ(ReadAnswer(result.body).code, "-1");
    }
}

// Errors in the framing still answer with HTTP 200 and a code in the XML; only paths outside /API/
// get a 404. The empty body shows which check wins: it lacks credentials too, yet the code is -3
// for the format and not -1.
TEST(StandinAuth, RequestsOutsideTheFramingGetTheirOwnCodes) {
    StandinProcess standin;
    const std::string base = standin.baseUrl();
    const std::string credentials = "login_email=demo%40qelvio.example&login_password=demo-pass";
    struct Case {
        const char* what;
        std::string path;
        bool post;
        // Used only for a POST; the GET case carries its fields in the query string of the path.
        std::string body;
        std::string code;
    };
    const std::vector<Case> cases = {
        {"no format", "/API/Domain.List", true, credentials, "-3"},
        {"another format", "/API/Domain.List", true, credentials + "&format=json", "-3"},
        {"empty body", "/API/Domain.List", true, "", "-3"},
        {"GET on an action", "/API/Domain.List?" + credentials + "&format=xml", false, "", "-4"},
        {"unknown action", "/API/Domain.Transfer", true, credentials + "&format=xml", "-5"},
        {"no action at all", "/API/", true, credentials + "&format=xml", "-5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HttpResult result = c.post ? HttpPost(base + c.path, c.body) : HttpGet(base + c.path);
        // Nonzero when no answer came back, as when the server died on the request.
        ASSERT_EQ(result.curlCode, 0);
        EXPECT_EQ(result.status, 200);
        Answer answer = ReadAnswer(result.body);
        EXPECT_TRUE(answer.wellFormed);
        EXPECT_EQ(answer.code, c.code);
    }
    // Otherwise a valid request, so the 404 comes from the lower-case path alone.
    EXPECT_EQ(HttpPost(base + "/api/Domain.List", credentials + "&format=xml").status, 404);
    EXPECT_EQ(HttpGet(base + "/nothing/here").status, 404);
}

}  // namespace
}  // namespace halvorn::test
