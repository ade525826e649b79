#pragma once
// The login dialog: the account's e-mail address and password for the
// session, and the two boxes that remember the sign-in and start the client
// at log-on (service/LoginSettings.h keeps what they save).
#include <QDialog>
#include <QPixmap>
#include <functional>
#include <string>

#include "platform/Autostart.h"
#include "core/Prompt.h"
#include "widgets/Guarded.h"
#include "platform/Seal.h"
#include "service/LoginSettings.h"
#include "core/ComVar.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace halvorn {

class SecretEdit;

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
    // The desktop's keyring, where "记住登录信息" may keep the password as
    // Config.ini says; none until set.
    void SetKeyring(const SecretStore* keyring) { keyring_ = keyring; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildControls();
    // The pictures and the styled faces, at the first showing: each costs a
    // picture's parse or a style sheet, which the program's start need not pay.
    void BuildLook();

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
    const SecretStore* keyring_ = nullptr;
    const Autostart& autostart_;
    Prompt& prompt_;
    std::function<void()> showRegister_;
    std::function<void()> showFindPwd_;

    bool built_ = false;
    // Without the picture the dialog still works, on a plain face.
    QPixmap background_;
    QSize backgroundSize_;
    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* UName = nullptr;
    SecretEdit* UPwd = nullptr;
    QToolButton* LoginBtn = nullptr;
    QCheckBox* CB_SaveInfo = nullptr;
    QCheckBox* CB_AutoRun = nullptr;
    bool loading_ = false;  // FormActivate is setting the boxes
};

}  // namespace halvorn
