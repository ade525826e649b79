/*
 * Opens the three kinds of BoxPrompt box and checks how each looks and what a confirmation
 * returns. The call that opens a box does not return until the box is answered, so every case
 * first sets up a WhenModal whose callback inspects the box and then answers it. Expectations sit
 * in tables, and each case's label goes into the failure messages.
 */
#include "widgets/BoxPrompt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "support/modal.h"

namespace halvorn {
namespace {

std::string S(const QString& s) { return s.toStdString(); }

// Compared as whole vectors, so both the number of buttons and their order count.
std::vector<std::string> ButtonTexts(const QMessageBox& box) {
    std::vector<std::string> texts;
    for (const QAbstractButton* b : box.buttons()) texts.push_back(S(b->text()));
    return texts;
}

// Each box carries its own title, whatever name the application goes by (Qt
// would offer its display name, which the program leaves unset).
TEST(BoxPrompt, EachBoxHasItsTitleIconTextAndButtons) {
    const QString displayName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("another name"));
    // Puts the name back however the test body ends, so later tests in the same process don't
    // inherit this one.
    const auto restore = qScopeGuard([&] { QGuiApplication::setApplicationDisplayName(displayName); });

    QWidget parent;
    parent.show();
    BoxPrompt prompt(&parent);
    const struct {
        const char* what;
        std::function<void(const std::string&)> open;
        const char* title;
        QMessageBox::Icon icon;
        std::vector<std::string> buttons;
    } boxes[] = {
        {"message", [&](const std::string& t) { prompt.Message(t); }, "Halvorn智能DNS", QMessageBox::NoIcon, {"确定"}},
        {"confirmation", [&](const std::string& t) { prompt.Confirm(t); }, "确认", QMessageBox::Question,
         {"确定", "取消"}},
        {"error", [&](const std::string& t) { prompt.Error(t); }, "Halvorn智能DNS", QMessageBox::Critical, {"确定"}},
    };
    for (const auto& b : boxes) {
        test::WhenModal answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // A failed ASSERT returns from this callback only; the loop still goes on to the next
            // box.
            ASSERT_NE(box, nullptr) << b.what;
            EXPECT_EQ(S(box->windowTitle()), b.title) << b.what;
            EXPECT_EQ(box->parentWidget(), &parent) << b.what;
            EXPECT_EQ(S(box->text()), "记录数据库出错！") << b.what;
            EXPECT_EQ(box->icon(), b.icon) << b.what;
            EXPECT_EQ(ButtonTexts(*box), b.buttons) << b.what;
            // Closes the box, which lets the open call below return.
            box->buttons().front()->click();
        });
        b.open("记录数据库出错！");
        // The checks above run only if a box appears; without this line, a call that opened
        // nothing would pass.
        EXPECT_NE(answer.seen(), nullptr) << b.what << " never opened";
    }
}

TEST(BoxPrompt, ConfirmationIsTrueOnlyForOk) {
    BoxPrompt prompt;
    const struct {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        bool result;
    } cases[] = {
        {"click 确定", [](QMessageBox* box) { box->buttons().at(0)->click(); }, true},
        {"click 取消", [](QMessageBox* box) { box->buttons().at(1)->click(); }, false},
        {"Enter takes the default", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Return); }, true},
        {"Escape cancels", [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, false},
    };
    for (const auto& c : cases) {
        test::WhenModal answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            // The cases pick buttons by position, so a box with one button must stop here, before
            // at(1) reaches past the end.
            ASSERT_EQ(ButtonTexts(*box), (std::vector<std::string>{"确定", "取消"}));
            c.answer(box);
        });
        EXPECT_EQ(prompt.Confirm("删除该记录？"), c.result) << c.what;
        EXPECT_NE(answer.seen(), nullptr) << c.what;
    }
}

}  // namespace
}  // namespace halvorn
