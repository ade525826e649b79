#include <QIcon>

#include "widgets/BoxPrompt.h"
#include "shell/Application.h"
#include "core/ComVar.h"
#include "shell/Main.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    if (const auto exitCode = halvorn::HandleCommandLine(argc, argv)) return *exitCode;  // --help, --version
    // The web view module loads at the first web dialog, after this.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    halvorn::ReportingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvorn-dns"));
    // No display name: on X11 Qt would append it to every window's title.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    QApplication::setFont(halvorn::InterfaceFont());

    halvorn::BoxPrompt prompt;
    app.SetPrompt(&prompt);

    halvorn::Program program(halvorn::Session(), halvorn::LocateApp(), prompt);
    prompt.setParent(&program.MainFrm());
    program.MainFrm().show();
    return QApplication::exec();
}
