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
    : session_(session), prompt_(prompt), autostart_(places.autostartDir) {
    mainFrm_ = std::make_unique<TMainFrm>(session, std::move(location), prompt, std::move(places.sealKeyDir),
                                          places.trayAvailable);
    mainFrm_->SetOnScreen([this] { CreateDialogs(); });
}

void Program::CreateDialogs() {
    if (aboutFrm_ != nullptr) return;
    const std::string& site = mainFrm_->client().Settings().ServiceSiteUrl;
    findPwdFrm_ = new TFindPwdFrm(site, mainFrm_.get());
    loginFrm_ = new TLoginFrm(session_, session_.AppPath + "Config.ini", mainFrm_->client().seal(), autostart_, prompt_,
                              mainFrm_.get());
    regFrm_ = new TRegFrm(site, mainFrm_.get());
    addDomainFrm_ = new TAddDomainFrm(mainFrm_.get());
    mainFrm_->SetAddDomainFrm(addDomainFrm_);
    mainFrm_->SetRecordFrm(new TRecordFrm(mainFrm_.get()));
    aboutFrm_ = new TAboutFrm(mainFrm_.get());
    mainFrm_->SetLoginFrm(loginFrm_);
    loginFrm_->SetRegisterDialog([reg = regFrm_] { reg->exec(); });
    loginFrm_->SetFindPwdDialog([findPwd = findPwdFrm_] { findPwd->exec(); });
    mainFrm_->SetAboutFrm(aboutFrm_);
}

Program::~Program() = default;

}  // namespace halvorn
