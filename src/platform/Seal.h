#pragma once
// Seals the saved password so that only this user can read it back: an
// authenticated cipher (XChaCha20-Poly1305) under a random per-user key kept
// in a file only the user can read. The key never leaves this layer.
//
// A sealed value is a version byte, the 24-byte nonce, then the ciphertext
// with its 16-byte tag; the version byte is bound in as associated data.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Error.h"

namespace halvorn {

// The user's configuration directory: $XDG_CONFIG_HOME when it is an absolute
// path, else $HOME/.config (the home from the password database when HOME is
// unset).
std::filesystem::path UserConfigDir();

// Where the key lives by default: UserConfigDir()/halvorn-dns.
std::filesystem::path DefaultSealKeyDir();

class Seal {
public:
    static constexpr unsigned char kVersion = 1;
    static constexpr std::string_view kKeyFileName = "seal.key";

    // The key file is keyDir/seal.key; nothing is touched until the first seal.
    explicit Seal(std::filesystem::path keyDir);

    std::filesystem::path KeyFile() const { return keyDir_ / kKeyFileName; }

    // Creates the key (file 0600, directory 0700) on first use. Raises Error
    // when the key cannot be made or read, and when the key file is not ours
    // alone (a link, not a regular file, another owner, writable by group or
    // others): such a file is refused, and never replaced.
    std::string SealValue(std::string_view plain) const;

    // nullopt for anything that is not a value sealed under this key: no key
    // file, another key, a damaged, short or hand-written value, another
    // version, a key file that is refused. Never creates the key.
    std::optional<std::string> Unseal(std::string_view sealed) const;

private:
    std::filesystem::path keyDir_;
};

}  // namespace halvorn
