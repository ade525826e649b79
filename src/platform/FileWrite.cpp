#include "platform/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace halvorn {

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
}

bool FileDescriptor::Close() { return ::close(std::exchange(fd_, -1)) == 0; }

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::filesystem::path WriteTempFile(const std::filesystem::path& dir, std::string_view name, std::string_view content,
                                    mode_t mode) {
    const std::string pattern = (dir / ("." + std::string(name) + ".XXXXXX")).string();
    std::vector<char> temp(pattern.begin(), pattern.end());
    temp.push_back('\0');
    FileDescriptor fd(::mkstemp(temp.data()));
    if (fd.get() < 0) return {};
    const bool written =
        ::fchmod(fd.get(), mode) == 0 && WriteAll(fd.get(), content) && ::fsync(fd.get()) == 0 && fd.Close();
    if (written) return temp.data();
    ::unlink(temp.data());
    return {};
}

bool ReplaceFile(const std::filesystem::path& target, std::string_view content, mode_t mode) {
    const std::filesystem::path dir = target.parent_path().empty() ? "." : target.parent_path();
    const std::filesystem::path temp = WriteTempFile(dir, target.filename().string(), content, mode);
    if (temp.empty()) return false;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // Make the rename itself durable; the new file is complete either way.
    FileDescriptor dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) ::fsync(dirFd.get());
    return true;
}

}  // namespace halvorn
