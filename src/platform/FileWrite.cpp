/*
 * Replaces a file by writing the new content in full to a temporary file beside it and renaming
 * that over the target, so a reader sees either the old file or the new one. ReplaceFile resolves
 * symbolic links, clears leftovers of earlier runs, then has TempFile::Write create, lock, fill
 * and sync the new file. The lock separates live files from leftovers: a writer holds it while its
 * TempFile exists, and the cleaner deletes only what it can lock itself.
 */
#include "platform/FileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace halvorn {
namespace {

constexpr std::string_view kTempInfix = ".tmp-";
constexpr std::size_t kTempRandomChars = 6;  // mkstemp's XXXXXX
constexpr int kMaxLinks = 40;                // as the kernel's own limit

// The writer and the cleaner both build names from this, so they must agree: "Config.ini" gives
// ".Config.ini.tmp-", to which mkostemp adds six characters.
std::string TempPrefix(std::string_view name) {
    std::string prefix(1, '.');
    prefix.append(name).append(kTempInfix);
    return prefix;
}

bool IsTempRandomChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// The exact length and the character check keep other files that merely share the prefix from
// being deleted.
bool IsTempNameFor(std::string_view entry, std::string_view prefix) {
    if (entry.size() != prefix.size() + kTempRandomChars || !entry.starts_with(prefix)) return false;
    for (const char c : entry.substr(prefix.size()))
        if (!IsTempRandomChar(c)) return false;
    return true;
}

// Inode numbers are unique only within one device, so both fields must match.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

// Without the self-check, assigning an object to itself would close the descriptor and keep its
// stale number.
FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// fd_ is cleared before the result is known, so the destructor never closes the number again, even
// after a failure.
bool FileDescriptor::Close() { return ::close(std::exchange(fd_, -1)) == 0; }

// write may take only part of the bytes, so the loop goes on with the rest. A result of 0 counts
// as failure, which keeps it from spinning.
bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::optional<TempFile> TempFile::Write(const std::filesystem::path& dir, std::string_view name,
                                        std::string_view content, mode_t mode) {
    const std::string pattern = (dir / (TempPrefix(name) + std::string(kTempRandomChars, 'X'))).string();
    // A cleaner may take the file between its creation and our lock; then
    // the name no longer leads to it, and we start again with a new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // mkostemp writes the chosen name into its argument, so each attempt needs a fresh,
        // writable, terminated copy of the pattern.
        std::vector<char> temp(pattern.begin(), pattern.end());
        temp.push_back('\0');
        FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.get() < 0) return std::nullopt;
        TempFile file(temp.data(), std::move(fd));  // removed on every early return from here
        struct stat held {}, named {};
        // Where the file system takes no locks the cleaner cannot lock either, and leaves the file alone.
        while (::flock(file.fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        if (::fstat(file.fd_.get(), &held) != 0) return std::nullopt;
        if (::lstat(file.path_.c_str(), &named) != 0 || !SameFile(held, named)) {
            file.Placed();  // the name is no longer ours to remove
            continue;
        }
        // mkostemp creates the file with mode 0600, so the wanted mode is set explicitly. The sync
        // comes before any rename, or a crash could leave the final name on incomplete data.
        if (::fchmod(file.fd_.get(), mode) != 0 || !WriteAll(file.fd_.get(), content) || ::fsync(file.fd_.get()) != 0)
            return std::nullopt;
        return file;
    }
    return std::nullopt;
}

TempFile::~TempFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

void RemoveLeftoverTempFiles(const std::filesystem::path& dir, std::string_view name) {
    const std::unique_ptr<DIR, DirCloser> listing(::opendir(dir.empty() ? "." : dir.c_str()));
    if (!listing) return;
    const int dirFd = ::dirfd(listing.get());
    const std::string prefix = TempPrefix(name);
    // Names are collected first so that the directory does not change while it is being read.
    std::vector<std::string> candidates;
    while (const dirent* entry = ::readdir(listing.get()))
        if (IsTempNameFor(entry->d_name, prefix)) candidates.emplace_back(entry->d_name);
    for (const std::string& candidate : candidates) {
        // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps a FIFO of that name from
        // blocking the open.
        const FileDescriptor fd(::openat(dirFd, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {}, named {};
        if (fd.get() < 0 || ::fstat(fd.get(), &held) != 0) continue;
        if (!S_ISREG(held.st_mode) || held.st_uid != ::geteuid()) continue;
        // A live writer holds its lock until its file is in place.
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
        // The name may have passed to another file between the open and the lock, so it is
        // compared again before the unlink.
        if (::fstatat(dirFd, candidate.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(held, named)) continue;
        ::unlinkat(dirFd, candidate.c_str(), 0);
    }
}

// Returns the first path that is not a link, which need not exist. A relative target counts from
// the link's own directory: /a/x pointing to b/y gives /a/b/y. After 40 links, as in a loop, the
// result is empty and ReplaceFile fails.
std::filesystem::path FollowLinks(const std::filesystem::path& path) {
    std::filesystem::path at = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        std::error_code ec;
        const auto status = std::filesystem::symlink_status(at, ec);
        if (ec || !std::filesystem::is_symlink(status)) return at;
        const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
        if (ec) return at;
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return {};
}

bool ReplaceFile(const std::filesystem::path& target, std::string_view content, mode_t mode) {
    const std::filesystem::path file = FollowLinks(target);
    if (file.empty()) return false;
    // A bare file name has no parent path, so the current directory stands in.
    const std::filesystem::path dir = file.parent_path().empty() ? "." : file.parent_path();
    const std::string name = file.filename().string();
    RemoveLeftoverTempFiles(dir, name);
    std::optional<TempFile> temp = TempFile::Write(dir, name, content, mode);
    if (!temp) return false;
    if (::rename(temp->path().c_str(), file.c_str()) != 0) return false;
    // The temporary name is gone after the rename; this stops the destructor from unlinking it. On
    // the failed paths above, the destructor does remove the file.
    temp->Placed();
    // Make the rename itself durable; the new file is complete either way.
    const FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
    return true;
}

}  // namespace halvorn
