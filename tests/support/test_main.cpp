// Shared main for every test executable: widget tests need a QApplication,
// and without a display they run on the offscreen platform. The windows
// remember a password in the desktop's keyring when one answers: here none
// does, so that no test reaches the keyring of the user who runs it.
#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/halvorn-test-no-session-bus");
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Halvorn智能DNS"));
    return RUN_ALL_TESTS();
}
