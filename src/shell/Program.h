#pragma once
// The whole program as it starts: the main window first, then the dialogs it
// shows, each created once and reused until the end. The dialogs are made
// once the window is on screen (or when first asked for), so that the window
// appears without waiting for them.
#include <QSystemTrayIcon>

#include <filesystem>
#include <functional>
#include <memory>

#include "platform/Autostart.h"
#include "platform/Seal.h"
#include "shell/Application.h"
#include "core/ComVar.h"

namespace halvorn {

class Prompt;
class TAddDomainFrm;
class TAboutFrm;
class TFindPwdFrm;
class TLoginFrm;
class TMainFrm;
class TRegFrm;

// Where the program keeps what lies outside AppPath; tests move all of it.
struct ProgramPlaces {
    std::filesystem::path sealKeyDir = DefaultSealKeyDir();
    std::filesystem::path autostartDir = DefaultAutostartDir();
    std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
};

class Program {
public:
    Program(SessionState& session, AppLocation location, Prompt& prompt, ProgramPlaces places = {});
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    TMainFrm& MainFrm() { return *mainFrm_; }
    TLoginFrm& LoginFrm() { return CreateDialogs(), *loginFrm_; }
    TAddDomainFrm& AddDomainFrm() { return CreateDialogs(), *addDomainFrm_; }
    TFindPwdFrm& FindPwdFrm() { return CreateDialogs(), *findPwdFrm_; }
    TRegFrm& RegFrm() { return CreateDialogs(), *regFrm_; }
    TAboutFrm& AboutFrm() { return CreateDialogs(), *aboutFrm_; }

private:
    void CreateDialogs();

    SessionState& session_;
    Prompt& prompt_;
    Autostart autostart_;
    std::unique_ptr<TMainFrm> mainFrm_;
    // The dialogs are owned by the main window.
    TFindPwdFrm* findPwdFrm_ = nullptr;
    TLoginFrm* loginFrm_ = nullptr;
    TRegFrm* regFrm_ = nullptr;
    TAddDomainFrm* addDomainFrm_ = nullptr;
    TAboutFrm* aboutFrm_ = nullptr;
};

}  // namespace halvorn
