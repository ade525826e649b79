// The window, a module of its own: halvorn-dns loads it only when it starts
// with its window (launcher/WindowModule.h), so that the updater with no
// window maps nothing of Qt. The command line has been read by then.
#include "widgets/BoxPrompt.h"
#include "shell/Application.h"
#include "core/ComVar.h"
#include "platform/InstanceLock.h"
#include "shell/FontWarmUp.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/SingleInstance.h"
#include "shell/Tray.h"

extern "C" __attribute__((visibility("default"))) int halvorn_window_main(int argc, char** argv) {
    halvorn::FontWarmUp fonts;
    // Qt keeps a reference to the count for the application's whole life.
    int qtArgc = argc;
    halvorn::ReportingApplication app(qtArgc, argv);
    QApplication::setApplicationName(QStringLiteral("halvorn-dns"));
    // No display name: on X11 Qt would append it to every window's title.
    QApplication::setFont(halvorn::InterfaceFont());

    halvorn::BoxPrompt prompt;
    app.SetPrompt(&prompt);

    const halvorn::AppLocation location = halvorn::LocateApp(stderr);
    const halvorn::InstanceLock lock(location.AppPath, halvorn::InstanceMode::Window);
    if (const auto exitCode = halvorn::DeferToRunningInstance(lock, location.AppPath, prompt)) return *exitCode;

    fonts.Wait();
    halvorn::Program program(halvorn::Session(), location, prompt);
    prompt.setParent(&program.MainFrm());
    halvorn::RaiseServer raise(location.AppPath);
    halvorn::TMainFrm& window = program.MainFrm();
    QObject::connect(&raise, &halvorn::RaiseServer::RaiseRequested, &window,
                     [&window] { window.RunGuarded([&window] { window.tray().RestoreFromTray(); }); });
    window.show();
    return QApplication::exec();
}
