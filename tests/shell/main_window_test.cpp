#include "shell/Main.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMovie>
#include <QSignalSpy>
#include <QTest>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "widgets/BusyPanel.h"
#include "widgets/Guarded.h"
#include "widgets/StringGrid.h"
#include "shell/Tray.h"
#include "support/paint_counter.h"
#include "support/recording_prompt.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::RecordingPrompt;
using test::TempDir;

std::string S(const QString& s) { return s.toStdString(); }

class MainWindowTest : public ::testing::Test {
protected:
    void Create() {
        window_ = std::make_unique<TMainFrm>(session_, AppLocation{"/opt/halvorn/halvorn-dns", home_.withSlash()},
                                             prompt_, home_.path() / "key");
    }
    void Start() {
        Create();
        window_->show();
        QApplication::processEvents();
    }
    void CreateStore(const char* schema) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((home_ / "data.mdb").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, schema, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    std::vector<std::string> Columns() {
        std::vector<std::string> names;
        sqlite3* db = nullptr;
        sqlite3_open((home_ / "data.mdb").c_str(), &db);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT name FROM pragma_table_info('reclist')", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        sqlite3_close(db);
        return names;
    }

    TempDir home_;
    SessionState session_;
    RecordingPrompt prompt_;
    std::unique_ptr<TMainFrm> window_;
};

TEST_F(MainWindowTest, WindowFrameAndSessionAfterStart) {
    session_.CurrentDomainId = "left over";
    Create();
    EXPECT_TRUE(session_.FirstActivate) << "creation resets the session";
    window_->show();
    QApplication::processEvents();
    TMainFrm& w = *window_;
    EXPECT_EQ(S(w.windowTitle()), "Halvorn智能DNS");
    EXPECT_EQ(w.size(), QSize(750, 516));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the user cannot resize it";
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w.ActivePageName(), "pgDomainList");
    EXPECT_EQ(w.pgRecordList->objectName(), "pgRecordList");
    EXPECT_FALSE(session_.FirstActivate) << "the first showing started the session";
    EXPECT_EQ(session_.CurrentDomainId, "");
    EXPECT_EQ(session_.AppPath, home_.withSlash());
    EXPECT_EQ(session_.ExeName, "/opt/halvorn/halvorn-dns");
    EXPECT_FALSE(w.Timer1->isActive());
    EXPECT_EQ(w.Timer1->interval(), 1000);
    EXPECT_FALSE(w.MsgPan->isVisible());
    EXPECT_EQ(w.MsgPan->geometry(), QRect(226, 212, 297, 73));
    EXPECT_EQ(S(w.Panel1->text()), "用户：");
    EXPECT_EQ(S(w.Panel2->text()), "域名：");
    EXPECT_EQ(w.PanelText(0), "未登录");
    EXPECT_EQ(w.PanelText(1), "剩余更新时间：");
    EXPECT_EQ(w.PanelText(2), "本机当前IP：");
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(MainWindowTest, GridsShowHeadingsAndOneEmptyRow) {
    Start();
    const struct {
        StringGrid* grid;
        std::vector<std::pair<const char*, int>> columns;
    } grids[] = {
        {window_->Grid1, {{"域名", 350}, {"记录数", 120}, {"状态", 120}, {"域名解析记录", 120}, {"", 0}}},
        {window_->Grid2,
         {{"主机记录", 80}, {"记录类型", 80}, {"线路类型", 80}, {"记录值", 150}, {"MX优先级", 64}, {"TTL", 64},
          {"同步更新", 64}, {"状态", 64}, {"状态切换", 64}, {"", 0}}},
    };
    for (const auto& g : grids) {
        ASSERT_EQ(g.grid->columnCount(), static_cast<int>(g.columns.size()));
        for (int c = 0; c < g.grid->columnCount(); ++c) {
            const auto& [heading, width] = g.columns[static_cast<std::size_t>(c)];
            EXPECT_EQ(S(g.grid->horizontalHeaderItem(c)->text()), heading);
            EXPECT_EQ(g.grid->isColumnHidden(c), width == 0) << heading;
            if (width) {
                EXPECT_EQ(g.grid->columnWidth(c), width) << heading;
            }
            EXPECT_EQ(g.grid->Cell(c, 1), "");
        }
        EXPECT_EQ(g.grid->RowCount(), 2);
        EXPECT_EQ(g.grid->SelectedRow(), 1);
        EXPECT_EQ(g.grid->selectionBehavior(), QAbstractItemView::SelectRows);
        EXPECT_EQ(g.grid->horizontalHeader()->sectionResizeMode(0), QHeaderView::Interactive);
    }
}

TEST_F(MainWindowTest, CommandsStartWithTheirCaptionsHintsAndState) {
    Start();
    TMainFrm& w = *window_;
    const struct {
        QAction* action;
        const char* caption;
        const char* hint;
        bool enabled;
        QToolButton* button;
    } commands[] = {
        {w.Act_Login, "登录", "登录Qelvio", true, w.SpeedButton5},
        {w.Act_AddDomain, "添加", "添加域名", true, w.SpeedButton3},
        {w.Act_DelDomain, "删除", "删除域名", false, w.SpeedButton4},
        {w.Act_StartDomain, "启动", "启动域名", false, w.SpeedButton2},
        {w.Act_PauseDomain, "暂停", "暂停域名", false, w.SpeedButton6},
        {w.Act_RefreshDomain, "刷新", "刷新域名", true, w.SpeedButton9},
        {w.Act_NewRecord, "新建", "新建记录", true, w.SpeedButton11},
        {w.Act_DelRecord, "删除", "删除记录", false, w.SpeedButton10},
        {w.Act_EditRecord, "编辑", "编辑记录", false, w.SpeedButton8},
        {w.Act_RefreshRecord, "刷新", "刷新记录", true, w.SpeedButton7},
        {w.Act_ViewRecord, "查看记录", nullptr, true, nullptr},
        {w.Act_ChgStatus, "状态切换", nullptr, false, nullptr},
    };
    for (const auto& c : commands) {
        EXPECT_EQ(S(c.action->text()), c.caption);
        EXPECT_EQ(c.action->isEnabled(), c.enabled) << c.caption;
        if (c.hint) {
            EXPECT_EQ(S(c.action->toolTip()), c.hint);
        }
        if (!c.button) continue;
        EXPECT_EQ(S(c.button->text()), c.caption);
        EXPECT_EQ(S(c.button->toolTip()), c.hint);
        EXPECT_EQ(c.button->isEnabled(), c.enabled) << c.caption;
        EXPECT_EQ(c.button->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        EXPECT_EQ(c.button->size(), QSize(41, 50));
        const QIcon icon = c.button->icon();
        EXPECT_FALSE(icon.pixmap(24, 24, QIcon::Normal).isNull()) << c.caption;
        EXPECT_FALSE(icon.pixmap(24, 24, QIcon::Disabled).isNull()) << c.caption;
        EXPECT_NE(icon.pixmap(24, 24, QIcon::Normal).toImage(), icon.pixmap(24, 24, QIcon::Disabled).toImage())
            << c.caption << ": a picture of its own when disabled";
    }
    // A button follows its command when the command changes.
    w.Act_DelDomain->setEnabled(true);
    EXPECT_TRUE(w.SpeedButton4->isEnabled());

    EXPECT_EQ(S(w.SpeedButton1->text()), "关于");
    EXPECT_EQ(S(w.SpeedButton1->toolTip()), "关于Halvorn智能DNS");
    EXPECT_EQ(S(w.SpeedButton12->text()), "返回");
    EXPECT_EQ(S(w.SpeedButton12->toolTip()), "返回域名列表");
    for (QToolButton* b : {w.SpeedButton1, w.SpeedButton12}) EXPECT_FALSE(b->icon().pixmap(24, 24).isNull());
    EXPECT_FALSE(w.windowIcon().pixmap(32, 32).isNull()) << "the program icon";
}

TEST_F(MainWindowTest, PopupMenusListTheirCommandsWithTheDefaultFirst) {
    Start();
    TMainFrm& w = *window_;
    EXPECT_EQ(w.PopupMenu1->actions(),
              (QList<QAction*>{w.Act_ViewRecord, w.Act_AddDomain, w.Act_DelDomain, w.Act_StartDomain,
                               w.Act_PauseDomain, w.Act_RefreshDomain}));
    EXPECT_EQ(w.PopupMenu1->defaultAction(), w.Act_ViewRecord);
    EXPECT_EQ(w.PopupMenu2->actions(), (QList<QAction*>{w.Act_ChgStatus, w.Act_NewRecord, w.Act_DelRecord,
                                                        w.Act_EditRecord, w.Act_RefreshRecord}));
    EXPECT_EQ(w.PopupMenu2->defaultAction(), w.Act_ChgStatus);
}

// A hint is a tool tip only: hovering any button or menu entry leaves the three
// panels on screen with what the program wrote there.
TEST_F(MainWindowTest, HoverLeavesTheStatusPanels) {
    Start();
    TMainFrm& w = *window_;
    const std::vector<std::string> texts = {"已登录", "剩余更新时间：4分59秒", "本机当前IP：192.0.2.7"};
    for (int i = 0; i < 3; ++i) w.SetPanelText(i, texts[static_cast<std::size_t>(i)]);
    const auto intact = [&](const std::string& where) {
        for (int i = 0; i < 3; ++i) {
            const auto* panel = w.SB1->findChild<QLabel*>(QStringLiteral("SB1Panel%1").arg(i));
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(panel->isVisible()) << "panel " << i << " hidden after " << where;
            EXPECT_EQ(w.PanelText(i), texts[static_cast<std::size_t>(i)]) << where;
        }
        EXPECT_EQ(S(w.SB1->currentMessage()), "") << where;
    };
    const auto hover = [&](QWidget* widget, QPoint at, const std::string& where) {
        QTest::mouseMove(widget, at);
        QApplication::processEvents();
        intact(where);
    };
    const auto hoverMenu = [&](QMenu* menu) {
        menu->popup(w.mapToGlobal(QPoint(200, 200)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        for (QAction* a : menu->actions()) {
            hover(menu, menu->actionGeometry(a).center(), S(menu->objectName()) + " " + S(a->text()));
            if (a->isEnabled()) {
                EXPECT_EQ(menu->activeAction(), a) << "the hover reached the entry";
            }
        }
        menu->hide();
        QApplication::processEvents();
        intact(S(menu->objectName()) + " closed");
    };
    const struct {
        QWidget* page;
        std::vector<QToolButton*> buttons;
        QMenu* menu;
    } pages[] = {
        {w.pgDomainList,
         {w.SpeedButton5, w.SpeedButton3, w.SpeedButton4, w.SpeedButton2, w.SpeedButton6, w.SpeedButton9,
          w.SpeedButton1},
         w.PopupMenu1},
        {w.pgRecordList, {w.SpeedButton12, w.SpeedButton11, w.SpeedButton10, w.SpeedButton8, w.SpeedButton7},
         w.PopupMenu2},
    };
    // Disabled commands are hovered too, then every one enabled.
    for (const bool allEnabled : {false, true}) {
        if (allEnabled)
            for (QAction* a : w.findChildren<QAction*>()) a->setEnabled(true);
        for (const auto& p : pages) {
            w.ViewSel->setCurrentWidget(p.page);
            QApplication::processEvents();
            for (QToolButton* b : p.buttons) {
                ASSERT_TRUE(b->isVisible()) << S(b->objectName());
                hover(b, b->rect().center(), S(b->objectName()));
                hover(w.SB1, w.SB1->rect().center(), "leaving " + S(b->objectName()));
            }
            hoverMenu(p.menu);
        }
        hoverMenu(w.tray().PopupMenu3);
    }
    for (QAction* a : w.findChildren<QAction*>()) EXPECT_EQ(S(a->statusTip()), "") << S(a->objectName());
}

TEST_F(MainWindowTest, ARecordPageAskedForBeforeTheWindowShowsKeepsTheChosenDomainAndIsBuiltOnce) {
    Create();
    TMainFrm& w = *window_;
    ASSERT_EQ(w.pgRecordList, nullptr);
    w.Grid1->SetRowCount(3);
    w.Grid1->SetCell(0, 1, "a.example");
    w.Grid1->SetCell(0, 2, "b.example");
    w.Grid1->SetCell(4, 2, "2");  // its id
    w.Grid1->setCurrentCell(1, 0);  // the second domain
    EXPECT_EQ(S(w.Panel2->text()), "域名：b.example");

    w.records();
    ASSERT_NE(w.pgRecordList, nullptr);
    EXPECT_TRUE(w.pgRecordList->isAncestorOf(w.Panel2)) << "the caption moved onto the record page's band";
    EXPECT_EQ(S(w.Panel2->text()), "域名：b.example");
    ASSERT_NE(w.Grid2, nullptr);
    EXPECT_EQ(S(w.Grid2->horizontalHeaderItem(0)->text()), "主机记录");

    window_->show();
    QApplication::processEvents();
    EXPECT_EQ(w.ViewSel->count(), 2) << "the showing does not build it again";
    w.Act_ViewRecord->trigger();
    EXPECT_EQ(w.ActivePageName(), "pgRecordList");
    EXPECT_TRUE(w.Panel2->isVisible());
    EXPECT_TRUE(w.SpeedButton12->isVisible());
}

TEST_F(MainWindowTest, ViewAndBackSwitchPagesAndKeepTheRows) {
    Start();
    TMainFrm& w = *window_;
    w.Grid1->SetRowCount(3);
    w.Grid1->SetCell(0, 2, "example.com");
    QSignalSpy refreshes(w.Act_RefreshRecord, &QAction::triggered);

    w.Grid1->GridDoubleClick();  // as a double-click on the heading does
    EXPECT_EQ(w.ActivePageName(), "pgRecordList");
    EXPECT_EQ(refreshes.count(), 1) << "viewing loads the records";

    w.SpeedButton12->click();
    EXPECT_EQ(w.ActivePageName(), "pgDomainList");
    EXPECT_EQ(refreshes.count(), 1) << "going back reloads nothing";
    EXPECT_EQ(w.Grid1->RowCount(), 3);
    EXPECT_EQ(w.Grid1->Cell(0, 2), "example.com");
}

using test::PaintCounter;

TEST_F(MainWindowTest, BusyPanelIsPaintedBeforeShowBusyReturns) {
    Start();
    TMainFrm& w = *window_;
    PaintCounter counter;
    w.MsgPan->Lb_Msg->installEventFilter(&counter);

    w.ShowBusy("正在获取域名列表...");
    EXPECT_TRUE(w.MsgPan->isVisible());
    EXPECT_GE(counter.paints, 1) << "the caller blocks next, so the panel must be on screen already";
    EXPECT_EQ(S(w.MsgPan->Lb_Msg->text()), "正在获取域名列表...");

    const int before = counter.paints;
    w.ShowBusy("正在更新数据...");
    EXPECT_GT(counter.paints, before);
    EXPECT_EQ(S(w.MsgPan->Lb_Msg->text()), "正在更新数据...");
    EXPECT_GE(w.MsgPan->Lb_Msg->width(), w.MsgPan->Lb_Msg->fontMetrics().horizontalAdvance(w.MsgPan->Lb_Msg->text()));
    EXPECT_EQ(w.MsgPan->geometry(), QRect(226, 212, 297, 73)) << "the panel keeps its place";

    w.HideBusy();
    EXPECT_FALSE(w.MsgPan->isVisible());
}

// Loaded at start, but played only while the panel shows: an idle window
// gets no wake-ups from it.
TEST_F(MainWindowTest, BusyClipIsLoadedAtStartAndPlaysWhileThePanelShows) {
    Start();
    QMovie* clip = window_->MsgPan->Animate1->movie();
    ASSERT_NE(clip, nullptr);
    EXPECT_GT(clip->frameCount(), 1);
    EXPECT_EQ(clip->state(), QMovie::NotRunning);
    window_->ShowBusy("正在获取域名列表...");
    EXPECT_EQ(clip->state(), QMovie::Running);
    window_->HideBusy();
    EXPECT_EQ(clip->state(), QMovie::NotRunning);
}

TEST_F(MainWindowTest, StartsWithoutDataFileAndDoesNotCreateIt) {
    Start();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(prompt_.errors.empty());
    EXPECT_FALSE(std::filesystem::exists(home_ / "data.mdb"));
}

TEST_F(MainWindowTest, StartMigratesTheStoreOnceAndSilently) {
    CreateStore("CREATE TABLE reclist (id TEXT, Auto BIT)");
    Start();
    EXPECT_EQ(Columns(), (std::vector<std::string>{"id", "Auto", "visit"}));
    window_.reset();
    Start();  // the column exists now; the migration fails and nobody hears of it
    EXPECT_EQ(Columns(), (std::vector<std::string>{"id", "Auto", "visit"}));
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST(TopLevelErrorReport, ShowsTheErrorAndCarriesOn) {
    RecordingPrompt prompt;
    QAction action(nullptr);
    int runs = 0;
    QObject::connect(&action, &QAction::triggered, Guarded(prompt, [&runs] {
                         ++runs;
                         throw Error("记录数据库出错");
                     }));
    action.trigger();
    action.trigger();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(prompt.errors, (std::vector<std::string>{"记录数据库出错", "记录数据库出错"}));
}

// A command that fails half-way with its busy panel up leaves a window that
// still takes input: the panel is gone by the time the report shows.
TEST_F(MainWindowTest, AnErrorEscapingACommandTakesTheBusyPanelDown) {
    Start();
    TMainFrm& w = *window_;
    bool shownAtReport = true;
    class AtReport final : public Prompt {
    public:
        explicit AtReport(std::function<void()> at) : at_(std::move(at)) {}
        void Message(const std::string&) override {}
        bool Confirm(const std::string&) override { return false; }
        void Error(const std::string& text) override {
            at_();
            errors.push_back(text);
        }
        std::vector<std::string> errors;

    private:
        std::function<void()> at_;
    } report([&] { shownAtReport = w.MsgPan->isVisible(); });
    QAction action(nullptr);
    QObject::connect(&action, &QAction::triggered, Guarded(report, w, [&w] {
                         w.ShowBusy("正在获取域名列表...");
                         throw std::logic_error("ApiRequest: no action 10 in ApiActions");
                     }));
    action.trigger();
    EXPECT_EQ(report.errors, std::vector<std::string>{"ApiRequest: no action 10 in ApiActions"});
    EXPECT_FALSE(shownAtReport);
    EXPECT_FALSE(w.MsgPan->isVisible());
}

}  // namespace
}  // namespace halvorn
