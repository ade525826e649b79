/*
 * Drives the program's real main window through Qt events and checks what a user would see:
 * captions, geometry, grids, commands, menus, status panels, the busy panel and the handling of a
 * bad store file. The fixture builds a Program on a temporary home directory, shows its window,
 * dismisses the login that follows, and lets tests reach controls by object name. Creation and
 * showing are separate steps, because some behaviour belongs to the time between them. The tests
 * read results back through the session state and the recording prompt they share with the
 * program. Two tests near the end check the Guarded wrapper with actions of their own.
 */
#include "shell/Main.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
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
#include <QWidget>

#include <filesystem>
#include <functional>
#include <stdexcept>

#include "widgets/BusyPanel.h"
#include "widgets/Guarded.h"
#include "widgets/StringGrid.h"
#include "shell/Program.h"
#include "shell/Tray.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/paint_counter.h"
#include "support/recording_prompt.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::Child;

using test::RecordingPrompt;
using test::TempDir;

// Converts to UTF-8, so Chinese captions can be compared with plain string literals and print
// readably when a check fails.
std::string S(const QString& s) { return s.toStdString(); }

// The main window as the program makes and starts it. Nothing is
// remembered, so the session start asks for a login; the dialog is closed.
class MainWindowTest : public ::testing::Test {
protected:
    // Builds the program without showing its window. When program_ already holds one, the new
    // Program is constructed before the assignment destroys the old, so a test that restarts must
    // call program_.reset() first to keep the two from overlapping.
    void Create() {
        program_ = std::make_unique<Program>(session_, AppLocation{"/opt/halvorn/halvorn-dns", home_.withSlash()},
                                             prompt_,
                                             ProgramPlaces{home_ / "key", home_ / "autostart",
                                                           &QSystemTrayIcon::isSystemTrayAvailable});
        // Borrowed from program_: the pointer dangles once program_ is reset, until the next
        // Create() sets it again.
        window_ = &program_->MainFrm();
    }
    // Shows the window and closes the login dialog. The assertion at the end returns from this
    // function only, so a test that must stop on failure wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void Show() {
        // The closer has to be waiting before show(), since the dialog may come up inside show()
        // or inside processEvents(), and a modal dialog with nobody to close it would hang the
        // test.
        test::WhenModal login([](QWidget* dialog) { dialog->close(); });
        window_->show();
        QApplication::processEvents();
        ASSERT_NE(login.seen(), nullptr) << "the session start asked for a login";
    }
    void Start() {
        Create();
        Show();
    }

    // The window's controls, by object name.
    template <class T>
    T* Get(const char* name) const {
        return Child<T>(*window_, name);
    }
    QAction* Act(const char* name) const { return Get<QAction>(name); }
    QToolButton* Button(const char* name) const { return Get<QToolButton>(name); }

    // Order matters: members are destroyed in reverse, so program_ goes first, while the
    // directory, session and prompt it works with still exist. The tests see the program's changes
    // in session_ and prompt_, so it uses these very objects and they must outlive it.
    TempDir home_;
    SessionState session_;
    RecordingPrompt prompt_;
    std::unique_ptr<Program> program_;
    TMainFrm* window_ = nullptr;
};

TEST_F(MainWindowTest, WindowFrameAndSessionAfterStart) {
    // A stale id is planted so that the later check for an empty one proves a reset, not merely a
    // default value.
    session_.CurrentDomainId = "left over";
    Create();
    EXPECT_TRUE(session_.FirstActivate) << "creation resets the session";
    ASSERT_NO_FATAL_FAILURE(Show());
    TMainFrm& w = *window_;
    EXPECT_EQ(S(w.windowTitle()), "Halvorn智能DNS");
    EXPECT_EQ(w.size(), QSize(750, 516));
    EXPECT_EQ(w.minimumSize(), w.maximumSize()) << "the user cannot resize it";
    EXPECT_TRUE(w.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(w.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(w.ActivePageName(), "pgDomainList");
    // The record page exists by now, although Create() alone does not build it; showing the window
    // does.
    EXPECT_EQ(Get<QWidget>("pgRecordList")->objectName(), "pgRecordList");
    EXPECT_FALSE(session_.FirstActivate) << "the first showing started the session";
    EXPECT_EQ(session_.CurrentDomainId, "");
    EXPECT_EQ(session_.AppPath, home_.withSlash());
    EXPECT_EQ(session_.ExeName, "/opt/halvorn/halvorn-dns");
    // The timer is set to 1000 ms but stands still, as the login was closed without being
    // completed.
    EXPECT_FALSE(Get<QTimer>("Timer1")->isActive());
    EXPECT_EQ(Get<QTimer>("Timer1")->interval(), 1000);
    EXPECT_FALSE(Get<BusyPanel>("MsgPan")->isVisible());
    // Horizontally this is the middle of the 750 pixel window: 226 pixels are free on the left and
    // 750 - 226 - 297 = 227 on the right.
    EXPECT_EQ(Get<BusyPanel>("MsgPan")->geometry(), QRect(226, 212, 297, 73));
    EXPECT_EQ(S(Get<QLabel>("Panel1")->text()), "用户：");
    EXPECT_EQ(S(Get<QLabel>("Panel2")->text()), "域名：");
    EXPECT_EQ(w.PanelText(0), "未登录");
    EXPECT_EQ(w.PanelText(1), "剩余更新时间：");
    EXPECT_EQ(w.PanelText(2), "本机当前IP：");
    EXPECT_TRUE(prompt_.errors.empty());
}

// The count changes every second while the window shows: a new count
// repaints the characters of panel 1 that changed and nothing else of the
// window, draws the same pixels a whole repaint would, and is what a screen
// reader reads.
TEST_F(MainWindowTest, ANewCountRepaintsOnlyTheCharactersThatChanged) {
    Start();
    TMainFrm& w = *window_;
    auto* bar = Get<QStatusBar>("SB1");
    // The panel labels are named SB1Panel0 to SB1Panel2, with the same index that SetPanelText()
    // and PanelText() take.
    auto* countdown = bar->findChild<QLabel*>(QStringLiteral("SB1Panel1"));
    ASSERT_NE(countdown, nullptr);
    // The first text is painted out before any filter is installed; otherwise its repaint would be
    // counted together with the one under test.
    w.SetPanelText(1, "剩余更新时间：00时04分59秒");
    QApplication::processEvents();

    std::vector<QRect> repainted;
    // Records the bounding rectangle of each paint event. Returning false passes the event on, so
    // the label still paints itself and the pixel comparison further down has something to
    // compare.
    struct Watch : QObject {
        std::vector<QRect>* rects;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) rects->push_back(static_cast<QPaintEvent*>(e)->rect());
            return false;
        }
    } watch;
    watch.rects = &repainted;
    countdown->installEventFilter(&watch);
    test::PaintCounter others[3];
    // The index printed on failure follows this order: 0 is the status bar itself, 1 is panel 0, 2
    // is panel 2.
    QWidget* neighbours[] = {bar, bar->findChild<QLabel*>(QStringLiteral("SB1Panel0")),
                             bar->findChild<QLabel*>(QStringLiteral("SB1Panel2"))};
    for (int i = 0; i < 3; ++i) neighbours[i]->installEventFilter(&others[i]);

    // Only the last digit differs, 59 to 58, which is one character of the sixteen in the text.
    w.SetPanelText(1, "剩余更新时间：00时04分58秒");
    QApplication::processEvents();
    EXPECT_EQ(w.PanelText(1), "剩余更新时间：00时04分58秒");
    // Fatal on failure, because the next check reads element 0.
    ASSERT_EQ(repainted.size(), 1u);
    // A quarter of the label leaves room for a margin around the changed digit but rules out a
    // repaint of the whole text.
    EXPECT_LT(repainted[0].width(), countdown->width() / 4) << "more than the last digits";
    for (int i = 0; i < 3; ++i) EXPECT_EQ(others[i].paints, 0) << i;
    // The grab() below paints the whole label again; with the filter gone, that repaint is not
    // recorded.
    countdown->removeEventFilter(&watch);

    // What the window shows after the partial repaint, beside a whole one.
    const QPoint at = countdown->mapTo(&w, QPoint(0, 0));
    // grabWindow() reads the pixels already on screen, while grab() renders the label afresh. Both
    // images are converted to one format because QImage compares unequal when the formats differ.
    const QImage shown = QGuiApplication::primaryScreen()
                             ->grabWindow(w.winId(), at.x(), at.y(), countdown->width(), countdown->height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, countdown->grab().toImage().convertToFormat(QImage::Format_RGB32));
    EXPECT_EQ(S(QAccessible::queryAccessibleInterface(countdown)->text(QAccessible::Name)),
              "剩余更新时间：00时04分58秒");
}

TEST_F(MainWindowTest, GridsShowHeadingsAndOneEmptyRow) {
    Start();
    // A width of 0 marks a column that must be hidden. The last entry of each grid is such a
    // column: it has an empty heading, and its width is not checked.
    const struct {
        StringGrid* grid;
        std::vector<std::pair<const char*, int>> columns;
    } grids[] = {
        {Get<StringGrid>("Grid1"), {{"域名", 350}, {"记录数", 120}, {"状态", 120}, {"域名解析记录", 120}, {"", 0}}},
        {Get<StringGrid>("Grid2"),
         {{"主机记录", 80}, {"记录类型", 80}, {"线路类型", 80}, {"记录值", 150}, {"MX优先级", 64}, {"TTL", 64},
          {"同步更新", 64}, {"状态", 64}, {"状态切换", 64}, {"", 0}}},
    };
    for (const auto& g : grids) {
        // Fatal on mismatch, since the loop below indexes the expected columns by the grid's own
        // count.
        ASSERT_EQ(g.grid->ColumnCount(), static_cast<int>(g.columns.size()));
        for (int c = 0; c < g.grid->ColumnCount(); ++c) {
            const auto& [heading, width] = g.columns[static_cast<std::size_t>(c)];
            EXPECT_EQ(S(g.grid->Heading(c)), heading);
            EXPECT_EQ(g.grid->isColumnHidden(c), width == 0) << heading;
            if (width) {
                EXPECT_EQ(g.grid->columnWidth(c), width) << heading;
            }
            // Cell() takes column, then row, and row 0 is the heading row. An empty grid therefore
            // has RowCount() 2: the headings plus one blank row, row 1, which is selected.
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
    // The tool tip is the hint followed by the command's keys.
    const struct {
        QAction* action;
        const char* caption;
        const char* hint;
        const char* keys;
        bool enabled;
        QToolButton* button;
    } commands[] = {
        {Act("Act_Login"), "登录", "登录Qelvio", "", true, Button("SpeedButton5")},
        {Act("Act_AddDomain"), "添加", "添加域名", " (Insert, Ctrl+N)", true, Button("SpeedButton3")},
        {Act("Act_DelDomain"), "删除", "删除域名", " (Delete)", false, Button("SpeedButton4")},
        {Act("Act_StartDomain"), "启动", "启动域名", "", false, Button("SpeedButton2")},
        {Act("Act_PauseDomain"), "暂停", "暂停域名", "", false, Button("SpeedButton6")},
        {Act("Act_RefreshDomain"), "刷新", "刷新域名", " (F5)", true, Button("SpeedButton9")},
        {Act("Act_NewRecord"), "新建", "新建记录", " (Insert, Ctrl+N)", true, Button("SpeedButton11")},
        {Act("Act_DelRecord"), "删除", "删除记录", " (Delete)", false, Button("SpeedButton10")},
        {Act("Act_EditRecord"), "编辑", "编辑记录", " (F2)", false, Button("SpeedButton8")},
        {Act("Act_RefreshRecord"), "刷新", "刷新记录", " (F5)", true, Button("SpeedButton7")},
        {Act("Act_ViewRecord"), "查看记录", nullptr, "", true, nullptr},
        {Act("Act_ChgStatus"), "状态切换", nullptr, "", false, nullptr},
        {Act("Act_Back"), "返回", "返回域名列表", " (Alt+Left, Backspace)", true, Button("SpeedButton12")},
        {Act("Act_About"), "关于", "关于Halvorn智能DNS", " (F1)", true, Button("SpeedButton1")},
    };
    for (const auto& c : commands) {
        // For Act_AddDomain this gives "添加域名" followed by " (Insert, Ctrl+N)"; a command without
        // keys shows the bare hint.
        const std::string tip = c.hint ? std::string(c.hint) + c.keys : "";
        EXPECT_EQ(S(c.action->text()), c.caption);
        EXPECT_EQ(c.action->isEnabled(), c.enabled) << c.caption;
        // A QAction with no tool tip set returns one derived from its text, so entries without a
        // hint are not compared here.
        if (c.hint) {
            EXPECT_EQ(S(c.action->toolTip()), tip);
        }
        // Act_ViewRecord and Act_ChgStatus have no tool button; the button checks do not apply to
        // them.
        if (!c.button) continue;
        EXPECT_EQ(S(c.button->text()), c.caption);
        EXPECT_EQ(S(c.button->toolTip()), tip);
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
    Act("Act_DelDomain")->setEnabled(true);
    EXPECT_TRUE(Button("SpeedButton4")->isEnabled());

    EXPECT_EQ(S(Button("SpeedButton1")->text()), "关于");
    EXPECT_EQ(S(Button("SpeedButton1")->toolTip()), "关于Halvorn智能DNS (F1)");
    EXPECT_EQ(S(Button("SpeedButton12")->text()), "返回");
    EXPECT_EQ(S(Button("SpeedButton12")->toolTip()), "返回域名列表 (Alt+Left, Backspace)");
    for (QToolButton* b : {Button("SpeedButton1"), Button("SpeedButton12")})
        EXPECT_FALSE(b->icon().pixmap(24, 24).isNull());
    EXPECT_FALSE(w.windowIcon().pixmap(32, 32).isNull()) << "the program icon";
}

// Each menu carries every command of its page, its default first; the page's
// other tool commands follow a separator.
TEST_F(MainWindowTest, PopupMenusListTheirCommandsWithTheDefaultFirst) {
    Start();
    // Lists a menu by object name, because captions repeat: "删除" and "刷新" each belong to two
    // commands. Separators become "-", so their position is compared as well.
    const auto entries = [](QMenu* menu) {
        std::vector<std::string> names;
        for (QAction* a : menu->actions()) names.push_back(a->isSeparator() ? "-" : S(a->objectName()));
        return names;
    };
    EXPECT_EQ(entries(Get<QMenu>("PopupMenu1")),
              (std::vector<std::string>{"Act_ViewRecord", "Act_AddDomain", "Act_DelDomain", "Act_StartDomain",
                                        "Act_PauseDomain", "Act_RefreshDomain", "-", "Act_Login", "Act_About"}));
    // The default entry is a property of its own in QMenu; standing first in the list does not set
    // it, so both are checked.
    EXPECT_EQ(Get<QMenu>("PopupMenu1")->defaultAction(), Act("Act_ViewRecord"));
    EXPECT_EQ(entries(Get<QMenu>("PopupMenu2")),
              (std::vector<std::string>{"Act_ChgStatus", "Act_NewRecord", "Act_DelRecord", "Act_EditRecord",
                                        "Act_RefreshRecord", "-", "Act_Back"}));
    EXPECT_EQ(Get<QMenu>("PopupMenu2")->defaultAction(), Act("Act_ChgStatus"));
}

// A hint is a tool tip only: hovering any button or menu entry leaves the three
// panels on screen with what the program wrote there.
TEST_F(MainWindowTest, HoverLeavesTheStatusPanels) {
    Start();
    TMainFrm& w = *window_;
    const std::vector<std::string> texts = {"已登录", "剩余更新时间：4分59秒", "本机当前IP：192.0.2.7"};
    for (int i = 0; i < 3; ++i) w.SetPanelText(i, texts[static_cast<std::size_t>(i)]);
    // Checks visibility as well as text: a temporary message in a QStatusBar hides its ordinary
    // widgets without changing what they hold, so the texts alone would still match.
    const auto intact = [&](const std::string& where) {
        for (int i = 0; i < 3; ++i) {
            const auto* panel = Get<QStatusBar>("SB1")->findChild<QLabel*>(QStringLiteral("SB1Panel%1").arg(i));
            ASSERT_NE(panel, nullptr);
            EXPECT_TRUE(panel->isVisible()) << "panel " << i << " hidden after " << where;
            EXPECT_EQ(w.PanelText(i), texts[static_cast<std::size_t>(i)]) << where;
        }
        EXPECT_EQ(S(Get<QStatusBar>("SB1")->currentMessage()), "") << where;
    };
    // The event loop has to run after the move, so that the enter and hover events, and any status
    // tip they cause, are handled before the panels are examined.
    const auto hover = [&](QWidget* widget, QPoint at, const std::string& where) {
        QTest::mouseMove(widget, at);
        QApplication::processEvents();
        intact(where);
    };
    // Uses popup(), which returns at once, where exec() would block until the menu closed. The
    // menu must be exposed before the mouse moves over it, and the panels are checked once more
    // after it is hidden.
    const auto hoverMenu = [&](QMenu* menu) {
        menu->popup(w.mapToGlobal(QPoint(200, 200)));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
        for (QAction* a : menu->actions()) {
            hover(menu, menu->actionGeometry(a).center(), S(menu->objectName()) + " " + S(a->text()));
            // Disabled entries and separators are hovered too, but need not become the active
            // entry, so only enabled commands are used to prove that the mouse arrived.
            if (a->isEnabled() && !a->isSeparator()) {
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
        {Get<QWidget>("pgDomainList"),
         {Button("SpeedButton5"), Button("SpeedButton3"), Button("SpeedButton4"), Button("SpeedButton2"),
          Button("SpeedButton6"), Button("SpeedButton9"), Button("SpeedButton1")},
         Get<QMenu>("PopupMenu1")},
        {Get<QWidget>("pgRecordList"),
         {Button("SpeedButton12"), Button("SpeedButton11"), Button("SpeedButton10"), Button("SpeedButton8"),
          Button("SpeedButton7")},
         Get<QMenu>("PopupMenu2")},
    };
    // Disabled commands are hovered too, then every one enabled.
    for (const bool allEnabled : {false, true}) {
        // The second pass enables the commands through their actions, which the buttons follow, so
        // entries that start disabled are also hovered in their enabled state.
        if (allEnabled)
            for (QAction* a : w.findChildren<QAction*>()) a->setEnabled(true);
        for (const auto& p : pages) {
            // The buttons of a page are visible only while that page is the current one, and the
            // hover needs them visible.
            Get<QStackedWidget>("ViewSel")->setCurrentWidget(p.page);
            QApplication::processEvents();
            for (QToolButton* b : p.buttons) {
                ASSERT_TRUE(b->isVisible()) << S(b->objectName());
                hover(b, b->rect().center(), S(b->objectName()));
                // Moving onto the status bar makes the mouse leave the button, so the state after
                // leaving is checked too and the next button is entered from outside.
                hover(Get<QStatusBar>("SB1"), Get<QStatusBar>("SB1")->rect().center(), "leaving " + S(b->objectName()));
            }
            hoverMenu(p.menu);
        }
        // This menu is not listed with either page, so it is hovered once per pass.
        hoverMenu(Get<QMenu>("PopupMenu3"));
    }
    // An empty status tip leaves Qt nothing to send to the status bar on hover, which also covers
    // commands the mouse never reached.
    for (QAction* a : w.findChildren<QAction*>()) EXPECT_EQ(S(a->statusTip()), "") << S(a->objectName());
}

TEST_F(MainWindowTest, ARecordPageAskedForBeforeTheWindowShowsKeepsTheChosenDomainAndIsBuiltOnce) {
    Create();
    TMainFrm& w = *window_;
    // Looks the page up directly, because here its absence is the expected result.
    ASSERT_EQ(w.findChild<QWidget*>("pgRecordList"), nullptr);
    // Three rows are the heading row and two domains, in rows 1 and 2.
    Get<StringGrid>("Grid1")->SetRowCount(3);
    Get<StringGrid>("Grid1")->SetCell(0, 1, "a.example");
    Get<StringGrid>("Grid1")->SetCell(0, 2, "b.example");
    Get<StringGrid>("Grid1")->SetCell(4, 2, "2");  // its id
    // Selecting a row writes its domain into the caption at once, before the window has ever been
    // shown.
    Get<StringGrid>("Grid1")->SelectRow(2);  // the second domain
    EXPECT_EQ(S(Get<QLabel>("Panel2")->text()), "域名：b.example");

    // Asking for the records builds the page on demand. The caption label is then moved onto it
    // and has to keep the domain chosen earlier.
    w.records();
    ASSERT_NE(w.findChild<QWidget*>("pgRecordList"), nullptr);
    EXPECT_TRUE(Get<QWidget>("pgRecordList")->isAncestorOf(Get<QLabel>("Panel2")))
        << "the caption moved onto the record page's band";
    EXPECT_EQ(S(Get<QLabel>("Panel2")->text()), "域名：b.example");
    ASSERT_NE(w.findChild<StringGrid*>("Grid2"), nullptr);
    EXPECT_EQ(S(Get<StringGrid>("Grid2")->Heading(0)), "主机记录");

    ASSERT_NO_FATAL_FAILURE(Show());
    // Two pages are the domain list and the record list; a count of 3 would mean that showing the
    // window had added a second record page.
    EXPECT_EQ(Get<QStackedWidget>("ViewSel")->count(), 2) << "the showing does not build it again";
    Act("Act_ViewRecord")->trigger();
    EXPECT_EQ(w.ActivePageName(), "pgRecordList");
    EXPECT_TRUE(Get<QLabel>("Panel2")->isVisible());
    EXPECT_TRUE(Button("SpeedButton12")->isVisible());
}

TEST_F(MainWindowTest, ViewAndBackSwitchPagesAndKeepTheRows) {
    Start();
    TMainFrm& w = *window_;
    Get<StringGrid>("Grid1")->SetRowCount(3);
    Get<StringGrid>("Grid1")->SetCell(0, 2, "example.com");
    // Counts how often the refresh command fires, which tells a page switch that loads records
    // from one that does not.
    QSignalSpy refreshes(Act("Act_RefreshRecord"), &QAction::triggered);

    // Viewing switches the page and triggers the refresh command once; the way back through the
    // button must leave that count at 1 and the grid's rows untouched.
    Get<StringGrid>("Grid1")->GridDoubleClick();  // as a double-click on the heading does
    EXPECT_EQ(w.ActivePageName(), "pgRecordList");
    EXPECT_EQ(refreshes.count(), 1) << "viewing loads the records";

    Button("SpeedButton12")->click();
    EXPECT_EQ(w.ActivePageName(), "pgDomainList");
    EXPECT_EQ(refreshes.count(), 1) << "going back reloads nothing";
    EXPECT_EQ(Get<StringGrid>("Grid1")->RowCount(), 3);
    EXPECT_EQ(Get<StringGrid>("Grid1")->Cell(0, 2), "example.com");
}

using test::PaintCounter;

TEST_F(MainWindowTest, BusyPanelIsPaintedBeforeShowBusyReturns) {
    Start();
    TMainFrm& w = *window_;
    PaintCounter counter;
    Get<BusyPanel>("MsgPan")->Lb_Msg->installEventFilter(&counter);

    // No processEvents() may be added between this call and the checks: it would paint the panel
    // itself and hide a ShowBusy() that returns too early.
    w.ShowBusy("正在获取域名列表...");
    EXPECT_TRUE(Get<BusyPanel>("MsgPan")->isVisible());
    EXPECT_GE(counter.paints, 1) << "the caller blocks next, so the panel must be on screen already";
    EXPECT_EQ(S(Get<BusyPanel>("MsgPan")->Lb_Msg->text()), "正在获取域名列表...");

    // The panel is already visible now, so a new text has to force another paint rather than rely
    // on the one that comes with showing it.
    const int before = counter.paints;
    w.ShowBusy("正在更新数据...");
    EXPECT_GT(counter.paints, before);
    EXPECT_EQ(S(Get<BusyPanel>("MsgPan")->Lb_Msg->text()), "正在更新数据...");
    // The label must be at least as wide as its text, so the message is not cut off, while the
    // panel around it keeps its geometry.
    EXPECT_GE(
        Get<BusyPanel>("MsgPan")->Lb_Msg->width(),
        Get<BusyPanel>("MsgPan")->Lb_Msg->fontMetrics().horizontalAdvance(Get<BusyPanel>("MsgPan")->Lb_Msg->text()));
    EXPECT_EQ(Get<BusyPanel>("MsgPan")->geometry(), QRect(226, 212, 297, 73)) << "the panel keeps its place";

    w.HideBusy();
    EXPECT_FALSE(Get<BusyPanel>("MsgPan")->isVisible());
}

// Loaded at start, but played only while the panel shows: an idle window
// gets no wake-ups from it.
TEST_F(MainWindowTest, BusyClipIsLoadedAtStartAndPlaysWhileThePanelShows) {
    Start();
    QMovie* clip = Get<BusyPanel>("MsgPan")->Animate1->movie();
    ASSERT_NE(clip, nullptr);
    // More than one frame means the clip has really been read and can animate, even though it is
    // not running yet.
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
    // The file has to be in place before Start(), because the migration runs during the program's
    // start.
    test::StoreFile::Shipped(home_ / "data.mdb");
    Start();
    EXPECT_EQ(test::StoreFile(home_ / "data.mdb").Columns(), (std::vector<std::string>{"id", "Auto", "visit", "domain"}));
    // Ends the first program before the second opens the same file. Creation resets FirstActivate
    // in the shared session, so the second Start() is asked for a login again, as Show() requires.
    program_.reset();
    Start();  // the columns exist now; the migration fails and nobody hears of it
    EXPECT_EQ(test::StoreFile(home_ / "data.mdb").Columns(), (std::vector<std::string>{"id", "Auto", "visit", "domain"}));
    EXPECT_TRUE(prompt_.errors.empty());
}

// A data.mdb that is no database is told at start with the reason and the
// file, not later as a missing column; the start goes on.
TEST_F(MainWindowTest, StartTellsOfAStoreTheMigrationCannotUse) {
    // Written before the start, so the migration meets 4096 bytes of plain text where it expects a
    // database.
    test::WriteFile(home_ / "data.mdb", std::string(4096, 'x'));
    Start();
    EXPECT_TRUE(window_->isVisible());
    // The whole list is compared, so exactly one report is allowed. It joins the fixed prefix, the
    // database's reason and the path of the file.
    EXPECT_EQ(prompt_.errors,
              (std::vector<std::string>{"记录数据库出错！file is not a database: " + (home_ / "data.mdb").string()}));
}

TEST(TopLevelErrorReport, ShowsTheErrorAndCarriesOn) {
    RecordingPrompt prompt;
    QAction action(nullptr);
    int runs = 0;
    // trigger() runs the slot synchronously, and an exception must not escape through Qt's signal
    // delivery, so the wrapper has to catch it and pass its text to the prompt. The second trigger
    // shows that the connection still works after a failure.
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
    // Starts as true, so the check below also fails if the report callback never runs.
    bool shownAtReport = true;
    RecordingPrompt report;
    // Samples the panel at the moment of the report; looking only afterwards could not tell
    // whether it went down before or after the message.
    report.onError = [&](const std::string&) { shownAtReport = Get<BusyPanel>("MsgPan")->isVisible(); };
    QAction action(nullptr);
    // This form of Guarded also takes the window, whose busy panel must come down. The command
    // never calls HideBusy() itself, so the panel can only be hidden by the wrapper. The exception
    // is a std::logic_error here, where the test above throws Error.
    QObject::connect(&action, &QAction::triggered, Guarded(report, w, [&w] {
                         w.ShowBusy("正在获取域名列表...");
                         throw std::logic_error("ApiRequest: no action 10 in ApiActions");
                     }));
    action.trigger();
    EXPECT_EQ(report.errors, std::vector<std::string>{"ApiRequest: no action 10 in ApiActions"});
    EXPECT_FALSE(shownAtReport);
    EXPECT_FALSE(Get<BusyPanel>("MsgPan")->isVisible());
}

}  // namespace
}  // namespace halvorn
