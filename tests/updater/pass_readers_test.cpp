// The list readers of the update pass take an answer whose items carry no
// more than what the pass reads, and refuse one that lacks any of it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/ApiAnswers.h"
#include "service/ApiClient.h"

namespace halvorn {
namespace {

std::string Answer(const std::string& list) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><answer><status><code>1</code></status>" + list + "</answer>";
}

TEST(PassReaders, ADomainNeedsOnlyItsId) {
    std::vector<DomainToSync> domains;
    const auto text = [&domains] {
        std::vector<std::string> out;
        for (const DomainToSync& d : domains) out.push_back(d.id + "=" + d.name);
        return out;
    };
    EXPECT_EQ(ReadDomainsToSync(Answer("<domains><domain><id>10</id></domain><domain><name>b</name><id>11</id>"
                                       "</domain></domains>"),
                                domains),
              kSuccessMessage);
    EXPECT_EQ(text(), (std::vector<std::string>{"10=", "11=b"}));
    EXPECT_EQ(ReadDomainsToSync(Answer("<domains><domain><id>10</id></domain><domain><name>b</name></domain>"
                                       "</domains>"),
                                domains),
              kBadAnswerMessage);
    EXPECT_TRUE(domains.empty());
    EXPECT_EQ(ReadDomainsToSync(Answer(""), domains), kBadAnswerMessage) << "no list node";
    EXPECT_EQ(ReadDomainsToSync(Answer("<domains/>"), domains), kSuccessMessage);
    EXPECT_TRUE(domains.empty());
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
        item.erase(item.find(open), item.find(close) + close.size() - item.find(open));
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
