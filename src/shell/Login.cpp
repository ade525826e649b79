/*
 * Asks for the e-mail address and password in a dialog of fixed size, and hands them to the
 * session. The constructor only builds the controls; the style and button picture wait for the
 * first setVisible(true), and each showing by the program fills the fields through FormActivate.
 * LoginBtnClick copies the input into session_, saves it, sets IsLogin and accepts the dialog. The
 * two check boxes write their setting as soon as they are toggled, except while loading_ says that
 * FormActivate is setting them. The helpers on top give links and the picture button keyboard and
 * screen reader behaviour.
 */
#include "shell/Login.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QShowEvent>
#include <QImageReader>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <utility>

#include "widgets/SecretEdit.h"

namespace halvorn {
namespace {

constexpr int kClientWidth = 480;
constexpr int kClientHeight = 280;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// A label that reads and acts like a link: underlined, link-coloured, a hand
// cursor, and activated by a click or, once focused, by Space or Enter. A
// screen reader meets a link too: its role, and a press action.
class LinkLabel final : public QLabel {
    Q_OBJECT
public:
    LinkLabel(const QString& text, std::function<void()> activate, QWidget* parent)
        : QLabel(text, parent), activate_(std::move(activate)) {
        // The static is initialised once, by the first link made, so the factory is installed a
        // single time however many links follow.
        static const bool factoryInstalled = (QAccessible::installFactory(&LinkFactory), true);
        (void)factoryInstalled;
        QFont f = font();
        f.setUnderline(true);
        setFont(f);
        QPalette p = palette();
        // The link colour is read from the palette inherited from the dialog, which is why
        // BuildControls sets its palette before it makes any link.
        p.setColor(QPalette::WindowText, p.color(QPalette::Link));
        setPalette(p);
        setCursor(Qt::PointingHandCursor);
        // Tab reaches the link, but a click does not move the focus away from the field being
        // typed in.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setAccessibleName(text);
    }
    void Activate() { activate_(); }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        // Acts on release and only inside the label, so a press can be called off by dragging away
        // before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
            event->accept();
            activate_();
            return;
        }
        QLabel::mouseReleaseEvent(event);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            event->accept();
            activate_();
            return;
        }
        QLabel::keyPressEvent(event);
    }

private:
    static QAccessibleInterface* LinkFactory(const QString& className, QObject* object);

    std::function<void()> activate_;
};

// What a screen reader sees of a LinkLabel. Its press action goes through Activate() to the same
// callback as the mouse and the keys, so the three cannot drift apart.
class LinkAccessible final : public QAccessibleWidget {
public:
    explicit LinkAccessible(LinkLabel* link) : QAccessibleWidget(link, QAccessible::Link) {}
    // The press action is put ahead of the inherited ones, which stay available and are passed on
    // by doAction.
    QStringList actionNames() const override { return QStringList{pressAction()} + QAccessibleWidget::actionNames(); }
    void doAction(const QString& action) override {
        if (action == pressAction())
            static_cast<LinkLabel*>(widget())->Activate();
        else
            QAccessibleWidget::doAction(action);
    }
};

QAccessibleInterface* LinkLabel::LinkFactory(const QString& className, QObject* object) {
    // Qt offers a factory the class names of an object and its bases in turn. Comparing with the
    // meta-object's own name, which needs Q_OBJECT on LinkLabel, also makes the cast below valid;
    // nullptr leaves other classes to other factories.
    if (className == QLatin1String(LinkLabel::staticMetaObject.className()))
        return new LinkAccessible(static_cast<LinkLabel*>(object));
    return nullptr;
}

// A picture used as a button that, once focused, Enter presses as Space does.
class PictureButton final : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Enter on the numeric keypad arrives with KeypadModifier set; without masking it, the
        // test for no modifiers would turn that key away.
        const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
        if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
            event->accept();
            // Shows the button pressed for a moment and then emits clicked(), so the keyboard
            // takes the same connected path as the mouse.
            animateClick();
            return;
        }
        QToolButton::keyPressEvent(event);
    }
};

QCheckBox* NewCheckBox(const char* name, const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setAccessibleName(text);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

// The keyring's problem as the dialog's user reads it: what happened and
// what to do; empty when there is none.
std::string KeyringProblemText(const SavedLogin& saved, const std::string& configPath) {
    const std::string& user = saved.UserName;
    // Each named case returns its own text. Without a default, a compiler can warn when a new
    // KeyringProblem is not handled; the return after the switch covers a value outside the named
    // ones.
    switch (saved.Keyring) {
        case KeyringProblem::None: return {};
        case KeyringProblem::NoneKept:
            return "桌面的密钥环中没有 " + user + " 记住的密码（" + configPath +
                   " 中 USERPWD=@keyring）。请输入密码，勾选“记住登录信息”后登录，密码将重新保存。";
        case KeyringProblem::Locked:
            return "桌面的密钥环已锁定，无法取出 " + user +
                   " 记住的密码。请先解锁密钥环（登录桌面，或在密钥环的解锁窗口中输入它的密码），"
                   "然后重新打开登录窗口；也可以在此输入密码登录。";
        case KeyringProblem::Unreachable:
            return "无法连接桌面的密钥环，取不到 " + user + " 记住的密码" +
                   (saved.KeyringReason.empty() ? std::string() : "（" + saved.KeyringReason + "）") +
                   "。请在桌面会话中启动本程序，并确认密钥环服务（如 GNOME 密钥环）正在运行；"
                   "也可以在此输入密码登录。没有密钥环的电脑上，可在 " +
                   configPath + " 的 [SERVICE] 中设置 PasswordStore=file，密码即封存在 Config.ini 中。";
    }
    return {};
}

QLabel* NewLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setAccessibleName(text);
    return label;
}

}  // namespace

TLoginFrm::TLoginFrm(SessionState& session, std::string configPath, const Seal& seal, const Autostart& autostart,
                     Prompt& prompt, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      session_(session),
      configPath_(std::move(configPath)),
      seal_(seal),
      autostart_(autostart),
      prompt_(prompt) {
    setObjectName(QStringLiteral("LoginFrm"));
    setWindowTitle(QStringLiteral("登录"));
    setAccessibleName(QStringLiteral("登录"));
    // paintEvent keeps the background for one size, so with a fixed size the picture is rendered a
    // single time.
    setFixedSize(kClientWidth, kClientHeight);
    setSizeGripEnabled(false);
    BuildControls();
}

TLoginFrm::~TLoginFrm() = default;

void TLoginFrm::BuildControls() {
    // Every text of the dialog lies on its picture, whatever the theme: its
    // colours are fixed as the picture is, set before the controls take them.
    QPalette overPicture = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        overPicture.setColor(group, QPalette::WindowText, QColor(0x1a, 0x1a, 0x1a));
        overPicture.setColor(group, QPalette::Link, QColor(0x00, 0x33, 0xcc));
    }
    // The disabled group is set apart, in a lighter grey for both roles, so that a disabled
    // control still looks different on the picture.
    overPicture.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x5c, 0x5c, 0x5c));
    overPicture.setColor(QPalette::Disabled, QPalette::Link, QColor(0x5c, 0x5c, 0x5c));
    setPalette(overPicture);

    Label1 = NewLabel("Label1", QStringLiteral("登录Qelvio"), this);
    QFont titleFont = Label1->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.6);
    titleFont.setBold(true);
    Label1->setFont(titleFont);
    QPalette titlePalette = Label1->palette();
    titlePalette.setColor(QPalette::WindowText, QColor(0x1d, 0x4f, 0x91));
    Label1->setPalette(titlePalette);

    Label2 = NewLabel("Label2", QStringLiteral("E-Mail："), this);
    Label3 = NewLabel("Label3", QStringLiteral("密码："), this);

    UName = new QLineEdit(this);
    UName->setObjectName(QStringLiteral("UName"));
    UName->setAccessibleName(QStringLiteral("E-Mail："));
    Label2->setBuddy(UName);

    UPwd = new SecretEdit(this);
    UPwd->setObjectName(QStringLiteral("UPwd"));
    UPwd->setAccessibleName(QStringLiteral("密码："));
    Label3->setBuddy(UPwd);

    // Not a push button: the dialog's Enter in the e-mail field would click
    // it. Enter presses it once it has the focus, as Space does.
    LoginBtn = new PictureButton(this);
    LoginBtn->setObjectName(QStringLiteral("LoginBtn"));
    LoginBtn->setAccessibleName(QStringLiteral("登录"));
    LoginBtn->setToolTip(QStringLiteral("登录"));
    LoginBtn->setCursor(Qt::PointingHandCursor);
    LoginBtn->setFocusPolicy(Qt::StrongFocus);

    Label4 = new LinkLabel(QStringLiteral("注册帐号"), Guarded(prompt_, [this] { Label4Click(); }), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label5 = new LinkLabel(QStringLiteral("忘记密码"), Guarded(prompt_, [this] { Label5Click(); }), this);
    Label5->setObjectName(QStringLiteral("Label5"));

    CB_SaveInfo = NewCheckBox("CB_SaveInfo", QStringLiteral("记住登录信息"), this);
    CB_AutoRun = NewCheckBox("CB_AutoRun", QStringLiteral("开机自动运行"), this);

    // The right part of the picture is its globe; the controls keep clear of it.
    auto* root = new QVBoxLayout(this);
    // Of the 480 pixels of width, 36 on the left and 118 on the right leave 326 for the controls.
    // Longer texts have to fit in that, as the dialog cannot grow.
    root->setContentsMargins(36, 20, 118, 18);
    root->setSpacing(0);
    root->addWidget(Label1);
    root->addSpacing(20);

    auto* form = new QGridLayout;
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(12);
    form->addWidget(Label2, 0, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addWidget(UName, 0, 1);
    form->addWidget(Label3, 1, 0, Qt::AlignRight | Qt::AlignVCenter);
    form->addWidget(UPwd, 1, 1);

    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(12);
    boxes->addWidget(CB_SaveInfo);
    boxes->addWidget(CB_AutoRun);
    boxes->addStretch();
    // Column 1, like the row of actions below, so both start at the left edge of the input fields.
    form->addLayout(boxes, 2, 1);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(14);
    actions->addWidget(LoginBtn);
    actions->addStretch();
    actions->addWidget(Label4, 0, Qt::AlignBottom);
    actions->addWidget(Label5, 0, Qt::AlignBottom);
    form->addLayout(actions, 3, 1);
    root->addLayout(form);
    root->addStretch();

    // As they stand on screen: the boxes come before the button.
    setTabOrder(UName, UPwd);
    // Each call puts its second widget right behind its first, so the pairs have to run from the
    // first control to the last. A new control needs both its neighbours' pairs changed.
    setTabOrder(UPwd, CB_SaveInfo);
    setTabOrder(CB_SaveInfo, CB_AutoRun);
    setTabOrder(CB_AutoRun, LoginBtn);
    setTabOrder(LoginBtn, Label4);
    setTabOrder(Label4, Label5);

    connect(UName, &QLineEdit::returnPressed, this, [this] { UNameKeyPress(); });
    // The handler calls LoginBtnClick directly, so Enter in the password field logs in without the
    // button's press being shown.
    connect(UPwd, &QLineEdit::returnPressed, this, Guarded(prompt_, [this] { UPwdKeyPress(); }));
    connect(LoginBtn, &QToolButton::clicked, this, Guarded(prompt_, [this] { LoginBtnClick(); }));
    // toggled, not clicked: a screen reader's toggle action emits no click.
    // FormActivate's own loads are no change of the user's and write nothing.
    connect(CB_SaveInfo, &QCheckBox::toggled, this, Guarded(prompt_, [this] { if (!loading_) CB_SaveInfoClick(); }));
    connect(CB_AutoRun, &QCheckBox::toggled, this, Guarded(prompt_, [this] { if (!loading_) CB_AutoRunClick(); }));
}

// Runs once, before the first showing, so a dialog that is built but never shown loads no button
// picture and parses no style sheet.
void TLoginFrm::BuildLook() {
    built_ = true;
    UPwd->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));  // "*"
    const QString picture = QStringLiteral(":/login/button.svg");
    if (QFile::exists(picture)) {
        LoginBtn->setIcon(QIcon(picture));
        LoginBtn->setIconSize(QSize(112, 34));
        LoginBtn->setToolButtonStyle(Qt::ToolButtonIconOnly);
        LoginBtn->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    } else {
        // Without the picture the button falls back to its text, with the picture's 112 by 34 as
        // its least size, so the layout hardly changes.
        LoginBtn->setText(QStringLiteral("登录"));
        LoginBtn->setToolButtonStyle(Qt::ToolButtonTextOnly);
        LoginBtn->setMinimumSize(112, 34);
    }
}

void TLoginFrm::setVisible(bool visible) {
    // Has to come before QDialog::setVisible, so that the dialog is laid out and painted with the
    // button's final look. Hiding builds nothing.
    if (visible && !built_) BuildLook();
    QDialog::setVisible(visible);
}

void TLoginFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example after minimising. Loading the
    // saved login then would overwrite what the user has typed.
    if (!event->spontaneous()) FormActivate();
}

void TLoginFrm::paintEvent(QPaintEvent* event) {
    // Before BuildLook has run there is no picture to draw, and built_ keeps the reader from
    // loading one.
    if (built_ && backgroundSize_ != size()) {
        // Drawn once at the dialog's size; the picture's reader loads only now.
        QImageReader reader(QStringLiteral(":/login/background.svg"));
        reader.setScaledSize(size());
        background_ = QPixmap::fromImage(reader.read());
        // Noted even when the read gave nothing, so a picture that cannot be loaded is tried once
        // and not at every repaint; the dialog then keeps its plain background.
        backgroundSize_ = size();
    }
    // The painter is a temporary that ends with this statement, so none is active on the dialog
    // when the base class paints.
    if (!background_.isNull()) QPainter(this).drawPixmap(0, 0, background_);
    QDialog::paintEvent(event);
}

void TLoginFrm::FormActivate() {
    // setChecked emits toggled at once, inside this function. Without the flag, clearing
    // CB_AutoRun here would run its handler and remove the autostart entry. The old value comes
    // back on return and also when something below throws.
    const QScopedValueRollback loading(loading_, true);
    const SavedLogin saved = ReadSavedLogin(configPath_, seal_, keyring_);
    UName->setText(Q(saved.UserName));
    UPwd->SetSecret(Q(saved.UserPwd));
    CB_SaveInfo->setChecked(saved.AutoLogin);
    // A saved password whose key cannot be used is said, not shown as none.
    if (!saved.SealProblem.empty()) prompt_.Error(saved.SealProblem);
    // So is one the keyring keeps and does not give, once the dialog is on
    // screen: the box is modal, and showing it now would hold the dialog back.
    if (std::string problem = KeyringProblemText(saved, configPath_); !problem.empty())
        QTimer::singleShot(0, this, [this, problem = std::move(problem)] {
            // The dialog may have been closed before the event loop gets here. If it was
            // destroyed, the timer does not fire at all, since the dialog is its context object.
            if (isVisible()) prompt_.Error(problem);
        });
    // An empty ExeName must not match a missing entry.
    const std::string exec = autostart_.ReadExec();
    // Ticked only when the entry is exactly this program's ExeName; an entry with any other text
    // leaves the box clear.
    CB_AutoRun->setChecked(!exec.empty() && exec == session_.ExeName);
}

void TLoginFrm::LoginBtnClick() {
    // An empty field gets the focus and ends the attempt before the session is touched. The e-mail
    // address is checked first, so with both empty the focus goes there.
    if (UName->text().isEmpty()) {
        UName->setFocus();
        return;
    }
    if (UPwd->text().isEmpty()) {
        UPwd->setFocus();
        return;
    }
    session_.UserName = UName->text().toStdString();
    // The password is kept as UTF-8, and size() counts bytes, not characters: a password of two
    // Chinese characters takes six. Copying by length also keeps a zero byte from cutting it
    // short.
    QByteArray typed = UPwd->text().toUtf8();
    WipeSecret(session_.UserPwd);  // an assignment would leave the old one behind
    session_.UserPwd.assign(typed.constData(), static_cast<std::size_t>(typed.size()));
    // The array is the only owner of its buffer, so data() returns that very buffer and not a
    // fresh copy; the wipe reaches the bytes just copied from.
    WipeSecret(typed.data(), static_cast<std::size_t>(typed.size()));

    // Called whether or not the box is ticked; the choice is passed along. Text in the result is
    // shown to the user, and the login goes on regardless.
    const std::string left =
        SaveLogin(configPath_, seal_, session_.UserName, session_.UserPwd, CB_SaveInfo->isChecked(), keyring_);
    if (!left.empty()) prompt_.Message(left);

    // Set only after SaveLogin has returned. If saving throws, the dialog is not accepted and
    // IsLogin keeps its former value.
    session_.IsLogin = true;
    accept();
}

void TLoginFrm::UNameKeyPress() {
    // With no address typed, Enter leaves the focus where it is.
    if (!UName->text().isEmpty()) UPwd->setFocus();
}

void TLoginFrm::UPwdKeyPress() {
    // Only the password is tested here; LoginBtnClick looks at the address itself and moves the
    // focus there when it is missing.
    if (!UPwd->text().isEmpty()) LoginBtnClick();
}

// Takes effect at the toggle, not at login, so closing the dialog does not undo it. It passes on
// the tick alone; the name and password are saved from LoginBtnClick.
void TLoginFrm::CB_SaveInfoClick() { SaveAutoLogin(configPath_, CB_SaveInfo->isChecked()); }

void TLoginFrm::CB_AutoRunClick() {
    // The box already has its new state when toggled arrives, so ticked means write the entry and
    // clear means remove it. This too is done at once.
    if (CB_AutoRun->isChecked())
        autostart_.Write(session_.ExeName);
    else
        autostart_.Remove();
}

void TLoginFrm::Label4Click() {
    // The callback may be unset, and calling an empty std::function would throw; the link then
    // does nothing. Label5Click keeps the same rule.
    if (showRegister_) showRegister_();
}

void TLoginFrm::Label5Click() {
    if (showFindPwd_) showFindPwd_();
}

}  // namespace halvorn

#include "Login.moc"
