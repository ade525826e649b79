#include <QIcon>

#include "widgets/BoxPrompt.h"
#include "shell/Application.h"
#include "core/ComVar.h"
#include "shell/Main.h"
#include "shell/Program.h"

int main(int argc, char** argv) {
    // The web view module loads at the first web dialog, after this.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    halvorn::ReportingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvorn-dns"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(halvorn::kAppTitle));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    QApplication::setFont(halvorn::InterfaceFont());

    halvorn::BoxPrompt prompt;
    app.SetPrompt(&prompt);

    halvorn::Program program(halvorn::Session(), halvorn::LocateApp(), prompt);
    prompt.setParent(&program.MainFrm());
    program.MainFrm().show();
    return QApplication::exec();
}
