#include "shell/Application.h"

#include <exception>

#include "core/Prompt.h"

namespace halvorn {

QFont InterfaceFont() {
    // The first of these that is installed, as the font database matches a
    // list; asking it for all its families first costs a list of them all.
    QFont font;
    font.setFamilies({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                      QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("WenQuanYi Zen Hei")});
    font.setPointSize(9);
    return font;
}

// On X, each repaint through shared memory comes back as a completion event
// that wakes the program's X reader thread and then its main thread, and the
// countdown repaints every second. These windows are small, so their pixels
// go over the connection instead, as they do to a remote display anyway. A
// setting of the user's own is kept. Runs before Qt reads it.
static int& BeforeQt(int& argc) {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    return argc;
}

ReportingApplication::ReportingApplication(int& argc, char** argv) : QApplication(BeforeQt(argc), argv) {}

bool ReportingApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (prompt_) prompt_->Error(e.what());
    }
    return false;
}

}  // namespace halvorn
