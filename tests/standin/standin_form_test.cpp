// The stand-in reads a request body exactly as the client writes it:
// form encoding over GB18030 bytes.
#include "standin_client.h"

#include <gtest/gtest.h>

namespace halvorn::test {
namespace {

const std::string kOddEmail = "odd+mail@qelvio.example";
const std::string kOddPassword = "a&b+c=d e密码%";

TEST(StandinForm, ReservedCharactersAndChineseSurviveTheEncoding) {
    StandinProcess standin;
    // Written out by hand: 密码 is C3DC C2EB in GB18030, the space is "+".
    const std::string body =
        "login_email=odd%2Bmail%40qelvio.example&login_password=a%26b%2Bc%3Dd+e%C3%DC%C2%EB%25&format=xml";
    ASSERT_EQ(FormBody({{"login_email", kOddEmail}, {"login_password", kOddPassword}, {"format", "xml"}}), body);

    HttpResult result = HttpPost(standin.baseUrl() + "/API/Domain.List", body);
    ASSERT_EQ(result.status, 200);
    Answer answer = ReadAnswer(result.body);
    EXPECT_EQ(answer.code, "1");
    ASSERT_EQ(answer.items.size(), 1u);
    EXPECT_EQ(answer.Item(0, "name"), "odd.example");

    auto log = standin.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].body, body);
    EXPECT_EQ(log[0].Field("login_email"), kOddEmail);
    EXPECT_EQ(log[0].Field("login_password"), kOddPassword);
}

TEST(StandinForm, EncodingMistakesOfAClientAreRefused) {
    StandinProcess standin;
    struct Case {
        const char* what;
        std::string password;  // already encoded
        std::string expectedCode;
    };
    const std::vector<Case> cases = {
        // A raw "+" means a space, so the password no longer matches.
        {"plus not escaped", "a%26b+c%3Dd+e%C3%DC%C2%EB%25", "-1"},
        // The password's "&" splits the body: "b+c" is a piece without "=".
        {"ampersand not escaped", "a&b%2Bc%3Dd+e%C3%DC%C2%EB%25", "-2"},
        // UTF-8 bytes instead of GB18030 are different characters here.
        {"UTF-8 instead of GB18030", "a%26b%2Bc%3Dd+e%E5%AF%86%E7%A0%81%25", "-1"},
        {"lower-case hex is still one byte", "a%26b%2bc%3dd+e%c3%dc%c2%eb%25", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string body = "login_email=odd%2Bmail%40qelvio.example&login_password=" + c.password + "&format=xml";
        HttpResult result = HttpPost(standin.baseUrl() + "/API/Domain.List", body);
        ASSERT_EQ(result.status, 200);
        EXPECT_EQ(ReadAnswer(result.body).code, c.expectedCode);
    }
}

TEST(StandinForm, MalformedBodiesAreAnsweredWithTheirOwnCode) {
    StandinProcess standin;
    const std::string credentials = "login_email=demo%40qelvio.example&login_password=demo-pass";
    const std::vector<std::pair<const char*, std::string>> bodies = {
        {"bad hex digit", credentials + "&format=xml&domain=%G1"},
        {"escape cut short", credentials + "&format=xml&domain=%4"},
        {"percent at the end", credentials + "&format=xml%"},
        {"piece without equals", credentials + "&format=xml&domain"},
        {"empty piece", credentials + "&&format=xml"},
        {"raw byte above ASCII", credentials + "&format=xml&domain=\xC3\xDC"},
        {"raw space", credentials + "&format=xml&domain=a b"},
        {"invalid GB18030 sequence", credentials + "&format=xml&domain=%81%20"},
        {"lone GB18030 lead byte", credentials + "&format=xml&domain=%81"},
        {"field given twice", credentials + "&format=xml&format=xml"},
        {"garbage", std::string("\x00\x01\x02 not a form \xFF", 20)},
    };
    for (const auto& [what, body] : bodies) {
        SCOPED_TRACE(what);
        HttpResult result = HttpPost(standin.baseUrl() + "/API/Domain.Create", body);
        ASSERT_EQ(result.curlCode, 0);
        ASSERT_EQ(result.status, 200);
        Answer answer = ReadAnswer(result.body);
        EXPECT_TRUE(answer.wellFormed);
        EXPECT_EQ(answer.code, "-2");
    }
    // None of it created anything, and the server still serves.
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    EXPECT_EQ(demo.Call("Domain.List").items.size(), 3u);
}

TEST(StandinForm, FourByteGb18030CharactersAreDecoded) {
    StandinProcess standin;
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    // U+1F600 has no GBK form; GB18030 writes it in four bytes.
    const std::string text = "笑脸 \xF0\x9F\x98\x80 €";
    EXPECT_NE(FormEncode(text).find("%949%FC6"), std::string::npos) << FormEncode(text);
    Answer created = demo.Call("Record.Create", {{"domain_id", "12"}, {"sub_domain", "txt"}, {"record_type", "TXT"},
                                                 {"record_line", "default"}, {"value", text}, {"mx", "10"}, {"ttl", "600"}});
    ASSERT_EQ(created.code, "1");
    Answer list = demo.Call("Record.List", {{"domain_id", "12"}});
    ASSERT_EQ(list.items.size(), 1u);
    EXPECT_EQ(list.Item(0, "value"), text);
}

}  // namespace
}  // namespace halvorn::test
