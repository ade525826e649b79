// The record commands: new on several lines, edit, delete, and the sync
// flags they keep in data.mdb, against the stand-in and a real data.mdb.
#include <chrono>
#include <future>
#include <thread>

#include "record_page_fixture.h"

namespace halvorn::test {
namespace {

// A request body: the credentials, the action's parameters, the format.
std::string Body(const std::string& params) {
    // Comparing whole bodies pins the order and the escaping as well as the values. `params` must
    // start with "&" and is already escaped by the caller: "&domain_id=10&record_id=101" ends up
    // between "demo-pass" and "&format=xml".
    return "login_email=demo%40qelvio.example&login_password=demo-pass" + params + "&format=xml";
}

class RecordCommandsTest : public RecordPageTest {
protected:
    // Runs a command whose dialog `fill` fills in through its controls; then
    // Enter presses OK.
    void RunWithDialog(QAction* command, const std::function<void(TRecordFrm*)>& fill) {
        // The handler has to be set up before trigger(): the dialog is modal, so trigger() returns
        // only after the handler has closed it and the command has finished its requests. Callers
        // can therefore check the results without waiting.
        WhenModal answer([&](QWidget* dialog) {
            fill(RecordFrm);
            Press(dialog, Qt::Key_Return);
        });
        command->trigger();
        ASSERT_NE(answer.seen(), nullptr) << "the dialog opened";
    }
    // The ids of the listed records with this host name.
    std::vector<std::string> IdsNamed(const std::string& name) const {
        // Row 0 is no record, so the search starts at 1. The ids come from the grid as last
        // listed, which makes this usable only after a command that refreshed it.
        std::vector<std::string> ids;
        for (int r = 1; r < Grid2->RowCount(); ++r)
            if (Grid2->Cell(kHostColumn, r) == name) ids.push_back(Grid2->Cell(kIdColumn, r));
        return ids;
    }
    // Call this before SelectRecord, which then finds records 201 and 202 under domain 20. The
    // caption in Panel2 is set by hand because the dialog copies its domain text from there.
    void SignInAsVip() {
        session_.UserName = "vip@qelvio.example";
        session_.UserPwd = "vip-pass";
        session_.CurrentDomainId = "20";
        Panel2->setText(QStringLiteral("域名：vip.example"));
    }
};

TEST_F(RecordCommandsTest, NewRecordOnThreeLinesWithSyncAddsThreeStoreRows) {
    pass_.CurrentIP = "198.51.100.7";
    RunWithDialog(Act_NewRecord, [](TRecordFrm* f) {
        Type(f->rName, "home");
        Type(f->rValue, "192.0.2.99");
        Tick(f->bAuto, true);
        // TickLines leaves exactly these boxes ticked. Box 0 is ticked at the start, yet no
        // request for the default line may appear.
        TickLines(f, {1, 2, 3});
    });

    const auto creates = Requests("Record.Create");
    // Fatal on purpose of the loop below: a fourth request would index past the end of `lines`.
    ASSERT_EQ(creates.size(), 3u);
    const char* lines[] = {"tel", "cnc", "edu"};
    for (std::size_t i = 0; i < creates.size(); ++i)
        EXPECT_EQ(creates[i].body, Body(std::string("&domain_id=10&sub_domain=home&record_type=A&record_line=") +
                                        lines[i] + "&value=198.51.100.7&mx=10&ttl=3600"))
            << "line " << lines[i] << ": the value is this machine's address, not the typed one";
    EXPECT_EQ(Paths().back(), "/API/Record.List") << "the list is refreshed";

    const std::vector<std::string> created = IdsNamed("home");
    ASSERT_EQ(created.size(), 3u);
    // The ids are unknown until the service has given them, so the expectation is built from the
    // refreshed grid. Comparing whole maps also fails on a row stored under some other id.
    std::map<std::string, std::string> expected;
    for (const std::string& id : created) {
        expected[id] = "1";
        EXPECT_EQ(Grid2->Cell(kSyncColumn, RowOf(id)), "是");
    }
    EXPECT_EQ(StoreFile(dir_ / "data.mdb").Flags(), expected) << "one row per new id, each flagged";
    EXPECT_EQ(busy_.texts, (std::vector<std::string>{"正在添加记录...", "正在获取记录列表..."}));
    EXPECT_FALSE(busy_.shown);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(RecordCommandsTest, AVipOnlyLineIsRefusedAndTheOtherLinesAreCreated) {
    RunWithDialog(Act_NewRecord, [](TRecordFrm* f) {
        Type(f->rName, "cdn");
        Type(f->rValue, "192.0.2.50");
        Tick(f->bAuto, false);
        // Index 5 is the foreign line. Lines are sent in ascending order, so it is the fourth
        // request, creates[3]; it is sent like the others, and the refusal comes back from the
        // service.
        TickLines(f, {0, 1, 2, 5});
    });

    const auto creates = Requests("Record.Create");
    ASSERT_EQ(creates.size(), 4u);
    EXPECT_EQ(creates[3].Field("record_line"), "foreign");
    EXPECT_EQ(prompt_.messages, (std::vector<std::string>{"该线路仅限VIP用户使用"}));
    EXPECT_EQ(Paths().back(), "/API/Record.List");
    std::vector<std::string> labels;
    for (const std::string& id : IdsNamed("cdn")) labels.push_back(Grid2->Cell(kLineColumn, RowOf(id)));
    EXPECT_EQ(labels, (std::vector<std::string>{"默认", "电信", "网通"}));
    EXPECT_TRUE(StoreFile(dir_ / "data.mdb").Flags().empty()) << "without the sync tick no row is written";
}

TEST_F(RecordCommandsTest, AFailedLineIsShownAtOnceWhileTheBusyPanelStaysUp) {
    // The fault is spent on the first Record.Create. Of the two lines sent, one gives a message
    // and the other a record.
    standin_.InjectFault({.kind = Fault::UnknownCode, .action = "Record.Create"});
    std::size_t createsWhenShown = 0;
    bool busyWhenShown = false;
    // Both values are taken while the message is being shown. After the command they would tell
    // nothing, as by then two requests are logged and the busy panel is hidden.
    prompt_.onMessage = [&](const std::string&) {
        createsWhenShown = Requests("Record.Create").size();
        busyWhenShown = busy_.shown;
    };
    RunWithDialog(Act_NewRecord, [](TRecordFrm* f) {
        Type(f->rName, "first");
        Type(f->rValue, "192.0.2.51");
        TickLines(f, {0, 3});
    });
    EXPECT_EQ(prompt_.messages, (std::vector<std::string>{"未知错误"}));
    EXPECT_EQ(createsWhenShown, 1u) << "the box opened before the next line was sent";
    EXPECT_TRUE(busyWhenShown);
    EXPECT_EQ(Requests("Record.Create").size(), 2u);
    EXPECT_EQ(IdsNamed("first").size(), 1u) << "the second line was still created";
}

TEST_F(RecordCommandsTest, ASyncedRecordWhoseAnswerLacksTheNewIdIsReported) {
    standin_.InjectFault({.kind = Fault::NoListNode, .action = "Record.Create"});
    RunWithDialog(Act_NewRecord, [](TRecordFrm* f) {
        Type(f->rName, "noid");
        Type(f->rValue, "192.0.2.53");
        Tick(f->bAuto, true);
        TickLines(f, {0});
    });
    // The missing id is shown as an ordinary message and the command carries on to the refresh; it
    // does not end in the error report, as a store failure during an add does.
    EXPECT_EQ(prompt_.messages, (std::vector<std::string>{"服务器返回数据格式错误"}));
    EXPECT_TRUE(StoreFile(dir_ / "data.mdb").Flags().empty()) << "no row without an id";
    EXPECT_EQ(Paths().back(), "/API/Record.List");
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(RecordCommandsTest, NoLineTickedSendsNothingAndStillRefreshes) {
    RunWithDialog(Act_NewRecord, [](TRecordFrm* f) {
        Type(f->rName, "none");
        // The empty list clears the four boxes that start ticked; otherwise four records would be
        // requested.
        TickLines(f, {});
    });
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Record.List"}));
    EXPECT_EQ(busy_.texts, (std::vector<std::string>{"正在添加记录...", "正在获取记录列表..."}));
    EXPECT_FALSE(busy_.shown);
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(RecordCommandsTest, TheValueSentIsThisMachinesAddressOnlyWhenSyncedAndKnown) {
    // In the synced A and AAAA cases the typed value differs from this machine's address, so
    // `sent` tells where the value came from. A takes CurrentIP and AAAA takes CurrentIPv6; if
    // that one is empty, the typed value goes out, even when the other address is known.
    const struct {
        bool sync;
        const char* currentIp;
        const char* currentIPv6;
        const char* type;
        const char* typed;
        const char* sent;
    } cases[] = {
        {true, "198.51.100.7", "2001:db8::7", "A", "192.0.2.99", "198.51.100.7"},
        {true, "198.51.100.7", "2001:db8::7", "AAAA", "2001:db8::99", "2001:db8::7"},
        // No other type takes an address, whatever the tick was before.
        {true, "198.51.100.7", "2001:db8::7", "CNAME", "host.example.com", "host.example.com"},
        {true, "198.51.100.7", "2001:db8::7", "MX", "mx.example.com", "mx.example.com"},
        {true, "", "2001:db8::7", "A", "192.0.2.99", "192.0.2.99"},
        {true, "198.51.100.7", "", "AAAA", "2001:db8::99", "2001:db8::99"},
        {false, "198.51.100.7", "2001:db8::7", "A", "192.0.2.99", "192.0.2.99"},
        {false, "198.51.100.7", "2001:db8::7", "AAAA", "2001:db8::99", "2001:db8::99"},
    };
    for (const auto& c : cases) {
        pass_.CurrentIP = c.currentIp;
        pass_.CurrentIPv6 = c.currentIPv6;
        standin_.ClearLog();
        // The dialog keeps its values from one opening to the next, so every case sets all the
        // fields it depends on, the type included.
        RunWithDialog(Act_NewRecord, [&](TRecordFrm* f) {
            Type(f->rName, "v");
            ChooseType(f, QString::fromUtf8(c.type));
            Type(f->rValue, QString::fromUtf8(c.typed));
            Tick(f->bAuto, c.sync);
            TickLines(f, {0});
        });
        const auto creates = Requests("Record.Create");
        ASSERT_EQ(creates.size(), 1u);
        EXPECT_EQ(creates[0].Field("record_type"), c.type);
        EXPECT_EQ(creates[0].Field("value"), c.sent) << c.type << (c.sync ? " synced" : "") << " ip " << c.currentIp;
    }
}

TEST_F(RecordCommandsTest, StoreFailureWhileAddingARowEndsTheCommandInTheErrorReport) {
    // Dropped before the command runs, so the first Record.Create still succeeds at the service
    // and the failure comes from adding its row.
    StoreFile(dir_ / "data.mdb").Exec("DROP TABLE reclist");
    RunWithDialog(Act_NewRecord, [](TRecordFrm* f) {
        Type(f->rName, "lost");
        Type(f->rValue, "192.0.2.52");
        Tick(f->bAuto, true);
        TickLines(f, {0, 1});
    });
    // Unlike an edit, which catches a store failure and shows a message, this one leaves the
    // command altogether. The busy panel must still be hidden and the store closed on the way out.
    EXPECT_EQ(prompt_.errors, (std::vector<std::string>{"no such table: reclist: " + (dir_ / "data.mdb").string()}));
    // One request for two ticked lines shows that a line's row is stored before the next line is
    // sent.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Record.Create"}))
        << "the other line is not created and the list is not refreshed";
    EXPECT_FALSE(busy_.shown);
    EXPECT_FALSE(store_.IsOpen());
}

TEST_F(RecordCommandsTest, EditSendsTheDialogAndStoresTheSyncFlagAfterSuccess) {
    StoreFile(dir_ / "data.mdb").Exec("INSERT INTO reclist (id, Auto) VALUES ('101', 1)");
    // The cases build on each other, so their order matters: `flags` is the whole table after the
    // case. It goes from {101: 1} to {101: 1, 103: 1}, then 101 drops to 0, then 104 joins with 0.
    const struct {
        const char* id;
        bool sync;
        const char* currentIp;
        int line;  // -1: as the row had it
        const char* params;
        std::map<std::string, std::string> flags;
        const char* shown;
    } cases[] = {
        // Listed as 否 with no row: the tick adds one.
        {"103", true, "198.51.100.7", -1,
         "&domain_id=10&record_id=103&sub_domain=%40&record_type=A&record_line=default&value=198.51.100.7&mx=10"
         "&ttl=3600",
         {{"101", "1"}, {"103", "1"}},
         "是"},
        // Its row is found and edited, not added again.
        {"101", false, "198.51.100.7", -1,
         "&domain_id=10&record_id=101&sub_domain=www&record_type=A&record_line=default&value=192.0.2.10&mx=10"
         "&ttl=3600",
         {{"101", "0"}, {"103", "1"}},
         "否"},
        // Another line chosen in the dialog.
        {"104", false, "", 3,
         "&domain_id=10&record_id=104&sub_domain=%40&record_type=A&record_line=edu&value=192.0.2.2&mx=10&ttl=600",
         {{"101", "0"}, {"103", "1"}, {"104", "0"}},
         "否"},
    };
    for (const auto& c : cases) {
        pass_.CurrentIP = c.currentIp;
        SelectRecord(c.id);
        // Selecting a record loads its domain's list, so the log is cleared after it and holds
        // just the requests of the command.
        standin_.ClearLog();
        busy_.Clear();
        RunWithDialog(Act_EditRecord, [&](TRecordFrm* f) {
            Tick(f->bAuto, c.sync);
            if (c.line >= 0)
                QTest::mouseClick(f->RB[static_cast<std::size_t>(c.line)], Qt::LeftButton, {}, QPoint(6, 8));
        });
        const auto log = standin_.RequestLog();
        ASSERT_EQ(log.size(), 2u) << c.id;
        EXPECT_EQ(log[0].path, "/API/Record.Modify");
        EXPECT_EQ(log[0].body, Body(c.params));
        EXPECT_EQ(log[1].path, "/API/Record.List") << "refreshed after success";
        EXPECT_EQ(StoreFile(dir_ / "data.mdb").Flags(), c.flags) << c.id;
        // The flag in this column comes from data.mdb. A missing row and a stored 0 both read 否,
        // which is why the table itself is compared as well.
        EXPECT_EQ(Grid2->Cell(kSyncColumn, RowOf(c.id)), c.shown);
        EXPECT_EQ(busy_.texts, (std::vector<std::string>{"正在保存记录...", "正在获取记录列表..."}));
        EXPECT_FALSE(busy_.shown);
    }
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(RecordCommandsTest, EditOnAVipLineKeepsItsLine) {
    SignInAsVip();
    // `button` is the index in RB: 5 is 国外, sent as foreign, and 4 is 移动, sent as cmc. The second
    // case also shows that the selection moves on from the first.
    const struct {
        const char* id;
        std::size_t button;
        const char* code;
    } cases[] = {{"202", 5, "foreign"}, {"201", 4, "cmc"}};
    for (const auto& c : cases) {
        SelectRecord(c.id);
        standin_.ClearLog();
        RunWithDialog(Act_EditRecord, [&](TRecordFrm* f) {
            EXPECT_TRUE(f->RB[c.button]->isChecked()) << c.id;
            Tick(f->bAuto, false);
        });
        const auto modifies = Requests("Record.Modify");
        ASSERT_EQ(modifies.size(), 1u);
        EXPECT_EQ(modifies[0].Field("record_line"), c.code);
        EXPECT_EQ(modifies[0].Field("record_id"), c.id);
    }
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(RecordCommandsTest, FailedEditShowsTheMessageAndChangesNothingLocally) {
    session_.CurrentDomainId = "13";
    SelectRecord("132");  // type SRV, which the type list lacks
    standin_.ClearLog();
    // The tick is set so that there is a flag to store. None may be stored, because the service is
    // asked first and its refusal ends the command.
    RunWithDialog(Act_EditRecord, [](TRecordFrm* f) { Tick(f->bAuto, true); });
    const auto modifies = Requests("Record.Modify");
    ASSERT_EQ(modifies.size(), 1u);
    // Checked separately to tell a parameter sent empty from one left out.
    EXPECT_TRUE(modifies[0].HasField("record_type"));
    EXPECT_EQ(modifies[0].Field("record_type"), "") << "OK passes the empty type on";
    EXPECT_EQ(prompt_.messages, (std::vector<std::string>{"记录类型不正确"}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Record.Modify"})) << "no refresh";
    EXPECT_TRUE(StoreFile(dir_ / "data.mdb").Flags().empty());
    EXPECT_FALSE(busy_.shown);
}

// Another program holding data.mdb while an edit stores its flag.
class Holder {
public:
    explicit Holder(const std::filesystem::path& path) : db_(path) {}
    // `sql` has to leave a transaction open on this connection, since the lock lasts as long as
    // the transaction does.
    void Hold(const char* sql) { db_.Exec(sql); }
    // COMMIT fails in SQLite when no transaction is open. That is why the first case reads "DROP
    // TABLE reclist; BEGIN": the drop takes effect at once, and BEGIN merely gives COMMIT
    // something to end.
    void Release() { db_.Exec("COMMIT"); }

private:
    StoreConnection db_;
};

TEST_F(RecordCommandsTest, StoreFailureAfterASuccessfulEditIsReportedAndTheServiceKeepsTheChange) {
    const struct {
        const char* what;
        const char* hold;  // run by another connection before the edit, released after it
        const char* reason;
    } cases[] = {
        {"the table is missing", "DROP TABLE reclist; BEGIN", "no such table: reclist"},
        {"another program holds the database", "BEGIN EXCLUSIVE", "database is locked"},
        // Reading keeps a shared lock, so the edit's commit, at the close of
        // the query, cannot take the file.
        {"another program is reading", "BEGIN; SELECT count(*) FROM reclist", "database is locked"},
    };
    for (const auto& c : cases) {
        // Done before the table is dropped or the file locked, because listing the records reads
        // their flags from data.mdb too.
        SelectRecord("105");
        standin_.ClearLog();
        prompt_.messages.clear();
        // Numbered by case, mx-0 to mx-2, so the grid check at the end cannot be met by the value
        // an earlier case left at the service.
        const std::string value = std::string("mx-") + std::to_string(&c - cases) + ".example.com";
        {
            Holder other(dir_ / "data.mdb");
            other.Hold(c.hold);
            // The edit stores its flag (off: an MX record takes no address).
            RunWithDialog(Act_EditRecord, [&](TRecordFrm* f) { Type(f->rValue, QString::fromStdString(value)); });
            other.Release();
        }
        // The described text, then the reason and the file.
        EXPECT_EQ(prompt_.messages,
                  (std::vector<std::string>{"记录数据库出错！" + std::string(c.reason) + ": " +
                                            (dir_ / "data.mdb").string()}))
            << c.what;
        EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Record.Modify"})) << c.what << ": no refresh";
        EXPECT_FALSE(busy_.shown);
        EXPECT_FALSE(store_.IsOpen()) << c.what;
        EXPECT_TRUE(prompt_.errors.empty()) << c.what << ": caught, not the error report";

        // The first case dropped the table. It is put back for the check below and for the cases
        // that follow; in those the statement changes nothing.
        StoreFile(dir_ / "data.mdb").Exec("CREATE TABLE IF NOT EXISTS reclist (id TEXT, Auto BIT, visit BIT)");
        EXPECT_TRUE(StoreFile(dir_ / "data.mdb").Flags().empty()) << c.what << ": nothing was stored";
        // The failed command did not refresh, so the list is reloaded by hand to see what the
        // service holds.
        Act_RefreshRecord->trigger();
        EXPECT_EQ(Grid2->Cell(kValueColumn, RowOf("105")), value) << c.what << ": the service kept the change";
        EXPECT_EQ(Grid2->Cell(kSyncColumn, RowOf("105")), "否");
    }
}

TEST_F(RecordCommandsTest, AMomentarilyBusyDatabaseLosesNoFlag) {
    SelectRecord("103");
    // Signals that the lock is really held. Without the wait the edit could finish before the
    // other thread reached the database, and the test would prove nothing.
    std::promise<void> locked;
    std::thread other([this, &locked] {
        StoreConnection db(dir_ / "data.mdb");
        db.Exec("BEGIN EXCLUSIVE");
        locked.set_value();
        // The edit starts while the lock is held and must wait for it to go instead of failing at
        // once. A lock kept for the whole edit ends in "database is locked", as in the test above.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        db.Exec("COMMIT");
    });
    locked.get_future().wait();
    RunWithDialog(Act_EditRecord, [](TRecordFrm* f) { Tick(f->bAuto, true); });
    // A std::thread destroyed while still joinable ends the program; joining also makes sure the
    // other connection is closed before the store is checked.
    other.join();
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_EQ(StoreFile(dir_ / "data.mdb").Flags(), (std::map<std::string, std::string>{{"103", "1"}}));
    EXPECT_EQ(Grid2->Cell(kSyncColumn, RowOf("103")), "是");
}

TEST_F(RecordCommandsTest, EditOfARowWithAnUnknownLineEndsInTheErrorReportAndSendsNothing) {
    session_.CurrentDomainId = "13";
    SelectRecord("131");
    standin_.ClearLog();
    // Should a dialog open after all, this closes it, so trigger() cannot hang. The wait below
    // gives a dialog opened late the time to be seen.
    WhenModal none([](QWidget* dialog) { dialog->close(); });
    Act_EditRecord->trigger();
    QTest::qWait(50);
    EXPECT_EQ(none.seen(), nullptr) << "the dialog does not open";
    // The row's line label is empty, hence the empty quotes. The command stops before the dialog,
    // the busy panel and any request.
    EXPECT_EQ(prompt_.errors,
              (std::vector<std::string>{"无法修改记录 bbs：线路“”不是已知的线路（默认、电信、网通、教育网、移动、国外）"}));
    EXPECT_TRUE(standin_.RequestLog().empty());
    EXPECT_FALSE(busy_.shown);
}

TEST_F(RecordCommandsTest, DeleteAsksWithTheRowsTextsAndRemovesOnlyWhenConfirmed) {
    StoreFile(dir_ / "data.mdb").Exec("INSERT INTO reclist (id, Auto) VALUES ('101', 1), ('102', 1)");
    // The question is made of the row's type, host name and line label: CNAME, ftp and 网通 for
    // record 106. The declined case comes first and must leave its row listed.
    const struct {
        const char* id;
        bool confirm;
        const char* question;
    } cases[] = {
        {"106", false, "确实要删除 CNAME记录：ftp［网通］ 吗？"},
        {"101", true, "确实要删除 A记录：www［默认］ 吗？"},
    };
    for (const auto& c : cases) {
        SelectRecord(c.id);
        standin_.ClearLog();
        prompt_.confirmations.clear();
        busy_.Clear();
        prompt_.answers = {c.confirm};
        Act_DelRecord->trigger();
        EXPECT_EQ(prompt_.confirmations, (std::vector<std::string>{c.question}));
        if (!c.confirm) {
            EXPECT_TRUE(standin_.RequestLog().empty()) << "Cancel sends nothing";
            EXPECT_TRUE(busy_.texts.empty());
            // RowOf gives 0 for an id that is not listed.
            EXPECT_NE(RowOf(c.id), 0);
            continue;
        }
        const auto log = standin_.RequestLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0].path, "/API/Record.Remove");
        EXPECT_EQ(log[0].body, Body(std::string("&domain_id=10&record_id=") + c.id));
        EXPECT_EQ(log[1].path, "/API/Record.List");
        EXPECT_EQ(RowOf(c.id), 0) << "gone from the refreshed list";
        EXPECT_EQ(busy_.texts, (std::vector<std::string>{"正在删除记录...", "正在获取记录列表..."}));
        EXPECT_FALSE(busy_.shown);
    }
    EXPECT_EQ(StoreFile(dir_ / "data.mdb").Flags(), (std::map<std::string, std::string>{{"101", "1"}, {"102", "1"}}))
        << "the store is left to the next update pass";
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(RecordCommandsTest, FailedDeleteShowsTheMessageWithoutRefreshing) {
    SelectRecord("105");
    standin_.ClearLog();
    standin_.InjectFault({.kind = Fault::UnknownCode, .action = "Record.Remove"});
    prompt_.answers = {true};
    Act_DelRecord->trigger();
    EXPECT_EQ(prompt_.messages, (std::vector<std::string>{"未知错误"}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Record.Remove"}));
    EXPECT_NE(RowOf("105"), 0);
}

TEST_F(RecordCommandsTest, TheRecordIsTheOneSelectedBeforeTheBoxOpened) {
    // While a box is open the update pass may reload the list under it;
    // here another client removes a record above the selected one meanwhile.
    auto reloadWithout = [this](const char* id) {
        // Removes the record past the page, as another client would, then reloads the list while
        // the command's box is still open. The records below it move up by one row.
        ASSERT_EQ(api_.ApiCall(kRecordRemove, "&domain_id=10&record_id=" + std::string(id)).message, "成功");
        page_->Act_RefreshRecordExecute();
    };
    SelectRecord("105");
    prompt_.answers = {true};
    // Record 101 stands above 105. Once it is gone, the selected row number belongs to another
    // record, so a command that read the id after the question would delete the wrong one.
    prompt_.onConfirm = [&](const std::string&) { reloadWithout("101"); };
    standin_.ClearLog();
    Act_DelRecord->trigger();
    const auto removes = Requests("Record.Remove");
    // The first is the other client's removal of 101, the second the command's own.
    ASSERT_EQ(removes.size(), 2u);
    EXPECT_EQ(removes[1].Field("record_id"), "105") << "not the record that moved into the selected row";

    SelectRecord("106");
    standin_.ClearLog();
    RunWithDialog(Act_EditRecord, [&](TRecordFrm*) { reloadWithout("102"); });
    const auto modifies = Requests("Record.Modify");
    ASSERT_EQ(modifies.size(), 1u);
    // The host name is checked along with the id, since a mix of two rows would be as wrong as the
    // wrong row.
    EXPECT_EQ(modifies[0].Field("record_id"), "106");
    EXPECT_EQ(modifies[0].Field("sub_domain"), "ftp");
    EXPECT_TRUE(prompt_.messages.empty());
}

}  // namespace
}  // namespace halvorn::test
