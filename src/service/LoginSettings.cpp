#include "service/LoginSettings.h"

#include <string_view>

#include "platform/IniFile.h"
#include "service/Base64.h"

namespace halvorn {
namespace {

constexpr std::string_view kSection = "LOGIN";

}  // namespace

SavedLogin::~SavedLogin() { WipeSecret(UserPwd); }

SavedLogin ReadSavedLogin(const std::string& configPath, const Seal& seal) {
    const IniFile ini(configPath);
    SavedLogin saved;
    saved.UserName = ini.ReadString(kSection, "USERNAME", "");
    const std::string stored = ini.ReadString(kSection, "USERPWD", "");
    if (!stored.empty()) {
        Unsealed opened = seal.Open(Base64Decode(stored));
        if (opened.value)
            saved.UserPwd = *opened.value;  // `opened` wipes its own copy
        else
            saved.SealProblem = opened.problem;
    }
    saved.AutoLogin = ini.ReadBool(kSection, "AUTO", false);
    return saved;
}

void SaveLogin(const std::string& configPath, const Seal& seal, const std::string& userName,
               const std::string& userPwd, bool remember) {
    IniFile ini(configPath);
    const std::string_view autoLogin = remember ? "1" : "0";
    if (remember) {
        // Sealed first, so that a key that cannot be made leaves the file as it was.
        const std::string stored = Base64Encode(seal.SealValue(userPwd), false);
        ini.WriteStrings(kSection, {{"USERNAME", userName}, {"USERPWD", stored}, {"AUTO", autoLogin}});
    } else {
        ini.WriteStrings(kSection, {{"USERNAME", ""}, {"USERPWD", ""}, {"AUTO", autoLogin}});
    }
}

void SaveAutoLogin(const std::string& configPath, bool autoLogin) {
    IniFile(configPath).WriteBool(kSection, "AUTO", autoLogin);
}

}  // namespace halvorn
