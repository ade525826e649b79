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

ReportingApplication::ReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ReportingApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (prompt_) prompt_->Error(e.what());
    }
    return false;
}

}  // namespace halvorn
