// Main of the tests that read the program as a screen reader does: the
// accessibility bus is made first (a private session bus with the AT-SPI
// launcher on it), since the QApplication reads its address once, and the
// application is made on the X display, where Qt's AT-SPI bridge lives.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/accessibility_bus.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests))
        ::setenv("DBUS_SESSION_BUS_ADDRESS", halvorn::test::AccessibilityBus::Get().address().c_str(), 1);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvorn智能DNS"));
    return RUN_ALL_TESTS();
}
