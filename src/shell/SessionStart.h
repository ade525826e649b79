#pragma once
// The start of a session at the main window's first activation, and the
// login command: sign in from the remembered settings or through the login
// dialog, then a first pass and the count, or a pass at the next tick.
class QDialog;

namespace halvorn {

class TMainFrm;
struct SessionState;

class SessionStart {
public:
    SessionStart(TMainFrm& window, SessionState& session) : window_(window), session_(session) {}

    // The login dialog, made once the window is on screen.
    void SetLoginFrm(QDialog* loginFrm) { LoginFrm = loginFrm; }

    // Once, when the window is first on screen: with a remembered sign-in
    // and AUTO set the window goes to the tray, otherwise the login command
    // runs; once somebody is signed in, a pass and the count start.
    void FormActivate();
    // The dialog, with the count stopped; once somebody is signed in, a pass
    // at the next tick.
    void Act_LoginExecute();

private:
    TMainFrm& window_;
    SessionState& session_;
    QDialog* LoginFrm = nullptr;
};

}  // namespace halvorn
