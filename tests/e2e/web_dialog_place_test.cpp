// A web dialog on a real X display keeps the place it was given when its
// browser first draws (a browser that starts drawing into a window already
// shown has the system window made anew).
#include <gtest/gtest.h>

#include <QTest>
#include <QWindow>

#include <cstdlib>

#include "pages/Reg.h"
#include "support/standin_process.h"
#include "support/web_view.h"

namespace halvorn {
namespace {

TEST(WebDialogOnX, TheSystemWindowStaysWhereTheDialogWasPlaced) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    test::StandinProcess standin;
    QWidget mainWindow;
    mainWindow.setGeometry(100, 120, 750, 516);
    mainWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    TRegFrm reg(standin.baseUrl(), &mainWindow);
    reg.open();
    ASSERT_NE(reg.WB1(), nullptr) << reg.LoadError().toStdString();
    ASSERT_TRUE(test::WaitForPage(*reg.WB1(), QUrl(QString::fromStdString(standin.baseUrl() + "/SignUp/"))));
    QTest::qWait(500);  // the browser has drawn
    ASSERT_NE(reg.windowHandle(), nullptr);
    EXPECT_NE(reg.pos(), QPoint(0, 0)) << "placed over the main window";
    EXPECT_EQ(reg.windowHandle()->position(), reg.pos());
}

}  // namespace
}  // namespace halvorn
