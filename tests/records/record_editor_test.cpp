// The record editor: its controls, its keys, and how the commands show it.
#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPushButton>

#include "record_page_fixture.h"
#include "widgets/Contrast.h"

namespace halvorn::test {
namespace {

// Gathers the boxes in index order, so one comparison covers all the lines and a failure prints
// the whole pattern. Index 0 is 默认 and 5 is 国外.
std::vector<bool> Ticks(const TRecordFrm& f) {
    std::vector<bool> ticks;
    for (const QCheckBox* box : f.CB) ticks.push_back(box->isChecked());
    return ticks;
}

// The same pattern for the radio buttons, where at most one entry is expected to be true.
std::vector<bool> Selection(const TRecordFrm& f) {
    std::vector<bool> selected;
    for (const QRadioButton* button : f.RB) selected.push_back(button->isChecked());
    return selected;
}

QColor TextColor(const QWidget* w) { return w->palette().color(QPalette::WindowText); }

TEST(RecordEditorTest, ControlsSitAtTheirPlacesWithTheirStartValues) {
    // Built without a parent and not shown, so what is checked here is the state the constructor
    // leaves, before a page command or an activation has changed it.
    TRecordFrm f;
    EXPECT_EQ(f.size(), QSize(497, 275));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "the border cannot be resized";
    EXPECT_EQ(f.font().pixelSize(), 12);
    EXPECT_EQ(S(f.font().families().value(0)), "宋体");
    EXPECT_EQ(f.Panel1->geometry(), QRect(0, 0, 497, 201));

    // mPan and sPan have the same rectangle, {0, 168, 497, 33}. Shown together, one would cover
    // the other, so the editor has to show one and hide the other according to rid, which the next
    // test checks.
    const struct {
        QWidget* control;
        QRect place;
        const char* accessibleName;
    } controls[] = {
        {f.domain, {24, 32, 153, 21}, "域名"},
        {f.rid, {192, 32, 145, 20}, "记录编号"},
        {f.rName, {24, 80, 73, 20}, "主机名"},
        {f.rType, {107, 80, 70, 20}, "记录类型"},
        {f.rValue, {185, 80, 129, 20}, "记录值"},
        {f.MX, {328, 80, 61, 20}, "MX优先级"},
        {f.TTL, {400, 80, 65, 20}, "TTL"},
        {f.bAuto, {24, 112, 97, 17}, "同步更新IP"},
        {f.mPan, {0, 168, 497, 33}, "线路选择"},
        {f.sPan, {0, 168, 497, 33}, "线路选择"},
        {f.BitBtn1, {139, 224, 75, 25}, "确定"},
        {f.BitBtn2, {283, 224, 75, 25}, "取消"},
    };
    for (const auto& c : controls) {
        EXPECT_EQ(c.control->geometry(), c.place) << S(c.control->objectName());
        EXPECT_EQ(S(c.control->accessibleName()), c.accessibleName) << S(c.control->objectName());
    }
    const struct {
        QLabel* label;
        QPoint place;
        const char* caption;
    } labels[] = {
        {f.Label7, {24, 16}, "域名"},     {f.Label1, {24, 64}, "主机名"},  {f.Label2, {107, 64}, "记录类型"},
        {f.Label4, {184, 64}, "记录值"},  {f.Label5, {328, 64}, "MX优先级"}, {f.Label6, {400, 64}, "TTL"},
        {f.Label3, {24, 152}, "线路选择（红字仅对VIP有效）"},
    };
    for (const auto& l : labels) {
        EXPECT_EQ(l.label->pos(), l.place) << l.caption;
        EXPECT_EQ(S(l.label->text()), l.caption);
        EXPECT_EQ(S(l.label->accessibleName()), l.caption);
    }
    EXPECT_EQ(f.Label1->buddy(), f.rName) << "a screen reader and Alt keys find the edit by its label";

    const QColor navy(0, 0, 128), red(255, 0, 0);
    // "domain" and "rid" are just the texts the boxes start with. The page's commands replace both
    // before the dialog is shown.
    EXPECT_EQ(S(f.domain->text()), "domain");
    EXPECT_TRUE(f.domain->isReadOnly());
    EXPECT_FALSE(f.domain->focusPolicy() & Qt::TabFocus) << "no tab stop";
    EXPECT_EQ(f.domain->font().pixelSize(), 13);
    EXPECT_EQ(f.domain->palette().color(QPalette::Text), navy);
    // Compared with the dialog's own palette and not with a fixed colour, so the check holds under
    // whatever palette the platform supplies.
    EXPECT_EQ(f.domain->palette().color(QPalette::Base), f.palette().color(QPalette::Button));
    EXPECT_EQ(S(f.rid->text()), "rid");
    EXPECT_EQ(S(f.rName->text()), "");
    EXPECT_EQ(S(f.rValue->text()), "");
    EXPECT_EQ(S(f.MX->text()), "10");
    EXPECT_EQ(S(f.TTL->text()), "3600");
    EXPECT_TRUE(f.bAuto->isChecked());
    EXPECT_EQ(S(f.bAuto->text()), "同步更新IP");
    EXPECT_FALSE(f.rType->isEditable()) << "only its items can be chosen";
    // Joined to one text so that the order counts too. A record of a type outside this list, such
    // as SRV, has no item to select and leaves the box empty.
    QStringList items;
    for (int i = 0; i < f.rType->count(); ++i) items << f.rType->itemText(i);
    EXPECT_EQ(S(items.join(' ')), "A CNAME MX URL NS TXT AAAA");
    EXPECT_EQ(S(f.rType->currentText()), "A");
    EXPECT_TRUE(f.Label3->font().bold());
    EXPECT_EQ(f.Label3->font().pixelSize(), 13);
    EXPECT_EQ(TextColor(f.Label3), navy);

    const struct {
        const char* caption;
        int left, width;
        bool ticked;
        QColor color;
    } lines[] = {
        {"默认", 24, 49, true, navy},    {"电信", 100, 49, true, navy}, {"网通", 177, 49, true, navy},
        {"教育网", 254, 57, true, navy}, {"移动", 331, 49, false, red}, {"国外", 408, 49, false, red},
    };
    // One index serves both sets: CB[i] and RB[i] stand for the same line at the same place in
    // their panels. The command tests rely on this numbering when they tick lines by number.
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        const auto& l = lines[i];
        for (QAbstractButton* b : {static_cast<QAbstractButton*>(f.CB[i]), static_cast<QAbstractButton*>(f.RB[i])}) {
            // The names matter beyond this test: the tab order further down is recorded as object
            // names, CB0 to CB5 among them.
            EXPECT_EQ(S(b->objectName()), (b == f.CB[i] ? "CB" : "RB") + std::to_string(i));
            EXPECT_EQ(b->geometry(), QRect(l.left, 8, l.width, 17)) << l.caption;
            EXPECT_EQ(S(b->text()), l.caption);
            EXPECT_EQ(S(b->accessibleName()), l.caption);
            // Pure red reads at 4.0:1 at best on a light ground: the nearest red that reads.
            EXPECT_EQ(TextColor(b), Legible(l.color, b->palette().color(QPalette::Window))) << l.caption;
        }
        // With the check boxes and the radio buttons in separate panels, hiding a panel hides its
        // whole set.
        EXPECT_EQ(f.CB[i]->parentWidget(), f.mPan);
        EXPECT_EQ(f.RB[i]->parentWidget(), f.sPan);
        EXPECT_EQ(f.CB[i]->isChecked(), l.ticked) << l.caption;
        EXPECT_FALSE(f.RB[i]->isChecked()) << "no radio button is selected at start";
    }
    EXPECT_TRUE(f.BitBtn1->isDefault());
    EXPECT_EQ(S(f.BitBtn1->text()), "确定");
    EXPECT_EQ(S(f.BitBtn2->text()), "取消");
}

TEST(RecordEditorTest, ActivationSwitchesCaptionAndLinePanelByRid) {
    QWidget window;
    // The window gets a size and is shown first, because the dialog's position is compared with
    // its geometry below.
    window.resize(750, 516);
    window.show();
    TRecordFrm f(&window);
    // An empty rid means a new record, any other text an edit. The same dialog goes through all
    // three cases; the last one shows that it switches back after an edit.
    const struct {
        const char* rid;
        const char* caption;
        bool checkBoxes;
    } cases[] = {{"", "新建记录", true}, {"106", "修改记录", false}, {"", "新建记录", true}};
    for (const auto& c : cases) {
        f.rid->setText(QString::fromUtf8(c.rid));
        WhenModal answer([&](QWidget* dialog) {
            EXPECT_EQ(S(dialog->windowTitle()), c.caption);
            EXPECT_EQ(f.mPan->isVisible(), c.checkBoxes) << c.caption;
            EXPECT_EQ(f.sPan->isVisible(), !c.checkBoxes) << c.caption;
            EXPECT_FALSE(f.rid->isVisible()) << "never visible";
            // The centres need not match exactly. With a window of 750 by 516 and a dialog of 497
            // by 275, the margins are 126.5 and 120.5 pixels, so rounding can shift each axis by
            // one, and manhattanLength() adds the two.
            EXPECT_LE((dialog->geometry().center() - window.geometry().center()).manhattanLength(), 2)
                << "centred on the main window";
            dialog->close();
        });
        f.exec();
        ASSERT_NE(answer.seen(), nullptr);
    }
}

TEST(RecordEditorTest, EnterOkEscAndTheCloseBoxCancel) {
    QWidget window;
    window.show();
    TRecordFrm f(&window);
    // Goes through the button's accessible press action, with no mouse or key event, so the
    // buttons have to close the dialog by this way as well.
    auto press = [](QPushButton* b) {
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(b);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    };
    // All cases run on one dialog, opened again by exec() each time, so a result must not carry
    // over from the case before.
    const struct {
        const char* what;
        std::function<void(TRecordFrm&)> steps;
        int result;
    } cases[] = {
        {"Enter on the first control", [](TRecordFrm& d) { RecordPageTest::Press(&d, Qt::Key_Return); },
         QDialog::Accepted},
        {"Enter in the host name",
         [](TRecordFrm& d) {
             d.rName->setFocus();
             // Key_Enter is the key on the number pad, Key_Return the main one. Both have to
             // accept.
             QTest::keyClick(d.rName, Qt::Key_Enter);
         },
         QDialog::Accepted},
        {"Enter on the closed type list",
         [](TRecordFrm& d) {
             // A closed list that cannot be edited makes no use of Enter and passes it on to the
             // dialog, where the default button, BitBtn1, takes it.
             d.rType->setFocus();
             QTest::keyClick(d.rType, Qt::Key_Return);
         },
         QDialog::Accepted},
        {"Esc", [](TRecordFrm& d) { RecordPageTest::Press(&d, Qt::Key_Escape); }, QDialog::Rejected},
        {"the close box", [](TRecordFrm& d) { d.close(); }, QDialog::Rejected},
        {"a screen reader pressing 确定", [&](TRecordFrm& d) { press(d.BitBtn1); }, QDialog::Accepted},
        {"a screen reader pressing 取消", [&](TRecordFrm& d) { press(d.BitBtn2); }, QDialog::Rejected},
        {"a click on 取消", [](TRecordFrm& d) { QTest::mouseClick(d.BitBtn2, Qt::LeftButton); }, QDialog::Rejected},
    };
    for (const auto& c : cases) {
        WhenModal answer([&](QWidget*) { c.steps(f); });
        EXPECT_EQ(f.exec(), c.result) << c.what;
    }

    // With the type list dropped down, Enter picks the item and the dialog stays.
    f.SelectType("A");
    // Set inside the handler, between the two presses of Enter. After exec() has returned, the
    // dialog is closed in either case and the difference could no longer be seen.
    bool stayedOpen = false;
    WhenModal answer([&](QWidget*) {
        f.rType->setFocus();
        f.rType->showPopup();
        QAbstractItemView* list = f.rType->view();
        ASSERT_TRUE(list->isVisible());
        // The keys go to the dropped-down view, not to the box. From A, one step down reaches
        // CNAME, the second item; the first Enter takes it, and the one sent to the dialog
        // afterwards accepts.
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
        stayedOpen = f.isVisible();
        RecordPageTest::Press(&f, Qt::Key_Return);
    });
    EXPECT_EQ(f.exec(), QDialog::Accepted);
    EXPECT_TRUE(stayedOpen) << "Enter in the open list only chose an item";
    EXPECT_EQ(S(f.rType->currentText()), "CNAME");
}

// The read-only domain box is narrower than its text; it shows the start of
// it at every showing, as a read-only box does, whatever the caret did before.
TEST(RecordEditorTest, TheDomainBoxShowsTheStartOfItsText) {
    QWidget window;
    window.show();
    TRecordFrm f(&window);
    for (const char* caption : {"域名：halvorn-demo.com", "域名：a-much-longer-name.halvorn-demo.com"}) {
        f.domain->setText(QString::fromUtf8(caption));  // the caret after its end
        // -1 would pass the check below by itself. The assertion that the handler ran is what
        // makes the measured value count.
        int caretX = -1;
        WhenModal answer([&](QWidget* dialog) {
            // The caret's place in the box's own coordinates, read while the dialog is showing.
            // With the caret at the start of the text it lies near the left edge; left at the end,
            // it would be far to the right in a box 153 pixels wide.
            caretX = f.domain->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
            dialog->close();
        });
        f.exec();
        ASSERT_NE(answer.seen(), nullptr);
        EXPECT_LT(caretX, 12) << caption << ": the first character in view";
    }
}

// Takes the page fixture so that the dialog is opened by the page's own commands, which fill in
// its fields, and not by a bare exec().
class RecordEditorShowingTest : public RecordPageTest {};

TEST_F(RecordEditorShowingTest, FirstNewRecordOpensWithTheStartValuesAndTheTabOrder) {
    std::vector<std::string> focusOrder;
    WhenModal answer([&](QWidget* dialog) {
        EXPECT_EQ(dialog, RecordFrm);
        EXPECT_EQ(S(dialog->windowTitle()), "新建记录");
        EXPECT_TRUE(RecordFrm->mPan->isVisible());
        EXPECT_FALSE(RecordFrm->sPan->isVisible());
        EXPECT_EQ(Ticks(*RecordFrm), (std::vector<bool>{true, true, true, true, false, false}));
        EXPECT_EQ(S(RecordFrm->rType->currentText()), "A");
        EXPECT_EQ(S(RecordFrm->MX->text()), "10");
        EXPECT_EQ(S(RecordFrm->TTL->text()), "3600");
        EXPECT_TRUE(RecordFrm->bAuto->isChecked());
        EXPECT_EQ(S(RecordFrm->rName->text()), "");
        EXPECT_EQ(S(RecordFrm->rValue->text()), "");
        EXPECT_EQ(S(RecordFrm->domain->text()), "域名：example.com") << "the page's caption";
        EXPECT_EQ(S(RecordFrm->rid->text()), "");
        // There are 14 stops, so 16 rounds show the order and also that it wraps round to BitBtn1
        // and BitBtn2. The radio buttons are missing because their panel is hidden, and the domain
        // box because it is no tab stop.
        for (int i = 0; i < 16; ++i) {
            // Noted before Tab is pressed, so the first entry is where the focus starts: on the OK
            // button.
            focusOrder.push_back(dialog->focusWidget() ? S(dialog->focusWidget()->objectName()) : "none");
            Press(dialog, Qt::Key_Tab);
        }
        Press(dialog, Qt::Key_Escape);
    });
    Act_NewRecord->trigger();
    ASSERT_NE(answer.seen(), nullptr);
    EXPECT_EQ(focusOrder, (std::vector<std::string>{"BitBtn1", "BitBtn2", "rName", "rType", "rValue", "MX", "TTL",
                                                    "bAuto", "CB0", "CB1", "CB2", "CB3", "CB4", "CB5", "BitBtn1",
                                                    "BitBtn2"}));
    EXPECT_TRUE(standin_.RequestLog().empty()) << "Cancel sends nothing";
    EXPECT_TRUE(busy_.texts.empty());
}

TEST_F(RecordEditorShowingTest, EditOpensWithTheRowInTheRadioButtons) {
    // Gives record 101 alone a sync flag. The other rows in the table have none and must open with
    // the box unticked.
    StoreFile(dir_ / "data.mdb").Exec("INSERT INTO reclist (id, Auto) VALUES ('101', 1)");
    // `line` is the expected state of RB by index: 106 is on 网通, so its third entry is true; 104
    // is on 电信, the second.
    const struct {
        const char* domain;
        const char* id;
        std::vector<bool> line;
        const char* name;
        const char* type;
        const char* value;
        const char* ttl;
        bool sync;
    } cases[] = {
        {"10", "106", {false, false, true, false, false, false}, "ftp", "CNAME", "www.example.com", "3600", false},
        {"10", "101", {true, false, false, false, false, false}, "www", "A", "192.0.2.10", "3600", true},
        {"10", "104", {false, true, false, false, false, false}, "@", "A", "192.0.2.2", "600", false},
        // The type list is matched without regard to case; a type it lacks leaves it empty.
        {"13", "133", {true, false, false, false, false, false}, "web", "CNAME", "www.example.com", "3600", false},
        {"13", "132", {true, false, false, false, false, false}, "sip", "", "0 5 5060 sip.example.com", "3600",
         false},
    };
    // The dialog is reused from case to case, so each one also checks that the values of the row
    // before are gone. Record 132 comes right after a CNAME record, and its unlisted type must
    // clear that choice instead of leaving it.
    for (const auto& c : cases) {
        session_.CurrentDomainId = c.domain;
        SelectRecord(c.id);
        standin_.ClearLog();
        WhenModal answer([&](QWidget* dialog) {
            EXPECT_EQ(S(dialog->windowTitle()), "修改记录");
            EXPECT_TRUE(RecordFrm->sPan->isVisible());
            EXPECT_FALSE(RecordFrm->mPan->isVisible());
            EXPECT_EQ(Selection(*RecordFrm), c.line) << c.id;
            EXPECT_EQ(S(RecordFrm->rName->text()), c.name);
            EXPECT_EQ(S(RecordFrm->rType->currentText()), c.type) << c.id;
            EXPECT_EQ(S(RecordFrm->rValue->text()), c.value);
            EXPECT_EQ(S(RecordFrm->MX->text()), "10");
            EXPECT_EQ(S(RecordFrm->TTL->text()), c.ttl);
            EXPECT_EQ(RecordFrm->bAuto->isChecked(), c.sync) << c.id;
            EXPECT_EQ(S(RecordFrm->rid->text()), c.id);
            Press(dialog, Qt::Key_Escape);
        });
        Act_EditRecord->trigger();
        ASSERT_NE(answer.seen(), nullptr) << c.id;
        EXPECT_TRUE(standin_.RequestLog().empty()) << "Cancel sends nothing";
    }
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(RecordEditorShowingTest, NewRecordAfterAnEditStartsWithTheEditedValues) {
    // A new record whose line ticks are changed, then cancelled.
    WhenModal first([&](QWidget* dialog) {
        // Differs from the start pattern, in which the first four are ticked, so the last check
        // can tell kept ticks from reset ones. Cancelling with Esc does not undo them.
        TickLines(RecordFrm, {0, 5});
        Press(dialog, Qt::Key_Escape);
    });
    Act_NewRecord->trigger();
    ASSERT_NE(first.seen(), nullptr);

    SelectRecord("106");
    // Opening the edit is enough to load record 106 into the fields; cancelling it leaves them
    // there for the next new record.
    WhenModal edit([](QWidget* dialog) { Press(dialog, Qt::Key_Escape); });
    Act_EditRecord->trigger();
    ASSERT_NE(edit.seen(), nullptr);

    // Changed between two openings, to show that the caption is read afresh each time and not kept
    // from the first.
    Panel2->setText(QStringLiteral("域名：other.example"));
    // The command for a new record sets anew just what tells it from an edit: rid, which is
    // emptied and so brings back the caption and the check boxes, and the domain text. The
    // remaining values checked here are those the edit of 106 left behind.
    WhenModal next([&](QWidget* dialog) {
        EXPECT_EQ(S(dialog->windowTitle()), "新建记录");
        EXPECT_TRUE(RecordFrm->mPan->isVisible());
        EXPECT_EQ(S(RecordFrm->rid->text()), "");
        EXPECT_EQ(S(RecordFrm->domain->text()), "域名：other.example");
        EXPECT_EQ(S(RecordFrm->rName->text()), "ftp");
        EXPECT_EQ(S(RecordFrm->rType->currentText()), "CNAME");
        EXPECT_EQ(S(RecordFrm->rValue->text()), "www.example.com");
        EXPECT_EQ(S(RecordFrm->MX->text()), "10");
        EXPECT_EQ(S(RecordFrm->TTL->text()), "3600");
        EXPECT_FALSE(RecordFrm->bAuto->isChecked()) << "the edited record's sync tick";
        EXPECT_EQ(Ticks(*RecordFrm), (std::vector<bool>{true, false, false, false, false, true}))
            << "the check boxes keep their last ticks";
        EXPECT_EQ(Selection(*RecordFrm), (std::vector<bool>{false, false, true, false, false, false}))
            << "and the radio buttons their last selection";
        Press(dialog, Qt::Key_Escape);
    });
    Act_NewRecord->trigger();
    ASSERT_NE(next.seen(), nullptr);
}

}  // namespace
}  // namespace halvorn::test
