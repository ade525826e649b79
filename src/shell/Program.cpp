#include "shell/Program.h"

#include "core/Prompt.h"
#include "domains/AddDomain.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "records/dRecord.h"

namespace halvorn {

Program::Program(SessionState& session, AppLocation location, Prompt& prompt, ProgramPlaces places)
    : seal_(places.sealKeyDir), autostart_(places.autostartDir) {
    mainFrm_ = std::make_unique<TMainFrm>(session, std::move(location), prompt, seal_, places.trayAvailable);
    loginFrm_ = new TLoginFrm(session, session.AppPath + "Config.ini", seal_, autostart_, prompt, mainFrm_.get());
    mainFrm_->SetLoginFrm(loginFrm_);
    addDomainFrm_ = new TAddDomainFrm(mainFrm_.get());
    mainFrm_->SetAddDomainFrm(addDomainFrm_);
    mainFrm_->SetRecordFrm(new TRecordFrm(mainFrm_.get()));
}

Program::~Program() = default;

}  // namespace halvorn
