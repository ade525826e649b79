#include "platform/Seal.h"

#include "platform/FileWrite.h"
#include "platform/SharedLibrary.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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

enum class KeyState { kLoaded, kMissing, kRefused };

struct KeyRead {
    KeyState state;
    std::string why;  // for kRefused: what is wrong with the file
};

Error Refusal(const std::filesystem::path& file, const std::string& why) {
    return Error("密钥文件 " + file.string() + " " + why + "，拒绝使用");
}

// A directory that someone else may write to lets them swap the key.
std::optional<std::string> DirectoryProblem(const std::filesystem::path& dir) {
    struct stat st {};
    if (::stat(dir.empty() ? "." : dir.c_str(), &st) != 0) return std::nullopt;  // made on the first seal
    if (st.st_uid != ::geteuid() && st.st_uid != 0 && (st.st_mode & S_IWUSR) != 0)
        return "所在的目录 " + dir.string() + " 属于其他用户";
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return "所在的目录 " + dir.string() + " 可被其他用户写入";
    return std::nullopt;
}

// The key is used only when it is ours alone, as ssh uses a private key: a
// regular file of this user that nobody else may read or write, opened
// without following a link, in a directory nobody else may write, of
// exactly the key's size. Anyone who could swap or write it could make us
// seal under a key they know; anyone who could read it could unseal.
KeyRead ReadKey(const std::filesystem::path& file, KeyBuffer& key) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return {KeyState::kMissing, {}};
        if (errno == ELOOP) return {KeyState::kRefused, "是符号链接"};
        return {KeyState::kRefused, std::string("无法读取（") + std::strerror(errno) + "）"};
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return {KeyState::kRefused, std::string("无法读取（") + std::strerror(errno) + "）"};
    if (!S_ISREG(st.st_mode)) return {KeyState::kRefused, "不是普通文件"};
    if (st.st_uid != ::geteuid()) return {KeyState::kRefused, "不属于当前用户"};
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return {KeyState::kRefused, "可被其他用户写入"};
    if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) return {KeyState::kRefused, "可被其他用户读取"};
    if (const auto dir = DirectoryProblem(file.parent_path())) return {KeyState::kRefused, *dir};
    if (st.st_size == 0) return {KeyState::kRefused, "是空文件"};
    if (st.st_size != static_cast<off_t>(kKeyBytes))
        return {KeyState::kRefused,
                "长度为 " + std::to_string(st.st_size) + " 字节，应为 " + std::to_string(kKeyBytes) + " 字节"};
    std::size_t got = 0;
    while (got < kKeyBytes) {
        const ssize_t n = ::read(fd.get(), key.data() + got, kKeyBytes - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {KeyState::kRefused, std::string("无法读取（") + std::strerror(errno) + "）"};
        if (n == 0) return {KeyState::kRefused, "长度不足 " + std::to_string(kKeyBytes) + " 字节"};
        got += static_cast<std::size_t>(n);
    }
    return {KeyState::kLoaded, {}};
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
    if (other.state == KeyState::kRefused) throw Refusal(file, other.why);
    if (other.state != KeyState::kLoaded) throw failure;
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
            // A key made where others may write would be refused at its next use.
            if (const auto dir = DirectoryProblem(keyDir_)) throw Refusal(file, *dir);
            CreateKey(keyDir_, file, key);
            break;
        // Replacing or mending the file would lose whatever it sealed, or
        // hide what happened to it; leave that to the user.
        case KeyState::kRefused:
            throw Refusal(file, read.why);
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

Unsealed::~Unsealed() {
    if (value) WipeSecret(*value);
}

Unsealed Seal::Open(std::string_view sealed) const {
    Unsealed out;
    if (sealed.size() < kHeaderBytes + kTagBytes) return out;
    const auto* in = reinterpret_cast<const unsigned char*>(sealed.data());
    if (in[0] != kVersion) return out;
    if (!SodiumReady()) {
        out.problem = "无法初始化加密库";
        return out;
    }
    KeyBuffer key;
    const std::filesystem::path file = KeyFile();
    const KeyRead read = ReadKey(file, key);
    if (read.state == KeyState::kRefused) out.problem = Refusal(file, read.why).what();
    if (read.state != KeyState::kLoaded) return out;

    std::string& plain = out.value.emplace(sealed.size() - kHeaderBytes - kTagBytes, '\0');
    unsigned long long plainSize = 0;
    if (Sodium().decrypt(reinterpret_cast<unsigned char*>(plain.data()), &plainSize, nullptr, in + kHeaderBytes,
                         sealed.size() - kHeaderBytes, in, 1, in + 1, key.data()) != 0) {
        WipeSecret(plain);
        out.value.reset();
        return out;
    }
    plain.resize(static_cast<std::size_t>(plainSize));
    return out;
}

std::optional<std::string> Seal::Unseal(std::string_view sealed) const {
    Unsealed opened = Open(sealed);
    return std::move(opened.value);  // what the move leaves behind is wiped with `opened`
}

void WipeSecret(void* data, std::size_t size) {
    if (size == 0) return;
    if (SodiumReady())
        Sodium().memzero(data, size);
    else
        ::explicit_bzero(data, size);
}

void WipeSecret(std::string& secret) {
    // The whole buffer, not only the text now in it: a shorter text or a move
    // out of the string leaves earlier bytes behind it. Growing the text up
    // to the capacity never moves the buffer.
    secret.resize(secret.capacity());
    WipeSecret(secret.data(), secret.size());
    secret.clear();
}

}  // namespace halvorn
