/*
 * Drives the login dialog the way a user does, with keys, clicks, input-method text and accessible
 * actions, and checks what reaches the session, Config.ini, the autostart entry and the recorded
 * error messages. The fixture builds one dialog on first use and shows it again and again, so a
 * later showing has to reload its state from disk over whatever the last one left. Files are
 * therefore written before the showing that is to read them, and the dialog is hidden or closed in
 * between. Several tests compare the file before and after to prove that nothing was written.
 * Failing writes are produced by taking away a directory's write permission together with root's
 * override of it.
 */
#include "shell/Login.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "service/Base64.h"
#include "support/private_keyring.h"
#include "support/recording_prompt.h"
#include "support/read_only.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::RecordingPrompt;
using test::TempDir;
using test::WriteFile;

using test::CanCreateIn;
using test::MakeReadOnly;
using test::WithoutRootOverride;

// The value part of every "key=" line of a section, or "(missing)".
std::string IniLine(const std::string& text, const std::string& key) {
    // Returns at the first line that begins with the key and an equals sign, without looking at
    // section headers, so a key present in two sections yields the earlier one. For AUTO the line
    // "AUTO=0" gives "0", while a bare "USERNAME=" gives an empty string, which stays distinct
    // from a key that is not there.
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "(missing)";
}

// Read again from the source tree on each call, so a test can write it out as the starting file
// and later compare against it to show that the file is unchanged.
std::string Installed() { return ReadFile(fs::path(HALVORN_SOURCE_DIR) / "resources" / "Config.ini"); }

// googletest creates a new fixture for each test, so directories, seal key, session and recorded
// errors do not carry over. The widget getters go through Dialog(), so even a lookup such as
// SaveInfo() builds the dialog when there is none yet.
class LoginDialog : public ::testing::Test {
protected:
    // Runs before the dialog exists, since that is built on first use. ExeName has a space and
    // non-ASCII characters in it, so the autostart tests compare such a path as well.
    void SetUp() override {
        session.AppPath = app.withSlash();
        session.ExeName = "/opt/Halvorn 智能DNS/halvorn-dns";
    }

    // Built once and then kept, so references and widget pointers taken from it stay valid through
    // later showings.
    TLoginFrm& Dialog() {
        if (!dialog) dialog = std::make_unique<TLoginFrm>(session, configPath, seal, autostart, prompt);
        return *dialog;
    }
    // A showing, as the login command's modal one, but leaving the test in control.
    TLoginFrm& Show() {
        // Calling show() on a visible dialog starts no new showing in Qt, so a test must hide or
        // close the dialog first if it wants the state loaded again.
        Dialog().show();
        return *dialog;
    }

    // The lookup matches the class as well as the object name, so a control that changed its type
    // is not found either. EXPECT_NE records the failure and carries on, which means the caller
    // gets the null pointer.
    template <class W>
    W* Get(const char* name) {
        W* w = Dialog().findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* UName() { return Get<QLineEdit>("UName"); }
    QLineEdit* UPwd() { return Get<QLineEdit>("UPwd"); }
    QToolButton* LoginBtn() { return Get<QToolButton>("LoginBtn"); }
    QCheckBox* SaveInfo() { return Get<QCheckBox>("CB_SaveInfo"); }
    QCheckBox* AutoRun() { return Get<QCheckBox>("CB_AutoRun"); }

    static void Click(QCheckBox* box) {
        // Aims at the indicator, not at the middle of the widget. A check box reacts to clicks on
        // its indicator and label, so on a box wider than its text the centre may lie outside and
        // the click would do nothing.
        QStyleOptionButton option;
        option.initFrom(box);
        const QRect indicator = box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
        QTest::mouseClick(box, Qt::LeftButton, {}, indicator.center());
    }
    // The ways a user changes a box: neither accessible action is a click.
    enum class Input { kMouse, kSpace, kAccessibleToggle, kAccessiblePress };
    // The state is noted first because the accessible press below waits for it to differ. Mouse
    // and Space return from inside the switch; the two accessible inputs break out of it and share
    // the interface lookup.
    static void Use(QCheckBox* box, Input input) {
        const bool before = box->isChecked();
        switch (input) {
            case Input::kMouse: Click(box); return;
            case Input::kSpace:
                box->setFocus();
                QTest::keyClick(box, Qt::Key_Space);
                return;
            case Input::kAccessibleToggle:
            case Input::kAccessiblePress: break;
        }
        // A failing ASSERT here leaves this helper and not the calling test, which goes on and
        // then fails on the box's state.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(accessible, nullptr);
        QAccessibleActionInterface* actions = accessible->actionInterface();
        ASSERT_NE(actions, nullptr);
        if (input == Input::kAccessibleToggle) {
            ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()))
                << "what a screen reader offers for a check box";
            actions->doAction(QAccessibleActionInterface::toggleAction());
        } else {
            // The loop polls up to 200 times for 10 ms, about two seconds, and stops as soon as
            // the state has changed. On a timeout it just returns, and the caller's own check
            // reports the box.
            actions->doAction(QAccessibleActionInterface::pressAction());
            // A press is an animated click that lands a moment later.
            for (int i = 0; i < 200 && box->isChecked() == before; ++i) QTest::qWait(10);
        }
    }
    // Keys for ASCII; the rest arrives as an input method commits it.
    static void Type(QLineEdit* edit, const QString& text) {
        // Cuts the text into runs of ASCII and non-ASCII characters and sends them in order. "密码
        // pw " becomes a commit of "密码" followed by key clicks for " pw ". The edit is cleared
        // first because a showing may have filled it from the file.
        edit->clear();
        for (qsizetype i = 0; i < text.size();) {
            qsizetype j = i;
            // The character at i matches its own class, so a run has at least one character and
            // the outer loop moves on. Both halves of a surrogate pair are above 0x80, so a pair
            // is not split between runs.
            const bool ascii = text[i].unicode() < 0x80;
            while (j < text.size() && (text[j].unicode() < 0x80) == ascii) ++j;
            const QString run = text.mid(i, j - i);
            if (ascii) {
                QTest::keyClicks(edit, run);
            } else {
                // sendEvent delivers the commit before it returns, so this run is in the edit
                // before the next one is typed and the order is kept.
                QInputMethodEvent commit;
                commit.setCommitString(run);
                QApplication::sendEvent(edit, &commit);
            }
            i = j;
        }
        EXPECT_EQ(edit->text(), text);
    }
    // Reads the disk at each call. The stand-alone text for an absent file lets a before and after
    // comparison also notice a file that was created or deleted.
    std::string Config() const { return fs::exists(configPath) ? ReadFile(configPath) : std::string("(no file)"); }

    // The order of these members matters. configPath, seal and autostart are initialised from the
    // directories above them, and dialog comes last so that it is destroyed first, ahead of the
    // objects it was constructed with.
    TempDir app;
    TempDir keys;
    TempDir autostartDir;
    std::string configPath = app.withSlash() + "Config.ini";
    Seal seal{keys.path()};
    Autostart autostart{autostartDir.path()};
    RecordingPrompt prompt;
    SessionState session;
    std::unique_ptr<TLoginFrm> dialog;
};

// Uses a dialog of its own because the fixture's has no parent, and centring can be checked only
// against one.
TEST_F(LoginDialog, LooksAsDescribed) {
    QWidget parent;
    parent.setGeometry(60, 40, 640, 480);
    parent.show();
    TLoginFrm frm(session, configPath, seal, autostart, prompt, &parent);
    frm.show();

    EXPECT_EQ(frm.windowTitle(), QStringLiteral("登录"));
    // Equal size, minimum and maximum together mean that the user cannot resize the dialog.
    EXPECT_EQ(frm.size(), QSize(480, 280));
    EXPECT_EQ(frm.minimumSize(), QSize(480, 280));
    EXPECT_EQ(frm.maximumSize(), QSize(480, 280));
    EXPECT_FALSE(frm.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(frm.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(frm.windowFlags() & Qt::WindowCloseButtonHint);
    // The parent spans x 60 to 699 and y 40 to 519, so its centre is (379, 279). A 480 by 280
    // dialog placed at (140, 140) has the same centre. The allowance of 2 lets through rounding by
    // one pixel on both axes.
    EXPECT_LE((frm.geometry().center() - parent.geometry().center()).manhattanLength(), 2) << "centred on its parent";
    // A path starting with ":/" is looked up in the resources built into the program, so these two
    // checks fail when the pictures are not linked in, whatever lies on disk.
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/login/background.svg")));
    EXPECT_TRUE(QFile::exists(QStringLiteral(":/login/button.svg")));

    struct Control {
        const char* name;
        const char* type;
        QString text;
        QString accessible;
    };
    // The text column is compared for labels and check boxes alone; for the edits and the button
    // it is not looked at. The two edits are expected to carry the caption of the label that names
    // them as their accessible name, colon included.
    const std::vector<Control> controls = {
        {"Label1", "QLabel", "登录Qelvio", "登录Qelvio"},
        {"Label2", "QLabel", "E-Mail：", "E-Mail："},
        {"Label3", "QLabel", "密码：", "密码："},
        {"Label4", "QLabel", "注册帐号", "注册帐号"},
        {"Label5", "QLabel", "忘记密码", "忘记密码"},
        {"UName", "QLineEdit", "", "E-Mail："},
        {"UPwd", "QLineEdit", "", "密码："},
        {"LoginBtn", "QToolButton", "", "登录"},
        {"CB_SaveInfo", "QCheckBox", "记住登录信息", "记住登录信息"},
        {"CB_AutoRun", "QCheckBox", "开机自动运行", "开机自动运行"},
    };
    for (const auto& c : controls) {
        QWidget* w = frm.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr) << c.name;
        // inherits() accepts subclasses too, so a control may be replaced by a specialised one
        // without breaking this row.
        EXPECT_TRUE(w->inherits(c.type)) << c.name;
        EXPECT_EQ(w->accessibleName(), c.accessible) << c.name;
        if (auto* label = qobject_cast<QLabel*>(w)) {
            EXPECT_EQ(label->text(), c.text) << c.name;
        }
        if (auto* box = qobject_cast<QCheckBox*>(w)) {
            EXPECT_EQ(box->text(), c.text) << c.name;
        }
        EXPECT_TRUE(w->isVisible()) << c.name;
        // geometry() is relative to the control's parent, while rect() starts at (0, 0) in the
        // dialog, so the two share coordinates for direct children of the dialog.
        EXPECT_TRUE(frm.rect().contains(w->geometry())) << c.name << " lies outside the dialog";
    }
    EXPECT_EQ(frm.findChild<QLineEdit*>("UPwd")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(frm.findChild<QToolButton*>("LoginBtn")->cursor().shape(), Qt::PointingHandCursor);
    for (const char* link : {"Label4", "Label5"}) {
        auto* label = frm.findChild<QLabel*>(link);
        EXPECT_TRUE(label->font().underline()) << link;
        EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor) << link;
    }
}

// Each row starts from the two texts typed, then presses Enter in one edit or
// clicks LoginBtn; without both texts nothing is signed in or written.
TEST_F(LoginDialog, EnterAndLoginButtonWithoutBothFields) {
    // The names tell which edit gets the key, not in full which key it is: kEnterInName sends the
    // keypad's Key_Enter, while kReturnInName and kEnterInPwd both send the main Key_Return.
    enum Action { kEnterInName, kReturnInName, kEnterInPwd, kClickLogin };
    struct Case {
        const char* what;
        QString name, pwd;
        Action action;
        const char* focusAfter;
    };
    // Enter in UName looks at the name alone and at most moves the focus, even when a password is
    // there. A sign-in asks for the name before the password, which is why the button with nothing
    // typed ends in UName.
    const std::vector<Case> cases = {
        {"Enter in an empty UName does nothing", "", "", kEnterInName, "UName"},
        {"Enter in an empty UName with a password does nothing", "", "pw", kReturnInName, "UName"},
        {"Enter in a filled UName moves to UPwd", "a@b.example", "", kReturnInName, "UPwd"},
        {"keypad Enter in a filled UName moves to UPwd", "a@b.example", "pw", kEnterInName, "UPwd"},
        {"Enter in an empty UPwd does nothing", "a@b.example", "", kEnterInPwd, "UPwd"},
        {"Enter in a filled UPwd signs in, which wants UName", "", "pw", kEnterInPwd, "UName"},
        {"LoginBtn with nothing typed wants UName", "", "", kClickLogin, "UName"},
        {"LoginBtn with a password only wants UName", "", "pw", kClickLogin, "UName"},
        {"LoginBtn with a name only wants UPwd", "a@b.example", "", kClickLogin, "UPwd"},
    };
    WriteFile(configPath, Installed());
    for (const auto& c : cases) {
        TLoginFrm& frm = Show();
        Type(UName(), c.name);
        Type(UPwd(), c.pwd);
        // The focus starts in the edit that gets the key, or in UName for the button rows, so that
        // focusAfter shows whether it moved.
        QLineEdit* start = c.action == kEnterInPwd ? UPwd() : UName();
        start->setFocus();
        switch (c.action) {
            case kEnterInName: QTest::keyClick(UName(), Qt::Key_Enter); break;
            case kReturnInName: QTest::keyClick(UName(), Qt::Key_Return); break;
            case kEnterInPwd: QTest::keyClick(UPwd(), Qt::Key_Return); break;
            case kClickLogin: QTest::mouseClick(LoginBtn(), Qt::LeftButton); break;
        }
        ASSERT_NE(frm.focusWidget(), nullptr) << c.what;
        EXPECT_EQ(frm.focusWidget()->objectName(), QString::fromLatin1(c.focusAfter)) << c.what;
        EXPECT_TRUE(frm.isVisible()) << c.what;
        EXPECT_FALSE(session.IsLogin) << c.what;
        EXPECT_EQ(session.UserName, "") << c.what;
        // The whole file is compared, so a sign-in that stops for want of a text must not have
        // saved half of its values.
        EXPECT_EQ(Config(), Installed()) << c.what;
        EXPECT_TRUE(prompt.errors.empty()) << c.what;
        frm.hide();
    }
}

TEST_F(LoginDialog, EnterInAFilledPasswordSignsIn) {
    TLoginFrm& frm = Show();
    Type(UName(), "a@b.example");
    Type(UPwd(), "pw");
    QTest::keyClick(UPwd(), Qt::Key_Return);
    // result() keeps the code with which the dialog was last finished, so acceptance can be
    // checked after show() without running exec().
    EXPECT_EQ(frm.result(), QDialog::Accepted);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_TRUE(session.IsLogin);
    EXPECT_EQ(session.UserName, "a@b.example");
    EXPECT_EQ(session.UserPwd, "pw");
}

// A sign-in with the remember box clear still writes the file: name and password become empty and
// AUTO becomes 0, while the session receives the typed texts untrimmed.
TEST_F(LoginDialog, SignInWithTheBoxClearedSavesEmptyValues) {
    // A sign-in saved earlier, which this one replaces with nothing.
    WriteFile(configPath, Installed());
    IniFile(configPath).WriteString("LOGIN", "USERNAME", "old@b.example");
    // Sealed with the fixture's own seal and then encoded, the form that the showing below turns
    // back into "oldpw".
    IniFile(configPath).WriteString("LOGIN", "USERPWD", Base64Encode(seal.SealValue("oldpw"), false));

    TLoginFrm& frm = Show();
    EXPECT_EQ(UName()->text(), QStringLiteral("old@b.example"));
    EXPECT_EQ(UPwd()->text(), QStringLiteral("oldpw"));
    ASSERT_FALSE(SaveInfo()->isChecked());
    // Typed texts are taken as they stand, spaces and all.
    Type(UName(), QStringLiteral(" 用户@b.example "));
    Type(UPwd(), QStringLiteral(" pass word "));
    QTest::mouseClick(LoginBtn(), Qt::LeftButton);

    EXPECT_EQ(frm.result(), QDialog::Accepted);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_TRUE(session.IsLogin);
    EXPECT_EQ(session.UserName, " 用户@b.example ");
    EXPECT_EQ(session.UserPwd, " pass word ");
    const std::string text = Config();
    EXPECT_EQ(IniLine(text, "USERNAME"), "");
    EXPECT_EQ(IniLine(text, "USERPWD"), "");
    EXPECT_EQ(IniLine(text, "AUTO"), "0");
    EXPECT_EQ(IniLine(text, "M1"), "成功") << "the other sections stay";
    EXPECT_EQ(IniLine(text, "ApiBaseUrl"), "https://www.qelvio.example");
    // The mask 07777 drops the file type bits but keeps set-id and sticky bits, so the check
    // demands read and write for the owner and nothing more.
    struct stat st {};
    ASSERT_EQ(::stat(configPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // The edits still belonged to the same dialog that held the typed texts, so empty fields here
    // prove that the showing refilled them from the emptied values.
    Show();
    EXPECT_EQ(UName()->text(), QString());
    EXPECT_EQ(UPwd()->text(), QString());
}

// A round trip through the file: the ticked box makes the sign-in save name, sealed password and
// AUTO=1, and both the next showing and ReadSavedLogin give them back, trailing space and Chinese
// characters included.
TEST_F(LoginDialog, SignInWithTheBoxCheckedIsThereAtTheNextShowing) {
    // First start: no Config.ini yet.
    TLoginFrm& frm = Show();
    EXPECT_EQ(UName()->text(), QString());
    Click(SaveInfo());
    ASSERT_TRUE(SaveInfo()->isChecked());
    Type(UName(), QStringLiteral("用户@b.example"));
    Type(UPwd(), QStringLiteral("密码 pw "));
    QTest::mouseClick(LoginBtn(), Qt::LeftButton);
    EXPECT_EQ(frm.result(), QDialog::Accepted);
    EXPECT_TRUE(session.IsLogin);

    const std::string text = Config();
    EXPECT_EQ(IniLine(text, "USERNAME"), "用户@b.example");
    EXPECT_EQ(IniLine(text, "AUTO"), "1");
    const std::string stored = IniLine(text, "USERPWD");
    EXPECT_NE(stored, "");
    // Sealed before it is encoded: neither the encoded password nor, once
    // decoded, the password itself is in the file.
    EXPECT_EQ(stored.find(Base64Encode("密码 pw ", false)), std::string::npos);
    EXPECT_EQ(Base64Decode(stored).find("密码 pw "), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(configPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    Show();
    EXPECT_EQ(UName()->text(), QStringLiteral("用户@b.example"));
    EXPECT_EQ(UPwd()->text(), QStringLiteral("密码 pw "));
    EXPECT_TRUE(SaveInfo()->isChecked());
    frm.hide();

    // What the session start reads is the same.
    const SavedLogin saved = ReadSavedLogin(configPath, seal);
    EXPECT_EQ(saved.UserName, "用户@b.example");
    EXPECT_EQ(saved.UserPwd, "密码 pw ");
    EXPECT_TRUE(saved.AutoLogin);
}

TEST_F(LoginDialog, ModalShowingSignsInAndReturnsOk) {
    WriteFile(configPath, Installed());
    TLoginFrm& frm = Dialog();
    // exec() does not return until the dialog closes, so the input is queued beforehand; the zero
    // timer fires once the modal event loop is running.
    QTimer::singleShot(0, &frm, [&] {
        Type(UName(), "a@b.example");
        Type(UPwd(), "pw");
        QTest::mouseClick(LoginBtn(), Qt::LeftButton);
    });
    EXPECT_EQ(frm.exec(), QDialog::Accepted);
    EXPECT_TRUE(session.IsLogin);

    // The same dialog runs a second time after having been accepted, so this also shows that the
    // earlier Accepted is not returned again.
    QTimer::singleShot(0, &frm, [&] { frm.close(); });
    EXPECT_EQ(frm.exec(), QDialog::Rejected);
}

TEST_F(LoginDialog, RememberBoxWritesAutoAtOnceAndNothingElse) {
    WriteFile(configPath, Installed());
    IniFile(configPath).WriteString("LOGIN", "USERNAME", "kept@b.example");
    // Kept in a variable so that the stored text itself can be compared later, without sealing the
    // password a second time.
    const std::string storedPwd = Base64Encode(seal.SealValue("kept"), false);
    IniFile(configPath).WriteString("LOGIN", "USERPWD", storedPwd);

    // The name typed here differs from the stored one, so if the tick or the closing saved the
    // fields as well, USERNAME would show it.
    TLoginFrm& frm = Show();
    Type(UName(), "typed@b.example");
    Click(SaveInfo());
    EXPECT_TRUE(SaveInfo()->isChecked());
    EXPECT_EQ(IniLine(Config(), "AUTO"), "1");
    frm.close();
    EXPECT_EQ(frm.result(), QDialog::Rejected);
    EXPECT_EQ(IniLine(Config(), "AUTO"), "1");
    EXPECT_EQ(IniLine(Config(), "USERNAME"), "kept@b.example");
    EXPECT_EQ(IniLine(Config(), "USERPWD"), storedPwd);

    Show();
    EXPECT_TRUE(SaveInfo()->isChecked());
    Click(SaveInfo());
    EXPECT_EQ(IniLine(Config(), "AUTO"), "0");
    EXPECT_FALSE(session.IsLogin);
    EXPECT_TRUE(prompt.errors.empty());
}

// Whichever way the user changes a box, the change is saved at once, both ways.
TEST_F(LoginDialog, EveryInputOnTheBoxesSavesTheChange) {
    const struct {
        const char* what;
        Input input;
    } inputs[] = {
        {"mouse", Input::kMouse},
        {"Space", Input::kSpace},
        {"accessible toggle", Input::kAccessibleToggle},
        {"accessible press", Input::kAccessiblePress},
    };
    // Turns the state of the autostart entry into a string, so that both boxes can be checked
    // through the same on and off columns of the table below.
    const auto entry = [&] {
        return fs::exists(autostart.EntryPath()) ? "entry for " + autostart.ReadExec() : std::string("no entry");
    };
    // The saved functions read the disk when called, so the same row serves before and after a
    // change. For CB_AutoRun the on value is the entry with ExeName as its program, and off means
    // the file is gone.
    const struct {
        const char* name;
        std::function<std::string()> saved;
        std::string on, off;
    } boxes[] = {
        {"CB_SaveInfo", [&] { return IniLine(Config(), "AUTO"); }, "1", "0"},
        {"CB_AutoRun", entry, "entry for " + session.ExeName, "no entry"},
    };
    // Two boxes by four inputs make eight rounds. Each starts from a file without an AUTO line and
    // from no entry, so both boxes come up clear and a change left by the round before cannot help
    // this one.
    for (const auto& b : boxes) {
        for (const auto& in : inputs) {
            WriteFile(configPath, "[LOGIN]\nUSERNAME=a@b.example\n");
            autostart.Remove();
            Show();
            QCheckBox* box = Get<QCheckBox>(b.name);
            ASSERT_FALSE(box->isChecked()) << b.name;
            Use(box, in.input);
            EXPECT_TRUE(box->isChecked()) << b.name << " by " << in.what;
            EXPECT_EQ(b.saved(), b.on) << b.name << " by " << in.what;
            // The same input again covers the way back, where a 0 is written or the entry is
            // deleted.
            Use(box, in.input);
            EXPECT_FALSE(box->isChecked()) << b.name << " by " << in.what;
            EXPECT_EQ(b.saved(), b.off) << b.name << " by " << in.what;
            EXPECT_EQ(IniLine(Config(), "USERNAME"), "a@b.example") << "nothing else is written";
            dialog->hide();
        }
    }
    EXPECT_TRUE(prompt.errors.empty());
}

// A showing only reads: whatever state the boxes were left in, loading the
// other state rewrites neither the file nor the entry (an atomic rewrite
// would replace the inode even with the same bytes).
TEST_F(LoginDialog, ShowingLoadsTheBoxesAndWritesNothing) {
    // The defaulted comparison takes in contents and inode numbers alike. An inode stays 0 when
    // the file is absent, so a file that appears or vanishes makes two snapshots differ.
    struct Disk {
        std::string config, entry;
        ino_t configInode = 0, entryInode = 0;
        bool operator==(const Disk&) const = default;
    };
    // st serves both files in turn and is read only after a stat that succeeded, so a missing
    // entry does not pick up the inode of Config.ini.
    const auto disk = [&] {
        Disk d;
        struct stat st {};
        d.config = Config();
        if (::stat(configPath.c_str(), &st) == 0) d.configInode = st.st_ino;
        const std::string entryPath = autostart.EntryPath().string();
        d.entry = fs::exists(entryPath) ? ReadFile(entryPath) : "(no entry)";
        if (::stat(entryPath.c_str(), &st) == 0) d.entryInode = st.st_ino;
        return d;
    };
    // Both on, or both off: AUTO=0 and an entry for a program that has moved,
    // so that a wrong write or removal shows.
    const auto save = [&](bool on) {
        WriteFile(configPath, std::string("[LOGIN]\nAUTO=") + (on ? "1" : "0") + "\n");
        autostart.Write(on ? session.ExeName : "/opt/old place/halvorn-dns");
    };
    // Runs the four pairs of before and now. Where the two differ, the second showing has to flip
    // both boxes from code, which would reach the disk if it were handled like a change by the
    // user.
    for (const bool before : {false, true}) {
        for (const bool now : {false, true}) {
            save(before);
            Show();
            ASSERT_EQ(SaveInfo()->isChecked(), before);
            ASSERT_EQ(AutoRun()->isChecked(), before);
            dialog->hide();

            save(now);
            // Taken after the new state is saved and before the showing, so a difference
            // afterwards can come from the showing alone.
            const Disk saved = disk();
            Show();
            EXPECT_EQ(SaveInfo()->isChecked(), now) << before << " -> " << now;
            EXPECT_EQ(AutoRun()->isChecked(), now) << before << " -> " << now;
            EXPECT_TRUE(disk() == saved) << "the showing wrote, " << before << " -> " << now;
            dialog->hide();
        }
    }
    EXPECT_TRUE(prompt.errors.empty());
}

// The showing sets the box from AUTO by the INI integer rule, and writes nothing.
TEST_F(LoginDialog, AutoValuesSetTheRememberBox) {
    struct Case {
        const char* line;
        bool checked;
    };
    // 0x10 is 16 and so turns the box on. 0x100000000 needs 33 bits and its low 32 bits are 0, so
    // it reads as off, unlike 0x80000000, whose single set bit is within the 32. An empty value, a
    // word and a file without the key read as off too.
    const std::vector<Case> cases = {
        {"AUTO=1", true},   {"AUTO=2", true},    {"AUTO=0x1", true}, {"AUTO=0X10", true},
        {"AUTO=-1", true},  {"AUTO=0", false},   {"AUTO=0x0", false}, {"AUTO=", false},
        {"AUTO=yes", false}, {"", false},
        // A 32-bit pattern with its top bit set is negative, not 0.
        {"AUTO=0xFFFFFFFF", true}, {"AUTO=0x80000000", true}, {"AUTO=0x100000000", false},
    };
    for (const auto& c : cases) {
        // From either state the box was left in at the last showing.
        for (const bool before : {false, true}) {
            // Sets the state left over from a last showing. The file is written after this, so
            // nothing done here can affect the comparison with content. In the first round this
            // call also builds the dialog, before there is a file.
            SaveInfo()->setChecked(before);
            const std::string content = std::string("[LOGIN]\nUSERNAME=a@b.example\n") + c.line + "\n";
            WriteFile(configPath, content);
            Show();
            EXPECT_EQ(SaveInfo()->isChecked(), c.checked) << c.line;
            EXPECT_EQ(ReadSavedLogin(configPath, seal).AutoLogin, c.checked) << c.line;
            EXPECT_EQ(Config(), content) << "the showing wrote to the file: " << c.line;
            dialog->hide();
        }
    }
}

TEST_F(LoginDialog, CloseBoxChangesNothing) {
    WriteFile(configPath, Installed());
    // The session starts out signed in, so the checks below show that closing the dialog neither
    // replaces the account nor signs it out.
    session.UserName = "before@b.example";
    session.UserPwd = "before";
    session.IsLogin = true;
    TLoginFrm& frm = Show();
    Type(UName(), "other@b.example");
    Type(UPwd(), "other");
    frm.close();
    EXPECT_EQ(frm.result(), QDialog::Rejected);
    EXPECT_FALSE(frm.isVisible());
    EXPECT_EQ(session.UserName, "before@b.example");
    EXPECT_EQ(session.UserPwd, "before");
    EXPECT_TRUE(session.IsLogin);
    EXPECT_EQ(Config(), Installed());
    EXPECT_FALSE(fs::exists(autostart.EntryPath()));
    // What was typed and not saved is gone at the next showing.
    Show();
    EXPECT_EQ(UName()->text(), QString());
}

TEST_F(LoginDialog, ReadOnlyDirectoryReportsAndStaysOpen) {
    // Uses a directory, session, prompt and dialog of its own in each round, so the directory
    // starts writable and the error counts start at zero.
    for (const bool remember : {false, true}) {
        TempDir dir;
        const std::string path = dir.withSlash() + "Config.ini";
        WriteFile(path, Installed());
        // The box gets its state through the file, while that can still be written, because a
        // click on it later is expected to fail.
        if (remember) IniFile(path).WriteBool("LOGIN", "AUTO", true);
        const std::string before = ReadFile(path);
        SessionState fresh;
        fresh.ExeName = session.ExeName;
        RecordingPrompt errors;
        TLoginFrm frm(fresh, path, seal, autostart, errors);
        frm.show();
        auto* name = frm.findChild<QLineEdit*>("UName");
        auto* pwd = frm.findChild<QLineEdit*>("UPwd");
        ASSERT_EQ(frm.findChild<QCheckBox*>("CB_SaveInfo")->isChecked(), remember);

        // File and dialog must be ready before this point. asUser is declared after dir and frm
        // and lasts to the end of the round, so the sign-in and the later click on the box both
        // run under it, and it ends before the two are destroyed.
        MakeReadOnly(dir.path());
        WithoutRootOverride asUser;
        // Guards the rest of the round: where a file could still be created, the save would
        // succeed and the expected error would not come.
        ASSERT_FALSE(CanCreateIn(dir.path())) << "the directory is still writable";
        Type(name, "a@b.example");
        Type(pwd, "pw");
        QTest::mouseClick(frm.findChild<QToolButton*>("LoginBtn"), Qt::LeftButton);

        EXPECT_EQ(errors.errors, std::vector<std::string>{"写 " + path + " 失败"}) << remember;
        // The session takes the typed name and password even though the save failed; IsLogin is
        // what tells whether the sign-in went through, and it stays false.
        EXPECT_EQ(fresh.UserName, "a@b.example");
        EXPECT_EQ(fresh.UserPwd, "pw");
        EXPECT_FALSE(fresh.IsLogin);
        EXPECT_TRUE(frm.isVisible());
        EXPECT_NE(frm.result(), QDialog::Accepted);
        EXPECT_EQ(ReadFile(path), before);

        // The remember box reports the same way and keeps what the user gave it.
        auto* box = frm.findChild<QCheckBox*>("CB_SaveInfo");
        Click(box);
        EXPECT_EQ(box->isChecked(), !remember);
        // One error comes from the sign-in above and one from this click, so the box reports its
        // own failure exactly once.
        EXPECT_EQ(errors.errors.size(), 2u);
        EXPECT_EQ(errors.errors.back(), "写 " + path + " 失败");
        EXPECT_EQ(ReadFile(path), before);
    }
}

TEST_F(LoginDialog, AutoRunBoxShowsAndWritesTheEntry) {
    TLoginFrm& frm = Show();
    EXPECT_FALSE(AutoRun()->isChecked());
    Click(AutoRun());
    EXPECT_TRUE(AutoRun()->isChecked());
    EXPECT_EQ(autostart.ReadExec(), session.ExeName);
    frm.close();  // written at once, signed in or not

    Show();
    EXPECT_TRUE(AutoRun()->isChecked());
    frm.hide();

    // The executable has moved since the entry was written.
    autostart.Write("/opt/old place/halvorn-dns");
    // Keeps the raw text of the stale entry. Showing must leave it alone and not correct it to the
    // current ExeName.
    const std::string entry = ReadFile(autostart.EntryPath());
    // An entry for another path counts as off, so the box stands for this executable and not
    // merely for the existence of an entry.
    Show();
    EXPECT_FALSE(AutoRun()->isChecked());
    EXPECT_EQ(ReadFile(autostart.EntryPath()), entry) << "showing writes nothing";
    frm.hide();

    autostart.Write(session.ExeName);
    Show();
    ASSERT_TRUE(AutoRun()->isChecked());
    // Clearing a ticked box deletes the entry file and does not leave an empty or disabled one
    // behind.
    Click(AutoRun());
    EXPECT_FALSE(AutoRun()->isChecked());
    EXPECT_FALSE(fs::exists(autostart.EntryPath()));
    frm.hide();

    // Character for character, case included.
    autostart.Write("/OPT/HALVORN 智能DNS/HALVORN-DNS");
    Show();
    EXPECT_FALSE(AutoRun()->isChecked());
    frm.hide();
    // With both the entry and ExeName gone, a plain comparison of two empty paths would tick the
    // box, which is the case checked here.
    session.ExeName.clear();
    autostart.Remove();
    Show();
    EXPECT_FALSE(AutoRun()->isChecked()) << "no entry and no ExeName are no match";
    EXPECT_TRUE(prompt.errors.empty());
}

TEST_F(LoginDialog, AutoRunEntryThatCannotBeWritten) {
    TLoginFrm& frm = Show();
    // The dialog was shown while the directory was still writable, so the click below is the one
    // step that meets the refusal.
    MakeReadOnly(autostartDir.path());
    {
        // The block limits asUser to the click, so it has ended before permissions are given back
        // and the entry is written for the second half.
        WithoutRootOverride asUser;
        ASSERT_FALSE(CanCreateIn(autostartDir.path()));
        Click(AutoRun());
    }
    EXPECT_EQ(prompt.errors, std::vector<std::string>{"为 'Quintrel' 设置数据时失败"});
    EXPECT_TRUE(AutoRun()->isChecked()) << "the box keeps the state the user gave it";
    EXPECT_TRUE(frm.isVisible());
    frm.hide();

    // Clearing the box where the entry cannot be deleted is silent.
    fs::permissions(autostartDir.path(), fs::perms::owner_all, fs::perm_options::add);
    // Needs the owner permissions just added. The entry must exist before the directory is closed
    // again, or the box would come up clear and there would be nothing to delete.
    autostart.Write(session.ExeName);
    MakeReadOnly(autostartDir.path());
    Show();
    ASSERT_TRUE(AutoRun()->isChecked());
    {
        WithoutRootOverride asUser;
        Click(AutoRun());
    }
    EXPECT_FALSE(AutoRun()->isChecked());
    // Still the one message from the first half: a failed write is reported, a failed deletion is
    // not.
    EXPECT_EQ(prompt.errors.size(), 1u);
}

TEST_F(LoginDialog, LinksOpenTheirDialogsAndLeaveTheLoginOpen) {
    int reg = 0, find = 0;
    TLoginFrm& frm = Show();
    auto* label4 = Get<QLabel>("Label4");
    auto* label5 = Get<QLabel>("Label5");
    Type(UName(), "typed@b.example");
    QTest::mouseClick(label4, Qt::LeftButton);  // nothing set yet: nothing happens
    frm.SetRegisterDialog([&] { ++reg; });
    // Throws after counting, so the test sees both that the handler ran and that the dialog
    // catches its exception and passes the text to the prompt; otherwise it would escape into Qt's
    // event handling.
    frm.SetFindPwdDialog([&] {
        ++find;
        throw Error("页面打不开");
    });
    QTest::mouseClick(label4, Qt::LeftButton);
    QTest::mouseClick(label5, Qt::LeftButton);
    // Label4 was clicked twice, but the first click came before a handler was set, so it must be
    // dropped and not made up for later.
    EXPECT_EQ(reg, 1);
    EXPECT_EQ(find, 1);
    EXPECT_EQ(prompt.errors, std::vector<std::string>{"页面打不开"});
    EXPECT_TRUE(frm.isVisible());
    EXPECT_EQ(UName()->text(), QStringLiteral("typed@b.example"));
}

// The saved password is readable only through the seal that wrote it;
// anything else reads as an empty password, and the name still reads.
TEST_F(LoginDialog, SavedPasswordUnsealsOnlyWithItsKey) {
    const std::string password = "hunter2-secret";
    const std::string good = Base64Encode(seal.SealValue(password), false);
    EXPECT_EQ(good.find(password), std::string::npos);
    // Twelve Base64 characters stand for nine bytes, here "hunter2-s". Finding them would mean
    // that the password had been encoded without being sealed.
    EXPECT_EQ(good.find(Base64Encode(password, false).substr(0, 12)), std::string::npos);
    EXPECT_EQ(good.find('\n'), std::string::npos);

    std::string damaged = good;
    // Replaces one character in the middle with a different one, whatever stood there. Q and W
    // both belong to the Base64 alphabet, so the value still decodes and the damage is left for
    // the seal to notice.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == 'Q' ? 'W' : 'Q';
    struct Case {
        const char* what;
        std::string value;
    };
    // Dropping four characters removes one whole Base64 group, so the shortened value is still
    // well formed and fails at the seal, not at the decoding.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"damaged", damaged},
        {"cut short", good.substr(0, good.size() - 4)},
        {"written by hand", password},
        {"encoded but not sealed", Base64Encode(password, false)},
    };
    for (const auto& c : cases) {
        WriteFile(configPath, "[LOGIN]\nUSERNAME=a@b.example\nUSERPWD=" + c.value + "\nAUTO=1\n");
        const SavedLogin saved = ReadSavedLogin(configPath, seal);
        // Name and AUTO come from the same section and must survive an unreadable password, so the
        // user has just that one field to type again.
        EXPECT_EQ(saved.UserName, "a@b.example") << c.what;
        EXPECT_EQ(saved.UserPwd, "") << c.what;
        EXPECT_TRUE(saved.AutoLogin) << c.what;
        Show();
        EXPECT_EQ(UPwd()->text(), QString()) << c.what;
        EXPECT_TRUE(prompt.errors.empty()) << c.what;
        dialog->hide();
    }

    // The counterpart to the rows above: the undamaged value gives the password back, so their
    // empty results come from the values and not from the reading.
    WriteFile(configPath, "[LOGIN]\nUSERNAME=a@b.example\nUSERPWD=" + good + "\n");
    EXPECT_EQ(ReadSavedLogin(configPath, seal).UserPwd, password);
    TempDir otherKeys;
    const Seal other(otherKeys.path());
    EXPECT_EQ(ReadSavedLogin(configPath, other).UserPwd, "") << "no key there";
    other.SealValue("makes that key");
    EXPECT_EQ(ReadSavedLogin(configPath, other).UserPwd, "") << "another key";

    // A missing file reads as nothing saved, with automatic login off, and raises no error.
    const SavedLogin none = ReadSavedLogin(app.withSlash() + "missing.ini", seal);
    EXPECT_EQ(none.UserName, "");
    EXPECT_EQ(none.UserPwd, "");
    EXPECT_FALSE(none.AutoLogin);
}

// A saved password whose key is refused is reported when the dialog shows,
// not shown as an empty field in silence; the sealed value stays, and a
// sign-in that would seal under that key is refused the same way.
TEST_F(LoginDialog, ARefusedSealKeyIsReportedAndTheSavedValueKept) {
    WriteFile(configPath, Installed());
    SaveLogin(configPath, seal, "a@b.example", "hunter2", true);
    // The snapshot holds the sealed value; both the showing and the refused sign-in below must
    // leave it as it is.
    const std::string saved = Config();
    ::chmod(seal.KeyFile().c_str(), 0644);
    // Mode 0644 lets the group and others read the key file, and the message that refuses it names
    // the file, so the user knows which one to change.
    const std::string refusal = "密钥文件 " + seal.KeyFile().string() + " 可被其他用户读取，拒绝使用";

    TLoginFrm& frm = Show();
    EXPECT_EQ(prompt.errors, std::vector<std::string>{refusal});
    EXPECT_EQ(UName()->text(), QStringLiteral("a@b.example"));
    EXPECT_EQ(UPwd()->text(), QString());
    EXPECT_TRUE(SaveInfo()->isChecked());
    EXPECT_EQ(Config(), saved);

    // The showing has already filled in the name, so with this text the sign-in gets past the
    // checks for empty fields and as far as the sealing.
    Type(UPwd(), QStringLiteral("hunter2"));
    QTest::mouseClick(LoginBtn(), Qt::LeftButton);
    // The prompt collects errors over the whole test, so the list must hold the refusal from the
    // showing and exactly one more from the sign-in.
    EXPECT_EQ(prompt.errors, (std::vector<std::string>{refusal, refusal}));
    EXPECT_TRUE(frm.isVisible());
    EXPECT_FALSE(session.IsLogin);
    EXPECT_EQ(Config(), saved);
    EXPECT_EQ(test::FileMode(seal.KeyFile()), 0644u) << "the user's mode is left for the user to mend";
}

// A remembered password that the desktop's keyring keeps and does not give
// is said when the dialog shows, in the dialog's own words: what happened and
// what to do; one it gives fills the field in silence. gnome-keyring-daemon
// on a private bus; each showing in a child, one keyring connection each.
TEST_F(LoginDialog, AKeyringThatDoesNotGiveThePasswordIsSaidInChinese) {
    const std::string user = "a@b.example";
    const std::string config = configPath;
    // USERPWD holds a marker in place of a sealed value, which sends the dialog to the keyring for
    // the password.
    WriteFile(configPath, "[LOGIN]\nUSERNAME=" + user + "\nUSERPWD=@keyring\nAUTO=1\n");
    test::PrivateKeyring keyring;
    // A bus without a keyring daemon on it, to get the message for a service that cannot be
    // reached, as opposed to one that has no such password.
    const test::PrivateKeyring busOnly(test::PrivateKeyring::Daemon::None);
    // The errors said, then the fields as the dialog shows them.
    const auto showing = [this](const std::string& env) {
        // One string carries the outcome out of the child, with one line per error ahead of the
        // fields. SetKeyring has to come before Show, because the showing is what looks the
        // password up.
        return test::InChild({env}, [this] {
            const SecretStore store;
            Dialog().SetKeyring(&store);
            Show();
            QTest::qWait(50);  // the problem is said once the dialog is on screen
            std::string out;
            for (const std::string& e : prompt.errors) out += e + "\n";
            return out + "UName=" + UName()->text().toStdString() + " UPwd=" + UPwd()->text().toStdString();
        });
    };
    const std::string fields = "UName=" + user + " UPwd=";

    EXPECT_EQ(showing(keyring.Env()),
              "桌面的密钥环中没有 " + user + " 记住的密码（" + config +
                  " 中 USERPWD=@keyring）。请输入密码，勾选“记住登录信息”后登录，密码将重新保存。\n" + fields);

    // Only the start and the end are compared. The part in parentheses between them gives a reason
    // whose wording the test leaves open, apart from the check below.
    const std::string unreachable = showing(busOnly.Env());
    EXPECT_TRUE(unreachable.starts_with("无法连接桌面的密钥环，取不到 " + user + " 记住的密码（")) << unreachable;
    EXPECT_TRUE(unreachable.ends_with(
        "）。请在桌面会话中启动本程序，并确认密钥环服务（如 GNOME 密钥环）正在运行；也可以在此输入密码登录。"
        "没有密钥环的电脑上，可在 " + config + " 的 [SERVICE] 中设置 PasswordStore=file，密码即封存在 "
        "Config.ini 中。\n" + fields)) << unreachable;
    EXPECT_EQ(unreachable.find("keyring,"), std::string::npos) << "not the updater's English text";

    const std::string appPath = app.withSlash();
    // Stored under the pair of user name and application path, the latter being the session's
    // AppPath from SetUp, so the next showing has to ask for the same pair to find it.
    ASSERT_EQ(test::InChild({keyring.Env()},
                            [&] { return SecretStore().Store({user, appPath}, "hunter2", "test").ok ? "kept" : "not kept"; }),
              "kept");
    EXPECT_EQ(showing(keyring.Env()), fields + "hunter2") << "a password it gives is no problem";

    // After the restart the daemon answers but is locked, which calls for a different message:
    // unlock and open the dialog again, not save the password anew.
    keyring.Restart(test::PrivateKeyring::Daemon::Locked);
    EXPECT_EQ(showing(keyring.Env()),
              "桌面的密钥环已锁定，无法取出 " + user +
                  " 记住的密码。请先解锁密钥环（登录桌面，或在密钥环的解锁窗口中输入它的密码），然后重新打开登录窗口；"
                  "也可以在此输入密码登录。\n" + fields);
    EXPECT_EQ(Config(), "[LOGIN]\nUSERNAME=" + user + "\nUSERPWD=@keyring\nAUTO=1\n") << "showing writes nothing";
}

// The pictures and the starred password are put on at the first showing, and
// are there from that showing on.
TEST_F(LoginDialog, ShowingWearsThePicturesAndStarsThePassword) {
    Show();
    EXPECT_FALSE(LoginBtn()->icon().isNull()) << "the button is its picture";
    EXPECT_EQ(LoginBtn()->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(LoginBtn()->text(), QString());
    // The hint is asked for with the edit itself as the widget, so a style set on this one edit
    // counts, and the answer is the code of the masking character.
    EXPECT_EQ(UPwd()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, UPwd()), int('*'));
    dialog->hide();
    // A second showing of the same dialog must neither lose the picture nor fall back to the
    // style's usual masking character.
    Show();
    EXPECT_FALSE(LoginBtn()->icon().isNull());
    EXPECT_EQ(UPwd()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, UPwd()), int('*'));
}

}  // namespace
}  // namespace halvorn
