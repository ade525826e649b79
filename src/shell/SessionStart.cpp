/*
 * Signs the user in at start, silently from saved details or through the login dialog, and starts
 * the update cycle once a login stands.
 */
#include "shell/SessionStart.h"

#include <QDialog>

#include "client/ClientCore.h"
#include "core/ComVar.h"
#include "shell/Main.h"
#include "shell/Tray.h"

namespace halvorn {

void SessionStart::FormActivate() {
    ClientCore& client = window_.client();
    client.SignInFromSaved();
    if (session_.FirstActivate) {
        // Cleared before the login dialog can open, since exec runs its own event loop and a
        // repeated call from there must not open a second one.
        session_.FirstActivate = false;
        if (session_.AutoLogin && session_.IsLogin) {
            window_.showMinimized();
            window_.tray().MinimizeToTray();
        } else {
            Act_LoginExecute();
        }
    }
    if (!session_.IsLogin) return;
    client.Cycle().UpdateAll();
    client.Cycle().RestartCount();
    window_.ShowUserName();
}

void SessionStart::Act_LoginExecute() {
    Timer& timer1 = window_.timer1();
    timer1.Stop();
    window_.SetPanelText(kCountdownPanel, "剩余更新时间：");
    if (LoginFrm) LoginFrm->exec();
    session_.IsLogin = !session_.UserName.empty() && !session_.UserPwd.empty();
    if (!window_.client().RequestPass()) return;
    timer1.Start();
    window_.ShowUserName();
}

}  // namespace halvorn
