#include "platform/Seal.h"

#include "platform/FileWrite.h"
#include "platform/SharedLibrary.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace halvorn {
namespace {

constexpr std::size_t kKeyBytes = crypto_aead_xchacha20poly1305_ietf_KEYBYTES;
constexpr std::size_t kNonceBytes = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr std::size_t kTagBytes = crypto_aead_xchacha20poly1305_ietf_ABYTES;
constexpr std::size_t kHeaderBytes = 1 + kNonceBytes;

// Loaded at the first seal or unseal, which comes after the window is up.
struct SodiumApi {
    static constexpr const char* kSoname = "libsodium.so.23";

    decltype(&sodium_init) init;
    decltype(&sodium_memzero) memzero;
    decltype(&randombytes_buf) random;
    decltype(&crypto_aead_xchacha20poly1305_ietf_encrypt) encrypt;
    decltype(&crypto_aead_xchacha20poly1305_ietf_decrypt) decrypt;

    void Bind(SharedLibrary& lib) {
        lib.Bind(init, "sodium_init");
        lib.Bind(memzero, "sodium_memzero");
        lib.Bind(random, "randombytes_buf");
        lib.Bind(encrypt, "crypto_aead_xchacha20poly1305_ietf_encrypt");
        lib.Bind(decrypt, "crypto_aead_xchacha20poly1305_ietf_decrypt");
    }
    bool Start() { return init() >= 0; }
};

// False when libsodium cannot be loaded or started.
bool SodiumReady() { return LoadOnce<SodiumApi>() != nullptr; }

// Valid only after SodiumReady().
const SodiumApi& Sodium() { return *LoadOnce<SodiumApi>(); }

// The key bytes, wiped when the operation that needed them ends.
class KeyBuffer {
public:
    KeyBuffer() = default;
    ~KeyBuffer() { Sodium().memzero(bytes_.data(), bytes_.size()); }
    KeyBuffer(const KeyBuffer&) = delete;
    KeyBuffer& operator=(const KeyBuffer&) = delete;
    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }

private:
    std::array<unsigned char, kKeyBytes> bytes_{};
};

enum class KeyState { kLoaded, kMissing, kBad, kUntrusted };

struct KeyRead {
    KeyState state;
    std::string why;  // for kUntrusted: what makes the file not ours
};

// The key is trusted only when it is ours alone: a regular file of this user
// that nobody else may write, opened without following a link. Anyone who
// could swap or write it could make us seal under a key they know.
KeyRead ReadKey(const std::filesystem::path& file, KeyBuffer& key) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {KeyState::kMissing, {}};
        if (errno == ELOOP) return {KeyState::kUntrusted, "是符号链接"};
        return {KeyState::kBad, {}};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {KeyState::kBad, {}};
    if (!S_ISREG(st.st_mode)) return {KeyState::kUntrusted, "不是普通文件"};
    if (st.st_uid != ::geteuid()) return {KeyState::kUntrusted, "不属于当前用户"};
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {KeyState::kUntrusted, "可被其他用户写入"};
    if (st.st_size != static_cast<off_t>(kKeyBytes)) return {KeyState::kBad, {}};
    std::size_t got = 0;
    while (got < kKeyBytes) {
        const ssize_t n = ::read(fd.get(), key.data() + got, kKeyBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return {KeyState::kBad, {}};
        got += static_cast<std::size_t>(n);
    }
    return {KeyState::kLoaded, {}};
}

Error UntrustedKey(const std::filesystem::path& file, const std::string& why) {
    return Error("密钥文件 " + file.string() + " " + why + "，拒绝使用");
}

// Every missing component is made private to the user, as the XDG base
// directory rules ask for the configuration directory.
bool MakePrivateDirectories(const std::filesystem::path& dir) {
    std::filesystem::path sofar;
    for (const auto& part : dir) {
        sofar /= part;
        if (::mkdir(sofar.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec);
}

// The key is written in full to a private temporary file and then linked
// into place, which fails if the file exists: of two first seals running at
// once, one key wins and both use it, and nobody ever sees half a key.
void CreateKey(const std::filesystem::path& dir, const std::filesystem::path& file, KeyBuffer& key) {
    const Error failure("无法创建密钥文件 " + file.string());
    if (!MakePrivateDirectories(dir)) throw failure;

    RemoveLeftoverTempFiles(dir, Seal::kKeyFileName);
    KeyBuffer fresh;
    Sodium().random(fresh.data(), kKeyBytes);
    std::optional<TempFile> temp = TempFile::Write(
        dir, Seal::kKeyFileName, std::string_view(reinterpret_cast<const char*>(fresh.data()), kKeyBytes), S_IRUSR | S_IWUSR);
    if (!temp) throw failure;
    const bool linked = ::link(temp->path().c_str(), file.c_str()) == 0;
    const int linkError = errno;
    temp.reset();
    if (linked) {
        std::copy(fresh.data(), fresh.data() + kKeyBytes, key.data());
        return;
    }
    if (linkError != EEXIST) throw failure;
    const KeyRead other = ReadKey(file, key);
    if (other.state == KeyState::kUntrusted) throw UntrustedKey(file, other.why);
    if (other.state != KeyState::kLoaded) throw Error("无法读取密钥文件 " + file.string());
}

}  // namespace

std::filesystem::path UserConfigDir() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        std::filesystem::path dir(xdg);
        // The base directory rules say a relative path is to be ignored.
        if (dir.is_absolute()) return dir;
    }
    if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".config";
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return std::filesystem::path(pw->pw_dir) / ".config";
    return std::filesystem::path(".config");
}

std::filesystem::path DefaultSealKeyDir() { return UserConfigDir() / "halvorn-dns"; }

Seal::Seal(std::filesystem::path keyDir) : keyDir_(std::move(keyDir)) {}

std::string Seal::SealValue(std::string_view plain) const {
    if (!SodiumReady()) throw Error("无法初始化加密库");
    const std::filesystem::path file = KeyFile();
    KeyBuffer key;
    const KeyRead read = ReadKey(file, key);
    switch (read.state) {
        case KeyState::kLoaded:
            // A first seal killed before it cleaned up leaves its copy; nothing else would remove it.
            RemoveLeftoverTempFiles(keyDir_, kKeyFileName);
            break;
        case KeyState::kMissing:
            CreateKey(keyDir_, file, key);
            break;
        // Replacing the file would lose whatever it sealed; leave that to the user.
        case KeyState::kBad:
            throw Error("无法读取密钥文件 " + file.string());
        case KeyState::kUntrusted:
            throw UntrustedKey(file, read.why);
    }

    std::string sealed(kHeaderBytes + plain.size() + kTagBytes, '\0');
    auto* out = reinterpret_cast<unsigned char*>(sealed.data());
    out[0] = kVersion;
    Sodium().random(out + 1, kNonceBytes);
    unsigned long long cipherSize = 0;
    Sodium().encrypt(out + kHeaderBytes, &cipherSize, reinterpret_cast<const unsigned char*>(plain.data()),
                     plain.size(), out, 1, nullptr, out + 1, key.data());
    sealed.resize(kHeaderBytes + static_cast<std::size_t>(cipherSize));
    return sealed;
}

std::optional<std::string> Seal::Unseal(std::string_view sealed) const {
    if (sealed.size() < kHeaderBytes + kTagBytes) return std::nullopt;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    if (in[0] != kVersion || !SodiumReady()) return std::nullopt;
    KeyBuffer key;
    if (ReadKey(KeyFile(), key).state != KeyState::kLoaded) return std::nullopt;

    std::string plain(sealed.size() - kHeaderBytes - kTagBytes, '\0');
    unsigned long long plainSize = 0;
    if (Sodium().decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr, in + kHeaderBytes,
                         sealed.size() - kHeaderBytes, in, 1, in + 1, key.data()) != 0)
        return std::nullopt;
    plain.resize(static_cast<std::size_t>(plainSize));
    return plain;
}

}  // namespace halvorn
