// The web pages and the About box as the program opens them: the login
// dialog's two links and the domain toolbar's "关于".
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

#include "pages/FindPwd.h"
#include "pages/Reg.h"
#include "pages/about.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"
#include "support/web_view.h"

namespace halvorn {
namespace {

using test::Child;

using test::kWebWaitMs;

class PagesTest : public ::testing::Test {
protected:
    void Start(std::function<void(QWidget*)> atLogin) {
        test::WriteFile(dir_ / "Config.ini", "[SERVICE]\nApiBaseUrl=" + standin_.baseUrl() +
                                                 "\nServiceSiteUrl=" + standin_.baseUrl() + "\n");
        // Armed before the window is shown: the login dialog's modal loop holds up the calls below
        // until the handler closes it.
        test::WhenModal login(std::move(atLogin));
        program_ = std::make_unique<Program>(session_, AppLocation{"/usr/bin/halvorn-dns", dir_.withSlash()},
                                             prompt_, ProgramPlaces{dir_ / "key", dir_ / "autostart", [] { return true; }});
        program_->MainFrm().show();
        QApplication::processEvents();
        ASSERT_EQ(login.seen(), static_cast<QWidget*>(&program_->LoginFrm()));
    }

    test::StandinProcess standin_;
    test::TempDir dir_;
    SessionState session_;
    test::RecordingPrompt prompt_;
    std::unique_ptr<Program> program_;
};

// The program starts, and waits at its login dialog, without the browser
// engine; the links load it and open each page over the dialog.
TEST_F(PagesTest, TheLoginLinksOpenTheWebPagesOverTheLoginDialog) {
    struct Visit {
        const char* link;
        const char* caption;
        const char* page;
        QWidget* seen = nullptr;
        int gets = 0;
    } visits[] = {{"Label4", "注册帐号", "/SignUp/"}, {"Label5", "忘记密码", "/Login/Forgot"}};
    // Starts as true so that the check after Start fails if the handler never ran.
    bool engineAtStart = true;
    Start([&](QWidget* login) {
        engineAtStart = test::EngineInProcess();
        for (Visit& v : visits) {
            // The login dialog is itself modal and still open, so it is passed in to tell it apart
            // from the page the click opens.
            test::WhenModal page(
                [&](QWidget* dialog) {
                    EXPECT_TRUE(QTest::qWaitFor([&] { return test::Gets(standin_, v.page) > 0; }, kWebWaitMs));
                    v.gets = test::Gets(standin_, v.page);
                    dialog->close();
                },
                login);
            QTest::mouseClick(login->findChild<QLabel*>(QString::fromLatin1(v.link)), Qt::LeftButton);
            // The click returns only after the page's dialog has closed, so the handler has
            // finished by now.
            v.seen = page.seen();
            EXPECT_TRUE(login->isVisible()) << "back at the login dialog after " << v.caption;
        }
        login->close();
    });
    EXPECT_FALSE(engineAtStart) << "the browser engine was loaded before any web page was asked for";
    EXPECT_TRUE(test::EngineInProcess());

    // Closing only hides these forms; the program still holds them, so the pointers recorded
    // during login can be compared and read here.
    EXPECT_EQ(visits[0].seen, static_cast<QWidget*>(&program_->RegFrm()));
    EXPECT_EQ(visits[1].seen, static_cast<QWidget*>(&program_->FindPwdFrm()));
    for (const Visit& v : visits) {
        SCOPED_TRACE(v.link);
        ASSERT_NE(v.seen, nullptr);
        EXPECT_EQ(v.seen->windowTitle().toStdString(), v.caption);
        EXPECT_EQ(v.seen->parentWidget(), &program_->MainFrm()) << "centred on the main window";
        EXPECT_EQ(v.gets, 1) << "the page came from ServiceSiteUrl";
        EXPECT_FALSE(v.seen->isVisible());
    }
}

TEST_F(PagesTest, AboutOpensFromItsToolbarButtonAndClosesEveryWay) {
    Start([](QWidget* login) { login->close(); });
    TMainFrm& w = program_->MainFrm();
    TAboutFrm& about = program_->AboutFrm();
    // Each entry closes the same form by a different route. The keys go to the form itself, not to
    // its button, so the form has to handle them wherever the focus is.
    const struct {
        const char* way;
        std::function<void(TAboutFrm&)> close;
    } ways[] = {
        {"确定 clicked", [](TAboutFrm& a) { QTest::mouseClick(a.Button1, Qt::LeftButton); }},
        {"Enter", [](TAboutFrm& a) { QTest::keyClick(&a, Qt::Key_Return); }},
        {"确定 pressed by a screen reader",
         [](TAboutFrm& a) {
             QAccessible::queryAccessibleInterface(a.Button1)->actionInterface()->doAction(
                 QAccessibleActionInterface::pressAction());
         }},
        {"close box", [](TAboutFrm& a) { a.close(); }},
        {"Escape", [](TAboutFrm& a) { QTest::keyClick(&a, Qt::Key_Escape); }},
    };
    for (const auto& c : ways) {
        SCOPED_TRACE(c.way);
        // Reset for each way, so a box that never opens fails the check below instead of passing
        // on the last result.
        bool visibleInside = false;
        test::WhenModal box([&](QWidget* dialog) {
            visibleInside = dialog->isVisible();
            if (dialog == &about) c.close(about);
        });
        QTest::mouseClick(Child<QToolButton>(w, "SpeedButton1"), Qt::LeftButton);
        EXPECT_EQ(box.seen(), static_cast<QWidget*>(&about));
        EXPECT_TRUE(visibleInside);
        // The one form serves all the ways, so each must leave it hidden and able to open again on
        // the next turn.
        EXPECT_FALSE(about.isVisible());
        EXPECT_EQ(about.parentWidget(), &w);
    }
    EXPECT_TRUE(prompt_.errors.empty());
}

}  // namespace
}  // namespace halvorn
