// The four domain commands and the add-domain dialog, against the stand-in:
// what goes on the wire, what the user is asked and shown, and the list after.
#include <QAccessible>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "domain_fixture.h"
#include "support/modal.h"

namespace halvorn::test {
namespace {

// Qt's toStdString gives UTF-8, so the result compares byte for byte with the Chinese literals in
// the expectations and prints readably when one fails.
std::string S(const QString& s) { return s.toStdString(); }

// Types as a user does: ASCII on the keyboard, anything else committed by
// the input method.
void Type(QWidget* edit, const QString& text) {
    // The loop walks UTF-16 units, so each typed character must fit in one unit, as the Chinese
    // names used here do.
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClicks(edit, QString(ch));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(ch));
            // sendEvent delivers before it returns, so the event can live on the stack and the
            // text is already in the edit when the next character is handled.
            QApplication::sendEvent(edit, &commit);
        }
    }
}

// Grid rows count the heading as row 0 while the model counts only the body, so grid row 3 is
// model row 2. The point is in viewport coordinates, which is why clicks are sent to the viewport
// and not to the grid.
QPoint RowCentre(StringGrid* grid, int row) { return grid->visualRect(grid->model()->index(row - 1, 0)).center(); }

// Adds to the page fixture what the commands need: a real click on a row, so that the page's own
// selection handling sets the session and the commands, and a way to fill in the add dialog while
// it is open.
class DomainCommandsTest : public DomainPageTest {
protected:
    void Click(int row) { QTest::mouseClick(Grid1->viewport(), Qt::LeftButton, {}, RowCentre(Grid1, row)); }

    // Answers the add dialog: the old text replaced by `name`, then OK.
    static void TypeAndConfirm(QWidget* dialog, const QString& name) {
        // The lookups go by object name, so the helper works on whatever dialog the modal hook
        // hands over, provided its children are named Edit1 and OkBtn.
        auto* edit = dialog->findChild<QLineEdit*>("Edit1");
        // The dialog keeps its text from one showing to the next, so without clearing it first the
        // new name would be added to the previous one.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        Type(edit, name);
        // A disabled button ignores the click, so a name passed here needs at least four ANSI
        // bytes; with a shorter one the dialog would stay open.
        QTest::mouseClick(dialog->findChild<QPushButton*>("OkBtn"), Qt::LeftButton);
    }
};

// What one list refresh leaves in the event list. Commands that succeed end with it, because they
// list the domains again.
const std::vector<std::string> kListed{"busy 正在获取域名列表...", "hide"};

// Takes the first list by value so that a braced list can be passed and extended in place; the
// second list follows it in order.
std::vector<std::string> Then(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST_F(DomainCommandsTest, TheAddDialogAsItIsMade) {
    TAddDomainFrm& d = *AddDomainFrm;
    EXPECT_EQ(S(d.windowTitle()), "添加域名");
    EXPECT_EQ(d.size(), QSize(445, 180));
    // Equal minimum and maximum sizes are what keeps the user from resizing the dialog.
    EXPECT_EQ(d.minimumSize(), d.maximumSize()) << "a fixed border";
    EXPECT_FALSE(d.windowFlags() & (Qt::WindowMaximizeButtonHint | Qt::WindowMinimizeButtonHint));
    EXPECT_EQ(d.Label1->pos(), QPoint(40, 32));
    EXPECT_EQ(S(d.Label1->text()), "请输入域名（不要加WWW，如example.com）");
    EXPECT_EQ(d.Edit1->geometry(), QRect(40, 56, 353, 20));
    EXPECT_EQ(S(d.Edit1->accessibleName()), "域名");
    EXPECT_EQ(d.OkBtn->geometry(), QRect(133, 120, 75, 25));
    EXPECT_EQ(S(d.OkBtn->text()), "确定");
    // The edit starts out empty, which is below the four bytes that OK needs.
    EXPECT_FALSE(d.OkBtn->isEnabled());
    EXPECT_TRUE(d.OkBtn->isDefault());
    EXPECT_EQ(d.BitBtn2->geometry(), QRect(237, 120, 75, 25));
    EXPECT_EQ(S(d.BitBtn2->text()), "取消");
    EXPECT_EQ(d.font(), host_.font()) << "the main window's font";

    QRect placed;
    // The hook has to exist before the command is triggered, because the trigger returns only
    // after the dialog has closed. The geometry is read inside the hook, while the dialog is up.
    WhenModal look([&](QWidget* dialog) {
        placed = dialog->geometry();
        dialog->close();
    });
    actions_.Act_AddDomain->trigger();
    // Comparing with AddDomainFrm shows that the hook ran, and for the dialog handed to the page;
    // otherwise the rectangle below would be unset.
    ASSERT_EQ(look.seen(), AddDomainFrm);
    // An exact match is impossible: a 445 pixel wide dialog in a 700 pixel wide window leaves 255
    // pixels, which split into 127 and 128. The limit of 2 leaves room for one pixel of rounding
    // in each direction.
    EXPECT_LE((placed.center() - host_.geometry().center()).manhattanLength(), 2) << "centred on the main window";
}

// The length that counts is that of the ANSI text, where a Chinese character takes two bytes. The
// mixed texts tell this from other measures: "中a" is three ANSI bytes but four in UTF-8, and "中ab"
// is four ANSI bytes but only three characters.
TEST_F(DomainCommandsTest, OkNeedsMoreThanThreeAnsiBytes) {
    QLineEdit* edit = AddDomainFrm->Edit1;
    const struct {
        const char* typed;  // appended to what is there
        bool ok;
    } steps[] = {
        {"abc", false},   // three ASCII bytes
        {"d", true},      // the fourth
        {nullptr, false}, // Backspace: three again
        {"", false},
    };
    // The steps build on each other: the text goes abc, abcd, abc and abc again. A null entry
    // presses Backspace, while the empty string types nothing and checks that the state holds.
    for (const auto& step : steps) {
        if (step.typed) {
            Type(edit, QString::fromUtf8(step.typed));
        } else {
            QTest::keyClick(edit, Qt::Key_Backspace);
        }
        EXPECT_EQ(AddDomainFrm->OkBtn->isEnabled(), step.ok) << S(edit->text());
    }
    const struct {
        const char* text;
        bool ok;
    } texts[] = {
        {"中文", true},   // two Chinese characters, four bytes
        {"中a", false},   // three bytes
        {"中ab", true},
        {"a.cn", true},
        {"", false},
    };
    for (const auto& t : texts) {
        // Unlike the steps above, each text starts from an empty edit, so the last entry checks
        // that clearing alone leaves OK disabled.
        edit->clear();
        Type(edit, QString::fromUtf8(t.text));
        EXPECT_EQ(AddDomainFrm->OkBtn->isEnabled(), t.ok) << t.text;
    }

    // Text a screen reader puts in counts the same.
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(edit);
    ASSERT_NE(field, nullptr);
    // This replaces the whole value without any key or input method event, so the button has to
    // follow the text itself and not the typing.
    field->setText(QAccessible::Value, QStringLiteral("abcd"));
    EXPECT_EQ(S(edit->text()), "abcd");
    EXPECT_TRUE(AddDomainFrm->OkBtn->isEnabled());
}

TEST_F(DomainCommandsTest, AddSendsTheNameAsTypedAndListsAgainOnSuccess) {
    const struct {
        const char* typed;
        const char* params;  // on the wire, after the common body
        const char* message; // nullptr: success
    } cases[] = {
        {"new.example", "&domain=new.example", nullptr},
        {"WWW.Upper.EXAMPLE", "&domain=WWW.Upper.EXAMPLE", nullptr},
        {"新域名.cn", "&domain=%D0%C2%D3%F2%C3%FB.cn", nullptr},
        {" spaced.example ", "&domain=+spaced.example+", "域名格式不正确"},
        {"example.com", "&domain=example.com", "域名已存在"},
    };
    for (const auto& c : cases) {
        // Besides giving the list to compare with, this empties the log and the events, so that
        // log[0] below is the command's own request.
        Refresh();
        const std::vector<std::string> before = Column(0);
        WhenModal answer([&](QWidget* dialog) { TypeAndConfirm(dialog, QString::fromUtf8(c.typed)); });
        actions_.Act_AddDomain->trigger();
        ASSERT_NE(answer.seen(), nullptr);

        const auto log = standin_.RequestLog();
        ASSERT_GE(log.size(), 1u) << c.typed;
        EXPECT_EQ(log[0].path, "/API/Domain.Create");
        EXPECT_EQ(Params(log[0]), c.params);
        // Decoding the wire text gives back exactly what was typed, so the encoding lost nothing.
        EXPECT_EQ(log[0].Field("domain"), c.typed);
        if (!c.message) {
            // The busy panel shows twice, once for the command and once for the refresh, and is
            // hidden in between.
            EXPECT_EQ(events_, Then({"busy 正在添加域名...", "hide"}, kListed)) << c.typed;
            ASSERT_EQ(log.size(), 2u);
            EXPECT_EQ(log[1].path, "/API/Domain.List");
            EXPECT_EQ(Column(0).back(), c.typed) << "the new domain is listed last";
            EXPECT_EQ(Column(0).size(), before.size() + 1);
        } else {
            // The order matters: the panel is hidden before the message box appears, so the box
            // does not open over a busy page.
            EXPECT_EQ(events_, (std::vector<std::string>{"busy 正在添加域名...", "hide",
                                                         std::string("message ") + c.message}))
                << c.typed;
            EXPECT_EQ(log.size(), 1u) << "no refresh after a refusal";
            EXPECT_EQ(Column(0), before);
        }
        EXPECT_FALSE(busy_.shown);
    }
}

TEST_F(DomainCommandsTest, CancellingTheDialogSendsNothingAndKeepsTheText) {
    // The three ways out that a user has: the Escape key, the cancel button and the window's close
    // box. They must all come to the same thing.
    const std::function<void(QWidget*)> cancels[] = {
        [](QWidget* dialog) { QTest::keyClick(dialog->findChild<QLineEdit*>("Edit1"), Qt::Key_Escape); },
        [](QWidget* dialog) { QTest::mouseClick(dialog->findChild<QPushButton*>("BitBtn2"), Qt::LeftButton); },
        [](QWidget* dialog) { dialog->close(); },  // the title bar's close box
    };
    // The text is typed once, before the first showing. Each later round therefore checks that the
    // round before it left the text alone.
    QTest::keyClicks(AddDomainFrm->Edit1, QStringLiteral("keep.example"));
    for (const auto& cancel : cancels) {
        std::string shown;
        bool ok = false;
        WhenModal answer([&](QWidget* dialog) {
            // Text and button are read while the dialog is open, before it is cancelled, and
            // compared after the command has returned.
            shown = S(dialog->findChild<QLineEdit*>("Edit1")->text());
            ok = dialog->findChild<QPushButton*>("OkBtn")->isEnabled();
            cancel(dialog);
        });
        actions_.Act_AddDomain->trigger();
        ASSERT_NE(answer.seen(), nullptr);
        EXPECT_EQ(shown, "keep.example") << "the dialog is never cleared";
        EXPECT_TRUE(ok);
        EXPECT_FALSE(AddDomainFrm->isVisible());
    }
    EXPECT_TRUE(standin_.RequestLog().empty());
    EXPECT_TRUE(events_.empty());
}

TEST_F(DomainCommandsTest, DeleteAsksWithTheNameAndSendsNothingWhenCancelled) {
    Refresh();
    Click(2);
    ASSERT_TRUE(actions_.Act_DelDomain->isEnabled());
    actions_.Act_DelDomain->trigger();  // the box is answered "取消"
    // The name in the question comes from the clicked row 2. With no answer queued, the recording
    // prompt counts as cancelled, so the question is the only event.
    EXPECT_EQ(prompt_.confirmations, (std::vector<std::string>{"确实要删除域名[示例.cn]吗？"}));
    EXPECT_TRUE(standin_.RequestLog().empty());
    EXPECT_EQ(events_, (std::vector<std::string>{"confirm 确实要删除域名[示例.cn]吗？"}));

    // The second pass differs only in the queued answer, so the requests that now appear are due
    // to the confirmation alone.
    prompt_.answers = {true};
    events_.clear();
    actions_.Act_DelDomain->trigger();
    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/API/Domain.Remove");
    // 11 is the id in the hidden fifth column of row 2; the service is told the id and not the
    // name.
    EXPECT_EQ(Params(log[0]), "&domain_id=11");
    EXPECT_EQ(events_, Then({"confirm 确实要删除域名[示例.cn]吗？", "busy 正在删除域名...", "hide"}, kListed));
    EXPECT_EQ(Column(0), (std::vector<std::string>{"example.com", "empty.example"}));
    // The list is the page's view of things; this checks that the service itself has dropped the
    // domain.
    EXPECT_EQ(standin_.StateDump().find("示例.cn"), std::string::npos);
}

TEST_F(DomainCommandsTest, DeleteRemovesTheConfirmedDomainEvenIfTheListChangedMeanwhile) {
    Refresh();
    Click(3);
    // An update pass refreshes the list behind the box; the selection moves to row 1.
    prompt_.onConfirm = [this](const std::string&) { page_->Act_RefreshDomainExecute(); };
    // The refresh run from the box sets the session's current id from row 1, which is 10. Domain
    // 12 can only be removed if the command took its id before asking, so that step must stay
    // ahead of the question.
    prompt_.answers = {true};
    actions_.Act_DelDomain->trigger();
    EXPECT_EQ(prompt_.confirmations, (std::vector<std::string>{"确实要删除域名[empty.example]吗？"}));
    const auto log = standin_.RequestLog();
    // The refresh behind the box, the removal, and the refresh that follows a success.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].path, "/API/Domain.List");
    EXPECT_EQ(log[1].path, "/API/Domain.Remove");
    EXPECT_EQ(Params(log[1]), "&domain_id=12");
    EXPECT_EQ(Column(4), (std::vector<std::string>{"10", "11"}));
}

TEST_F(DomainCommandsTest, AfterDeletingRowOneTheSelectionStateStillNamesIt) {
    Refresh();
    Click(1);
    prompt_.answers = {true};
    actions_.Act_DelDomain->trigger();
    EXPECT_EQ(Params(standin_.RequestLog().at(0)), "&domain_id=10");
    EXPECT_EQ(Grid1->Cell(0, 1), "示例.cn");
    // The selection was already on row 1, so the refresh after the removal ran no selection. Row 1
    // now shows domain 11 while the session still holds 10.
    EXPECT_EQ(session_.CurrentDomainId, "10") << "until a row is selected again";

    // Deleting the only domain leaves a blank row; the stale command then does nothing.
    SignIn("vip@qelvio.example", "vip-pass");
    Refresh();
    Click(1);
    prompt_.answers = {true};
    actions_.Act_DelDomain->trigger();
    ASSERT_EQ(Grid1->RowCount(), 2);
    EXPECT_EQ(Grid1->Cell(4, 1), "");
    // The command is still enabled from the deleted row, so the page cannot rely on the enabled
    // state; it is the empty id cell that stops it before the question.
    ASSERT_TRUE(actions_.Act_DelDomain->isEnabled());
    standin_.ClearLog();
    events_.clear();
    actions_.Act_DelDomain->trigger();
    EXPECT_TRUE(standin_.RequestLog().empty());
    EXPECT_TRUE(events_.empty()) << "no box either";
}

TEST_F(DomainCommandsTest, StartAndPauseSendTheStatusWithoutTheBusyPanel) {
    Refresh();
    Click(3);  // empty.example, paused
    actions_.Act_StartDomain->trigger();
    auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/API/Domain.Status");
    EXPECT_EQ(Params(log[0]), "&domain_id=12&status=enable");
    // A status change is sent without a panel of its own, unlike adding and deleting, so these two
    // events belong to the list request.
    EXPECT_EQ(events_, kListed) << "only the refresh shows the busy panel";
    EXPECT_EQ(Grid1->Cell(2, 3), "启动");

    // Selecting row 1, a started domain, turns the pause command on. A disabled action would
    // ignore the trigger below and nothing would be sent.
    Click(1);
    standin_.ClearLog();
    events_.clear();
    actions_.Act_PauseDomain->trigger();
    log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(Params(log[0]), "&domain_id=10&status=disable");
    EXPECT_EQ(events_, kListed);
    // Row 1 reads paused now, but the commands still follow the last selection.
    EXPECT_EQ(Grid1->Cell(2, 1), "暂停");
    EXPECT_EQ(Grid1->TextColor(0, 1, false), QColor(255, 0, 0));
    // The selection stays on row 1 during the refresh, so no selection runs and both commands keep
    // the state set while the domain was still started.
    EXPECT_TRUE(actions_.Act_PauseDomain->isEnabled());
    EXPECT_FALSE(actions_.Act_StartDomain->isEnabled());

    // The stale command is sent all the same; the service decides.
    standin_.ClearLog();
    actions_.Act_PauseDomain->trigger();
    EXPECT_EQ(Params(standin_.RequestLog().at(0)), "&domain_id=10&status=disable");
    // The service accepts pausing a domain that is already paused, so no message appears.
    EXPECT_TRUE(prompt_.messages.empty());
}

TEST_F(DomainCommandsTest, ARowWithoutAnIdMakesEveryCommandDoNothing) {
    SignIn("none@qelvio.example", "none-pass");
    Refresh();
    // The handlers are called directly because these actions start out disabled, and a disabled
    // action ignores its trigger. The check on the id therefore has to be in the handlers
    // themselves.
    for (auto handler : {&DomainPage::Act_DelDomainExecute, &DomainPage::Act_StartDomainExecute,
                         &DomainPage::Act_PauseDomainExecute}) {
        (page_->*handler)();
        EXPECT_TRUE(standin_.RequestLog().empty());
        EXPECT_TRUE(events_.empty());
    }
}

// Each case selects a row first and arranges the failure afterwards, so the command acts on a list
// that was right when it was drawn. Deleting shows and hides the busy panel before its message; a
// status change shows the message alone.
TEST_F(DomainCommandsTest, AFailedCommandShowsItsMessageAndLeavesTheList) {
    const struct {
        const char* what;
        int row;
        // A pointer to member lets the table name a command, which is then looked up in this
        // test's own actions_.
        QAction* DomainActions::*command;
        std::function<void()> arrange;
        std::vector<std::string> events;
    } cases[] = {
        {"delete, gone meanwhile", 3, &DomainActions::Act_DelDomain,
         [this] { ASSERT_EQ(api_.ApiCall(kDomainRemove, "&domain_id=12").message, "成功"); },
         {"confirm 确实要删除域名[empty.example]吗？", "busy 正在删除域名...", "hide", "message 要删除的域名不存在"}},
        {"delete, no connection", 1, &DomainActions::Act_DelDomain,
         [this] { standin_.InjectFault({Fault::Refuse, 1, "Domain.Remove"}); },
         {"confirm 确实要删除域名[example.com]吗？", "busy 正在删除域名...", "hide", "message 连接服务器失败"}},
        {"start, gone meanwhile", 3, &DomainActions::Act_StartDomain,
         [this] { ASSERT_EQ(api_.ApiCall(kDomainRemove, "&domain_id=12").message, "成功"); }, {"message 域名不存在"}},
        {"pause, unknown code", 1, &DomainActions::Act_PauseDomain,
         [this] { standin_.InjectFault({Fault::UnknownCode, 1, "Domain.Status"}); }, {"message 未知错误"}},
    };
    for (const auto& c : cases) {
        // Two of the cases remove domain 12 for good, so each case needs the seeded state back
        // before it can click row 3.
        standin_.ResetState();
        Refresh();
        Click(c.row);
        const std::vector<std::string> names = Column(0);
        c.arrange();
        // Arranging may itself call the service to remove the domain, and that request must not be
        // counted as the command's.
        standin_.ClearLog();
        events_.clear();
        // Only the delete cases ask a question; for start and pause the answer is not needed.
        prompt_.answers = {true};
        (actions_.*c.command)->trigger();
        EXPECT_EQ(events_, c.events) << c.what;
        // The one entry is the failed command itself, which is logged even when the connection is
        // refused.
        EXPECT_EQ(standin_.RequestLog().size(), 1u) << c.what << ": no refresh";
        // The list stays as it was even where the domain is already gone from the service; it
        // takes a later refresh to drop the row.
        EXPECT_EQ(Column(0), names) << c.what;
        EXPECT_FALSE(busy_.shown) << c.what;
        EXPECT_TRUE(prompt_.errors.empty()) << c.what;
    }
}

}  // namespace
}  // namespace halvorn::test
