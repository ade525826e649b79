#pragma once
// The login dialog and the sign-in settings it keeps in Config.ini, section
// LOGIN: USERNAME (plain), USERPWD (sealed, then Base64Encode without line
// breaks) and AUTO (the remember box, "1"/"0").
#include <QDialog>
#include <functional>
#include <string>

#include "platform/Autostart.h"
#include "platform/Prompt.h"
#include "platform/Seal.h"
#include "shell/ComVar.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSvgRenderer;
class QToolButton;

namespace halvorn {

struct SavedLogin {
    std::string UserName;
    std::string UserPwd;  // empty when the saved value cannot be unsealed
    bool AutoLogin = false;
};

// Never fails: a missing file, section or key reads as empty or false.
SavedLogin ReadSavedLogin(const std::string& configPath, const Seal& seal);

class TLoginFrm : public QDialog {
    Q_OBJECT

public:
    // The collaborators must outlive the dialog. `configPath` is the full
    // path of Config.ini; `ExeName` is taken from the session at each showing.
    TLoginFrm(SessionState& session, std::string configPath, const Seal& seal, const Autostart& autostart,
              Prompt& prompt, QWidget* parent = nullptr);
    ~TLoginFrm() override;

    // What the links "注册帐号" and "忘记密码" open; either may be left empty.
    void SetRegisterDialog(std::function<void()> show) { showRegister_ = std::move(show); }
    void SetFindPwdDialog(std::function<void()> show) { showFindPwd_ = std::move(show); }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();

    // Reloads every field from Config.ini and the autostart entry, writing nothing.
    void FormActivate();
    void LoginBtnClick();
    void UNameKeyPress();  // Enter in UName
    void UPwdKeyPress();   // Enter in UPwd
    void CB_SaveInfoClick();
    void CB_AutoRunClick();
    void Label4Click();
    void Label5Click();

    SessionState& session_;
    std::string configPath_;
    const Seal& seal_;
    const Autostart& autostart_;
    Prompt& prompt_;
    std::function<void()> showRegister_;
    std::function<void()> showFindPwd_;

    QSvgRenderer* background_ = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* UName = nullptr;
    QLineEdit* UPwd = nullptr;
    QToolButton* LoginBtn = nullptr;
    QCheckBox* CB_SaveInfo = nullptr;
    QCheckBox* CB_AutoRun = nullptr;
};

}  // namespace halvorn
