// The domain page as a user meets it in the whole window: signed in through
// the login dialog, against the stand-in, driven through the toolbar, the
// grid, its menu and the keyboard.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "domains/AddDomain.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/signed_in_window.h"
#include "widgets/BusyPanel.h"
#include "widgets/StringGrid.h"

namespace halvorn {
namespace {

using test::Child;

using test::WhenModal;

std::string S(const QString& s) { return s.toStdString(); }

class DomainPageWindowTest : public ::testing::Test {
protected:
    // A fatal failure inside Open only leaves Open itself, so the macro is what also ends SetUp;
    // GoogleTest then skips the test body instead of running it on a half-opened window.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(window_.Open()); }
    TMainFrm& w() { return window_.w(); }
    // The point is in the grid viewport's coordinates, so a menu opened at it goes through
    // mapToGlobal first. Rows count from 1 here as in Cell, with the heading as row 0.
    QPoint Row(int row) { return test::RowCenter(*Grid1(), row); }
    void Click(int row) { test::ClickRow(*Grid1(), row); }
    std::vector<std::string> Names() { return test::ColumnCells(*Grid1(), 0); }
    // The window's controls, by object name.
    StringGrid* Grid1() { return Child<StringGrid>(w(), "Grid1"); }
    QMenu* PopupMenu1() { return Child<QMenu>(w(), "PopupMenu1"); }
    QAction* Act(const char* name) { return Child<QAction>(w(), name); }
    QToolButton* Button(const char* name) { return Child<QToolButton>(w(), name); }
    std::vector<std::string> Paths() { return window_.Paths(); }

    // Declared before window_, which takes a reference to it: members are built in order of
    // declaration and destroyed in reverse, so the prompt outlives the window.
    test::RecordingPrompt prompt_;
    test::SignedInWindow window_{prompt_};
    // This reference and the next are bound to members of window_, so both must stay declared
    // after it.
    test::StandinProcess& standin_ = window_.standin;
    SessionState& session_ = window_.session;
};

TEST_F(DomainPageWindowTest, TheRefreshButtonListsTheDomains) {
    ASSERT_TRUE(session_.IsLogin);
    QTest::mouseClick(Button("SpeedButton9"), Qt::LeftButton);
    EXPECT_EQ(Names(), (std::vector<std::string>{"example.com", "示例.cn", "empty.example"}));
    // Cell takes the column first, then the row: column 2 of row 3 is the status of empty.example,
    // the third name above.
    EXPECT_EQ(Grid1()->Cell(2, 3), "暂停");
    EXPECT_EQ(w().PanelText(0), "成功");
    EXPECT_FALSE(Child<BusyPanel>(w(), "MsgPan")->isVisible());
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Domain.List"}));

    // A screen reader presses the same button.
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(Button("SpeedButton9"));
    ASSERT_NE(button, nullptr);
    ASSERT_NE(button->actionInterface(), nullptr);
    button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The log was not cleared after the mouse click, so the count covers both presses: one list
    // request from the click and one from the accessible action.
    EXPECT_EQ(Paths().size(), 2u);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(DomainPageWindowTest, CommandsFromToolbarMenuAndDoubleClick) {
    Act("Act_RefreshDomain")->trigger();
    Click(3);  // empty.example, paused
    EXPECT_TRUE(Button("SpeedButton2")->isEnabled());
    EXPECT_FALSE(Button("SpeedButton6")->isEnabled());
    // Drops the refresh's own list request, so that entry 0 of the log below is the status change.
    standin_.ClearLog();
    QTest::mouseClick(Button("SpeedButton2"), Qt::LeftButton);  // 启动
    // The command sends the change and then lists the domains again, which is how the new status
    // gets into the grid.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Domain.Status", "/API/Domain.List"}));
    EXPECT_EQ(standin_.RequestLog().at(0).Field("status"), "enable");
    EXPECT_EQ(Grid1()->Cell(2, 3), "启动");

    // Add through the program's own dialog, confirmed with Enter.
    WhenModal add([](QWidget* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("Edit1"), QStringLiteral("added.example"));
        QTest::keyClick(dialog->findChild<QLineEdit*>("Edit1"), Qt::Key_Return);
    });
    // The handler above has to be armed before this click, since the dialog is filled in and
    // confirmed while the click is still being handled.
    QTest::mouseClick(Button("SpeedButton3"), Qt::LeftButton);
    EXPECT_EQ(add.seen(), &window_.program().AddDomainFrm());
    EXPECT_EQ(Names().back(), "added.example");

    // Delete from the grid's menu entry.
    Click(4);
    // Set before the menu entry is clicked, because the confirmation is asked and answered within
    // that click.
    prompt_.answers = {true};
    PopupMenu1()->popup(Grid1()->viewport()->mapToGlobal(Row(4)));
    QTest::mouseClick(PopupMenu1(), Qt::LeftButton, {}, PopupMenu1()->actionGeometry(Act("Act_DelDomain")).center());
    EXPECT_EQ(prompt_.confirmations, (std::vector<std::string>{"确实要删除域名[added.example]吗？"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"example.com", "示例.cn", "empty.example"}));

    // A double-click views the row's records on the record page.
    QTest::mouseDClick(Grid1()->viewport(), Qt::LeftButton, {}, Row(2));
    EXPECT_EQ(w().ActivePageName(), "pgRecordList");
    EXPECT_EQ(S(Child<QLabel>(w(), "Panel2")->text()), "域名：示例.cn");
    EXPECT_EQ(session_.CurrentDomainId, "11");
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(DomainPageWindowTest, ADisabledCommandDoesNothingFromAnyTrigger) {
    // A failed refresh leaves the blank row; selecting it turns the commands off.
    standin_.InjectFault({test::Fault::Refuse});
    QTest::mouseClick(Button("SpeedButton9"), Qt::LeftButton);
    ASSERT_EQ(w().PanelText(0), "连接服务器失败");
    Click(1);
    ASSERT_FALSE(Act("Act_DelDomain")->isEnabled());
    ASSERT_FALSE(Act("Act_ViewRecord")->isEnabled());
    // Forgets the refused refresh, so that an empty log at the end proves that none of the
    // triggers below sent a request.
    standin_.ClearLog();

    QTest::mouseClick(Button("SpeedButton4"), Qt::LeftButton);
    PopupMenu1()->popup(Grid1()->viewport()->mapToGlobal(Row(1)));
    QTest::mouseClick(PopupMenu1(), Qt::LeftButton, {}, PopupMenu1()->actionGeometry(Act("Act_DelDomain")).center());
    // A click on a disabled entry does not close a QMenu, and an open popup would take the mouse
    // and key input meant for the grid.
    PopupMenu1()->close();
    Act("Act_DelDomain")->trigger();
    Act("Act_StartDomain")->trigger();
    Act("Act_PauseDomain")->trigger();
    QTest::mouseDClick(Grid1()->viewport(), Qt::LeftButton, {}, Row(1));
    Grid1()->setFocus();
    QTest::keyClick(Grid1(), Qt::Key_Return);
    Act("Act_ViewRecord")->trigger();

    EXPECT_TRUE(prompt_.confirmations.empty());
    EXPECT_TRUE(standin_.RequestLog().empty());
    EXPECT_EQ(w().ActivePageName(), "pgDomainList");
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(DomainPageWindowTest, TheKeyboardAloneReachesEveryCommand) {
    Act("Act_RefreshDomain")->trigger();
    w().activateWindow();
    Grid1()->setFocus();
    QTest::keyClick(Grid1(), Qt::Key_Down);
    QTest::keyClick(Grid1(), Qt::Key_Down);
    // Two steps down from the first row reach the third, empty.example, whose id is 12; the paused
    // domain is needed for the start command below.
    ASSERT_EQ(session_.CurrentDomainId, "12");

    // The menu key opens the menu at the row; its entries are reached with the arrows.
    QTest::keyClick(Grid1(), Qt::Key_Menu);
    ASSERT_TRUE(PopupMenu1()->isVisible());
    standin_.ClearLog();
    // The bound of six presses turns an unreachable entry into a failed assertion below rather
    // than an endless loop.
    for (int i = 0; i < 6 && PopupMenu1()->activeAction() != Act("Act_StartDomain"); ++i)
        QTest::keyClick(PopupMenu1(), Qt::Key_Down);
    ASSERT_EQ(PopupMenu1()->activeAction(), Act("Act_StartDomain"));
    QTest::keyClick(PopupMenu1(), Qt::Key_Return);
    EXPECT_EQ(standin_.RequestLog().at(0).Field("domain_id"), "12");
    EXPECT_EQ(Grid1()->Cell(2, 3), "启动");

    // Enter runs the menu's default command: the record page.
    Grid1()->setFocus();
    QTest::keyClick(Grid1(), Qt::Key_Return);
    EXPECT_EQ(w().ActivePageName(), "pgRecordList");
    EXPECT_TRUE(prompt_.errors.empty());
}

}  // namespace
}  // namespace halvorn
