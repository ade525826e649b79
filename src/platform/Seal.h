#pragma once
// Seals the saved password so that only this user can read it back: an
// authenticated cipher (XChaCha20-Poly1305) under a random per-user key kept
// in a file only the user can read. The key never leaves this layer.
//
// A sealed value is a version byte, the 24-byte nonce, then the ciphertext
// with its 16-byte tag; the version byte is bound in as associated data.
#include <cstddef>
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

// What an unseal gives: the value, or none; and when the reason for none is
// not the value but the key file or the library (the key file that is
// refused, and why, in the words SealValue raises them), that reason.
struct Unsealed {
    std::optional<std::string> value;
    std::string problem;

    Unsealed() = default;
    Unsealed(Unsealed&&) = default;
    Unsealed& operator=(Unsealed&&) = default;
    ~Unsealed();  // wipes the value
};

class Seal {
public:
    static constexpr unsigned char kVersion = 1;
    static constexpr std::string_view kKeyFileName = "seal.key";

    // The key file is keyDir/seal.key; nothing is touched until the first seal.
    explicit Seal(std::filesystem::path keyDir);

    std::filesystem::path KeyFile() const { return keyDir_ / kKeyFileName; }

    // Creates the key (file 0600, directory 0700) on first use. Raises Error
    // when the key cannot be made, and when the key file is refused: it is
    // not ours alone (a link, not a regular file, another owner, readable or
    // writable by group or others, in a directory that others may write) or
    // it is not a key (empty, shorter or longer than 32 bytes, unreadable).
    // The text names the file and the reason. A refused file is never
    // replaced and its mode never changed.
    std::string SealValue(std::string_view plain) const;

    // No value for anything that is not a value sealed under this key: no key
    // file, another key, a damaged, short or hand-written value, another
    // version; a key file that is refused gives no value and the refusal.
    // Never creates the key.
    Unsealed Open(std::string_view sealed) const;
    // Open(sealed).value.
    std::optional<std::string> Unseal(std::string_view sealed) const;

private:
    std::filesystem::path keyDir_;
};

// Zeroes what held a secret, in a way the compiler may not leave out
// (libsodium's sodium_memzero). The string is wiped in its whole buffer,
// including what a shorter text or a move out of it left behind, and ends
// empty.
void WipeSecret(void* data, std::size_t size);
void WipeSecret(std::string& secret);

}  // namespace halvorn
