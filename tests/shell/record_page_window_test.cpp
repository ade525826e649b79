// The record page inside the whole program: its toolbar, grid and editor
// dialog as the main window wires them, against the stand-in and a real
// data.mdb.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "records/RecordPage.h"
#include "records/dRecord.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/signed_in_window.h"
#include "support/store_file.h"
#include "widgets/BusyPanel.h"
#include "widgets/StringGrid.h"

namespace halvorn {
namespace {

using test::Child;

using test::WhenModal;

class RecordPageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the record page's own requests are wanted here, not an update pass.
        ASSERT_NO_FATAL_FAILURE(window_.Open({.stopTimer = true}));
        // What the domain page does when a domain is chosen and viewed.
        session_.CurrentDomainId = "10";
        Child<QLabel>(w(), "Panel2")->setText(QStringLiteral("域名：example.com"));
    }

    TMainFrm& w() { return window_.w(); }
    StringGrid& grid() { return *Child<StringGrid>(w(), "Grid2"); }
    int RowOf(const std::string& id) { return test::RowOf(grid(), kIdColumn, id); }
    QPoint RowPoint(int row) { return test::RowCenter(grid(), row); }
    void ClickRow(int row) { test::ClickRow(grid(), row); }
    // The window's controls, by object name.
    QAction* Act(const char* name) { return Child<QAction>(w(), name); }
    QToolButton* Button(const char* name) { return Child<QToolButton>(w(), name); }
    BusyPanel* MsgPan() { return Child<BusyPanel>(w(), "MsgPan"); }
    std::vector<std::string> Paths() { return window_.Paths(); }
    // Opens the store afresh on each call, so it shows what the program has written to disk and
    // not what the grid displays.
    std::map<std::string, std::string> Flags() { return test::StoreFile(window_.dir / "data.mdb").Flags(); }

    test::RecordingPrompt prompt_;
    // Built from prompt_, and the two references below point into it, so these members must stay
    // in this order.
    test::SignedInWindow window_{prompt_};
    test::StandinProcess& standin_ = window_.standin;
    SessionState& session_ = window_.session;
};

TEST_F(RecordPageWindowTest, TheToolbarGridAndEditorRunTheRecordCommands) {
    TRecordFrm* editor = &window_.program().RecordFrm();
    EXPECT_EQ(editor->parentWidget(), &w()) << "the program made the editor";

    Act("Act_ViewRecord")->trigger();
    EXPECT_EQ(w().ActivePageName(), "pgRecordList");
    EXPECT_EQ(grid().RowCount(), 7) << "viewing loads the records";
    QTest::mouseClick(Button("SpeedButton7"), Qt::LeftButton);
    // Two identical requests: the first from viewing the page, the second from the refresh button.
    // Comparing the whole list also rules out any other call.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Record.List", "/API/Record.List"}));
    EXPECT_FALSE(MsgPan()->isVisible());

    // Selecting a record enables its buttons; a double-click toggles it.
    EXPECT_FALSE(Button("SpeedButton10")->isEnabled());
    ClickRow(RowOf("104"));
    EXPECT_TRUE(Button("SpeedButton10")->isEnabled());
    EXPECT_TRUE(Button("SpeedButton8")->isEnabled());
    // Emptied here so that the two requests counted below can only come from the double-click.
    standin_.ClearLog();
    QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, RowPoint(RowOf("104")));
    auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/API/Record.Status");
    EXPECT_EQ(log[0].Field("status"), "enable");
    EXPECT_EQ(grid().Cell(kStatusColumn, RowOf("104")), "启用");

    // 新建: one record on 默认, not synchronised.
    WhenModal create([editor](QWidget* dialog) {
        EXPECT_EQ(dialog, editor);
        TRecordFrm* f = editor;
        QTest::keyClicks(f->rName, QStringLiteral("toolbar"));
        QTest::keyClicks(f->rValue, QStringLiteral("192.0.2.77"));
        // Clicks only the boxes whose state differs from the one wanted, leaving just the first
        // checked however the dialog opened. An unchecked box 0 is clicked (false against true);
        // an unchecked box 2 is left alone (false against false). The click point is near the left
        // edge, on the check mark, because the middle of a wide check box may not react.
        for (std::size_t i = 0; i < f->CB.size(); ++i)
            if (f->CB[i]->isChecked() != (i == 0)) QTest::mouseClick(f->CB[i], Qt::LeftButton, {}, QPoint(6, 8));
        QTest::mouseClick(f->bAuto, Qt::LeftButton, {}, QPoint(6, 8));
        QTest::keyClick(f->rValue, Qt::Key_Return);
    });
    QTest::mouseClick(Button("SpeedButton11"), Qt::LeftButton);
    ASSERT_NE(create.seen(), nullptr);
    // 0 is the heading row, so it can stand for "not found" until the new host turns up.
    int row = 0;
    for (int r = 1; r < grid().RowCount(); ++r)
        if (grid().Cell(kHostColumn, r) == "toolbar") row = r;
    ASSERT_NE(row, 0) << "created and listed";
    // The test did not choose the new record's id, so it is read from the grid and used to find
    // the record from here on.
    const std::string id = grid().Cell(kIdColumn, row);
    EXPECT_EQ(grid().Cell(kSyncColumn, row), "否");
    EXPECT_TRUE(Flags().empty());

    // 编辑: now it follows the address.
    ClickRow(row);
    // Only the synchronise box changes. Return is sent to that box, so it must accept the dialog
    // from there and not just from the text field used when creating.
    WhenModal edit([editor](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "修改记录");
        QTest::mouseClick(editor->bAuto, Qt::LeftButton, {}, QPoint(6, 8));
        QTest::keyClick(editor->bAuto, Qt::Key_Return);
    });
    QTest::mouseClick(Button("SpeedButton8"), Qt::LeftButton);
    ASSERT_NE(edit.seen(), nullptr);
    // The whole map is compared: creating the record stored no flag, and this edit adds one for
    // this id alone.
    EXPECT_EQ(Flags(), (std::map<std::string, std::string>{{id, "1"}}));
    EXPECT_EQ(grid().Cell(kSyncColumn, RowOf(id)), "是");
    EXPECT_FALSE(MsgPan()->isVisible());

    // 删除, confirmed.
    ClickRow(RowOf(id));
    // The answer must be in place before the click, since the confirmation is asked while the
    // click is being handled.
    prompt_.answers = {true};
    QTest::mouseClick(Button("SpeedButton10"), Qt::LeftButton);
    EXPECT_EQ(prompt_.confirmations, (std::vector<std::string>{"确实要删除 A记录：toolbar［默认］ 吗？"}));
    EXPECT_EQ(RowOf(id), 0);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_TRUE(prompt_.errors.empty());
}

// Enter on a record does what a double-click on it does: the default
// command, the status toggle; the menu keys open the grid's menu at the row.
TEST_F(RecordPageWindowTest, TheKeyboardRunsTheRecordGridsCommands) {
    Act("Act_ViewRecord")->trigger();
    ASSERT_EQ(grid().RowCount(), 7);
    grid().setFocus();
    // The order matters: record 104 starts disabled, so Return enables it and the keypad's Enter
    // then disables it again.
    const struct {
        Qt::KeyboardModifiers modifiers;
        const char* sent;
        const char* shown;
    } enters[] = {{Qt::NoModifier, "enable", "启用"}, {Qt::KeypadModifier, "disable", "禁用"}};
    for (const auto& e : enters) {
        // Each refresh leaves the selection on row 1.
        while (grid().SelectedRow() < RowOf("104")) QTest::keyClick(&grid(), Qt::Key_Down);
        // Also guards the key press: the selection must have reached a record, or Enter would have
        // no command to run.
        ASSERT_TRUE(Act("Act_ChgStatus")->isEnabled());
        standin_.ClearLog();
        QTest::keyClick(&grid(), e.modifiers == Qt::KeypadModifier ? Qt::Key_Enter : Qt::Key_Return, e.modifiers);
        const auto log = standin_.RequestLog();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log[0].path, "/API/Record.Status");
        EXPECT_EQ(log[0].Field("record_id"), "104");
        EXPECT_EQ(log[0].Field("status"), e.sent);
        EXPECT_EQ(grid().Cell(kStatusColumn, RowOf("104")), e.shown);
    }

    auto* menu = Child<QMenu>(w(), "PopupMenu2");
    const int row = grid().SelectedRow();
    QTest::keyClick(&grid(), Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_TRUE(menu->isVisible());
    // The model does not count the heading, so grid row 1 is model row 0. The menu belongs at the
    // bottom left of that row's first cell, converted from viewport to screen coordinates.
    EXPECT_EQ(menu->pos(), grid().viewport()->mapToGlobal(grid().visualRect(grid().model()->index(row - 1, 0)).bottomLeft()));
    EXPECT_EQ(menu->activeAction(), Act("Act_ChgStatus")) << "the default command is ready for Enter";
    menu->close();
}

TEST_F(RecordPageWindowTest, AStoreFailureInTheRefreshReachesTheErrorReport) {
    Act("Act_ViewRecord")->trigger();
    // Dropped only after the first load has succeeded, so the failure falls in the refresh and not
    // in opening the page.
    test::StoreFile(window_.dir / "data.mdb").Exec("DROP TABLE reclist");
    QTest::mouseClick(Button("SpeedButton7"), Qt::LeftButton);
    // The driver's reason and the file.
    EXPECT_EQ(prompt_.errors,
              (std::vector<std::string>{"no such table: reclist: " + (window_.dir / "data.mdb").string()}));
    EXPECT_FALSE(MsgPan()->isVisible()) << "the busy panel is not left up";
}

}  // namespace
}  // namespace halvorn
