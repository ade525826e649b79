// The sign-up and forgotten-password dialogs against the stand-in's pages,
// driven through the real browser: real loads, real clicks on the links.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>

#include "pages/FindPwd.h"
#include "pages/Reg.h"
#include "support/loopback_server.h"
#include "support/scoped_env.h"
#include "support/standin_process.h"
#include "support/web_view.h"
#include "web_host.h"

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

// How far the pages may go without the user's leave, with 127.0.0.2 for
// another host: the site under its bare and its www name, frames from any
// host, the redirects of a load that was let through, and the host the user
// went to; but no other host takes the top-level page by itself.
TEST(WebDialogMoves, WithinWhatThePagesAllow) {
    test::WebHost site("127.0.0.1");
    test::WebHost other("127.0.0.2");
    ASSERT_TRUE(other.Answers()) << "127.0.0.2 does not answer here";
    const std::string o = other.Origin();
    other.Page("/landing", "<title>landing</title><p>landing</p>");
    other.Redirect("/hop", o + "/landing");
    other.Page("/captcha", "<p>captcha</p><script>parent.postMessage('captcha', '*');</script>");
    other.Redirect("/captcha-hop", o + "/captcha");
    // Longer after the click than a user's action lasts.
    other.Page("/later", "<p>later</p><script>setTimeout(function () { location.href = '/next'; }, 6000);</script>");
    other.Page("/next", "<p>next</p>");
    other.Page("/takeover", "<script>try { top.location.href = '" + o +
                                "/taken'; } catch (e) {} parent.postMessage('takeover', '*');</script>");
    site.Redirect("/out", o + "/landing");
    const std::string page = "<title>找回密码</title><p>找回密码</p>";

    const char* link = "var a = document.createElement('a'); a.id = 'out'; a.textContent = 'out'; a.href = '%1';"
                       " document.body.prepend(a)";
    const char* frame = "window.framed = []; window.addEventListener('message', function (e) { framed.push(e.data); });"
                        " var f = document.createElement('iframe'); f.src = '%1'; document.body.appendChild(f)";
    const char* move = "setTimeout(function () { location.href = '%1'; }, 0)";
    const struct {
        const char* how;
        const char* siteName;  // the site's host name as the dialog has it; empty: 127.0.0.1
        bool redirected;       // the site answers its own page with a redirect to /landing on the other host
        const char* script;    // run in the loaded page, %1 replaced by `to`
        const char* to;        // {S} the site, {O} the other host, {L} and {W} the site as localhost and www.localhost
        bool click;            // the user clicks the link the script made
        const char* lands;     // where the top-level page ends; nullptr: it stays
        const char* framed = nullptr;  // the message the frame posts to the page, when it loads
        const char* never = nullptr;   // what the other host must not be asked for
    } cases[] = {
        {"a clicked link, redirected to another host", "", false, link, "{S}/out", true, "{O}/landing"},
        {"a clicked link to another host, redirected within it", "", false, link, "{O}/hop", true, "{O}/landing"},
        {"the site's page redirected to another host", "", true, nullptr, nullptr, false, "{O}/landing"},
        {"a frame from another host", "", false, frame, "{O}/captcha", false, nullptr, "captcha"},
        {"a frame from another host, redirected within it", "", false, frame, "{O}/captcha-hop", false, nullptr,
         "captcha"},
        {"the bare name of a www site", "www.localhost", false, move, "{L}/Login/Forgot?bare", false,
         "{L}/Login/Forgot?bare"},
        {"the www name of a bare site", "localhost", false, move, "{W}/Login/Forgot?www", false,
         "{W}/Login/Forgot?www"},
        {"the host the user went to, moving on by itself", "", false, link, "{O}/later", true, "{O}/next"},
        {"a script taking the page to another host", "", false, move, "{O}/moved", false, nullptr, nullptr, "/moved"},
        {"a frame from another host taking the page", "", false, frame, "{O}/takeover", false, nullptr, "takeover",
         "/taken"},
    };
    const auto expand = [&](const char* text) {
        QString out = QString::fromUtf8(text);
        out.replace(QStringLiteral("{S}"), QString::fromStdString(site.Origin()));
        out.replace(QStringLiteral("{O}"), QString::fromStdString(o));
        out.replace(QStringLiteral("{L}"), QString::fromStdString(site.Origin("localhost")));
        out.replace(QStringLiteral("{W}"), QString::fromStdString(site.Origin("www.localhost")));
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        if (c.redirected)
            site.Redirect("/Login/Forgot", o + "/landing");
        else
            site.Page("/Login/Forgot", page);
        const int landings = other.Gets("/landing");
        TFindPwdFrm findPwd(site.Origin(c.siteName));
        findPwd.open();
        ASSERT_NE(findPwd.WB1(), nullptr) << findPwd.LoadError().toStdString();
        WebView& view = *findPwd.WB1();
        const QUrl start = Url(site.Origin(c.siteName) + "/Login/Forgot");
        if (!c.redirected) {
            ASSERT_TRUE(WaitForPage(view, start)) << view.Url().toString().toStdString();
        }
        if (c.script) {
            ASSERT_TRUE(Eval(view, QString::fromUtf8(c.script).replace(QStringLiteral("%1"), expand(c.to)) + "; 1"));
        }
        if (c.click) {
            ASSERT_TRUE(Click(view, QStringLiteral("#out")));
        }
        if (c.framed) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    auto got = Eval(view, QStringLiteral("window.framed.join(' ')"));
                    return got && got->toString() == QLatin1String(c.framed);
                },
                kWebWaitMs))
                << "the frame did not load";
        }
        if (c.lands) {
            EXPECT_TRUE(WaitForPage(view, Url(expand(c.lands).toStdString()))) << view.Url().toString().toStdString();
            if (std::string_view(c.lands) == "{O}/landing") {
                EXPECT_EQ(other.Gets("/landing"), landings + 1);
            }
        } else {
            Settle();
            EXPECT_EQ(view.Url(), start);
        }
        if (c.never) {
            EXPECT_EQ(other.Gets(c.never), 0);
        }
        auto text = Eval(view, QStringLiteral("document.body ? document.body.innerText.trim() : ''"));
        ASSERT_TRUE(text);
        EXPECT_FALSE(text->toString().isEmpty()) << "a blank page";
    }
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

// The engine ends the whole process when it starts as root with its sandbox
// on; the dialog says so instead, and the program goes on.
TEST(WebDialogAsRoot, SaysWhyTheSandboxKeepsThePageAway) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root only";
    // The test command switches the sandbox off for root; this test alone has it on.
    test::ScopedEnv sandboxOn("QTWEBENGINE_DISABLE_SANDBOX", nullptr);
    test::ScopedEnv noFlags("QTWEBENGINE_CHROMIUM_FLAGS", nullptr);
    test::StandinProcess standin;
    TRegFrm reg(standin.baseUrl());
    for (int showing = 1; showing <= 2; ++showing) {
        SCOPED_TRACE(showing);
        reg.open();
        EXPECT_EQ(reg.WB1(), nullptr);
        auto* failure = reg.findChild<QLabel*>(QStringLiteral("LoadFailure"));
        ASSERT_NE(failure, nullptr);
        EXPECT_TRUE(failure->isVisible());
        const std::string text = failure->text().toStdString();
        EXPECT_NE(text.find("以 root 身份运行时"), std::string::npos) << text;
        EXPECT_NE(text.find("沙盒"), std::string::npos) << text;
        EXPECT_NE(text.find("QTWEBENGINE_DISABLE_SANDBOX"), std::string::npos) << text;
        Settle();
        EXPECT_EQ(Gets(standin, "/SignUp/"), 0);
        reg.close();
        EXPECT_TRUE(WaitClosed(reg));
        EXPECT_EQ(reg.result(), QDialog::Rejected);
    }
}

// The engine's own ways of switching its sandbox off, as it reads them.
TEST(EngineSandbox, SwitchedOffByTheEnginesOwnSettings) {
    const struct {
        bool variableSet;
        const char* flags;
        bool off;
    } cases[] = {
        {false, "", false},
        {true, "", true},
        {false, "--no-sandbox", true},
        {false, "  --disable-gpu\t--no-sandbox  ", true},
        {false, "-no-sandbox", true},
        {false, "--no-sandbox=1", true},
        {false, "--no-sandboxes", false},
        {false, "--disable-gpu-sandbox", false},
        {false, "--disable-setuid-sandbox", false},
        {false, "no-sandbox", false},
        {false, "--js-flags=--no-sandbox", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.variableSet ? "variable set, " : "") + "flags '" + c.flags + "'");
        EXPECT_EQ(SandboxSwitchedOff(c.variableSet, QString::fromUtf8(c.flags)), c.off);
    }
}

}  // namespace
}  // namespace halvorn
