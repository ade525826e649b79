// The list readers of the update pass take an answer whose items carry no
// more than what the pass reads, and refuse one that lacks any of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/ApiAnswers.h"
#include "service/ApiClient.h"

namespace halvorn {
namespace {

// The status code is the same in every answer, so a different result can only come from the list
// passed in. An empty argument gives an answer with no list node at all.
std::string Answer(const std::string& list) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><answer><status><code>1</code></status>" + list + "</answer>";
}

TEST(PassReaders, ADomainNeedsOnlyItsId) {
    std::vector<DomainToSync> domains;
    // Reads domains by reference, so it shows whatever the latest read left there.
    const auto text = [&domains] {
        std::vector<std::string> out;
        for (const DomainToSync& d : domains) out.push_back(d.id + "=" + d.name);
        return out;
    };
    EXPECT_EQ(ReadDomainsToSync(Answer("<domains><domain><id>10</id></domain><domain><name>b</name><id>11</id>"
                                       "</domain></domains>"),
                                domains),
              kSuccessMessage);
    // The second item has its name before its id, so the order of the fields does not matter, and
    // the first has no name, which is read as an empty one.
    EXPECT_EQ(text(), (std::vector<std::string>{"10=", "11=b"}));
    EXPECT_EQ(ReadDomainsToSync(Answer("<domains><domain><id>10</id></domain><domain><name>b</name></domain>"
                                       "</domains>"),
                                domains),
              kBadAnswerMessage);
    // One item without an id empties the whole list: neither the good item 10 before it nor the
    // two domains of the previous read remain.
    EXPECT_TRUE(domains.empty());
    // A missing list node is a bad answer, while the empty node below is a success with no
    // domains. A caller needs that difference to tell a broken answer from an account without
    // domains.
    EXPECT_EQ(ReadDomainsToSync(Answer(""), domains), kBadAnswerMessage) << "no list node";
    EXPECT_EQ(ReadDomainsToSync(Answer("<domains/>"), domains), kSuccessMessage);
    EXPECT_TRUE(domains.empty());
}

// Read for the pass and for a page at once, each list is what a read of its
// own gives: an item the page cannot show empties the page's list only.
TEST(PassReaders, ThePassesListAndThePagesFromOneRead) {
    const auto passText = [](const std::vector<DomainToSync>& domains) {
        std::string out;
        for (const DomainToSync& d : domains) out += d.id + "=" + d.name + ";";
        return out;
    };
    const auto pageText = [](const std::vector<DomainItem>& domains) {
        std::string out;
        for (const DomainItem& d : domains) out += d.id + "=" + d.name + "," + d.records + "," + d.status + ";";
        return out;
    };
    const struct {
        const char* what;
        std::string list;
        bool shown;
    } cases[] = {
        {"every field", "<domains><domain><id>10</id><name>a</name><records>2</records><status>enable</status>"
                        "</domain><domain><id>11</id><name>b</name><records>0</records></domain></domains>",
         true},
        {"an item without records", "<domains><domain><id>10</id><name>a</name><records>2</records></domain>"
                                    "<domain><id>11</id><name>b</name></domain></domains>",
         false},
        {"an item without a name", "<domains><domain><id>10</id><records>2</records></domain></domains>", false},
        {"an item without an id", "<domains><domain><name>a</name><records>2</records></domain></domains>", false},
        {"no list node", "", false},
        {"no item", "<domains/>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The two lists filled by the joint read start with a stale entry, so a reader that
        // appended to its output, or left it alone on failure, would show up in the comparison.
        std::vector<DomainToSync> alone, together = {{"stale", ""}};
        std::vector<DomainItem> page, shown = {{"stale", "", "", ""}};
        const std::string result = ReadDomainsToSync(Answer(c.list), together, shown);
        EXPECT_EQ(result, ReadDomainsToSync(Answer(c.list), alone));
        EXPECT_EQ(passText(together), passText(alone));
        ReadDomains(Answer(c.list), page);
        // For the item without records the pass list is "10=a;11=b;" while the page list is empty.
        EXPECT_EQ(pageText(shown), pageText(page));
        // Pins down which list is expected, since two lists that were both wrongly empty would
        // still be equal.
        EXPECT_EQ(!shown.empty(), c.shown);
    }
}

TEST(PassReaders, ARecordNeedsTheFieldsARewriteSendsButNotItsStatus) {
    const std::string full = "<id>101</id><name>www</name><type>A</type><line>tel</line><value>1.2.3.4</value>"
                             "<mx>10</mx><ttl>600</ttl>";
    std::vector<RecordItem> records;
    ASSERT_EQ(ReadRecordsToSync(Answer("<records><record>" + full + "</record></records>"), records), kSuccessMessage);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].id, "101");
    EXPECT_EQ(records[0].line, "tel");
    EXPECT_EQ(records[0].value, "1.2.3.4");
    EXPECT_EQ(records[0].ttl, "600");
    for (const char* field : {"id", "name", "type", "line", "value", "mx", "ttl"}) {
        std::string item = full;
        const std::string open = std::string("<") + field + ">";
        const std::string close = std::string("</") + field + ">";
        // Cuts one whole element out. For id the tag opens at 0 and closes at 7, so 7 + 5 - 0 = 12
        // characters go, the length of "<id>101</id>".
        item.erase(item.find(open), item.find(close) + close.size() - item.find(open));
        // The complete record comes first, so the refusal also shows that a good item does not
        // survive a later one that lacks a field.
        EXPECT_EQ(ReadRecordsToSync(Answer("<records><record>" + full + "</record><record>" + item +
                                           "</record></records>"),
                                    records),
                  kBadAnswerMessage)
            << "without " << field;
        EXPECT_TRUE(records.empty());
    }
}

}  // namespace
}  // namespace halvorn
