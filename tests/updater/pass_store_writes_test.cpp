// What a pass leaves in reclist, whatever its outcome, is what the reset,
// the marks and the sweep leave when they run one after another as written.
// The same pass over the same start runs twice: on the shipped layout, and on
// one with a trigger, where the store runs every statement as it stands.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pass_fixture.h"

namespace halvorn {
namespace {

using test::Fault;
using test::PassTest;
using Strings = std::vector<std::string>;

class PassStoreWritesTest : public PassTest {
protected:
    PassStoreWritesTest() {
        // A fault of the program at the n-th Record.List from here, when asked for.
        class Failing final : public HttpTransport {
        public:
            Failing(std::unique_ptr<HttpTransport> inner, int& listsToFault)
                : HttpTransport(inner->options()), inner_(std::move(inner)), listsToFault_(listsToFault) {}
            HttpResult PostForm(const std::string& url, std::string_view body) override {
                if (listsToFault_ > 0 && url.ends_with("/Record.List") && --listsToFault_ == 0)
                    throw std::logic_error("a fault");
                return inner_->PostForm(url, body);
            }
            HttpResult GetPage(const std::string& url, std::optional<IpFamily> only) override {
                return inner_->GetPage(url, only);
            }

        private:
            std::unique_ptr<HttpTransport> inner_;
            int& listsToFault_;
        };
        MakeClient(3, [this](std::unique_ptr<HttpTransport> http) -> std::unique_ptr<HttpTransport> {
            return std::make_unique<Failing>(std::move(http), listsToFault_);
        });
    }

    // Every column with its type: 0, '0' and NULL differ.
    Strings Table() const {
        Strings out;
        for (const auto& row : test::StoreFile(home_ / "data.mdb")
                                   .Query("SELECT id, quote(Auto), quote(visit), quote(domain) FROM reclist ORDER BY id"))
            out.push_back(row.at(0) + " " + row.at(1) + " " + row.at(2) + " " + row.at(3));
        return out;
    }
    // The file change counter of the database header: it moves with every
    // transaction that writes.
    std::uint32_t ChangeCounter() const {
        std::ifstream file(home_ / "data.mdb", std::ios::binary);
        unsigned char bytes[28] = {};
        file.read(reinterpret_cast<char*>(bytes), sizeof bytes);
        return (std::uint32_t{bytes[24]} << 24) | (std::uint32_t{bytes[25]} << 16) | (std::uint32_t{bytes[26]} << 8) |
               bytes[27];
    }

    int listsToFault_ = 0;
};

struct Outcome {
    Strings table;
    Strings requests;
    bool ipValid = false;
    std::string panel;
    Strings errors;
    bool wrote = false;
};

TEST_F(PassStoreWritesTest, EveryOutcomeLeavesTheTableTheStatementsAsWrittenLeave) {
    // Marks stored in every way another program may have left them.
    const std::string known =
        "('101', 1, 1, '10'), ('103', 0, 'false', '10'), ('104', 0, '1x', '10'), ('105', 0, 0, '10'), "
        "('106', 0, 1, '11'), ('111', 0, 1, '11'), ('999', 1, 1, '10'), ('998', 0, 2, '11'), ('997', 0, 'yes', '11')";
    const struct {
        const char* what;
        std::string rows;
    } starts[] = {
        {"every row's domain known", known},
        {"a row of no known domain, last in the table", known + ", ('102', 0, NULL, NULL)"},
    };
    const struct {
        const char* what;
        std::function<void()> setup;
        bool afterACompletePass;
    } outcomes[] = {
        {"every list answer succeeded", [] {}, false},
        {"Domain.List failed", [&] { standin_.InjectFault({.kind = Fault::Http500, .action = "Domain.List"}); },
         false},
        {"the first Record.List failed",
         [&] { standin_.InjectFault({.kind = Fault::UnknownCode, .action = "Record.List"}); }, false},
        {"a fault of the program at the second Record.List", [&] { listsToFault_ = 2; }, false},
        {"nothing to change after a complete pass", [] {}, true},
    };
    for (const auto& start : starts) {
        for (const auto& outcome : outcomes) {
            SCOPED_TRACE(std::string(start.what) + ", " + outcome.what);
            Outcome of[2];
            for (const bool asWritten : {false, true}) {
                standin_.ResetState();
                standin_.ClearFaults();
                listsToFault_ = 0;
                const test::StoreFile store(home_ / "data.mdb");
                store.Exec("DROP TRIGGER IF EXISTS as_written; DROP TRIGGER IF EXISTS no_history; DELETE FROM reclist");
                store.Exec("INSERT INTO reclist (id, Auto, visit, domain) VALUES " + start.rows);
                if (asWritten) store.Exec("CREATE TRIGGER as_written AFTER INSERT ON reclist BEGIN SELECT 1; END");
                if (outcome.afterACompletePass) {
                    Cycle().UpdateAll();
                    // The pass history, kept in the same file, is not written,
                    // so that the file's counter tells the store's writes alone.
                    store.Exec("CREATE TRIGGER no_history BEFORE INSERT ON passhistory "
                               "BEGIN SELECT RAISE(ABORT, 'no history'); END");
                }
                outcome.setup();
                standin_.ClearLog();
                prompt_.Clear();
                const std::uint32_t counter = ChangeCounter();

                Cycle().UpdateAll();

                of[asWritten] = {Table(), Paths(), Pass().IPValid, panels_.text[0], prompt_.errors,
                                 ChangeCounter() != counter};
            }
            const Outcome& folded = of[0];
            const Outcome& asWritten = of[1];
            EXPECT_EQ(folded.table, asWritten.table);
            EXPECT_EQ(folded.requests, asWritten.requests);
            EXPECT_EQ(folded.ipValid, asWritten.ipValid);
            EXPECT_EQ(folded.panel, asWritten.panel);
            EXPECT_EQ(folded.errors, asWritten.errors);
            // A pass that changes no row writes nothing to the file.
            if (outcome.afterACompletePass) {
                EXPECT_FALSE(folded.wrote);
                EXPECT_TRUE(asWritten.wrote);
            }
        }
    }
}

}  // namespace
}  // namespace halvorn
