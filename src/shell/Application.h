#pragma once
// The application object of the window and its font.
#include <QApplication>
#include <QFont>

#include "client/AppLocation.h"
#include "core/AppTitle.h"

namespace halvorn {

class Prompt;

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
