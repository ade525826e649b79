// Answers in the layout the client reads by position, in both encodings.
#include "standin_client.h"

#include <gtest/gtest.h>

namespace halvorn::test {
namespace {

struct Listing {
    Answer domains;
    Answer records;    // of example.com
    Answer chinese;    // of 示例.cn
    Answer created;
    Answer special;    // records of empty.example after a TXT with XML's special characters
    std::string rawDomains;
    std::string contentType;
};

// The order of calls matters: the domains are listed before the record is created, so
// empty.example still reports 0 records, and its own records are listed afterwards, so they hold
// exactly the new one.
Listing Collect(const std::string& encoding) {
    StandinProcess standin({.seed = {}, .encoding = encoding});
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    Listing l;
    // Taken raw because the declaration, the bytes and the content type are checked as well; the
    // parsed form comes from this same response.
    HttpResult raw = demo.Raw("Domain.List");
    l.rawDomains = raw.body;
    l.contentType = raw.contentType;
    l.domains = ReadAnswer(raw.body);
    l.records = demo.Call("Record.List", {{"domain_id", "10"}});
    l.chinese = demo.Call("Record.List", {{"domain_id", "11"}});
    // The value mixes markup characters, both kinds of quote and Chinese text, so a slip in either
    // escaping or encoding changes what is read back.
    l.created = demo.Call("Record.Create", {{"domain_id", "12"}, {"sub_domain", "说明"}, {"record_type", "TXT"},
                                            {"record_line", "edu"}, {"value", "a<b>&c\"d'e 中文"},
                                            {"mx", "10"}, {"ttl", "600"}});
    l.special = demo.Call("Record.List", {{"domain_id", "12"}});
    return l;
}

// Returns void because the ASSERT macros need it. A failed one leaves only this function, so the
// caller still goes on to check the other encoding.
void ExpectLayout(const Listing& l) {
    for (const Answer* a : {&l.domains, &l.records, &l.chinese, &l.created, &l.special}) {
        ASSERT_TRUE(a->wellFormed);
        EXPECT_EQ(a->code, "1");
        EXPECT_FALSE(a->message.empty()) << "the status node has a message of its own";
        EXPECT_EQ(a->childCount, 2u) << "status node, then data node; whitespace is no child";
    }
    ASSERT_EQ(l.domains.items.size(), 3u);
    // Columns are id, name, records and status. The 6 given for example.com agrees with the six
    // rows expected from its record list below.
    const std::vector<std::vector<std::string>> domains = {
        {"10", "example.com", "6", "enable"}, {"11", "示例.cn", "1", "enable"}, {"12", "empty.example", "0", "disable"}};
    for (size_t i = 0; i < domains.size(); ++i) {
        SCOPED_TRACE("domain " + std::to_string(i));
        EXPECT_EQ(l.domains.Item(i, "id"), domains[i][0]);
        EXPECT_EQ(l.domains.Item(i, "name"), domains[i][1]);
        EXPECT_EQ(l.domains.Item(i, "records"), domains[i][2]);
        EXPECT_EQ(l.domains.Item(i, "status"), domains[i][3]);
    }
    // Creation order, every element the client reads.
    const std::vector<std::vector<std::string>> records = {
        {"101", "www", "A", "default", "192.0.2.10", "10", "3600", "1"},
        {"102", "www", "A", "tel", "192.0.2.11", "10", "3600", "1"},
        {"103", "@", "A", "default", "192.0.2.1", "10", "3600", "1"},
        {"104", "@", "A", "tel", "192.0.2.2", "10", "600", "0"},
        {"105", "mail", "MX", "default", "mx.example.com", "10", "3600", "1"},
        {"106", "ftp", "CNAME", "cnc", "www.example.com", "10", "3600", "1"},
    };
    const std::vector<std::string> names = {"id", "name", "type", "line", "value", "mx", "ttl", "enabled"};
    // Asserted before the loop so that a short list is reported once, not as a run of "<no item>"
    // mismatches.
    ASSERT_EQ(l.records.items.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
        for (size_t k = 0; k < names.size(); ++k)
            EXPECT_EQ(l.records.Item(i, names[k]), records[i][k]) << "record " << i << " " << names[k];
    ASSERT_EQ(l.chinese.items.size(), 1u);
    EXPECT_EQ(l.chinese.Item(0, "name"), "博客");
    EXPECT_EQ(l.chinese.Item(0, "value"), "主页.示例.cn");

    // An answer without an id yields "<missing>", on which stoi throws, and that too fails the
    // test.
    EXPECT_GE(std::stoi(l.created.Data("id")), 302) << "new ids continue above the seed's";
    ASSERT_EQ(l.special.items.size(), 1u);
    // Ties the id returned by the create call to the record that the later listing shows.
    EXPECT_EQ(l.special.Item(0, "id"), l.created.Data("id"));
    EXPECT_EQ(l.special.Item(0, "name"), "说明");
    EXPECT_EQ(l.special.Item(0, "value"), "a<b>&c\"d'e 中文");
}

TEST(StandinAnswer, Gb2312AndUtf8AnswersCarryTheSameTexts) {
    Listing gb = Collect("gb2312");
    Listing utf = Collect("utf-8");
    {
        SCOPED_TRACE("gb2312");
        ExpectLayout(gb);
    }
    {
        SCOPED_TRACE("utf-8");
        ExpectLayout(utf);
    }
    // rfind with position 0 can match only at the very start, so this tests for a prefix: nothing
    // may come before the declaration.
    EXPECT_EQ(gb.rawDomains.rfind("<?xml version=\"1.0\" encoding=\"GB2312\"?>", 0), 0u);
    EXPECT_EQ(utf.rawDomains.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    // 示例 in the bytes of each encoding, not only in the declaration.
    EXPECT_NE(gb.rawDomains.find("\xCA\xBE\xC0\xFD.cn"), std::string::npos);
    // The same two characters take six bytes here and four in the GB2312 answer, so neither check
    // can pass on the other encoding.
    EXPECT_NE(utf.rawDomains.find("示例.cn"), std::string::npos);
    EXPECT_NE(gb.contentType.find("GB2312"), std::string::npos);
    EXPECT_NE(utf.contentType.find("UTF-8"), std::string::npos);
}

TEST(StandinAnswer, CharactersOutsideGb2312BecomeReferencesInAGb2312Answer) {
    StandinProcess standin;
    ApiCaller demo(standin, "demo@qelvio.example", "demo-pass");
    // Each has a GB18030 form, the encoding the request is sent in, so the text arrives whole and
    // only the answer has to work around GB2312.
    const std::string text = "體育 € \xF0\x9F\x98\x80";  // traditional, euro sign, emoji
    ASSERT_EQ(demo.Call("Record.Create", {{"domain_id", "12"}, {"sub_domain", "x"}, {"record_type", "TXT"},
                                          {"record_line", "default"}, {"value", text}, {"mx", ""}, {"ttl", "600"}})
                  .code,
              "1");
    // Read raw, since parsing turns a reference back into its character and would hide how it was
    // sent.
    HttpResult raw = demo.Raw("Record.List", {{"domain_id", "12"}});
    EXPECT_NE(raw.body.find("&#x9AD4;"), std::string::npos) << "體 has no GB2312 form";
    EXPECT_NE(raw.body.find("\xD3\xFD"), std::string::npos) << "育 is plain GB2312";
    // The parser resolves the references, so a client reading the XML gets the original text. Item
    // 0 is the new record because domain 12 starts out empty.
    EXPECT_EQ(ReadAnswer(raw.body).Item(0, "value"), text);
}

}  // namespace
}  // namespace halvorn::test
