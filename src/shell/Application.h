#pragma once
// The application object and what the program takes from its surroundings.
#include <QApplication>
#include <QFont>

#include <string>

#include "core/AppTitle.h"

namespace halvorn {

class Prompt;

// Where the program runs from: ExeName is the executable's full path;
// AppPath, ending in "/", holds Config.ini and data.mdb. HALVORN_HOME, when
// set, names another directory for AppPath.
struct AppLocation {
    std::string ExeName;
    std::string AppPath;
};
AppLocation LocateApp();

// 宋体 where the system has it, otherwise its Chinese font, at 9 points.
QFont InterfaceFont();

// Shows an error that escapes an event handler in the top-level error box and
// carries on. Its windows reach an X display without shared memory (see the
// .cpp).
class ReportingApplication : public QApplication {
public:
    ReportingApplication(int& argc, char** argv);
    void SetPrompt(Prompt* prompt) { prompt_ = prompt; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    Prompt* prompt_ = nullptr;
};

}  // namespace halvorn
