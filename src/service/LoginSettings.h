#pragma once
// The sign-in settings in Config.ini, section LOGIN: USERNAME (plain),
// USERPWD and AUTO (the remember box, "1"/"0"). USERPWD holds the password
// sealed, then Base64Encode without line breaks; or, when the desktop's
// keyring keeps it (platform/SecretStore.h), only the marker "@keyring".
// Where a new one goes is [SERVICE] PasswordStore (auto, keyring, file).
#include <string>
#include <string_view>

#include "platform/Seal.h"
#include "platform/SecretStore.h"

namespace halvorn {

// Which way the desktop's keyring failed to give a password that USERPWD
// says it keeps: each front end words it for its own reader.
enum class KeyringProblem {
    None,         // it gave the password, or the file does not name the keyring
    NoneKept,     // it answered and keeps no password for the account
    Locked,       // it stayed locked: it may keep one
    Unreachable,  // no Secret Service answered, or libsecret is missing
};

struct SavedLogin {
    std::string UserName;
    std::string UserPwd;  // empty when the saved value cannot be unsealed or fetched
    bool AutoLogin = false;
    // Why a remembered password could not be had from the keyring, and what
    // to do about it, in English for the updater's log; empty otherwise.
    std::string PasswordProblem;
    KeyringProblem Keyring = KeyringProblem::None;
    std::string KeyringReason;  // what the keyring's library said when it was Unreachable
    // When a password is sealed but the seal key cannot be used: which file
    // and why, to be shown as it stands. Empty otherwise, also for a value
    // sealed under another key or damaged, which reads as no password.
    std::string SealProblem;

    SavedLogin() = default;
    SavedLogin(const SavedLogin&) = default;
    SavedLogin(SavedLogin&&) = default;
    SavedLogin& operator=(const SavedLogin&) = default;
    SavedLogin& operator=(SavedLogin&&) = default;
    ~SavedLogin();  // wipes the password
};

// Never fails: a missing file, section or key reads as empty or false. The
// keyring is asked only when USERPWD names it; null: there is none to ask.
SavedLogin ReadSavedLogin(const std::string& configPath, const Seal& seal, const SecretStore* keyring = nullptr);

// One replacement of Config.ini: with `remember`, the name and the password,
// kept where PasswordStore says; otherwise both keys with empty values; and
// AUTO as `remember`. A password that the keyring kept for the file before
// and that it no longer names is then removed from the keyring. Raises
// IniWriteError, or before the file is touched the seal's Error or an Error
// when PasswordStore=keyring and the keyring does not take the password.
// Gives why a password stays in the keyring when it could not be removed
// there; empty otherwise.
std::string SaveLogin(const std::string& configPath, const Seal& seal, const std::string& userName,
                      const std::string& userPwd, bool remember, const SecretStore* keyring = nullptr);

// AUTO as "1" or "0"; nothing else is written.
void SaveAutoLogin(const std::string& configPath, bool autoLogin);

// The keyring's part, for a caller that reads or writes LOGIN by itself.

inline constexpr std::string_view kKeyringMarker = "@keyring";

// [SERVICE] PasswordStore: "auto" (the keyring when one answers, else the
// seal), "keyring" (the keyring only) or "file" (the seal only), in any
// letter case; anything else is auto.
enum class PasswordStoreChoice { Auto, Keyring, File };
PasswordStoreChoice ParsePasswordStore(std::string_view value);

struct PasswordStores {
    const Seal& seal;
    const SecretStore* keyring = nullptr;  // null: there is none
};

struct LoginValues {
    std::string userName;  // USERNAME
    std::string stored;    // USERPWD as it stands in the file
};

struct RememberedPassword {
    std::string password;     // empty when none is remembered or it cannot be had
    std::string problem;      // why the keyring cannot give a password the file names; empty otherwise
    KeyringProblem keyring = KeyringProblem::None;  // the same, as the lookup's state
    std::string keyringReason;                      // the library's reason, when Unreachable
    std::string sealProblem;  // why the seal key cannot be used; empty otherwise

    RememberedPassword() = default;
    RememberedPassword(const RememberedPassword&) = default;
    RememberedPassword(RememberedPassword&&) = default;
    RememberedPassword& operator=(const RememberedPassword&) = default;
    RememberedPassword& operator=(RememberedPassword&&) = default;
    ~RememberedPassword();  // wipes the password
};

// The password that LOGIN's values remember for the Config.ini in `appPath`
// (AppPath, ending in "/"): unsealed, or fetched from the keyring when
// USERPWD names it. A sealed value that does not unseal reads as empty.
RememberedPassword ReadRememberedPassword(const LoginValues& values, const std::string& appPath,
                                          const PasswordStores& stores);

// The USERPWD value that remembers `password` for `userName`: the marker
// once the keyring keeps it, else the sealed value. Raises Error when it can
// be neither.
std::string RememberPassword(const std::string& userName, const std::string& password, const std::string& appPath,
                             PasswordStoreChoice choice, const PasswordStores& stores);

// Once LOGIN holds `now` in place of `before`: removes from the keyring the
// password that `before` named and `now` does not. Gives why it stays there
// when it cannot be removed; empty otherwise.
std::string ForgetReplacedPassword(const LoginValues& before, const LoginValues& now, const std::string& appPath,
                                   const PasswordStores& stores);

}  // namespace halvorn
