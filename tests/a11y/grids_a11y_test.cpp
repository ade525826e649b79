// The two grids as a screen reader meets them over AT-SPI, in the whole
// program signed in against the stand-in: what the tables expose, where the
// focus is said to be, and selecting rows the way a screen reader does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>
#include <string>

#include "core/ComVar.h"
#include "records/RecordPage.h"
#include "shell/Main.h"
#include "support/accessibility_bus.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/shell_tools.h"
#include "support/signed_in_window.h"
#include "widgets/StringGrid.h"

namespace halvorn::test {
namespace {

using namespace std::chrono_literals;

bool Focused(const HeardEvent& e) { return e.type.starts_with("object:state-changed:focused") && e.detail1 == 1; }

class GridsOverAtspi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(window_.Open({.stopTimer = true}));
        w().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w()));
        Act("Act_RefreshDomain")->trigger();
        ASSERT_EQ(Grid1().RowCount(), 4);
        // Listening starts after the sign-in: while a screen reader listens,
        // Qt hands every key to the accessibility bus first and handles it
        // when the bus gives it back, so typing takes a round trip.
        bus_.Listen();
        bus_.ClearEvents();
        ASSERT_TRUE(bus_.WaitForApplication(::getpid()));
        EXPECT_EQ(bus_.Applications().size(), 1u) << "this process alone is on its private bus";
        app_ = bus_.Application(::getpid());
        ASSERT_TRUE(app_.valid());
    }

    void TearDown() override { bus_.StopListening(); }

    TMainFrm& w() { return window_.w(); }
    StringGrid& Grid1() { return *Child<StringGrid>(w(), "Grid1"); }
    StringGrid& Grid2() { return *Child<StringGrid>(w(), "Grid2"); }
    QAction* Act(const char* name) { return Child<QAction>(w(), name); }

    AccessibleObject Table(const char* name) { return bus_.Find(app_, "table", name); }
    AccessibleObject CellAt(const AccessibleObject& table, int row, int column) {
        return bus_.CellAt(table, row, column);
    }
    // The focus as a screen reader hears it move: the object of the last
    // focus event, once `object` has had one.
    bool FocusGoesTo(const AccessibleObject& object) {
        return bus_.WaitForEvent([&](const HeardEvent& e) { return Focused(e) && e.source == object; });
    }
    // The opening of a menu, as a screen reader hears it.
    bool MenuShown() {
        return WaitFor(
            [&] {
                for (const ShowingEvent& e : bus_.ShowingEvents(::getpid()))
                    if (e.shown && e.sourceRole == "popup menu") return true;
                return false;
            },
            5s, 50ms);
    }
    // A key as the user presses it; it takes effect once the bus has seen it.
    static void Press(QWidget* to, Qt::Key key, Qt::KeyboardModifiers modifiers, const std::function<bool()>& done) {
        QTest::keyClick(to, key, modifiers);
        EXPECT_TRUE(QTest::qWaitFor(done, 5000)) << "key " << key;
    }
    void View(int row) {
        ClickRow(Grid1(), row);
        Act("Act_ViewRecord")->trigger();
    }

    RecordingPrompt prompt_;
    SignedInWindow window_{prompt_};
    AccessibilityBus& bus_ = AccessibilityBus::Get();
    AccessibleObject app_;
};

TEST_F(GridsOverAtspi, TheTablesShowTheirVisibleColumnsAndSayWhatTheyHold) {
    const AccessibleObject domains = Table("域名列表");
    ASSERT_TRUE(domains.valid()) << "the domain table is named for what it holds";
    EXPECT_EQ(bus_.Read(domains).columns, 4) << "the hidden id column is no column";
    EXPECT_EQ(bus_.RowCount(domains), 3);
    const char* headings[] = {"域名", "记录数", "状态", "域名解析记录"};
    const char* firstRow[] = {"example.com", "6", "启动", "双击查看"};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(bus_.ColumnDescription(domains, c), headings[c]);
        const AccessibleNode cell = bus_.Read(CellAt(domains, 0, c));
        EXPECT_EQ(cell.name, firstRow[c]);
        EXPECT_EQ(cell.role, "table cell");
    }
    EXPECT_EQ(bus_.Children(domains).size(), 4u * 4u) << "a heading row and three rows of four cells";

    // Each domain's records name the domain, and the page change says so,
    // also when the name is the one it had before.
    const struct {
        int row;
        const char* name;
        int rows;
    } views[] = {{1, "记录列表：example.com", 6}, {2, "记录列表：示例.cn", 1}, {2, "记录列表：示例.cn", 1}};
    for (const auto& v : views) {
        bus_.ClearEvents();
        View(v.row);
        const AccessibleObject records = Table(v.name);
        ASSERT_TRUE(records.valid()) << v.name;
        EXPECT_EQ(bus_.Read(records).columns, 9) << v.name;
        EXPECT_EQ(bus_.RowCount(records), v.rows) << v.name;
        EXPECT_TRUE(bus_.WaitForEvent([&](const HeardEvent& e) {
            return e.type == "object:property-change:accessible-name" && e.source == records;
        })) << v.name;
        Child<QToolButton>(w(), "SpeedButton12")->click();
    }
}

TEST_F(GridsOverAtspi, TheFocusIsOnACellAndComesBackToItAfterAMenuOrADialog) {
    const AccessibleObject domains = Table("域名列表");
    ASSERT_TRUE(domains.valid());
    // The focus comes to the grid (from the window's other controls, or
    // with the window itself).
    Grid1().clearFocus();
    bus_.ClearEvents();
    Grid1().setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(FocusGoesTo(CellAt(domains, 0, 0))) << "row 1 after a list";

    Press(&Grid1(), Qt::Key_Down, {}, [&] { return Grid1().SelectedRow() == 2; });
    Press(&Grid1(), Qt::Key_Down, {}, [&] { return Grid1().SelectedRow() == 3; });
    const AccessibleObject chosen = CellAt(domains, 2, 0);
    EXPECT_TRUE(bus_.Read(chosen).Has("selected"));

    // Shift+F10 opens the menu, and the screen reader hears it open with its
    // first command ready.
    bus_.ClearEvents();
    QMenu* menu = Child<QMenu>(w(), "PopupMenu1");
    Press(&Grid1(), Qt::Key_F10, Qt::ShiftModifier, [&] { return menu->isVisible(); });
    ASSERT_TRUE(menu->isVisible());
    EXPECT_TRUE(MenuShown()) << "the menu is announced";
    EXPECT_TRUE(bus_.WaitForEvent([&](const HeardEvent& e) {
        if (!Focused(e)) return false;
        const AccessibleNode item = bus_.Read(e.source);
        return item.role == "menu item" && item.name == "查看记录";
    }));

    bus_.ClearEvents();
    Press(menu, Qt::Key_Escape, {}, [&] { return !menu->isVisible(); });
    EXPECT_FALSE(menu->isVisible());
    EXPECT_TRUE(FocusGoesTo(chosen)) << "back to the row last selected";
    EXPECT_EQ(QApplication::focusWidget(), &Grid1());

    bus_.ClearEvents();
    WhenModal about([](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });  // handled in the dialog's loop
    w().SpeedButton1Click();
    ASSERT_NE(about.seen(), nullptr);
    // A window manager gives the window back its activation when the box
    // closes; this display has none.
    if (!w().isActiveWindow()) w().activateWindow();
    EXPECT_TRUE(FocusGoesTo(chosen)) << "back from a dialog too";
    EXPECT_EQ(Grid1().SelectedRow(), 3);
}

TEST_F(GridsOverAtspi, ARowSelectedOverTheBusIsTheOneEveryCommandUses) {
    const AccessibleObject domains = Table("域名列表");
    ASSERT_TRUE(domains.valid());
    ASSERT_FALSE(Act("Act_DelDomain")->isEnabled()) << "a fresh list: nothing chosen yet";

    // A table's row selection, as Orca's selection commands make it.
    EXPECT_TRUE(bus_.AddRowSelection(domains, 1));
    EXPECT_TRUE(bus_.IsRowSelected(domains, 1));
    EXPECT_EQ(window_.session.CurrentDomainId, "11");
    EXPECT_EQ(Child<QLabel>(w(), "Panel2")->text(), QStringLiteral("域名：示例.cn"));
    EXPECT_TRUE(Act("Act_DelDomain")->isEnabled());
    EXPECT_TRUE(Act("Act_PauseDomain")->isEnabled());
    EXPECT_FALSE(Act("Act_StartDomain")->isEnabled());

    // A cell's own action, as a screen reader's "activate" on a cell does.
    const AccessibleObject paused = CellAt(domains, 2, 1);
    ASSERT_GE(bus_.ActionCount(paused), 1);
    EXPECT_TRUE(bus_.DoAction(paused, 0));
    EXPECT_EQ(window_.session.CurrentDomainId, "12");
    EXPECT_TRUE(Act("Act_StartDomain")->isEnabled());
    EXPECT_EQ(Grid1().SelectedRow(), 3);
    Act("Act_DelDomain")->trigger();
    EXPECT_EQ(prompt_.confirmations, (std::vector<std::string>{"确实要删除域名[empty.example]吗？"}))
        << "the command asks about the row the screen reader chose";

    // The same on the record page.
    View(1);
    const AccessibleObject records = Table("记录列表：example.com");
    ASSERT_TRUE(records.valid());
    ASSERT_EQ(Grid2().RowCount(), 7);
    prompt_.Clear();
    EXPECT_TRUE(bus_.AddRowSelection(records, 3));
    EXPECT_TRUE(Act("Act_EditRecord")->isEnabled());
    EXPECT_TRUE(Act("Act_ChgStatus")->isEnabled());
    EXPECT_EQ(Grid2().Cell(kIdColumn, Grid2().SelectedRow()), "104");
    Act("Act_DelRecord")->trigger();
    EXPECT_EQ(prompt_.confirmations, (std::vector<std::string>{"确实要删除 A记录：@［电信］ 吗？"}));
}

}  // namespace
}  // namespace halvorn::test
