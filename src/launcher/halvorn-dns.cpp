// halvorn-dns: the window, or the updater with no window. This executable
// itself links nothing of Qt: --headless and --once run here, and the window
// is loaded only when it is asked for (launcher/WindowModule.h).
#include <cstdio>

#include "client/AppLocation.h"
#include "core/ComVar.h"
#include "daemon/HeadlessUpdater.h"
#include "launcher/CommandLine.h"
#include "launcher/WindowModule.h"
#include "platform/CoreDumps.h"

int main(int argc, char** argv) {
    halvorn::KeepOutOfCoreDumps();  // before anything can hold the password
    halvorn::RunMode mode = halvorn::RunMode::Window;
    bool verbose = false;
    if (const auto exitCode = halvorn::HandleCommandLine(argc, argv, &mode, &verbose))
        return *exitCode;  // --help, --version, --history
    if (mode == halvorn::RunMode::Window) return halvorn::RunWindow(argc, argv, stderr);
    const auto updater = mode == halvorn::RunMode::Once ? halvorn::UpdaterMode::Once : halvorn::UpdaterMode::Headless;
    halvorn::UpdaterOptions options;
    options.verbose = verbose;
    return halvorn::HeadlessUpdater(updater, halvorn::Session(), halvorn::LocateApp(stderr), stderr, options).Run();
}
