#include "service/LoginSettings.h"

#include <string_view>

#include "platform/IniFile.h"
#include "service/Base64.h"

namespace halvorn {
namespace {

constexpr std::string_view kSection = "LOGIN";

}  // namespace

SavedLogin ReadSavedLogin(const std::string& configPath, const Seal& seal) {
    const IniFile ini(configPath);
    SavedLogin saved;
    saved.UserName = ini.ReadString(kSection, "USERNAME", "");
    const std::string stored = ini.ReadString(kSection, "USERPWD", "");
    if (!stored.empty()) {
        if (auto password = seal.Unseal(Base64Decode(stored))) saved.UserPwd = std::move(*password);
    }
    saved.AutoLogin = ini.ReadBool(kSection, "AUTO", false);
    return saved;
}

void SaveLogin(const std::string& configPath, const Seal& seal, const std::string& userName,
               const std::string& userPwd, bool remember) {
    IniFile ini(configPath);
    if (remember) {
        // Sealed first, so that a key that cannot be made leaves the file as it was.
        const std::string stored = Base64Encode(seal.SealValue(userPwd), false);
        ini.WriteString(kSection, "USERNAME", userName);
        ini.WriteString(kSection, "USERPWD", stored);
    } else {
        ini.WriteString(kSection, "USERNAME", "");
        ini.WriteString(kSection, "USERPWD", "");
    }
}

void SaveAutoLogin(const std::string& configPath, bool autoLogin) {
    IniFile(configPath).WriteBool(kSection, "AUTO", autoLogin);
}

}  // namespace halvorn
