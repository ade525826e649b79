#include "shell/Program.h"

#include "core/Prompt.h"
#include "domains/AddDomain.h"
#include "pages/FindPwd.h"
#include "pages/Reg.h"
#include "pages/about.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "records/dRecord.h"

namespace halvorn {

Program::Program(SessionState& session, AppLocation location, Prompt& prompt, ProgramPlaces places)
    : session_(session), prompt_(prompt), seal_(places.sealKeyDir), autostart_(places.autostartDir) {
    mainFrm_ = std::make_unique<TMainFrm>(session, std::move(location), prompt, seal_, places.trayAvailable);
    mainFrm_->SetKeyring(&keyring_);
    mainFrm_->SetOnScreen([this] { CreateDialogs(); });
}

void Program::CreateDialogs() {
    if (aboutFrm_ != nullptr) return;
    const std::string& site = mainFrm_->settings().ServiceSiteUrl;
    findPwdFrm_ = new TFindPwdFrm(site, mainFrm_.get());
    loginFrm_ = new TLoginFrm(session_, session_.AppPath + "Config.ini", seal_, autostart_, prompt_, mainFrm_.get());
    regFrm_ = new TRegFrm(site, mainFrm_.get());
    addDomainFrm_ = new TAddDomainFrm(mainFrm_.get());
    mainFrm_->SetAddDomainFrm(addDomainFrm_);
    mainFrm_->SetRecordFrm(new TRecordFrm(mainFrm_.get()));
    aboutFrm_ = new TAboutFrm(mainFrm_.get());
    loginFrm_->SetKeyring(&keyring_);
    mainFrm_->SetLoginFrm(loginFrm_);
    loginFrm_->SetRegisterDialog([reg = regFrm_] { reg->exec(); });
    loginFrm_->SetFindPwdDialog([findPwd = findPwdFrm_] { findPwd->exec(); });
    mainFrm_->SetAboutFrm(aboutFrm_);
}

Program::~Program() = default;

}  // namespace halvorn
