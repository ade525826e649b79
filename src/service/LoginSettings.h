#pragma once
// The sign-in settings in Config.ini, section LOGIN: USERNAME (plain),
// USERPWD (sealed, then Base64Encode without line breaks) and AUTO (the
// remember box, "1"/"0").
#include <string>

#include "platform/Seal.h"

namespace halvorn {

struct SavedLogin {
    std::string UserName;
    std::string UserPwd;  // empty when the saved value cannot be unsealed
    bool AutoLogin = false;
    // When a password is saved but the seal key cannot be used: which file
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

// Never fails: a missing file, section or key reads as empty or false.
SavedLogin ReadSavedLogin(const std::string& configPath, const Seal& seal);

// One replacement of Config.ini: with `remember`, the name and the sealed
// password, otherwise both keys with empty values, and AUTO as `remember`.
// Raises IniWriteError (or the seal's Error, before the file is touched)
// when it cannot be saved.
void SaveLogin(const std::string& configPath, const Seal& seal, const std::string& userName,
               const std::string& userPwd, bool remember);

// AUTO as "1" or "0"; nothing else is written.
void SaveAutoLogin(const std::string& configPath, bool autoLogin);

}  // namespace halvorn
