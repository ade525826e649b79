// Enter in a dialog or box presses the focused button, and the default one
// only when no button has the focus; the keypad's Enter does the same. Each
// case opens the real dialog modally, moves the focus as Tab would and
// presses the key on what has the focus.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <string>

#include "core/ComVar.h"
#include "domains/AddDomain.h"
#include "pages/about.h"
#include "platform/Autostart.h"
#include "platform/Seal.h"
#include "records/dRecord.h"
#include "shell/Login.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/temp_dir.h"
#include "widgets/BoxPrompt.h"

namespace halvorn {
namespace {

struct EnterKey {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
};
constexpr EnterKey kEnterKeys[] = {{"Enter", Qt::Key_Return, Qt::NoModifier},
                                   {"the keypad's Enter", Qt::Key_Enter, Qt::KeypadModifier}};

// The control of `dialog` with this object name or, for a box's buttons, this text.
QWidget* Control(QWidget* dialog, const QString& name) {
    if (QWidget* w = dialog->findChild<QWidget*>(name)) return w;
    for (QPushButton* b : dialog->findChildren<QPushButton*>())
        if (b->text() == name) return b;
    return nullptr;
}

// Opens with `open` (which returns what the dialog or box came to), focuses
// `focus` once it is up and presses `key` there. A box Enter left open is
// closed after a while, and "(left open)" is the outcome.
std::string Press(const std::function<std::string()>& open, const QString& focus, const EnterKey& key) {
    bool pressed = false;
    test::WhenModal answer([&](QWidget* dialog) {
        QWidget* target = Control(dialog, focus);
        ASSERT_NE(target, nullptr) << focus.toStdString();
        // Where Tab would have put the focus; the key goes there as the
        // window's keys do (the offscreen platform may not activate it).
        dialog->activateWindow();
        target->setFocus(Qt::TabFocusReason);
        QTest::keyClick(target, key.key, key.modifiers);
        pressed = true;
        QTimer::singleShot(1500, dialog, [dialog] {
            dialog->setProperty("leftOpen", true);
            dialog->close();
        });
    });
    const std::string outcome = open();
    if (!pressed) return "(never opened)";
    if (answer.seen() && answer.seen()->property("leftOpen").toBool()) return "(left open)";
    return outcome;
}

std::string Result(int result) { return result == QDialog::Accepted ? "accepted" : "rejected"; }

TEST(FocusedButton, EnterPressesTheFocusedButtonInEveryDialogAndBox) {
    QWidget window;
    window.show();
    TAddDomainFrm add(&window);
    add.Edit1->setText(QStringLiteral("keys.example"));  // OK enabled
    TRecordFrm record(&window);
    TAboutFrm about(&window);
    BoxPrompt boxes(&window);
    const auto confirm = [&] { return std::string(boxes.Confirm("删除？") ? "确定" : "取消"); };

    const struct {
        const char* what;
        std::function<std::string()> open;
        const char* focus;
        const char* outcome;
    } cases[] = {
        {"add domain, 确定", [&] { return Result(add.exec()); }, "OkBtn", "accepted"},
        {"add domain, 取消", [&] { return Result(add.exec()); }, "BitBtn2", "rejected"},
        {"add domain, in the name: the default", [&] { return Result(add.exec()); }, "Edit1", "accepted"},
        {"record editor, 确定", [&] { return Result(record.exec()); }, "BitBtn1", "accepted"},
        {"record editor, 取消", [&] { return Result(record.exec()); }, "BitBtn2", "rejected"},
        {"record editor, in a field: the default", [&] { return Result(record.exec()); }, "TTL", "accepted"},
        {"About, 确定", [&] { about.exec(); return std::string("closed"); }, "Button1", "closed"},
        {"About, in its text: the default", [&] { about.exec(); return std::string("closed"); }, "Memo1", "closed"},
        {"confirmation, 确定", confirm, "确定", "确定"},
        {"confirmation, 取消", confirm, "取消", "取消"},
        {"message, 确定", [&] { boxes.Message("成功"); return std::string("closed"); }, "确定", "closed"},
        {"error, 确定", [&] { boxes.Error("出错"); return std::string("closed"); }, "确定", "closed"},
    };
    for (const EnterKey& key : kEnterKeys)
        for (const auto& c : cases)
            EXPECT_EQ(Press(c.open, QString::fromUtf8(c.focus), key), c.outcome) << c.what << ", " << key.name;
}

// The login dialog's 登录 is a picture, not a push button: Enter on it signs in all the same.
TEST(FocusedButton, EnterOnTheFocusedLoginButtonSignsIn) {
    for (const EnterKey& key : kEnterKeys) {
        test::TempDir app, keys, autostartDir;
        SessionState session;
        session.AppPath = app.withSlash();
        const Seal seal(keys.path());
        const Autostart autostart(autostartDir.path());
        test::RecordingPrompt prompt;
        TLoginFrm login(session, app.withSlash() + "Config.ini", seal, autostart, prompt);
        test::WhenModal answer([&](QWidget* dialog) {
            dialog->findChild<QLineEdit*>(QStringLiteral("UName"))->setText(QStringLiteral("demo@qelvio.example"));
            dialog->findChild<QLineEdit*>(QStringLiteral("UPwd"))->setText(QStringLiteral("demo-pass"));
            auto* button = dialog->findChild<QToolButton*>(QStringLiteral("LoginBtn"));
            dialog->activateWindow();
            button->setFocus(Qt::TabFocusReason);
            QTest::keyClick(button, key.key, key.modifiers);
            QTimer::singleShot(1500, dialog, &QWidget::close);
        });
        EXPECT_EQ(login.exec(), QDialog::Accepted) << key.name;
        EXPECT_TRUE(session.IsLogin) << key.name;
        EXPECT_EQ(session.UserPwd, "demo-pass") << key.name;
    }
}

}  // namespace
}  // namespace halvorn
