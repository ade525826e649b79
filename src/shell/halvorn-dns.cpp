/*
 * Starts the program in one of two ways. The updater modes run to their end without making a
 * QApplication and return the updater's status. The window mode builds the application, takes the
 * one-instance lock, and either hands over to a running instance and exits or builds the window
 * and enters the event loop.
 */
#include "widgets/BoxPrompt.h"
#include "shell/Application.h"
#include "core/ComVar.h"
#include "daemon/HeadlessUpdater.h"
#include "platform/CoreDumps.h"
#include "platform/InstanceLock.h"
#include "shell/FontWarmUp.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/SingleInstance.h"
#include "shell/Tray.h"

int main(int argc, char** argv) {
    halvorn::KeepOutOfCoreDumps();  // before anything can hold the password
    halvorn::RunMode mode = halvorn::RunMode::Window;
    bool verbose = false;
    if (const auto exitCode = halvorn::HandleCommandLine(argc, argv, &mode, &verbose))
        return *exitCode;  // --help, --version
    // The updater alone starts before any Qt object: it needs no display.
    if (mode != halvorn::RunMode::Window) {
        const auto updater =
            mode == halvorn::RunMode::Once ? halvorn::UpdaterMode::Once : halvorn::UpdaterMode::Headless;
        halvorn::UpdaterOptions options;
        options.verbose = verbose;
        return halvorn::HeadlessUpdater(updater, halvorn::Session(), halvorn::LocateApp(stderr), stderr, options)
            .Run();
    }
    halvorn::FontWarmUp fonts;
    halvorn::ReportingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvorn-dns"));
    // No display name: on X11 Qt would append it to every window's title.
    QApplication::setFont(halvorn::InterfaceFont());

    halvorn::BoxPrompt prompt;
    app.SetPrompt(&prompt);

    const halvorn::AppLocation location = halvorn::LocateApp(stderr);
    // A local of main, so the lock object lives until the event loop has ended. It comes before
    // Program, so a start that has to give way never builds a window.
    const halvorn::InstanceLock lock(location.AppPath, halvorn::InstanceMode::Window);
    if (const auto exitCode = halvorn::DeferToRunningInstance(lock, location.AppPath, prompt)) return *exitCode;

    fonts.Wait();
    halvorn::Program program(halvorn::Session(), location, prompt);
    prompt.setParent(&program.MainFrm());
    // Listening begins only now, some time after the lock was taken; a second start in between
    // keeps asking for a few seconds. Declared after program, the server is destroyed before the
    // window its signal is connected to.
    halvorn::RaiseServer raise(location.AppPath);
    halvorn::TMainFrm& window = program.MainFrm();
    QObject::connect(&raise, &halvorn::RaiseServer::RaiseRequested, &window,
                     [&window] { window.RunGuarded([&window] { window.tray().RestoreFromTray(); }); });
    window.show();
    return QApplication::exec();
}
