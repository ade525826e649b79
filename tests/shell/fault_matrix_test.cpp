// Every way the service and the network fail, met by every caller that talks
// to them, in the real window against the stand-in and a real data.mdb. One
// table of faults, one of callers; each cell checks the message, the busy
// panel, the grid, the store and that the window still works afterwards.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "domains/AddDomain.h"
#include "platform/IniFile.h"
#include "records/RecordPage.h"
#include "records/dRecord.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/signed_in_window.h"
#include "support/standin_process.h"
#include "support/store_file.h"
#include "widgets/BusyPanel.h"
#include "widgets/StringGrid.h"

namespace halvorn {
namespace {

using test::Child;

using test::Fault;
using test::WhenModal;

constexpr const char* kAddress = "198.51.100.7";
constexpr const char* kConnectFailed = "连接服务器失败";
constexpr const char* kUnknown = "未知错误";
constexpr const char* kBadAnswer = "服务器返回数据格式错误";
constexpr const char* kTooLarge = "服务器返回数据过大";
// The shortest time-out Config.ini can give, and faults that outlast it.
constexpr int kTimeoutS = 1;
constexpr int kStallMs = 1500;
constexpr int kDripMs = 4000;  // a quarter of the answer has come when the client gives up
constexpr int kDripInTimeMs = 500;

using Grid = std::vector<std::vector<std::string>>;
using Flags = std::map<std::string, std::string>;  // reclist: id -> Auto

// What the fault does to a request, as the caller must see it.
enum class Outcome {
    Fails,       // the message of `message`, whoever sends the request
    WrongShape,  // a success without the data: a failure where data is read, a success elsewhere
    Succeeds,    // nothing the user should notice
    TooLarge,    // past the cap on an answer kept whole: a list, read as it comes, succeeds
};

// Where a fault is aimed: the caller's API request, or the address page.
enum class Target { Api, AddressPage };

struct FaultRow {
    const char* name;
    const char* group;  // the cells of one group run in one test
    Target target;
    std::optional<Fault> fault;  // its action is filled in per caller
    Outcome outcome;
    const char* message;
    // Instead of an injected fault: what the stand-in is told to serve.
    std::function<void(test::StandinProcess&)> prepare = {};
};

const std::vector<FaultRow>& Faults() {
    static const std::vector<FaultRow> rows = {
        // No fault at all: each caller's own success, as a baseline.
        {"None", "answers", Target::Api, std::nullopt, Outcome::Succeeds, nullptr},
        {"Refuse", "transport", Target::Api, Fault{Fault::Refuse}, Outcome::Fails, kConnectFailed},
        {"Reset", "transport", Target::Api, Fault{Fault::Reset}, Outcome::Fails, kConnectFailed},
        {"Http500", "transport", Target::Api, Fault{Fault::Http500}, Outcome::Fails, kConnectFailed},
        {"Http500Xml", "transport", Target::Api, Fault{Fault::Http500Xml}, Outcome::Fails, kConnectFailed},
        {"HtmlPage", "transport", Target::Api, Fault{Fault::HtmlPage}, Outcome::Fails, kConnectFailed},
        {"CutXml", "transport", Target::Api, Fault{Fault::CutXml}, Outcome::Fails, kConnectFailed},
        {"EmptyBody", "transport", Target::Api, Fault{Fault::EmptyBody}, Outcome::Fails, kConnectFailed},
        {"Oversize", "transport", Target::Api, Fault{Fault::Oversize}, Outcome::TooLarge, kTooLarge},
        {"Redirect", "transport", Target::Api, Fault{Fault::Redirect}, Outcome::Fails, kConnectFailed},
        {"Stall", "stall", Target::Api, Fault{.kind = Fault::Stall, .delayMs = kStallMs}, Outcome::Fails,
         kConnectFailed},
        {"Drip", "drip", Target::Api, Fault{.kind = Fault::Drip, .delayMs = kDripMs}, Outcome::Fails, kConnectFailed},
        // Slow, but all of it within the time-out: nothing is cut short.
        {"DripInTime", "drip", Target::Api, Fault{.kind = Fault::Drip, .delayMs = kDripInTimeMs}, Outcome::Succeeds,
         nullptr},
        {"NoListNode", "answers", Target::Api, Fault{Fault::NoListNode}, Outcome::WrongShape, kBadAnswer},
        {"UnknownCode", "answers", Target::Api, Fault{Fault::UnknownCode}, Outcome::Fails, kUnknown},
        {"Utf8Answer", "answers", Target::Api, Fault{.kind = Fault::Recode, .encoding = "utf-8"}, Outcome::Succeeds,
         nullptr},
        {"GbkAnswer", "answers", Target::Api, Fault{.kind = Fault::Recode, .encoding = "gbk-as-gb2312"},
         Outcome::Succeeds, nullptr},
        // The address page: the update pass alone reads it, twice per tick
        // (the tick's look, then the pass's own), so each fault meets both.
        {"PageRefuse", "address", Target::AddressPage, Fault{.kind = Fault::Refuse, .count = 2}, Outcome::Fails,
         nullptr},
        {"PageNoBrackets", "address", Target::AddressPage, std::nullopt, Outcome::Fails, nullptr,
         [](test::StandinProcess& s) {
             s.SetEchoPage("<html><body><h1>500 服务器错误</h1><p>请稍后再试 198.51.100.9</p></body></html>");
         }},
        {"PageRedirectLoop", "address", Target::AddressPage, Fault{.kind = Fault::RedirectLoop, .count = 2},
         Outcome::Fails, nullptr},
        {"PageOversize", "address", Target::AddressPage, Fault{.kind = Fault::Oversize, .count = 2}, Outcome::Fails,
         nullptr},
        {"PageDrip", "address", Target::AddressPage, Fault{.kind = Fault::Drip, .count = 2, .delayMs = kDripMs},
         Outcome::Fails, nullptr},
        {"PageStall", "address", Target::AddressPage, Fault{.kind = Fault::Stall, .count = 2, .delayMs = kStallMs},
         Outcome::Fails, nullptr},
    };
    return rows;
}

class FaultMatrix;

// How a caller reports a failure.
enum class Report { Panel0, Box, Pass };
// What the grid shows after a failure.
enum class GridAfter { Cleared, Unchanged, Refreshed };

struct Caller {
    const char* name;
    Target target;
    const char* action;  // the request the fault is aimed at
    bool recordPage;     // the page that is showing when it runs
    bool readsData;      // a success without the data is a wrong shape for it
    Report report;
    GridAfter grid;
    std::function<void(FaultMatrix&)> select;  // picks its row, if it needs one
    std::function<void(FaultMatrix&)> run;
    std::function<void(FaultMatrix&)> succeeded;  // what its own success shows
    bool storesFlag = false;                      // a success writes record 102's sync flag
    bool busyBehindBox = false;                   // its busy panel stays up behind a failure's box
};

// The address page on the stand-in, and the shortest time-outs.
void ShortTimeouts(IniFile& ini, const test::StandinProcess& standin) {
    ini.WriteString("SERVICE", "AddressPageUrl", standin.baseUrl() + "/ip2city.asp");
    ini.WriteString("SERVICE", "ConnectTimeout", std::to_string(kTimeoutS));
    ini.WriteString("SERVICE", "RequestTimeout", std::to_string(kTimeoutS));
}

class FaultMatrix : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // Passes run when a cell asks for one, not when the timer says.
        ASSERT_NO_FATAL_FAILURE(window_.Open({.configure = ShortTimeouts, .stopTimer = true}));
        // Whether the busy panel was still up behind each message box.
        prompt_.onMessage = [this](const std::string&) { busyBehind_.push_back(MsgPan()->isVisible()); };
    }

public:
    TMainFrm& w() { return window_.w(); }
    StringGrid& Grid1() { return *Child<StringGrid>(w(), "Grid1"); }
    StringGrid& Grid2() { return *Child<StringGrid>(w(), "Grid2"); }
    QAction* Act(const char* name) { return Child<QAction>(w(), name); }
    BusyPanel* MsgPan() { return Child<BusyPanel>(w(), "MsgPan"); }
    StringGrid& VisibleGrid() { return w().ActivePageName() == kRecordPage ? Grid2() : Grid1(); }

    static Grid Cells(const StringGrid& grid) {
        Grid cells;
        for (int row = 1; row < grid.RowCount(); ++row) {
            std::vector<std::string> line;
            for (int column = 0; column < grid.ColumnCount(); ++column) line.push_back(grid.Cell(column, row));
            cells.push_back(std::move(line));
        }
        return cells;
    }
    int RowOf(StringGrid& grid, int column, const std::string& text) { return test::RowOf(grid, column, text); }
    void SelectDomain(const std::string& name) { test::ClickRow(Grid1(), RowOf(Grid1(), 0, name)); }
    void SelectRecord(const std::string& id) { test::ClickRow(Grid2(), RowOf(Grid2(), kIdColumn, id)); }
    std::vector<std::string> DomainNames() { return test::ColumnCells(Grid1(), 0); }
    std::string RecordCell(const std::string& id, int column) {
        const int row = RowOf(Grid2(), kIdColumn, id);
        return row ? Grid2().Cell(column, row) : "<no row for " + id + ">";
    }

    void Sql(const std::string& sql) { test::StoreFile(window_.dir / "data.mdb").Exec(sql); }
    Flags StoreFlags() { return test::StoreFile(window_.dir / "data.mdb").Flags(); }
    // The value the service holds for a record, from its state dump.
    std::string ServiceValue(const std::string& id) {
        const std::string dump = standin_.StateDump();
        const std::size_t at = dump.find("record\t" + id + "\t");
        if (at == std::string::npos) return "<no record " + id + ">";
        std::size_t pos = at;
        for (int field = 0; field < 6; ++field) pos = dump.find('\t', pos) + 1;
        return dump.substr(pos, dump.find('\t', pos) - pos);
    }

    // The same starting point for every cell: the seed on the service, four
    // rows in reclist (999 is no record of the service's, so only a
    // complete pass sweeps it), the caller's page showing and filled.
    void Arrange(const Caller& caller) {
        standin_.ClearFaults();
        standin_.ResetState();
        standin_.SetEchoPage("");
        standin_.SetEchoAddress(kAddress);
        // A complete pass on kAddress behind the cell, as after a good tick.
        if (!w().client().Pass().IPValid || w().client().Pass().CurrentIP != kAddress) {
            w().RunGuarded([this] { w().client().Cycle().UpdateAll(); });
            ASSERT_TRUE(w().client().Pass().IPValid) << w().PanelText(0);
            ASSERT_EQ(w().client().Pass().CurrentIP, kAddress);
            standin_.ResetState();
        }
        Sql("DELETE FROM reclist; INSERT INTO reclist (id, Auto, visit) VALUES ('101', 1, 1), ('102', 0, 1), "
            "('111', 0, 1), ('999', 1, 1);");
        prompt_.Clear();
        busyBehind_.clear();
        w().SpeedButton12Click();  // the domain page
        Act("Act_RefreshDomain")->trigger();
        if (caller.recordPage) {
            SelectDomain("example.com");
            Act("Act_ViewRecord")->trigger();
            ASSERT_EQ(w().ActivePageName(), kRecordPage);
        }
        if (caller.select) caller.select(*this);
        ASSERT_TRUE(prompt_.messages.empty() && prompt_.errors.empty()) << "the cell starts clean";
        standin_.ClearLog();
    }

    // A pass as the tick runs it when the count runs out.
    void Tick() {
        ASSERT_TRUE(w().client().RequestPass());
        w().RunGuarded([this] { w().client().Cycle().Timer1Timer(); });
    }

    void RunCell(const FaultRow& fault, const Caller& caller);

    test::RecordingPrompt prompt_;
    std::vector<bool> busyBehind_;
    test::SignedInWindow window_{prompt_};
    test::StandinProcess& standin_ = window_.standin;
    SessionState& session_ = window_.session;
};

const std::vector<Caller>& Callers() {
    using M = FaultMatrix;
    static const std::vector<Caller> callers = {
        {"Domain.Refresh", Target::Api, "Domain.List", false, true, Report::Panel0, GridAfter::Cleared, {},
         [](M& m) { m.Act("Act_RefreshDomain")->trigger(); },
         [](M& m) {
             EXPECT_EQ(m.DomainNames(), (std::vector<std::string>{"example.com", "示例.cn", "empty.example"}));
         }},
        {"Record.Refresh", Target::Api, "Record.List", true, true, Report::Box, GridAfter::Cleared, {},
         [](M& m) { m.Act("Act_RefreshRecord")->trigger(); },
         [](M& m) {
             EXPECT_EQ(m.Grid2().RowCount(), 7);
             EXPECT_EQ(m.RecordCell("106", kValueColumn), "www.example.com");
             EXPECT_EQ(m.RecordCell("101", kSyncColumn), "是");
         },
         false, true},
        // The closing refresh lists the records, which leaves panel 0 to the pass.
        {"Pass.DomainList", Target::Api, "Domain.List", true, true, Report::Pass, GridAfter::Refreshed, {},
         [](M& m) { m.Tick(); }, {}},
        // Domain 10 is listed first: its failure leaves panel 0 to the last domain's success.
        {"Pass.RecordList", Target::Api, "Record.List", false, true, Report::Pass, GridAfter::Refreshed, {},
         [](M& m) { m.Tick(); }, {}},
        {"Pass.Address", Target::AddressPage, "/ip2city.asp", false, true, Report::Pass, GridAfter::Unchanged, {},
         [](M& m) { m.Tick(); }, {}},
        {"Domain.Create", Target::Api, "Domain.Create", false, false, Report::Box, GridAfter::Unchanged, {},
         [](M& m) {
             WhenModal add([](QWidget* dialog) {
                 auto* edit = dialog->findChild<QLineEdit*>("Edit1");
                 edit->clear();
                 QTest::keyClicks(edit, QStringLiteral("fault.example"));
                 QTest::mouseClick(dialog->findChild<QAbstractButton*>("OkBtn"), Qt::LeftButton);
             });
             m.Act("Act_AddDomain")->trigger();
             EXPECT_NE(add.seen(), nullptr) << "the dialog opened";
         },
         [](M& m) { EXPECT_EQ(m.DomainNames().back(), "fault.example"); }},
        {"Domain.Remove", Target::Api, "Domain.Remove", false, false, Report::Box, GridAfter::Unchanged,
         [](M& m) { m.SelectDomain("empty.example"); },
         [](M& m) {
             m.prompt_.answers = {true};
             m.Act("Act_DelDomain")->trigger();
             EXPECT_EQ(m.prompt_.confirmations, (std::vector<std::string>{"确实要删除域名[empty.example]吗？"}));
         },
         [](M& m) { EXPECT_EQ(m.DomainNames(), (std::vector<std::string>{"example.com", "示例.cn"})); }},
        {"Domain.Start", Target::Api, "Domain.Status", false, false, Report::Box, GridAfter::Unchanged,
         [](M& m) { m.SelectDomain("empty.example"); }, [](M& m) { m.Act("Act_StartDomain")->trigger(); },
         [](M& m) { EXPECT_EQ(m.Grid1().Cell(2, m.RowOf(m.Grid1(), 0, "empty.example")), "启动"); }},
        {"Domain.Pause", Target::Api, "Domain.Status", false, false, Report::Box, GridAfter::Unchanged,
         [](M& m) { m.SelectDomain("example.com"); }, [](M& m) { m.Act("Act_PauseDomain")->trigger(); },
         [](M& m) { EXPECT_EQ(m.Grid1().Cell(2, m.RowOf(m.Grid1(), 0, "example.com")), "暂停"); }},
        // Created with "同步更新IP" ticked, so its new id is read from the answer.
        {"Record.Create", Target::Api, "Record.Create", true, true, Report::Box, GridAfter::Refreshed, {},
         [](M& m) {
             WhenModal create([&m](QWidget*) {
                 TRecordFrm& f = m.window_.program().RecordFrm();
                 f.rName->setText(QStringLiteral("fault"));
                 f.rType->setCurrentText(QStringLiteral("A"));
                 f.rValue->setText(QStringLiteral("192.0.2.55"));
                 f.MX->setText(QStringLiteral("10"));
                 f.TTL->setText(QStringLiteral("3600"));
                 for (std::size_t i = 0; i < f.CB.size(); ++i) f.CB[i]->setChecked(i == 0);
                 f.bAuto->setChecked(true);
                 QTest::mouseClick(f.BitBtn1, Qt::LeftButton);
             });
             m.Act("Act_NewRecord")->trigger();
             EXPECT_NE(create.seen(), nullptr) << "the editor opened";
         },
         [](M& m) {
             const int row = m.RowOf(m.Grid2(), kHostColumn, "fault");
             ASSERT_GT(row, 0) << "created and listed";
             EXPECT_EQ(m.Grid2().Cell(kSyncColumn, row), "是");
             EXPECT_EQ(m.Grid2().Cell(kValueColumn, row), kAddress);
             EXPECT_EQ(m.StoreFlags().at(m.Grid2().Cell(kIdColumn, row)), "1");
         },
         false, true},
        // Record 102 has a row with the flag cleared; the edit ticks it.
        {"Record.Modify", Target::Api, "Record.Modify", true, false, Report::Box, GridAfter::Unchanged,
         [](M& m) { m.SelectRecord("102"); },
         [](M& m) {
             WhenModal edit([&m](QWidget*) {
                 m.window_.program().RecordFrm().bAuto->setChecked(true);
                 QTest::mouseClick(m.window_.program().RecordFrm().BitBtn1, Qt::LeftButton);
             });
             m.Act("Act_EditRecord")->trigger();
             EXPECT_NE(edit.seen(), nullptr) << "the editor opened";
         },
         [](M& m) {
             EXPECT_EQ(m.RecordCell("102", kSyncColumn), "是");
             EXPECT_EQ(m.RecordCell("102", kValueColumn), kAddress);
         },
         true},
        {"Record.Remove", Target::Api, "Record.Remove", true, false, Report::Box, GridAfter::Unchanged,
         [](M& m) { m.SelectRecord("103"); },
         [](M& m) {
             m.prompt_.answers = {true};
             m.Act("Act_DelRecord")->trigger();
             EXPECT_EQ(m.prompt_.confirmations.size(), 1u);
         },
         [](M& m) { EXPECT_EQ(m.RowOf(m.Grid2(), kIdColumn, "103"), 0); }},
        {"Record.Status", Target::Api, "Record.Status", true, false, Report::Box, GridAfter::Unchanged,
         [](M& m) { m.SelectRecord("104"); }, [](M& m) { m.Act("Act_ChgStatus")->trigger(); },
         [](M& m) { EXPECT_EQ(m.RecordCell("104", kStatusColumn), "启用"); }},
    };
    return callers;
}

void FaultMatrix::RunCell(const FaultRow& fault, const Caller& caller) {
    SCOPED_TRACE(std::string("fault=") + fault.name + " caller=" + caller.name);
    Arrange(caller);
    if (HasFatalFailure()) return;
    const Grid gridBefore = Cells(VisibleGrid());
    const Flags flagsBefore = StoreFlags();

    if (fault.prepare) fault.prepare(standin_);
    if (fault.fault) {
        Fault aimed = *fault.fault;
        aimed.action = caller.action;
        standin_.InjectFault(aimed);
    }
    caller.run(*this);
    const std::vector<test::LoggedRequest> log = standin_.RequestLog();
    const Grid gridAfter = Cells(VisibleGrid());
    const Flags flagsAfter = StoreFlags();

    // Whatever happened, it is over: nothing reached the error report, the
    // busy panel is gone and no box or dialog is left open.
    EXPECT_TRUE(prompt_.errors.empty()) << prompt_.errors.front();
    EXPECT_FALSE(MsgPan()->isVisible()) << "busy panel left on screen";
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    if (fault.fault) {
        const bool met =
            std::any_of(log.begin(), log.end(), [](const test::LoggedRequest& r) { return !r.fault.empty(); });
        EXPECT_TRUE(met) << "the fault never met the caller's request";
    }

    const bool readsList = caller.action == std::string("Domain.List") || caller.action == std::string("Record.List");
    const bool fails = fault.outcome == Outcome::Fails || (fault.outcome == Outcome::WrongShape && caller.readsData) ||
                       (fault.outcome == Outcome::TooLarge && !readsList);
    const std::string message = !fails                                 ? "成功"
                                : fault.outcome == Outcome::WrongShape ? kBadAnswer
                                                                       : (fault.message ? fault.message : "");
    if (caller.report == Report::Pass) {
        EXPECT_TRUE(prompt_.messages.empty());
        EXPECT_TRUE(Child<QTimer>(w(), "Timer1")->isActive()) << "the count runs again";
        EXPECT_EQ(w().client().Pass().Countdown, w().client().Cycle().Period());
        Child<QTimer>(w(), "Timer1")->stop();
        if (fails) {
            EXPECT_FALSE(w().client().Pass().IPValid);
            EXPECT_EQ(flagsAfter, flagsBefore) << "nothing swept, no flag lost";
            if (caller.target == Target::AddressPage) {
                EXPECT_EQ(w().PanelText(0), "未连接");
                EXPECT_EQ(w().PanelText(2), "本机当前IP：获取IP失败");
                EXPECT_TRUE(w().client().Pass().CurrentIP.empty());
                EXPECT_TRUE(std::none_of(log.begin(), log.end(),
                                         [](const test::LoggedRequest& r) { return r.path.rfind("/API/", 0) == 0; }))
                    << "no request to the service without an address";
                EXPECT_EQ(gridAfter, gridBefore);
            } else {
                // A failed Record.List (the first domain's) leaves the pass incomplete, and it says so.
                EXPECT_EQ(w().PanelText(0), caller.action == std::string("Domain.List")
                                                ? message
                                                : "更新未完成：example.com: " + message);
                EXPECT_EQ(w().PanelText(2), std::string("本机当前IP：") + kAddress);
            }
        } else {
            EXPECT_TRUE(w().client().Pass().IPValid);
            EXPECT_EQ(w().PanelText(0), "成功");
            Flags swept = flagsBefore;
            swept.erase("999");
            EXPECT_EQ(flagsAfter, swept) << "a complete pass sweeps 999 and keeps every flag of a listed record";
            EXPECT_EQ(ServiceValue("101"), kAddress) << "the flagged record was rewritten";
        }
    } else if (fails) {
        if (caller.report == Report::Panel0) {
            EXPECT_EQ(w().PanelText(0), message);
            EXPECT_TRUE(prompt_.messages.empty());
        } else {
            EXPECT_EQ(prompt_.messages, (std::vector<std::string>{message}));
            EXPECT_EQ(busyBehind_, std::vector<bool>{caller.busyBehindBox}) << "busy panel behind the box";
        }
        EXPECT_EQ(flagsAfter, flagsBefore) << "no store change";
        if (caller.grid == GridAfter::Cleared) {
            EXPECT_EQ(gridAfter, Grid(1, std::vector<std::string>(gridBefore.at(0).size())))
                << "heading and a blank row";
        } else if (caller.grid == GridAfter::Unchanged) {
            EXPECT_EQ(gridAfter, gridBefore);
        }
    } else {
        EXPECT_TRUE(prompt_.messages.empty()) << prompt_.messages.front();
        if (fault.outcome == Outcome::Succeeds) {
            if (caller.succeeded) caller.succeeded(*this);
        } else {
            // Accepted by a stand-in that did nothing: the list is as it was.
            Flags expected = flagsBefore;
            if (caller.storesFlag) expected["102"] = "1";
            EXPECT_EQ(flagsAfter, expected);
            if (!caller.storesFlag) {
                EXPECT_EQ(gridAfter, gridBefore);
            }
        }
    }

    // The window still answers: with the fault lifted, a refresh of the
    // page works, and a list that a failed command refreshed shows what the
    // service holds.
    standin_.ClearFaults();
    standin_.SetEchoPage("");
    prompt_.Clear();
    busyBehind_.clear();
    if (w().ActivePageName() == kRecordPage) {
        if (session_.CurrentDomainId.empty()) session_.CurrentDomainId = "10";
        Act("Act_RefreshRecord")->trigger();
        EXPECT_TRUE(prompt_.messages.empty()) << prompt_.messages.front();
        EXPECT_FALSE(Grid2().Cell(kIdColumn, 1).empty()) << "the records are listed again";
    } else {
        Act("Act_RefreshDomain")->trigger();
        EXPECT_EQ(w().PanelText(0), "成功");
        EXPECT_EQ(Grid1().Cell(0, 1), "example.com");
    }
    EXPECT_FALSE(MsgPan()->isVisible());
    if (fails && caller.grid == GridAfter::Refreshed && caller.report != Report::Pass) {
        EXPECT_EQ(gridAfter, Cells(VisibleGrid())) << "the command refreshed the list";
    }
}

TEST_P(FaultMatrix, EveryCallerMeetsEveryFault) {
    int cells = 0;
    for (const FaultRow& fault : Faults()) {
        if (std::string(fault.group) != GetParam()) continue;
        for (const Caller& caller : Callers()) {
            if (caller.target != fault.target) continue;
            RunCell(fault, caller);
            ++cells;
        }
    }
    EXPECT_GT(cells, 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, FaultMatrix, ::testing::Values("transport", "stall", "drip", "answers", "address"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace halvorn
