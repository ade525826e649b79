#include <QIcon>

#include "platform/Prompt.h"
#include "shell/Application.h"
#include "shell/ComVar.h"
#include "shell/Main.h"

int main(int argc, char** argv) {
    halvorn::ReportingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvorn-dns"));
    QApplication::setApplicationDisplayName(QString::fromUtf8(halvorn::kAppTitle));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    QApplication::setFont(halvorn::InterfaceFont());

    halvorn::BoxPrompt prompt;
    app.SetPrompt(&prompt);

    halvorn::TMainFrm mainFrm(halvorn::Session(), halvorn::LocateApp(), prompt);
    prompt.setParent(&mainFrm);
    mainFrm.show();
    return QApplication::exec();
}
