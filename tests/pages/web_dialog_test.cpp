// The sign-up and forgotten-password dialogs against the stand-in's pages,
// driven through the real browser: real loads, real clicks on the links.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <memory>
#include <string>

#include "pages/FindPwd.h"
#include "pages/Reg.h"
#include "support/loopback_server.h"
#include "support/standin_process.h"
#include "support/web_view.h"

namespace halvorn {
namespace {

using test::Click;
using test::Eval;
using test::Gets;
using test::kWebWaitMs;
using test::WaitForPage;

QUrl Url(const std::string& text) { return QUrl(QString::fromStdString(text)); }

bool WaitClosed(QDialog& dialog) {
    return QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWebWaitMs);
}

// Gives the page, the browser and the dialog time to act on a click that
// should change nothing.
void Settle() { QTest::qWait(1500); }

class WebDialogTest : public ::testing::Test {
protected:
    std::string site() const { return standin_.baseUrl(); }

    test::StandinProcess standin_;
};

TEST_F(WebDialogTest, SignUpFrameAndItsBrowserMadeAtTheFirstShowing) {
    QWidget mainWindow;
    mainWindow.setGeometry(20, 30, 750, 516);
    mainWindow.show();
    TRegFrm reg(site(), &mainWindow);
    EXPECT_EQ(reg.windowTitle().toStdString(), "注册帐号");
    EXPECT_EQ(reg.size(), QSize(518, 480));
    EXPECT_EQ(reg.minimumSize(), reg.maximumSize()) << "fixed size";
    EXPECT_EQ(reg.WB1(), nullptr) << "no browser until the dialog is shown";
    EXPECT_EQ(Gets(standin_, "/SignUp/"), 0);

    reg.open();
    ASSERT_NE(reg.WB1(), nullptr) << reg.LoadError().toStdString();
    EXPECT_TRUE(test::EngineInProcess());
    ASSERT_TRUE(WaitForPage(*reg.WB1(), Url(site() + "/SignUp/")));
    EXPECT_EQ(Gets(standin_, "/SignUp/"), 1);
    EXPECT_EQ(reg.WB1()->Widget()->geometry(), reg.rect()) << "the browser fills the client area";
    EXPECT_EQ(reg.WB1()->Widget()->objectName().toStdString(), "WB1");
    EXPECT_EQ(reg.WB1()->Widget()->accessibleName().toStdString(), "注册帐号");
    EXPECT_EQ(reg.frameGeometry().center(), mainWindow.frameGeometry().center()) << "centred on the main window";
    auto title = Eval(*reg.WB1(), QStringLiteral("document.title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->toString().toStdString(), "注册帐号 - Qelvio");
}

// Every way out leaves a blank page behind, and every showing loads the page
// afresh: the close link clicked, the close link taken from the keyboard, the
// close box.
TEST_F(WebDialogTest, SignUpClosesByItsLinkOrCloseBoxWithCancelAndStartsBlankNextTime) {
    TRegFrm reg(site());
    const QString link = QStringLiteral("a[href^=\"javascript:\"]");
    const struct {
        const char* way;
        std::function<bool(TRegFrm&)> close;
    } ways[] = {
        {"click on the link", [&](TRegFrm& d) { return Click(*d.WB1(), link); }},
        {"Enter on the link", [&](TRegFrm& d) { return test::PressEnterOn(*d.WB1(), link); }},
        {"close box", [](TRegFrm& d) { return d.close(), true; }},
    };
    int showings = 0;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        reg.setResult(-1);
        reg.open();
        ++showings;
        ASSERT_NE(reg.WB1(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Gets(standin_, "/SignUp/") == showings; }, kWebWaitMs))
            << "each showing loads the page again";
        ASSERT_TRUE(WaitForPage(*reg.WB1(), Url(site() + "/SignUp/")));

        ASSERT_TRUE(w.close(reg));
        ASSERT_TRUE(WaitClosed(reg));
        EXPECT_EQ(reg.result(), QDialog::Rejected);
        EXPECT_TRUE(QTest::qWaitFor([&] { return reg.WB1()->Url() == QUrl("about:blank"); }, kWebWaitMs))
            << reg.WB1()->Url().toString().toStdString();
    }
}

// Only the exact close request closes; the page's other script links, and a
// click the page itself cancels, leave the dialog open.
TEST_F(WebDialogTest, SignUpStaysOpenForEveryOtherScriptLink) {
    TRegFrm reg(site());
    reg.open();
    ASSERT_NE(reg.WB1(), nullptr);
    WebView& view = *reg.WB1();
    ASSERT_TRUE(WaitForPage(view, Url(site() + "/SignUp/")));
    // Counts the clicks the page sees, so that each case knows its click landed.
    ASSERT_TRUE(Eval(view, QStringLiteral("window.clicks = 0; var a = document.querySelector('a');"
                                          " a.id = 'close'; a.addEventListener('click', function () { ++clicks; }); 1")));

    const struct {
        const char* href;
        bool cancelled;
    } others[] = {
        {"JavaScript:parent.myLightWindow.deactivate();", false},
        {"javascript:parent.mylightwindow.deactivate();", false},
        {"javascript:PARENT.MYLIGHTWINDOW.DEACTIVATE();", false},
        {"javascript:parent.myLightWindow.deactivate()", false},
        {"javascript:parent.myLightWindow.deactivate();", true},  // the page cancels the click
    };
    int clicks = 0;
    for (const auto& o : others) {
        SCOPED_TRACE(o.href);
        ASSERT_TRUE(Eval(view, QStringLiteral("var a = document.getElementById('close'); a.setAttribute('href', '%1');"
                                              " a.onclick = %2; 1")
                                   .arg(QString::fromUtf8(o.href),
                                        o.cancelled ? QStringLiteral("function (e) { e.preventDefault(); }")
                                                    : QStringLiteral("null"))));
        ASSERT_TRUE(Click(view, QStringLiteral("#close")));
        ++clicks;
        EXPECT_TRUE(QTest::qWaitFor([&] { return Eval(view, QStringLiteral("clicks"))->toInt() == clicks; },
                                    kWebWaitMs));
        Settle();
        EXPECT_TRUE(reg.isVisible());
        EXPECT_EQ(view.Url(), Url(site() + "/SignUp/"));
    }

    // The same link with the page's own address closes it: the clicks above
    // were seen, and let through.
    ASSERT_TRUE(Eval(view, QStringLiteral("var a = document.getElementById('close'); a.onclick = null;"
                                          " a.setAttribute('href', '%1'); 1")
                               .arg(QString::fromUtf8(kCloseRequest))));
    ASSERT_TRUE(Click(view, QStringLiteral("#close")));
    EXPECT_TRUE(WaitClosed(reg));
    EXPECT_EQ(reg.result(), QDialog::Rejected);
}

TEST_F(WebDialogTest, ForgottenPasswordLoadsItsPageAtEveryShowing) {
    TFindPwdFrm findPwd(site());
    EXPECT_EQ(findPwd.windowTitle().toStdString(), "忘记密码");
    EXPECT_EQ(findPwd.size(), QSize(520, 320));
    EXPECT_EQ(findPwd.minimumSize(), findPwd.maximumSize());
    const QUrl page = Url(site() + "/Login/Forgot");
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        findPwd.open();
        ASSERT_NE(findPwd.WB1(), nullptr);
        EXPECT_TRUE(QTest::qWaitFor([&] { return Gets(standin_, "/Login/Forgot") == showing; }, kWebWaitMs));
        ASSERT_TRUE(WaitForPage(*findPwd.WB1(), page));
        EXPECT_EQ(findPwd.WB1()->Widget()->geometry(), findPwd.rect());
        findPwd.close();
        ASSERT_TRUE(WaitClosed(findPwd));
        Settle();
        EXPECT_EQ(findPwd.WB1()->Url(), page) << "no clearing on close: the next load goes over it";
    }
}

// The views reach another host ("localhost" is not the site's 127.0.0.1) only
// by a link the user clicks, and never a local file.
TEST_F(WebDialogTest, OffSiteOnlyThroughTheUsersClick) {
    const std::string elsewhere = "http://localhost:" + std::to_string(standin_.port());
    const struct {
        const char* how;
        const char* script;  // run in the page; a link it makes has the id "out"
        bool click;
        const char* target;  // what reaches the other host, if it may
        bool reaches;
    } cases[] = {
        {"script moves on after the load", "setTimeout(function () { location.href = '%1/Login/Forgot?moved'; }, 0)",
         false, "/Login/Forgot?moved", false},
        {"script opens a window", "window.open('%1/Login/Forgot?popup')", false, "/Login/Forgot?popup", false},
        {"script submits a form", "var f = document.createElement('form'); f.method = 'get';"
         " f.action = '%1/Login/Forgot'; var i = document.createElement('input'); i.name = 'form';"
         " f.appendChild(i); document.body.appendChild(f); f.submit()",
         false, "/Login/Forgot?form=", false},
        {"user clicks a link", "var a = document.createElement('a'); a.id = 'out'; a.textContent = 'out';"
         " a.href = '%1/Login/Forgot?clicked'; document.body.prepend(a)",
         true, "/Login/Forgot?clicked", true},
        {"user clicks a link for a new window", "var a = document.createElement('a'); a.id = 'out';"
         " a.textContent = 'out'; a.target = '_blank'; a.href = '%1/Login/Forgot?blank'; document.body.prepend(a)",
         true, "/Login/Forgot?blank", true},
        {"user clicks a link to a file", "var a = document.createElement('a'); a.id = 'out'; a.textContent = 'out';"
         " a.href = 'file:///etc/hostname'; document.body.prepend(a)",
         true, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TFindPwdFrm findPwd(site());
        findPwd.open();
        ASSERT_NE(findPwd.WB1(), nullptr);
        WebView& view = *findPwd.WB1();
        const QUrl page = Url(site() + "/Login/Forgot");
        ASSERT_TRUE(WaitForPage(view, page));
        ASSERT_TRUE(Eval(view, QString::fromUtf8(c.script).replace(QStringLiteral("%1"), QString::fromStdString(elsewhere)) + "; 1"));
        if (c.click) {
            ASSERT_TRUE(Click(view, QStringLiteral("#out")));
        }
        if (c.reaches) {
            EXPECT_TRUE(WaitForPage(view, Url(elsewhere + c.target))) << view.Url().toString().toStdString();
            EXPECT_EQ(Gets(standin_, c.target), 1);
        } else {
            Settle();
            if (c.target) {
                EXPECT_EQ(Gets(standin_, c.target), 0);
            }
            EXPECT_EQ(view.Url(), page);
        }
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_TRUE(w == &findPwd || !w->isVisible()) << "a window of its own: " << w->metaObject()->className();
    }
}

TEST_F(WebDialogTest, AnOffSiteRedirectIsRefused) {
    // The site answers its page with a redirect to another host.
    const std::string elsewhere = "http://localhost:" + std::to_string(standin_.port());
    test::LoopbackServer redirecting([&](const test::RawRequest&) {
        return test::LoopbackServer::Response(302, "", "Location: " + elsewhere + "/Login/Forgot?redirected\r\n");
    });
    TFindPwdFrm findPwd("http://127.0.0.1:" + std::to_string(redirecting.port()));
    bool finished = false;
    findPwd.open();
    ASSERT_NE(findPwd.WB1(), nullptr);
    findPwd.WB1()->OnLoadFinished([&](bool) { finished = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !redirecting.requests().empty(); }, kWebWaitMs));
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, kWebWaitMs));
    Settle();
    EXPECT_EQ(Gets(standin_, "/Login/Forgot?redirected"), 0);
    EXPECT_NE(findPwd.WB1()->Url().host(), QStringLiteral("localhost"));
    EXPECT_TRUE(findPwd.isVisible());
}

// Neither an unreachable site nor a missing browser module takes the dialog
// down: it opens, says what it can, and closes by its close box.
TEST_F(WebDialogTest, FailuresLeaveAWorkingDialog) {
    {
        SCOPED_TRACE("site unreachable");
        TFindPwdFrm findPwd("http://127.0.0.1:" + std::to_string(test::ClosedPort()));
        std::optional<bool> loaded;
        findPwd.open();
        ASSERT_NE(findPwd.WB1(), nullptr);
        findPwd.WB1()->OnLoadFinished([&](bool ok) { loaded = ok; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded.has_value(); }, kWebWaitMs));
        EXPECT_FALSE(*loaded);
        // The engine's own error page, with words in it.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                auto text = Eval(*findPwd.WB1(), QStringLiteral("document.body ? document.body.innerText : ''"));
                return text && !text->toString().trimmed().isEmpty();
            },
            kWebWaitMs));
        findPwd.close();
        EXPECT_TRUE(WaitClosed(findPwd));
    }
    {
        SCOPED_TRACE("browser module missing");
        TRegFrm reg(site(), nullptr, QStringLiteral("/nonexistent/halvorn-webview"));
        reg.open();
        EXPECT_EQ(reg.WB1(), nullptr);
        EXPECT_FALSE(reg.LoadError().isEmpty());
        auto* failure = reg.findChild<QLabel*>(QStringLiteral("LoadFailure"));
        ASSERT_NE(failure, nullptr);
        EXPECT_TRUE(failure->isVisible());
        EXPECT_TRUE(failure->text().startsWith(QStringLiteral("无法打开网页：")));
        reg.close();
        EXPECT_TRUE(WaitClosed(reg));
        EXPECT_EQ(reg.result(), QDialog::Rejected);
    }
}

}  // namespace
}  // namespace halvorn
