#include "service/ApiAnswers.h"

#include <gtest/gtest.h>

#include "platform/HttpTransport.h"
#include "service/ApiClient.h"
#include "service/ApiParams.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

// The root element is left open, so each test adds its own sections and the closing tag. Its
// status has a code of its own beside the list, which must not be mixed up with the status of a
// domain.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r>\n  <status><code>1</code></status>\n";

TEST(ApiAnswers, ReadsDomainsInDocumentOrderWithTextsUnchanged) {
    // The second item has its children in another order and the first has an element the reader
    // does not know, so fields must be found by name. The ids run 12, 10 and one name has spaces
    // around it, which would show sorting or trimming.
    const std::string answer = kHead +
                               "  <domains>\n"
                               "    <domain><id>12</id><name>b.example</name><records>0</records>"
                               "<status>disable</status><extra>x</extra></domain>\n"
                               "    <domain><status>enable</status><records>6</records><name> 示例.cn </name>"
                               "<id>10</id></domain>\n"
                               "  </domains>\n</r>";
    std::vector<DomainItem> domains;
    ASSERT_EQ(ReadDomains(answer, domains), kSuccessMessage);
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(domains[0].id, "12");
    EXPECT_EQ(domains[0].name, "b.example");
    EXPECT_EQ(domains[0].records, "0");
    EXPECT_EQ(domains[0].status, "disable");
    EXPECT_EQ(domains[1].id, "10");
    EXPECT_EQ(domains[1].name, " 示例.cn ");
    EXPECT_EQ(domains[1].records, "6");
    EXPECT_EQ(domains[1].status, "enable");
}

// Only the exact text "enable" starts a domain, and a status need not be
// there at all; id, name and records must be.
TEST(ApiAnswers, ADomainsStatusIsTakenAsItStandsAndMayBeMissing) {
    const std::string item = "<domain><id>7</id><name>a.example</name><records>2</records>";
    const struct {
        const char* what;
        std::string status;  // the element, or nothing
        const char* read;
    } cases[] = {
        {"exact", "<status>enable</status>", "enable"},
        {"more after it", "<status>enabled</status>", "enabled"},
        {"a space after it", "<status>enable </status>", "enable "},
        {"empty", "<status/>", ""},
        {"missing", "", ""},
    };
    for (const auto& c : cases) {
        std::vector<DomainItem> domains;
        // The second item has a status in every case; a search that ran past the end of the first
        // one would read "enable" for it where its own is missing.
        ASSERT_EQ(ReadDomains(kHead + "<domains>" + item + c.status + "</domain>" + item +
                                  "<status>enable</status></domain></domains></r>",
                              domains),
                  kSuccessMessage)
            << c.what;
        ASSERT_EQ(domains.size(), 2u) << c.what;
        EXPECT_EQ(domains[0].status, c.read) << c.what;
        EXPECT_EQ(domains[0].id, "7") << c.what;
        EXPECT_EQ(domains[1].status, "enable") << c.what << ": the next item";
    }
    for (const char* element : {"id", "name", "records"}) {
        std::string lacking = item;
        const std::string open = std::string("<") + element + ">";
        const std::size_t from = lacking.find(open);
        // Cuts out the whole element. For "id" it starts at 8 and its end tag at 13; the end tag
        // is one character longer than the 4 of the start tag, so 13 + 5 - 8 = 10 characters go,
        // which is the id element with its text 7.
        lacking.erase(from, lacking.find("</", from) + open.size() + 1 - from);
        std::vector<DomainItem> domains{DomainItem{}};
        EXPECT_EQ(ReadDomains(kHead + "<domains>" + lacking + "</domain></domains></r>", domains), kBadAnswerMessage)
            << element;
        EXPECT_TRUE(domains.empty()) << element;
    }
}

TEST(ApiAnswers, ReadsRecords) {
    const std::string answer = kHead +
                               "<records><record><id>104</id><name>@</name><type>A</type><line>tel</line>"
                               "<value>192.0.2.2</value><mx>10</mx><ttl>600</ttl><enabled>0</enabled></record>"
                               "</records></r>";
    std::vector<RecordItem> records;
    ASSERT_EQ(ReadRecords(answer, records), kSuccessMessage);
    ASSERT_EQ(records.size(), 1u);
    const RecordItem& r = records[0];
    EXPECT_EQ(r.id, "104");
    EXPECT_EQ(r.name, "@");
    EXPECT_EQ(r.type, "A");
    EXPECT_EQ(r.line, "tel");
    EXPECT_EQ(r.value, "192.0.2.2");
    EXPECT_EQ(r.mx, "10");
    EXPECT_EQ(r.ttl, "600");
    EXPECT_EQ(r.enabled, "0");
}

TEST(ApiAnswers, AHundredThousandItemsReadWhole) {
    constexpr int kItems = 100'000;
    std::string answer = kHead + "<records>\n";
    answer.reserve(kItems * 160);
    for (int i = 0; i < kItems; ++i) {
        const std::string n = std::to_string(i);
        answer += "<record><id>" + n + "</id><name>h" + n + "</name><type>A</type><line>default</line><value>192.0.2." +
                  std::to_string(i % 256) + "</value><mx>10</mx><ttl>600</ttl><enabled>" + (i % 3 ? "1" : "0") +
                  "</enabled></record>\n";
    }
    answer += "</records></r>";
    std::vector<RecordItem> records;
    ASSERT_EQ(ReadRecords(answer, records), kSuccessMessage);
    ASSERT_EQ(records.size(), static_cast<std::size_t>(kItems));
    // First and last item, one in the middle, and both sides of the point where the last octet
    // wraps: item 255 ends in 255, item 256 in 0. Item 99,999 divides by 3 and so is a disabled
    // one.
    for (const int i : {0, 1, 255, 256, 50'000, kItems - 1}) {
        const RecordItem& r = records[static_cast<std::size_t>(i)];
        EXPECT_EQ(r.id, std::to_string(i));
        EXPECT_EQ(r.name, "h" + std::to_string(i));
        EXPECT_EQ(r.value, "192.0.2." + std::to_string(i % 256));
        EXPECT_EQ(r.enabled, i % 3 ? "1" : "0");
    }
}

TEST(ApiAnswers, EmptyListNodeGivesNoItems) {
    for (const std::string list : {"<domains/>", "<domains>\n  </domains>"}) {
        // An empty list is a success, unlike an answer without the list node, but the old item
        // must still go.
        std::vector<DomainItem> domains{DomainItem{"stale", "", "", ""}};
        EXPECT_EQ(ReadDomains(kHead + list + "</r>", domains), kSuccessMessage) << list;
        EXPECT_TRUE(domains.empty()) << list;
    }
}

TEST(ApiAnswers, AnswersLackingWhatIsReadGiveNothing) {
    const std::string full = "<id>1</id><name>a</name><type>A</type><line>default</line><value>v</value>"
                             "<mx>10</mx><ttl>600</ttl><enabled>1</enabled>";
    const struct {
        const char* what;
        std::string answer;
    } cases[] = {
        {"no list node", kHead + "</r>"},
        {"item without enabled", kHead + "<records><record>" + full + "</record><record>" +
                                     full.substr(0, full.find("<enabled>")) + "</record></records></r>"},
        {"enabled only deeper down", kHead + "<records><record><x>" + full + "</x></record></records></r>"},
        {"not XML", "<html>oops</html"},
        {"nothing", ""},
    };
    for (const auto& c : cases) {
        // One incomplete record spoils the whole list: in the second case the first record is
        // complete, yet nothing is kept of it. The leftover item shows that the output is cleared
        // even for text that is no XML at all.
        std::vector<RecordItem> records{RecordItem{}};
        EXPECT_EQ(ReadRecords(c.answer, records), kBadAnswerMessage) << c.what;
        EXPECT_TRUE(records.empty()) << c.what;
    }
}

TEST(ApiAnswers, CreatedRecordId) {
    std::string id = "stale";
    EXPECT_EQ(ReadCreatedRecordId(kHead + "<record><id>302</id><name>www</name></record></r>", id), kSuccessMessage);
    EXPECT_EQ(id, "302");
    // Failure also empties the id, so a caller cannot go on with the one of an earlier record.
    EXPECT_EQ(ReadCreatedRecordId(kHead + "<record><name>www</name></record></r>", id), kBadAnswerMessage);
    EXPECT_EQ(id, "");
    EXPECT_EQ(ReadCreatedRecordId(kHead + "</r>", id), kBadAnswerMessage);
}

// The same answers from the stand-in, declared in either character set.
class StandinAnswers : public testing::TestWithParam<std::string> {
protected:
    StandinAnswers() : standin_(test::StandinProcess::Options{"", GetParam()}) {
        // The three sections serve the three actions these tests send. An action whose section is
        // absent gets the text for an unknown error, and the checks for 成功 would fail.
        test::WriteFile(dir_ / "Config.ini", "[WT2]\nM1=成功\n[WT5]\nM1=成功\n[WT6]\nM1=成功\n");
        // The client is already built when the session is filled here, so it has to look at this
        // object at request time and not at an earlier copy.
        session_.AppPath = dir_.withSlash();
        session_.UserName = "demo@qelvio.example";
        session_.UserPwd = "demo-pass";
    }

    test::TempDir dir_;
    test::StandinProcess standin_;
    SessionState session_;
    HttpTransport http_;
    ApiClient api_{http_, session_, standin_.baseUrl()};
};

TEST_P(StandinAnswers, DomainAndRecordLists) {
    std::string answer;
    ASSERT_EQ(api_.ApiRequest(kDomainList, params::DomainList(), answer).message, "成功");
    const std::string declared = GetParam() == "gb2312" ? "GB2312" : "UTF-8";
    EXPECT_NE(answer.find("encoding=\"" + declared + "\""), std::string::npos) << answer.substr(0, 60);
    std::vector<DomainItem> domains;
    ASSERT_EQ(ReadDomains(answer, domains), kSuccessMessage);
    ASSERT_EQ(domains.size(), 3u);
    const std::string expected[][4] = {{"10", "example.com", "6", "enable"},
                                       {"11", "示例.cn", "1", "enable"},
                                       {"12", "empty.example", "0", "disable"}};
    for (std::size_t i = 0; i < 3; ++i) {
        // The expected names are the same UTF-8 text for both parameters, so the reader must have
        // converted the GB2312 answer.
        EXPECT_EQ(domains[i].id, expected[i][0]);
        EXPECT_EQ(domains[i].name, expected[i][1]);
        EXPECT_EQ(domains[i].records, expected[i][2]);
        EXPECT_EQ(domains[i].status, expected[i][3]);
    }

    ASSERT_EQ(api_.ApiRequest(kRecordList, params::RecordList("11"), answer).message, "成功");
    std::vector<RecordItem> records;
    ASSERT_EQ(ReadRecords(answer, records), kSuccessMessage);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "111");
    EXPECT_EQ(records[0].name, "博客");
    EXPECT_EQ(records[0].type, "CNAME");
    EXPECT_EQ(records[0].line, "edu");
    EXPECT_EQ(records[0].value, "主页.示例.cn");
    EXPECT_EQ(records[0].mx, "10");
    EXPECT_EQ(records[0].ttl, "3600");
    EXPECT_EQ(records[0].enabled, "1");

    ASSERT_EQ(api_.ApiRequest(kRecordList, params::RecordList("10"), answer).message, "成功");
    ASSERT_EQ(ReadRecords(answer, records), kSuccessMessage);
    std::vector<std::string> ids;
    for (const RecordItem& r : records) ids.push_back(r.id);
    // Six ids, as the domain list said for domain 10. Index 3 below is record 104, which is
    // switched off.
    EXPECT_EQ(ids, (std::vector<std::string>{"101", "102", "103", "104", "105", "106"}));
    EXPECT_EQ(records[3].enabled, "0");

    ASSERT_EQ(api_.ApiRequest(kRecordList, params::RecordList("12"), answer).message, "成功");
    // The six records of domain 10 are still here, and a blank one joins them; the empty list of
    // domain 12 must clear them all.
    records.push_back(RecordItem{});
    EXPECT_EQ(ReadRecords(answer, records), kSuccessMessage);
    EXPECT_TRUE(records.empty());
}

TEST_P(StandinAnswers, CreatedRecord) {
    std::string answer;
    ASSERT_EQ(api_.ApiRequest(kRecordCreate, params::RecordCreate("12", "新", "A", "default", "192.0.2.77", "10", "600"),
                              answer).message,
              "成功");
    std::string id;
    ASSERT_EQ(ReadCreatedRecordId(answer, id), kSuccessMessage);
    EXPECT_FALSE(id.empty());

    ASSERT_EQ(api_.ApiRequest(kRecordList, params::RecordList("12"), answer).message, "成功");
    std::vector<RecordItem> records;
    ASSERT_EQ(ReadRecords(answer, records), kSuccessMessage);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, id);
    EXPECT_EQ(records[0].name, "新");
}

TEST_P(StandinAnswers, SuccessWithoutListNodeIsABadAnswer) {
    standin_.InjectFault({test::Fault::NoListNode, 1, "Domain.List"});
    std::string answer;
    ASSERT_EQ(api_.ApiRequest(kDomainList, "", answer).message, "成功");  // the status alone looks fine
    std::vector<DomainItem> domains;
    EXPECT_EQ(ReadDomains(answer, domains), kBadAnswerMessage);
    EXPECT_TRUE(domains.empty());
}

// The names are given by hand since gtest allows no hyphen in them, which "utf-8" has.
INSTANTIATE_TEST_SUITE_P(Encodings, StandinAnswers, testing::Values("gb2312", "utf-8"),
                         [](const auto& info) { return info.param == "gb2312" ? "Gb2312" : "Utf8"; });

// Services that declare GB2312 send GBK characters all the same (镕 is E9 46,
// which GB2312 lacks); such an answer must read whole, not fail.
TEST(ApiAnswersFromStandin, Gb2312DeclaredAnswerWithGbkBytesGivesTheRightNames) {
    test::TempDir dir;
    test::WriteFile(dir / "gbk.seed",
                    "account\tdemo@qelvio.example\tdemo-pass\t0\n"
                    "domain\t10\tdemo@qelvio.example\t朱镕基.cn\tenable\n"
                    "domain\t11\tdemo@qelvio.example\t體育.cn\tdisable\n"
                    "record\t101\t10\t镕\tCNAME\tdefault\t主页.朱镕基.cn\t10\t600\t1\n");
    test::WriteFile(dir / "Config.ini", "[WT2]\nM1=成功\n[WT6]\nM1=成功\n");
    test::StandinProcess standin(test::StandinProcess::Options{(dir / "gbk.seed").string(), "gbk-as-gb2312"});
    SessionState session;
    session.AppPath = dir.withSlash();
    session.UserName = "demo@qelvio.example";
    session.UserPwd = "demo-pass";
    HttpTransport http;
    ApiClient api(http, session, standin.baseUrl());

    std::string answer;
    ASSERT_EQ(api.ApiRequest(kDomainList, params::DomainList(), answer).message, "成功");
    // A search backwards from position 0 can match only at the start, so this tests the beginning
    // without scanning the whole answer.
    EXPECT_EQ(answer.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?>", 0), 0u);
    EXPECT_NE(answer.find("\xD6\xEC\xE9\x46\xBB\xF9.cn"), std::string::npos) << "朱镕基 as raw GBK bytes";
    std::vector<DomainItem> domains;
    ASSERT_EQ(ReadDomains(answer, domains), kSuccessMessage);
    ASSERT_EQ(domains.size(), 2u);
    EXPECT_EQ(domains[0].name, "朱镕基.cn");
    EXPECT_EQ(domains[1].name, "體育.cn");
    EXPECT_EQ(domains[1].status, "disable");

    ASSERT_EQ(api.ApiRequest(kRecordList, params::RecordList("10"), answer).message, "成功");
    std::vector<RecordItem> records;
    ASSERT_EQ(ReadRecords(answer, records), kSuccessMessage);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].name, "镕");
    EXPECT_EQ(records[0].value, "主页.朱镕基.cn");
}

}  // namespace
}  // namespace halvorn
