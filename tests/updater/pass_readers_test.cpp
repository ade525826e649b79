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
    std::vector<std::string> ids;
    EXPECT_EQ(ReadDomainIds(Answer("<domains><domain><id>10</id></domain><domain><name>b</name><id>11</id></domain>"
                                   "</domains>"),
                            ids),
              kSuccessMessage);
    EXPECT_EQ(ids, (std::vector<std::string>{"10", "11"}));
    EXPECT_EQ(ReadDomainIds(Answer("<domains><domain><id>10</id></domain><domain><name>b</name></domain></domains>"),
                            ids),
              kBadAnswerMessage);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(ReadDomainIds(Answer(""), ids), kBadAnswerMessage) << "no list node";
    EXPECT_EQ(ReadDomainIds(Answer("<domains/>"), ids), kSuccessMessage);
    EXPECT_TRUE(ids.empty());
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
