#pragma once
// The desktop's own secret store: the Secret Service over the session's
// D-Bus (GNOME Keyring, KWallet, KeePassXC), through libsecret, which is
// opened at its first use (platform/SharedLibrary.h) so that a start, or a
// machine without it, pays nothing. A password is kept under the attributes
// application=halvorn-dns, account=<e-mail>, apppath=<AppPath>: each
// Config.ini has its own.
//
// Every call blocks until the service answers or D-Bus gives up; a locked
// keyring may ask the user to unlock it, where the desktop can ask. Failures
// are values, and their reasons never hold the password.
#include <string>
#include <string_view>

namespace halvorn {

struct SecretKey {
    std::string account;  // the e-mail address
    std::string appPath;  // the directory of Config.ini, as AppPath holds it
};

struct SecretLookup {
    enum class State {
        Found,        // `password` holds it
        Missing,      // the keyring answered and keeps none under the key
        Locked,       // none found, and the keyring stayed locked (nobody could unlock it): it may keep one
        Unreachable,  // no Secret Service answered, or libsecret is missing: `reason`
    };
    State state = State::Unreachable;
    std::string password;
    std::string reason;
};

// ok, or why not.
struct SecretResult {
    bool ok = false;
    std::string reason;
};

class SecretStore {
public:
    static constexpr std::string_view kApplication = "halvorn-dns";

    // Keeps `password` in the default collection under `label` (what the
    // keyring's own window shows), in place of one kept under the same key.
    SecretResult Store(const SecretKey& key, std::string_view password, std::string_view label) const;
    SecretLookup Lookup(const SecretKey& key) const;
    // Removes what is kept under the key; nothing kept there is no failure,
    // but a keyring that stays locked is, since it may keep one.
    SecretResult Clear(const SecretKey& key) const;
};

}  // namespace halvorn
