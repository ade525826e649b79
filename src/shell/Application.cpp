#include "shell/Application.h"

#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>

#include <exception>

#include "core/Prompt.h"

namespace halvorn {

AppLocation LocateApp() {
    AppLocation location;
    location.ExeName = QFileInfo(QCoreApplication::applicationFilePath()).absoluteFilePath().toStdString();
    const QString home = qEnvironmentVariable("HALVORN_HOME");
    const QString dir = home.isEmpty() ? QCoreApplication::applicationDirPath() : QDir(home).absolutePath();
    location.AppPath = QDir::cleanPath(dir).toStdString();
    if (location.AppPath.empty() || location.AppPath.back() != '/') location.AppPath += '/';
    return location;
}

QFont InterfaceFont() {
    const QStringList families = QFontDatabase::families();
    for (const QString& name : {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Serif CJK SC"),
                                QStringLiteral("WenQuanYi Zen Hei")}) {
        if (families.contains(name, Qt::CaseInsensitive)) return QFont(name, 9);
    }
    QFont font;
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
