// The remembered sign-in with the desktop's keyring: gnome-keyring-daemon on
// a private session bus, a real Config.ini and seal key. Every read and save
// runs in a child process (support/private_keyring.h) that reports what it
// saw; the test looks at Config.ini itself.
#include "service/LoginSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "service/Base64.h"
#include "support/private_keyring.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

using test::InChild;
using test::PrivateKeyring;

constexpr const char* kUser = "demo@qelvio.example";
constexpr const char* kPassword = "p&ss=wörd 密码";

class KeyringLogin : public ::testing::Test {
protected:
    KeyringLogin() { Reset("auto"); }

    void Reset(const std::string& store) {
        test::WriteFile(config(), "[SERVICE]\nPasswordStore=" + store + "\n[LOGIN]\nUSERNAME=\nUSERPWD=\nAUTO=0\n");
    }
    void Choose(const std::string& store) { IniFile(config().string()).WriteString("SERVICE", "PasswordStore", store); }

    std::filesystem::path config() const { return dir_ / "Config.ini"; }
    std::string Login(const char* key) const { return IniFile(config().string()).ReadString("LOGIN", key, "?"); }
    std::string AppPath() const { return dir_.withSlash(); }

    // What a process with this session bus sees of the saved sign-in.
    std::string Read(const std::string& env) const {
        return InChild({env}, [this] {
            const SecretStore keyring;
            const SavedLogin saved = ReadSavedLogin(config().string(), Seal(dir_ / "key"), &keyring);
            return saved.UserName + "|" + saved.UserPwd + "|" + (saved.PasswordProblem.empty() ? "" : "problem");
        });
    }
    // Saves as the login dialog does; "saved", or what was left behind or went wrong.
    std::string Save(const std::string& env, const std::string& user, bool remember) const {
        return InChild({env}, [this, user, remember] {
            const SecretStore keyring;
            const std::string left = SaveLogin(config().string(), Seal(dir_ / "key"), user, kPassword, remember, &keyring);
            return left.empty() ? std::string("saved") : "left: " + left;
        });
    }
    // What the keyring keeps for this AppPath under `user`.
    std::string Kept(const std::string& env, const std::string& user) const {
        return InChild({env}, [this, user] {
            const SecretLookup lookup = SecretStore().Lookup({user, AppPath()});
            return lookup.state == SecretLookup::State::Found ? "kept " + lookup.password : std::string("none");
        });
    }
    // USERPWD is a value this user's seal opens to the password.
    bool SealedInTheFile() const {
        const auto plain = Seal(dir_ / "key").Unseal(Base64Decode(Login("USERPWD")));
        return plain && *plain == kPassword;
    }
    bool PasswordBytesInTheFile() const { return test::ReadFile(config()).find("ss=w") != std::string::npos; }

    test::TempDir dir_;
    PrivateKeyring keyring_;
    PrivateKeyring busOnly_{PrivateKeyring::Daemon::None};
};

TEST_F(KeyringLogin, TheKeyringTakesThePasswordWhenItAnswersElseConfigIniHoldsItSealed) {
    const std::string remembered = std::string(kUser) + "|" + kPassword + "|";
    const struct {
        const char* what;
        const char* store;  // PasswordStore
        std::string env;
        bool inKeyring;
    } cases[] = {
        {"auto, the keyring there", "auto", keyring_.Env(), true},
        {"keyring, the keyring there", "keyring", keyring_.Env(), true},
        {"file, the keyring there", "file", keyring_.Env(), false},
        {"auto, no session bus", "auto", keyring_.NoBusEnv(), false},
        {"auto, no Secret Service on the bus", "auto", busOnly_.Env(), false},
        {"an unknown choice, as auto", "wallet", keyring_.Env(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Reset(c.store);
        std::filesystem::remove_all(dir_ / "key");
        ASSERT_EQ(Save(c.env, kUser, true), "saved");
        EXPECT_EQ(Login("USERNAME"), kUser);
        EXPECT_FALSE(PasswordBytesInTheFile());
        if (c.inKeyring) {
            EXPECT_EQ(Login("USERPWD"), "@keyring");
            EXPECT_EQ(Kept(c.env, kUser), std::string("kept ") + kPassword);
            EXPECT_FALSE(std::filesystem::exists(dir_ / "key")) << "nothing was sealed";
        } else {
            EXPECT_TRUE(SealedInTheFile()) << Login("USERPWD");
        }
        EXPECT_EQ(Read(c.env), remembered);
        // The next case starts from nothing.
        ASSERT_EQ(Save(keyring_.Env(), kUser, false), "saved");
    }
}

TEST_F(KeyringLogin, TheKeyringAloneChosenAndNotThereRefusesTheSignInAndLeavesTheFile) {
    Reset("keyring");
    const std::string before = test::ReadFile(config());
    for (const std::string& env : {keyring_.NoBusEnv(), busOnly_.Env()}) {
        const std::string outcome = Save(env, kUser, true);
        EXPECT_EQ(outcome.rfind("exception: 无法把密码存入桌面的钥匙环", 0), 0u) << outcome;
        EXPECT_NE(outcome.find("PasswordStore=keyring"), std::string::npos) << outcome;
        EXPECT_EQ(test::ReadFile(config()), before);
    }
}

// The updater at boot with no desktop session, or a keyring that stays
// locked: a password kept there cannot be had, and the reader says why and
// what to do, where a missing one would read as no sign-in at all.
TEST_F(KeyringLogin, AMarkerWhosePasswordCannotBeHadSaysWhyAndHowToMend) {
    ASSERT_EQ(Save(keyring_.Env(), kUser, true), "saved");
    ASSERT_EQ(Login("USERPWD"), "@keyring");
    PrivateKeyring empty;  // a keyring of another desktop, which keeps nothing for us
    const struct {
        const char* what;
        std::string env;
        std::vector<std::string> said;
    } cases[] = {
        {"no session bus", keyring_.NoBusEnv(), {"cannot reach the desktop's keyring", "PasswordStore=file", "记住登录信息"}},
        {"no Secret Service", busOnly_.Env(), {"cannot reach the desktop's keyring", "PasswordStore=file"}},
        {"a keyring that keeps none for us", empty.Env(), {"keeps no password of demo@qelvio.example for " + AppPath(), "记住登录信息"}},
    };
    const auto problem = [this](const std::string& env) {
        return InChild({env}, [this] {
            const SecretStore keyring;
            return ReadSavedLogin(config().string(), Seal(dir_ / "key"), &keyring).PasswordProblem;
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Read(c.env), std::string(kUser) + "||problem");
        const std::string text = problem(c.env);
        for (const std::string& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
        EXPECT_NE(text.find(kUser), std::string::npos) << text;
    }
    keyring_.Restart(PrivateKeyring::Daemon::Locked);
    EXPECT_EQ(Read(keyring_.Env()), std::string(kUser) + "||problem");
    const std::string locked = problem(keyring_.Env());
    EXPECT_NE(locked.find("is locked"), std::string::npos) << locked;
    EXPECT_NE(locked.find("PasswordStore=file"), std::string::npos) << locked;
    // Nothing was lost on the way.
    keyring_.Restart(PrivateKeyring::Daemon::Unlocked);
    EXPECT_EQ(Read(keyring_.Env()), std::string(kUser) + "|" + kPassword + "|");
}

TEST_F(KeyringLogin, SwitchingStoresKeepsThePasswordAndLeavesItInOneStoreOnly) {
    const std::string remembered = std::string(kUser) + "|" + kPassword + "|";
    ASSERT_EQ(Save(keyring_.Env(), kUser, true), "saved");
    ASSERT_EQ(Login("USERPWD"), "@keyring");

    // A change of the setting moves nothing by itself: the marker still leads to the keyring.
    Choose("file");
    EXPECT_EQ(Read(keyring_.Env()), remembered);
    // The next sign-in seals it in the file and takes it out of the keyring.
    ASSERT_EQ(Save(keyring_.Env(), kUser, true), "saved");
    EXPECT_TRUE(SealedInTheFile());
    EXPECT_EQ(Kept(keyring_.Env(), kUser), "none");
    EXPECT_EQ(Read(keyring_.Env()), remembered);
    EXPECT_EQ(Read(keyring_.NoBusEnv()), remembered) << "an updater with no session reads it now";

    Choose("keyring");
    EXPECT_EQ(Read(keyring_.Env()), remembered);
    ASSERT_EQ(Save(keyring_.Env(), kUser, true), "saved");
    EXPECT_EQ(Login("USERPWD"), "@keyring");
    EXPECT_EQ(Kept(keyring_.Env(), kUser), std::string("kept ") + kPassword);
    EXPECT_EQ(Read(keyring_.Env()), remembered);
    EXPECT_FALSE(PasswordBytesInTheFile());
}

TEST_F(KeyringLogin, AnotherAccountOrASignInNotRememberedTakesThePasswordOutOfTheKeyring) {
    const std::string other = "other@qelvio.example";
    ASSERT_EQ(Save(keyring_.Env(), kUser, true), "saved");
    ASSERT_EQ(Save(keyring_.Env(), other, true), "saved");
    EXPECT_EQ(Login("USERNAME"), other);
    EXPECT_EQ(Kept(keyring_.Env(), kUser), "none");
    EXPECT_EQ(Kept(keyring_.Env(), other), std::string("kept ") + kPassword);

    ASSERT_EQ(Save(keyring_.Env(), other, false), "saved");
    EXPECT_EQ(Login("USERNAME"), "");
    EXPECT_EQ(Login("USERPWD"), "");
    EXPECT_EQ(Kept(keyring_.Env(), other), "none");

    // Forgotten where the keyring cannot be reached: the file forgets it, and
    // the save says that the keyring still keeps it.
    ASSERT_EQ(Save(keyring_.Env(), kUser, true), "saved");
    const std::string outcome = Save(keyring_.NoBusEnv(), kUser, false);
    EXPECT_EQ(outcome.rfind("left: ", 0), 0u) << outcome;
    EXPECT_NE(outcome.find(kUser), std::string::npos) << outcome;
    EXPECT_EQ(Login("USERPWD"), "");
    EXPECT_EQ(Kept(keyring_.Env(), kUser), std::string("kept ") + kPassword);
}

}  // namespace
}  // namespace halvorn
