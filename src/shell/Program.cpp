#include "shell/Program.h"

#include <filesystem>

#include "core/Prompt.h"
#include "domains/AddDomain.h"
#include "pages/FindPwd.h"
#include "pages/Reg.h"
#include "pages/about.h"
#include "records/dRecord.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/SessionStart.h"

namespace halvorn {

Program::Program(SessionState& session, AppLocation location, Prompt& prompt, ProgramPlaces places)
    : session_(session), prompt_(prompt), autostart_(places.autostartDir) {
    mainFrm_ = std::make_unique<TMainFrm>(session, std::move(location), prompt, std::move(places.sealKeyDir),
                                          places.trayAvailable, std::move(places.noticeBus));
    sessionStart_ = std::make_unique<SessionStart>(*mainFrm_, session);
    mainFrm_->SetLoginCommand([this] { sessionStart_->Act_LoginExecute(); });
    mainFrm_->SetOnScreen([this] { OnScreen(); });
}

// Each step waits for the one before; the first paint is not held up by any.
void Program::OnScreen() {
    TMainFrm& window = *mainFrm_;
    window.AwaitFirstPaint();
    window.BuildDeferredViews();
    // A data.mdb the program cannot use is told now, not as a missing
    // column at some later use. A missing one is told by its first use,
    // which cannot open it, as it always was.
    if (const std::string problem = window.client().MigrateStore();
        !problem.empty() && std::filesystem::exists(session_.AppPath + "data.mdb"))
        prompt_.Error(problem);
    CreateDialogs();
    window.RunGuarded([this] { sessionStart_->FormActivate(); });
}

void Program::CreateDialogs() {
    if (aboutFrm_ != nullptr) return;
    TMainFrm* window = mainFrm_.get();
    const std::string& site = window->client().Settings().ServiceSiteUrl;
    findPwdFrm_ = new TFindPwdFrm(site, window);
    loginFrm_ =
        new TLoginFrm(session_, session_.AppPath + "Config.ini", window->client().seal(), autostart_, prompt_, window);
    regFrm_ = new TRegFrm(site, window);
    addDomainFrm_ = new TAddDomainFrm(window);
    window->SetAddDomainFrm(addDomainFrm_);
    recordFrm_ = new TRecordFrm(window);
    window->SetRecordFrm(recordFrm_);
    aboutFrm_ = new TAboutFrm(window);
    loginFrm_->SetKeyring(&window->client().Keyring());
    sessionStart_->SetLoginFrm(loginFrm_);
    loginFrm_->SetRegisterDialog([reg = regFrm_] { reg->exec(); });
    loginFrm_->SetFindPwdDialog([findPwd = findPwdFrm_] { findPwd->exec(); });
    window->SetAboutFrm(aboutFrm_);
}

Program::~Program() = default;

}  // namespace halvorn
