#pragma once
// Writing files so that a reader or a crash never meets half of one, and a
// crash leaves no copy behind for long.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace halvorn {

// Owns a POSIX file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false when the close reports an error (data may be lost).
    bool Close();

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes);

// A complete, synced temporary file "." + name + ".tmp-XXXXXX" in a directory,
// waiting to be renamed or linked into place. While the object lives it holds
// a lock on the file, which tells RemoveLeftoverTempFiles the file is in use;
// a crash drops the lock with the process. The file is removed with the
// object unless Placed() says it has gone into place.
class TempFile {
public:
    // nullopt on failure, with nothing left behind.
    static std::optional<TempFile> Write(const std::filesystem::path& dir, std::string_view name,
                                         std::string_view content, mode_t mode);
    TempFile(TempFile&& other) noexcept : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    const std::filesystem::path& path() const { return path_; }
    void Placed() { path_.clear(); }

private:
    TempFile(std::filesystem::path path, FileDescriptor fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    std::filesystem::path path_;
    FileDescriptor fd_;
};

// Removes the temporary files for `name` in `dir` that a write interrupted
// by a crash left there: ours by owner, regular files, and locked by no
// live writer. Anything else is left alone.
void RemoveLeftoverTempFiles(const std::filesystem::path& dir, std::string_view name);

// Where a write to `path` lands: the file at the end of its chain of links
// (the path itself when it is no link). A link to nothing leads to where the
// file would be made; a loop of links leads nowhere (an empty path).
std::filesystem::path FollowLinks(const std::filesystem::path& path);

// Replaces the file at `target` with `content` through a temporary file and a
// rename, so it holds either the old bytes or the new ones. A link is written
// through: the file it points to is replaced, in that file's own directory,
// and the link stays. Leftovers of earlier interrupted writes of the same
// file are removed. False on failure, with the old file untouched and no
// temporary file left.
bool ReplaceFile(const std::filesystem::path& target, std::string_view content, mode_t mode);

}  // namespace halvorn
