#pragma once
// Writing files so that a reader or a crash never meets half of one.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace halvorn {

// Owns a POSIX file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now; false when the close reports an error (data may be lost).
    bool Close();

private:
    int fd_;
};

bool WriteAll(int fd, std::string_view bytes);

// Writes `content` completely to a new temporary file in `dir` with `mode`,
// synced to disk, and returns its path; empty on failure (nothing is left).
std::filesystem::path WriteTempFile(const std::filesystem::path& dir, std::string_view name, std::string_view content,
                                    mode_t mode);

// Replaces `target` with `content` through a temporary file and a rename, so
// it holds either the old bytes or the new ones. False on failure, with the
// old file untouched and no temporary file left.
bool ReplaceFile(const std::filesystem::path& target, std::string_view content, mode_t mode);

}  // namespace halvorn
