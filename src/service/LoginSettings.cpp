/*
 * Reads and writes the remembered sign-in, with the password either sealed in Config.ini or held
 * by the desktop's keyring behind a marker. ReadSavedLogin takes the values from the file and
 * leaves the password to ReadRememberedPassword. SaveLogin works in a fixed order:
 * RememberPassword stores the new password, the file is written, and only then does
 * ForgetReplacedPassword remove an old keyring entry. A keyring entry is addressed by user name
 * and application path together, so both must be spelled the same when storing, looking up and
 * clearing.
 */
#include "service/LoginSettings.h"

#include <filesystem>

#include "core/AppTitle.h"
#include "platform/IniFile.h"
#include "service/Base64.h"

namespace halvorn {
namespace {

constexpr std::string_view kSection = "LOGIN";

// Folds only ASCII A to Z, independent of the locale; other bytes must match exactly.
bool SameNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// AppPath of a Config.ini path, the way the session holds it.
std::string AppPathOf(const std::string& configPath) {
    // "/opt/app/Config.ini" gives "/opt/app/". The trailing slash matters twice: "Config.ini" is
    // appended to the result, and the result is part of the key under which the keyring holds the
    // password.
    return std::filesystem::path(configPath).parent_path().string() + "/";
}

PasswordStoreChoice ReadPasswordStore(const IniFile& ini) {
    return ParsePasswordStore(ini.ReadString("SERVICE", "PasswordStore", "auto"));
}

// The marker alone is not enough: without a user name there is no account to look up or clear.
bool NamesKeyring(const LoginValues& values) { return values.stored == kKeyringMarker && !values.userName.empty(); }

// What to do when the keyring cannot give the password: be where it is, or
// keep the password in the file instead.
std::string Remedy(const std::string& config) {
    return "; or, for an updater with no desktop session, set PasswordStore=file in section [SERVICE] of " + config +
           " and sign in once with the window, \"记住登录信息\" ticked, so that the password is sealed in Config.ini";
}

}  // namespace

SavedLogin::~SavedLogin() { WipeSecret(UserPwd); }
RememberedPassword::~RememberedPassword() { WipeSecret(password); }

PasswordStoreChoice ParsePasswordStore(std::string_view value) {
    if (SameNoCase(value, "keyring")) return PasswordStoreChoice::Keyring;
    if (SameNoCase(value, "file")) return PasswordStoreChoice::File;
    // A misspelt value lands here as well, so a typing error in the file never stops a sign-in
    // from being saved or read.
    return PasswordStoreChoice::Auto;
}

RememberedPassword ReadRememberedPassword(const LoginValues& values, const std::string& appPath,
                                          const PasswordStores& stores) {
    RememberedPassword result;
    if (values.stored.empty()) return result;
    // A sealed value cannot be mistaken for the marker, because the marker begins with "@" and
    // kBase64Table has no such character.
    if (values.stored != kKeyringMarker) {
        // A value that does not open leaves the password empty and passes on the seal's problem
        // text, which the caller can show.
        Unsealed opened = stores.seal.Open(Base64Decode(values.stored));
        if (opened.value)
            result.password = *opened.value;  // `opened` wipes its own copy
        else
            result.sealProblem = opened.problem;
        return result;
    }
    // The keyring keeps it by account: with no account, nothing is remembered.
    if (values.userName.empty()) return result;
    const std::string config = appPath + "Config.ini";
    const std::string marker = " (USERPWD=" + std::string(kKeyringMarker) + " in " + config + ")";
    const std::string where = "where the password of " + values.userName + " is remembered" + marker;
    SecretLookup lookup;
    if (stores.keyring != nullptr)
        lookup = stores.keyring->Lookup({values.userName, appPath});
    else
        lookup.reason = "no keyring is used here";
    // Found leaves both problem texts empty. The other states leave the password empty and set the
    // state with a text that names the account and the file; only Unreachable also carries the
    // library's own reason.
    switch (lookup.state) {
        case SecretLookup::State::Found:
            result.password = lookup.password;
            // The result now has its own copy, which its destructor wipes; this one would
            // otherwise stay in memory.
            WipeSecret(lookup.password);
            break;
        case SecretLookup::State::Missing:
            result.keyring = KeyringProblem::NoneKept;
            result.problem = "the desktop's keyring keeps no password of " + values.userName + " for " + appPath +
                             marker + ": sign in once with the window and tick \"记住登录信息\"";
            break;
        case SecretLookup::State::Locked:
            result.keyring = KeyringProblem::Locked;
            result.problem = "the desktop's keyring, " + where +
                             ", is locked and nobody could unlock it: log in to the desktop (or start the window, "
                             "which asks for the keyring's password), then start again" +
                             Remedy(config);
            break;
        case SecretLookup::State::Unreachable:
            result.keyring = KeyringProblem::Unreachable;
            result.keyringReason = lookup.reason;
            result.problem = "cannot reach the desktop's keyring, " + where + ": " + lookup.reason +
                             ". Start again from within your desktop session, with the keyring unlocked" +
                             Remedy(config);
            break;
    }
    return result;
}

std::string RememberPassword(const std::string& userName, const std::string& password, const std::string& appPath,
                             PasswordStoreChoice choice, const PasswordStores& stores) {
    // Auto and Keyring both try the keyring first. When it refuses, or there is none, Auto goes on
    // to the seal below while Keyring throws, so a user who asked for the keyring only never gets
    // the password written to the file instead.
    if (choice != PasswordStoreChoice::File) {
        const SecretResult kept =
            stores.keyring != nullptr
                ? stores.keyring->Store({userName, appPath}, password, std::string(kAppTitle) + " (" + userName + ")")
                : SecretResult{false, "此处不用钥匙环"};
        if (kept.ok) return std::string(kKeyringMarker);
        if (choice == PasswordStoreChoice::Keyring)
            throw Error("无法把密码存入桌面的钥匙环（" + kept.reason +
                        "）。Config.ini 的 [SERVICE] 中 PasswordStore=keyring；改为 auto 或 file，密码即封存在 "
                        "Config.ini 中。");
    }
    return Base64Encode(stores.seal.SealValue(password), false);
}

std::string ForgetReplacedPassword(const LoginValues& before, const LoginValues& now, const std::string& appPath,
                                   const PasswordStores& stores) {
    // Nothing to remove if the file did not point to the keyring. Going from one keyring account
    // to another, or from the keyring to a sealed or empty value, does clear the old account's
    // entry.
    if (!NamesKeyring(before)) return {};
    if (NamesKeyring(now) && now.userName == before.userName) return {};  // kept in the same place, replaced
    const SecretResult cleared = stores.keyring != nullptr ? stores.keyring->Clear({before.userName, appPath})
                                                           : SecretResult{false, "此处不用钥匙环"};
    // A failed removal is returned as text and not thrown, because by this time the new settings
    // are already in the file.
    if (cleared.ok) return {};
    return before.userName + " 的密码仍留在桌面的钥匙环中，无法删除（" + cleared.reason + "）。";
}

SavedLogin ReadSavedLogin(const std::string& configPath, const Seal& seal, const SecretStore* keyring) {
    const IniFile ini(configPath);
    SavedLogin saved;
    saved.UserName = ini.ReadString(kSection, "USERNAME", "");
    RememberedPassword password = ReadRememberedPassword({saved.UserName, ini.ReadString(kSection, "USERPWD", "")},
                                                         AppPathOf(configPath), {seal, keyring});
    // Copied and not moved like the texts below, so the local object still holds its password and
    // wipes it when it is destroyed.
    saved.UserPwd = password.password;
    saved.PasswordProblem = std::move(password.problem);
    saved.Keyring = password.keyring;
    saved.KeyringReason = std::move(password.keyringReason);
    saved.SealProblem = std::move(password.sealProblem);
    saved.AutoLogin = ini.ReadBool(kSection, "AUTO", false);
    return saved;
}

std::string SaveLogin(const std::string& configPath, const Seal& seal, const std::string& userName,
                      const std::string& userPwd, bool remember, const SecretStore* keyring) {
    IniFile ini(configPath);
    const std::string appPath = AppPathOf(configPath);
    const PasswordStores stores{seal, keyring};
    // Taken before the write, since both the undo step and the final clean-up need to know what
    // the file named earlier.
    const LoginValues before{ini.ReadString(kSection, "USERNAME", ""), ini.ReadString(kSection, "USERPWD", "")};
    // Stays empty without remember, so the write below blanks the name and the password.
    LoginValues now;
    // Kept first, so that a password that cannot be kept leaves the file as it was.
    if (remember) now = {userName, RememberPassword(userName, userPwd, appPath, ReadPasswordStore(ini), stores)};
    // If the write fails, a new keyring entry is cleared unless the file already pointed to the
    // same account, whose marker still needs it. The keyring pointer needs no null check there:
    // the marker is only returned after a successful Store. The error then goes on to the caller.
    try {
        ini.WriteStrings(kSection,
                         {{"USERNAME", now.userName}, {"USERPWD", now.stored}, {"AUTO", remember ? "1" : "0"}});
    } catch (const Error&) {
        // The file still names what it named before: a password just put in
        // the keyring for it alone goes again.
        if (NamesKeyring(now) && !(NamesKeyring(before) && before.userName == now.userName))
            (void)keyring->Clear({now.userName, appPath});
        throw;
    }
    // Must follow the successful write: cleared any earlier, a failed write would leave the file
    // pointing to a password that is gone.
    return ForgetReplacedPassword(before, now, appPath, stores);
}

void SaveAutoLogin(const std::string& configPath, bool autoLogin) {
    // The saved name and password stay, so switching AUTO off does not forget them.
    IniFile(configPath).WriteBool(kSection, "AUTO", autoLogin);
}

}  // namespace halvorn
