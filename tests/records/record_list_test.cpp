// The record list: what a refresh shows, how rows are coloured and selected,
// and the status toggle, against the stand-in and a real data.mdb.
#include "record_page_fixture.h"

namespace halvorn::test {
namespace {

using Cells = std::vector<std::string>;

// Cells run in grid column order: host, type, line, value, MX priority, TTL, sync, status, toggle
// caption, id. Index i here is grid row i + 1, since row 0 is the heading. The sync column says 是
// for 101 and 104, so a comparison with this table holds only after a test has stored Auto = 1 for
// those two.
const std::vector<Cells> kDomain10Rows = {
    {"www", "A", "默认", "192.0.2.10", "10", "3600", "是", "启用", "双击切换", "101"},
    {"www", "A", "电信", "192.0.2.11", "10", "3600", "否", "启用", "双击切换", "102"},
    {"@", "A", "默认", "192.0.2.1", "10", "3600", "否", "启用", "双击切换", "103"},
    {"@", "A", "电信", "192.0.2.2", "10", "600", "是", "禁用", "双击切换", "104"},
    {"mail", "MX", "默认", "mx.example.com", "10", "3600", "否", "启用", "双击切换", "105"},
    {"ftp", "CNAME", "网通", "www.example.com", "10", "3600", "否", "启用", "双击切换", "106"},
};

class RecordListTest : public RecordPageTest {
protected:
    // Starts at 1 because RowCount includes the heading. A list without records still yields one
    // row of ten empty cells, not an empty vector.
    std::vector<Cells> AllRows() const {
        std::vector<Cells> rows;
        for (int r = 1; r < Grid2->RowCount(); ++r) rows.push_back(Row(r));
        return rows;
    }
};

TEST_F(RecordListTest, RefreshJoinsTheServiceListWithTheStoredSyncFlags) {
    // 101 and 104 follow the address; 103 was edited with the tick cleared;
    // 106 has a row whose flag is empty; 999 is a record the service no longer has.
    StoreFile(dir_ / "data.mdb")
        .Exec("INSERT INTO reclist (id, Auto) VALUES ('101', 1), ('103', 0), ('104', 1), ('106', NULL), ('999', 1)");

    Act_RefreshRecord->trigger();

    EXPECT_EQ(AllRows(), kDomain10Rows);
    // The heading plus six records. The stored row for 999 must not add an eighth.
    EXPECT_EQ(Grid2->RowCount(), 7);
    const auto lists = Requests("Record.List");
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].Field("domain_id"), "10");
    EXPECT_EQ(busy_.texts, (std::vector<std::string>{"正在获取记录列表..."}));
    EXPECT_FALSE(busy_.shown);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_TRUE(prompt_.errors.empty());
    // The query was closed after the last record: another program can take
    // the whole database at once.
    EXPECT_NO_THROW(StoreFile(dir_ / "data.mdb").Exec("BEGIN EXCLUSIVE; COMMIT"));
    // The five inserted rows are still there: nothing was added for 102 or 105, which had none,
    // and the stale 999 was not purged.
    EXPECT_EQ(StoreFile(dir_ / "data.mdb").Flags().size(), 5u) << "a refresh writes nothing";
}

TEST_F(RecordListTest, RowsAreColouredByStatusSyncAndSelection) {
    // 104 gets a sync flag although it is disabled, so its red shows that status outranks sync.
    // 102 gets no row at all, which counts as not synchronised.
    StoreFile(dir_ / "data.mdb").Exec("INSERT INTO reclist (id, Auto) VALUES ('101', 1), ('104', 1)");
    Act_RefreshRecord->trigger();
    const QColor white(255, 255, 255), grey(128, 128, 128), navy(0, 0, 128), black(0, 0, 0), red(255, 0, 0);
    const struct {
        const char* id;
        bool selected;
        QColor color;
    } cases[] = {
        {"101", false, navy},   // enabled and synchronised
        {"102", false, black},  // enabled, not synchronised
        {"104", false, red},    // disabled, whatever its sync flag
        {"101", true, white},
        {"102", true, white},
        {"104", true, grey},
    };
    // The selected state is passed to TextColor as an argument, so no row has to be clicked. When
    // selected, the sync flag no longer matters: 101 and 102 are both white, and only the disabled
    // 104 differs.
    for (const auto& c : cases) {
        const int row = RowOf(c.id);
        // Stops before column 9, the zero-width id column.
        for (int column = 0; column < 9; ++column)
            EXPECT_EQ(Grid2->TextColor(column, row, c.selected), c.color)
                << "record " << c.id << " column " << column << (c.selected ? " selected" : "");
    }
}

TEST_F(RecordListTest, OddValuesFromTheServiceAreShownAsTheRulesSay) {
    // Domain 13 comes from kOddRecords in the fixture's seed. With no rows stored in reclist, its
    // sync cells all read 否.
    session_.CurrentDomainId = "13";
    Act_RefreshRecord->trigger();
    // Only the line code is looked up without regard to case: "Default" becomes 默认, while the type
    // "cname" is shown as it came. The enabled value "2" of record 133 reads as 禁用.
    EXPECT_EQ(AllRows(), (std::vector<Cells>{
                             {"bbs", "A", "", "192.0.2.40", "10", "3600", "否", "启用", "双击切换", "131"},
                             {"sip", "SRV", "默认", "0 5 5060 sip.example.com", "10", "3600", "否", "启用",
                              "双击切换", "132"},
                             {"web", "cname", "默认", "www.example.com", "10", "3600", "否", "禁用", "双击切换",
                              "133"},
                         }))
        << "an unknown line code leaves the label empty, a code in another case still finds its label, "
           "and only \"1\" reads as enabled";
}

TEST_F(RecordListTest, FailedRefreshLeavesOneEmptyRowAndShowsTheMessage) {
    const struct {
        // Empty means that no fault is injected: the service itself rejects domain 999, which it
        // does not have.
        std::optional<Fault::Kind> fault;
        const char* domain;
        const char* message;
    } cases[] = {
        {Fault::Refuse, "10", "连接服务器失败"},
        {Fault::UnknownCode, "10", "未知错误"},
        {Fault::NoListNode, "10", "服务器返回数据格式错误"},
        {std::nullopt, "999", "域名不存在"},
    };
    for (const auto& c : cases) {
        // Each case first fills the grid with domain 10, so the two rows expected later prove that
        // the failed refresh cleared six records, not that the grid was empty already.
        session_.CurrentDomainId = "10";
        Act_RefreshRecord->trigger();
        ASSERT_EQ(Grid2->RowCount(), 7);
        // Drops what the successful refresh recorded, so the exact comparisons below see the
        // failing one alone.
        prompt_.messages.clear();
        busy_.Clear();

        if (c.fault) standin_.InjectFault({.kind = *c.fault, .action = "Record.List"});
        session_.CurrentDomainId = c.domain;
        Act_RefreshRecord->trigger();

        EXPECT_EQ(prompt_.messages, (std::vector<std::string>{c.message}));
        EXPECT_EQ(Grid2->RowCount(), 2) << c.message;
        // Parentheses matter here: this is ten empty strings, one for each column.
        EXPECT_EQ(Row(1), Cells(10, "")) << c.message;
        EXPECT_EQ(busy_.texts, (std::vector<std::string>{"正在获取记录列表..."}));
        EXPECT_FALSE(busy_.shown) << c.message;
        EXPECT_FALSE(store_.IsOpen());
        // The next case opens with a refresh that has to succeed, so the fault must not outlive
        // this one.
        standin_.ClearFaults();
    }
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(RecordListTest, NoDomainChosenDoesNothingAtAll) {
    Act_RefreshRecord->trigger();
    const std::vector<Cells> shown = AllRows();
    // Without rows on show, the later comparison would pass even if the grid had been emptied.
    ASSERT_EQ(shown.size(), 6u);
    standin_.ClearLog();
    busy_.Clear();
    session_.CurrentDomainId.clear();

    Act_RefreshRecord->trigger();

    EXPECT_TRUE(standin_.RequestLog().empty());
    EXPECT_TRUE(busy_.texts.empty());
    EXPECT_EQ(AllRows(), shown) << "the grid keeps what it shows";
    EXPECT_TRUE(prompt_.messages.empty());
}

// The list goes from six records to one, back to six and then to none, so it shrinks twice and
// grows once in the same grid.
TEST_F(RecordListTest, AShorterListLeavesNoStaleRow) {
    const struct {
        const char* domain;
        std::vector<std::string> ids;
    } steps[] = {
        {"10", {"101", "102", "103", "104", "105", "106"}},
        {"11", {"111"}},
        {"10", {"101", "102", "103", "104", "105", "106"}},
        {"12", {""}},  // no records: the heading and one empty row
    };
    for (const auto& s : steps) {
        // Going from domain 10 to 11, row 6 is selected while the new list ends at row 1, so the
        // refresh has to cope with a selection that no longer exists.
        ClickRow(Grid2->RowCount() - 1);  // the last row, which a shorter list drops
        session_.CurrentDomainId = s.domain;
        Act_RefreshRecord->trigger();
        EXPECT_EQ(Ids(), s.ids) << "domain " << s.domain;
    }
    // Ids compares the id column alone; this checks the other nine cells of the row left for
    // domain 12.
    EXPECT_EQ(Row(1), Cells(10, ""));
}

TEST_F(RecordListTest, StoreFailureEndsTheRefreshInTheErrorReportWithTheBusyPanelHidden) {
    const std::string path = (dir_ / "data.mdb").string();
    const struct {
        const char* what;
        std::function<void()> breakStore;
        std::string error;
        std::vector<std::string> ids;  // the rows filled before the failure
    } cases[] = {
        {"no data.mdb beside the program",
         [&] {
             std::filesystem::remove(path);
             store_.SetConnectionString(path);  // as at start-up, where the migration then fails
         },
         "unable to open database file: " + path,
         {""}},
        // The third record has a row, and reading its flag fails.
        {"the flag column is missing",
         [&] {
             // 101 and 102 have no row here, so their flag is never read. 103 does, and the
             // missing column fails there, after its id is already in the grid. Hence the expected
             // ids end with 103, and 104 to 106 are not reached.
             StoreFile(path).Exec("DROP TABLE reclist; CREATE TABLE reclist (id TEXT, visit BIT);"
                           "INSERT INTO reclist VALUES ('103', 0)");
         },
         "no such column: Auto: " + path,
         {"101", "102", "103"}},
    };
    for (const auto& c : cases) {
        store_.SetConnectionString(path);
        // The table is rebuilt from the shipped script for each case, since breakStore deletes the
        // file or replaces its table.
        std::filesystem::remove(path);
        StoreFile(path).Exec(ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql"));
        c.breakStore();
        prompt_.errors.clear();
        busy_.Clear();

        Act_RefreshRecord->trigger();

        // A store failure arrives as an error, through the Guarded wrapper of the action, whereas
        // a failed service call is shown as a message.
        EXPECT_EQ(prompt_.errors, (std::vector<std::string>{c.error})) << c.what;
        EXPECT_FALSE(busy_.shown) << c.what;
        EXPECT_EQ(busy_.texts.size(), 1u);
        EXPECT_EQ(Ids(), c.ids) << c.what;
        EXPECT_FALSE(store_.IsOpen()) << c.what << ": the query is not left open";
        EXPECT_TRUE(prompt_.messages.empty());
    }
}

TEST_F(RecordListTest, SelectingARowEnablesTheRowCommandsByItsIdCell) {
    // Reads the states afresh at each call, in the order delete, edit, toggle.
    auto rowCommands = [this] {
        return std::vector<bool>{Act_DelRecord->isEnabled(), Act_EditRecord->isEnabled(), Act_ChgStatus->isEnabled()};
    };
    const std::vector<bool> on{true, true, true}, off{false, false, false};
    EXPECT_EQ(rowCommands(), off) << "before any list";
    Act_RefreshRecord->trigger();
    EXPECT_EQ(rowCommands(), off) << "the refresh itself enables nothing";

    ClickRow(3);
    EXPECT_EQ(rowCommands(), on) << "by mouse";
    EXPECT_TRUE(Act_NewRecord->isEnabled());
    EXPECT_TRUE(Act_RefreshRecord->isEnabled());

    session_.CurrentDomainId = "12";  // no records
    Act_RefreshRecord->trigger();
    ClickRow(1);
    EXPECT_EQ(rowCommands(), off) << "the empty row is no record";
    EXPECT_TRUE(Act_NewRecord->isEnabled());
    EXPECT_TRUE(Act_RefreshRecord->isEnabled());

    // The refreshes above were logged too; from here an empty log means that none of the attempts
    // below reached the service.
    standin_.ClearLog();
    DoubleClickRow(1);
    Act_EditRecord->trigger();
    Act_DelRecord->trigger();
    // The commands check the row again themselves, whatever their state.
    page_->Act_ChgStatusExecute();
    page_->Act_EditRecordExecute();
    page_->Act_DelRecordExecute();
    EXPECT_TRUE(standin_.RequestLog().empty()) << "nothing runs on the empty row";
    EXPECT_TRUE(prompt_.confirmations.empty());
    EXPECT_FALSE(RecordFrm->isVisible());
    EXPECT_TRUE(prompt_.errors.empty());

    session_.CurrentDomainId = "10";
    Act_RefreshRecord->trigger();
    Grid2->setFocus();
    // Row 2 is record 102. Enabling has to follow the selection itself, not the mouse click.
    QTest::keyClick(Grid2, Qt::Key_Down);
    EXPECT_EQ(Grid2->SelectedRow(), 2);
    EXPECT_EQ(rowCommands(), on) << "by keyboard";
}

// The cases share one service and depend on their order: 101 is disabled by the second, which is
// why the third must send "enable" for the same record.
TEST_F(RecordListTest, ToggleSendsTheOppositeStatusAndReloads) {
    const struct {
        const char* id;
        bool byDoubleClick;  // otherwise the command, as the menu runs it
        const char* sent;
        const char* shownAfter;
    } cases[] = {
        {"104", true, "enable", "启用"},
        {"101", false, "disable", "禁用"},
        {"101", true, "enable", "启用"},
    };
    for (const auto& c : cases) {
        // SelectRecord refreshes before it clicks, so the log and the busy texts are cleared after
        // it, not before.
        SelectRecord(c.id);
        standin_.ClearLog();
        busy_.Clear();
        if (c.byDoubleClick)
            DoubleClickRow(RowOf(c.id));
        else
            Act_ChgStatus->trigger();

        const auto log = standin_.RequestLog();
        // Exactly one status request and one reload. A double-click handled twice would send more,
        // and the indexing below needs both entries.
        ASSERT_EQ(log.size(), 2u) << c.id;
        EXPECT_EQ(log[0].path, "/API/Record.Status");
        EXPECT_EQ(log[0].body, std::string("login_email=demo%40qelvio.example&login_password=demo-pass"
                                           "&domain_id=10&record_id=") +
                                   c.id + "&status=" + c.sent + "&format=xml");
        EXPECT_EQ(log[1].path, "/API/Record.List") << "reloaded after success";
        // The row is looked up again by id because the reload has refilled the grid.
        EXPECT_EQ(Grid2->Cell(kStatusColumn, RowOf(c.id)), c.shownAfter);
        // The single text belongs to the reload.
        EXPECT_EQ(busy_.texts, (std::vector<std::string>{"正在获取记录列表..."})) << "no busy panel of its own";
        EXPECT_TRUE(prompt_.confirmations.empty()) << "nothing asks first";
    }
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(RecordListTest, FailedToggleShowsTheMessageAndLeavesTheGrid) {
    SelectRecord("105");
    standin_.ClearLog();
    // Set after SelectRecord and limited to Record.Status, so a reload made by mistake would still
    // succeed and appear in the paths below.
    standin_.InjectFault({.kind = Fault::UnknownCode, .action = "Record.Status"});
    DoubleClickRow(RowOf("105"));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Record.Status"})) << "no reload";
    EXPECT_EQ(prompt_.messages, (std::vector<std::string>{"未知错误"}));
    // The cell keeps the old status, so the new one is not written to the grid ahead of the
    // service's answer.
    EXPECT_EQ(Grid2->Cell(kStatusColumn, RowOf("105")), "启用");
}

}  // namespace
}  // namespace halvorn::test
