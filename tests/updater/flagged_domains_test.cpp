// Which domains a pass lists: those that hold flags, as reclist's domain
// column says, or all of them while the store cannot tell; and what the sweep
// keeps of the domains it did not list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pass_fixture.h"
#include "service/ApiAnswers.h"
#include "service/ApiParams.h"

namespace halvorn {
namespace {

using test::Fault;
using test::PassTest;
using Strings = std::vector<std::string>;

// A row of reclist; "N" as the id is the record the case made in domain 11.
struct Row {
    const char* id;
    const char* flag;    // "1", "0"
    const char* domain;  // null: none recorded
};

class FlaggedDomainsTest : public PassTest {
protected:
    // An A record of domain 11 (the seed gives it only a CNAME), off the address.
    std::string MakeRecordIn11() {
        std::string answer, id;
        const ApiResult made = Api().ApiRequest(
            kRecordCreate, params::RecordCreate("11", "home", "A", "default", "192.0.2.30", "", "600"), answer);
        EXPECT_EQ(made.message, kSuccessMessage);
        EXPECT_EQ(ReadCreatedRecordId(answer, id), kSuccessMessage);
        return id;
    }
    std::string Id(const std::string& id) const { return id == "N" ? made_ : id; }
    // "N" at the start of a row stands for the made record too.
    Strings Filled(Strings rows) const {
        for (std::string& r : rows)
            if (r.starts_with("N:")) r = made_ + r.substr(1);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    void Insert(const std::vector<Row>& rows) {
        const test::StoreFile store(home_ / "data.mdb");
        for (const Row& r : rows)
            store.Exec("INSERT INTO reclist (id, Auto, domain) VALUES ('" + Id(r.id) + "', " + r.flag + ", " +
                       (r.domain ? "'" + std::string(r.domain) + "'" : std::string("NULL")) + ")");
    }
    // reclist as "id:Auto:visit:domain", sorted.
    Strings DomainRows() const {
        Strings out;
        for (const auto& row : test::StoreFile(home_ / "data.mdb").Query("SELECT id, Auto, visit, domain FROM reclist"))
            out.push_back(row.at(0) + ":" + row.at(1) + ":" + row.at(2) + ":" + row.at(3));
        std::sort(out.begin(), out.end());
        return out;
    }
    // The domains whose records the pass asked for, in order.
    Strings Listed() {
        Strings out;
        for (const auto& r : Requests("/API/Record.List")) out.push_back(r.Field("domain_id"));
        return out;
    }

    std::string made_;
};

TEST_F(FlaggedDomainsTest, APassListsTheDomainsWithFlagsAndSweepsOnlyWhatItCanJudge) {
    const struct {
        const char* what;
        std::vector<Row> rows;
        std::function<void()> setup;
        Strings listed;
        Strings rewritten;
        bool complete;
        Strings after;
        Strings listedNext;  // by the next pass on the same address, with no fault
    } cases[] = {
        // 999 is of a listed domain and no longer on the service; N is of
        // one that was not listed, and stays.
        {"flags in one of three domains",
         {{"101", "1", "10"}, {"N", "0", "11"}, {"999", "0", "10"}},
         [] {},
         {"10"},
         {"101"},
         true,
         {"101:1:1:10", "N:0:1:11"},
         {"10"}},
        {"a flag with no domain recorded",
         {{"101", "1", "10"}, {"N", "1", nullptr}},
         [] {},
         {"10", "11", "12"},
         {"101", "N"},
         true,
         {"101:1:1:10", "N:1:1:11"},
         {"10", "11"}},
        // Could be of any domain: only a listing of all finds it, or sweeps it.
        {"a row of no domain, not flagged",
         {{"101", "1", "10"}, {"111", "0", nullptr}, {"998", "0", nullptr}},
         [] {},
         {"10", "11", "12"},
         {"101"},
         true,
         {"101:1:1:10", "111:0:1:11"},
         {"10"}},
        {"no flag at all", {{"102", "0", "10"}, {"N", "0", "11"}}, [] {}, {}, {}, true, {"102:0:1:10", "N:0:1:11"}, {}},
        {"a domain the account no longer has",
         {{"101", "1", "10"}, {"N", "0", "11"}, {"777", "1", "11"}},
         [&] { ASSERT_EQ(Api().ApiCall(kDomainRemove, params::DomainRemove("11")).message, kSuccessMessage); },
         {"10"},
         {"101"},
         true,
         {"101:1:1:10"},
         {"10"}},
        // Nothing is swept: not 999 of the failed domain, not 555 of one not listed.
        {"a failing Record.List",
         {{"101", "1", "10"}, {"999", "1", "10"}, {"N", "1", "11"}, {"555", "0", "12"}},
         [&] { standin_.InjectFault({.kind = Fault::Http500, .count = 1, .action = "Record.List"}); },
         {"10", "11"},
         {"N"},
         false,
         {"101:1:0:10", "555:0:1:12", "999:1:0:10", "N:1:1:11"},
         {"10", "11"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        standin_.ResetState();
        standin_.ClearFaults();
        made_ = MakeRecordIn11();
        test::StoreFile(home_ / "data.mdb").Exec("DELETE FROM reclist");
        Insert(c.rows);
        c.setup();
        standin_.ClearLog();

        Cycle().UpdateAll();

        EXPECT_EQ(Listed(), c.listed);
        EXPECT_EQ(Requests("/API/Domain.List").size(), 1u);
        EXPECT_EQ(Pass().IPValid, c.complete) << panels_.text[0];
        EXPECT_EQ(DomainRows(), Filled(c.after));
        Strings rewritten;
        for (const auto& r : Requests("/API/Record.Modify")) rewritten.push_back(r.Field("record_id"));
        Strings expected;
        for (const std::string& id : c.rewritten) expected.push_back(Id(id));
        EXPECT_EQ(rewritten, expected);

        standin_.ClearFaults();
        standin_.ClearLog();
        Cycle().UpdateAll();
        EXPECT_EQ(Listed(), c.listedNext) << "the next pass";
        EXPECT_TRUE(Pass().IPValid) << panels_.text[0];
        if (c.complete) {
            EXPECT_TRUE(Requests("/API/Record.Modify").empty()) << "nothing to change";
            EXPECT_EQ(standin_.RequestLog().size(), 2 + c.listedNext.size())
                << "the address, Domain.List and one Record.List per domain with flags";
        }
    }
}

// A data.mdb an older program left: the seen mark but no domain column.
TEST_F(FlaggedDomainsTest, AnOlderStoreIsMigratedAndItsFirstPassRecordsTheDomains) {
    made_ = MakeRecordIn11();
    client_.reset();
    std::filesystem::remove(home_ / "data.mdb");
    test::StoreFile::Shipped(home_ / "data.mdb",
                             std::string(kMigrationStatement) + ";" +
                                 "INSERT INTO reclist (id, Auto, visit) VALUES ('101', 1, 1), ('102', 0, 1), ('" +
                                 made_ + "', 1, 1), ('888', 1, 0);");
    MakeClient();
    ASSERT_EQ(test::StoreFile(home_ / "data.mdb").Columns(), (Strings{"id", "Auto", "visit", "domain"}));

    standin_.ClearLog();
    Cycle().UpdateAll();
    ASSERT_TRUE(Pass().IPValid) << panels_.text[0];
    EXPECT_EQ(Listed(), (Strings{"10", "11", "12"})) << "the store cannot tell yet";
    EXPECT_EQ(DomainRows(), Filled({"101:1:1:10", "102:0:1:10", "N:1:1:11"}));

    standin_.SetEchoAddress("203.0.113.9");
    standin_.ClearLog();
    Cycle().UpdateAll();
    ASSERT_TRUE(Pass().IPValid) << panels_.text[0];
    EXPECT_EQ(Listed(), (Strings{"10", "11"}));
    EXPECT_EQ(Value("101"), "203.0.113.9");
    EXPECT_EQ(Value(made_), "203.0.113.9");
    EXPECT_EQ(DomainRows(), Filled({"101:1:1:10", "102:0:1:10", "N:1:1:11"}));
}

}  // namespace
}  // namespace halvorn
