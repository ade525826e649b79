#pragma once
// The whole program as it starts, and the one place that says in which
// order: the main window first; once it is on screen, what it put off, the
// store's migration, the dialogs (each created once and reused until the
// end) and the session start. The dialogs wait for the window so that it
// appears without waiting for them; they are made earlier when first asked for.
#include <QSystemTrayIcon>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/Autostart.h"
#include "platform/Seal.h"
#include "platform/SecretStore.h"
#include "shell/Application.h"
#include "core/ComVar.h"

namespace halvorn {

class Prompt;
class SessionStart;
class TAddDomainFrm;
class TAboutFrm;
class TFindPwdFrm;
class TLoginFrm;
class TMainFrm;
class TRecordFrm;
class TRegFrm;

// Where the program keeps what lies outside AppPath; tests move all of it.
struct ProgramPlaces {
    std::filesystem::path sealKeyDir = DefaultSealKeyDir();
    std::filesystem::path autostartDir = DefaultAutostartDir();
    std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    std::string noticeBus = {};  // the D-Bus of desktop notices; empty: the session bus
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
    TRecordFrm& RecordFrm() { return CreateDialogs(), *recordFrm_; }
    TFindPwdFrm& FindPwdFrm() { return CreateDialogs(), *findPwdFrm_; }
    TRegFrm& RegFrm() { return CreateDialogs(), *regFrm_; }
    TAboutFrm& AboutFrm() { return CreateDialogs(), *aboutFrm_; }

private:
    // Once the main window is first shown.
    void OnScreen();
    void CreateDialogs();

    SessionState& session_;
    Prompt& prompt_;
    Autostart autostart_;
    std::unique_ptr<TMainFrm> mainFrm_;
    std::unique_ptr<SessionStart> sessionStart_;
    // The dialogs are owned by the main window.
    TFindPwdFrm* findPwdFrm_ = nullptr;
    TLoginFrm* loginFrm_ = nullptr;
    TRegFrm* regFrm_ = nullptr;
    TAddDomainFrm* addDomainFrm_ = nullptr;
    TRecordFrm* recordFrm_ = nullptr;
    TAboutFrm* aboutFrm_ = nullptr;
};

}  // namespace halvorn
