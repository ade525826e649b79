/*
 * Lets a second window start hand over to the window already open for the same path. Both sides
 * derive one socket name from the path: the running side listens there with RaiseServer, and the
 * starting side goes through DeferToRunningInstance, which looks at the lock first and then sends
 * one line and waits for one line back. The lock must be held before a RaiseServer is made, since
 * the server takes a socket file found at that name for a leftover. A caller stays in callers_
 * from Accept until Drop, keyed by its descriptor number.
 */
#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSocketNotifier>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/Prompt.h"
#include "platform/InstanceLock.h"
#include "platform/LocalSocket.h"

namespace halvorn {
namespace {

constexpr std::string_view kRaise = "raise\n";
constexpr std::string_view kDone = "ok\n";
constexpr std::size_t kLongestRequest = 64;

// A directory only this user can enter, as the socket's place must be.
bool IsPrivateDirectory(const QString& dir) {
    // lstat looks at the name itself, so a symbolic link to a directory does not pass. The mask
    // 077 covers the group and other bits: mode 0700 passes, 0750 does not.
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

QString RuntimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && IsPrivateDirectory(runtime)) return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/halvorn-dns-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    // mkdir also fails when the directory is there from an earlier start, so its result is not
    // looked at; this check decides.
    return IsPrivateDirectory(own) ? own : QString();
}

}  // namespace

QString RaiseSocketName(const std::string& appPath) {
    const QString dir = RuntimeDir();
    if (dir.isEmpty()) return {};
    // A local socket address holds only a short path (108 bytes on Linux), so the name carries 16
    // hex digits of the hash, 64 bits, however long appPath is. Two starts meet only if they spell
    // the path alike.
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(appPath), QCryptographicHash::Sha256);
    return dir + QStringLiteral("/halvorn-dns-") + QString::fromLatin1(hash.toHex().left(16)) +
           QStringLiteral(".sock");
}

// One second start on the line, until it has said its line.
struct RaiseServer::Caller {
    FileDescriptor fd;
    QSocketNotifier* readable;
    std::string said;
};

RaiseServer::RaiseServer(const std::string& appPath, QObject* parent) : QObject(parent) {
    const QString name = RaiseSocketName(appPath);
    if (name.isEmpty()) {
        std::fputs("halvorn-dns: no private runtime directory; a second start cannot reach this window\n", stderr);
        return;
    }
    // This process holds the lock of the path, so a socket left there is
    // one that a killed window did not remove.
    std::string error;
    listener_ = ListenLocal(QFile::encodeName(name).toStdString(), error);
    if (listener_.get() < 0) {
        std::fputs(("halvorn-dns: cannot listen on " + name.toStdString() + ": " + error + "\n").c_str(), stderr);
        return;
    }
    path_ = QFile::encodeName(name).toStdString();
    struct stat st {};
    // Device and inode identify the file itself, so the destructor can tell it from a later one of
    // the same name. If lstat fails, socketFile_ stays empty and nothing is unlinked.
    if (::lstat(path_.c_str(), &st) == 0) socketFile_ = {st.st_dev, st.st_ino};
    listening_ = new QSocketNotifier(listener_.get(), QSocketNotifier::Read, this);
    connect(listening_, &QSocketNotifier::activated, this, &RaiseServer::Accept);
}

// The socket file goes with the program; only the one this server made, in
// case another start has replaced it since.
RaiseServer::~RaiseServer() {
    if (!socketFile_) return;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == socketFile_->first &&
        st.st_ino == socketFile_->second)
        ::unlink(path_.c_str());
}

bool RaiseServer::Listening() const { return listener_.get() >= 0; }

void RaiseServer::Accept() {
    for (FileDescriptor fd = AcceptLocal(listener_.get()); fd.get() >= 0; fd = AcceptLocal(listener_.get())) {
        // The number is read before fd is moved into the Caller, and the notifier's handler finds
        // the Caller by it.
        const int key = fd.get();
        auto* readable = new QSocketNotifier(key, QSocketNotifier::Read, this);
        connect(readable, &QSocketNotifier::activated, this, [this, key] { Read(key); });
        callers_[key] = std::make_unique<Caller>(Caller{std::move(fd), readable, {}});
    }
}

void RaiseServer::Read(int fd) {
    const auto it = callers_.find(fd);
    if (it == callers_.end()) return;
    Caller& caller = *it->second;
    char chunk[kLongestRequest + 1];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // Zero means the caller closed its end before finishing a line; a negative value here is a
    // real error, as the two that only mean "try later" have returned above.
    if (n <= 0) return Drop(fd);
    caller.said.append(chunk, static_cast<std::size_t>(n));
    const std::size_t end = caller.said.find('\n');
    if (end == std::string::npos) {
        // A line may come in pieces, so an unfinished one waits for the next activation, but only
        // up to 64 bytes; at 65 without a line end the caller is dropped.
        if (caller.said.size() > kLongestRequest) Drop(fd);
        return;
    }
    const bool raise = caller.said.substr(0, end + 1) == kRaise;
    // Answered before the window does anything, so the caller's wait does not depend on it.
    // MSG_NOSIGNAL keeps a caller that has gone from ending this process with SIGPIPE, and
    // MSG_DONTWAIT keeps a full buffer from blocking the window.
    if (raise) ::send(fd, kDone.data(), kDone.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // After this the reference caller is dangling, which is why raise was worked out beforehand.
    Drop(fd);
    if (raise) emit RaiseRequested();
}

void RaiseServer::Drop(int fd) {
    const auto it = callers_.find(fd);
    if (it == callers_.end()) return;
    // The notifier may be the sender of this very call.
    it->second->readable->setEnabled(false);
    it->second->readable->deleteLater();
    callers_.erase(it);
}

bool AskToRaise(const std::string& appPath, int waitMs) {
    const QString name = RaiseSocketName(appPath);
    if (name.isEmpty()) return false;
    return AskLocal(QFile::encodeName(name).toStdString(), kRaise, std::chrono::milliseconds(waitMs)) ==
           std::optional<std::string>(kDone);
}

std::optional<int> DeferToRunningInstance(const InstanceLock& lock, const std::string& appPath, Prompt& prompt) {
    switch (lock.state()) {
        case InstanceLock::State::Held:
            return std::nullopt;
        case InstanceLock::State::Unavailable:
            // Unlocked, a second start could not tell it runs.
            std::fputs(("halvorn-dns: " + lock.problem() + "; not starting without the one-instance lock\n").c_str(),
                       stderr);
            prompt.Message(kNoLockText + lock.problem());
            return 3;
        case InstanceLock::State::Busy:
            break;
    }
    if (lock.holder() == InstanceMode::Headless) {
        prompt.Message(kUpdaterRunsText);
        return 3;
    }
    // A window that is only starting listens a moment after it took the lock.
    using namespace std::chrono_literals;
    // The loop asks at least once, and the deadline is looked at only between asks. An ask begun
    // just before 5 s may use its own 2000 ms, so giving up can take about 7 s.
    const auto giveUp = std::chrono::steady_clock::now() + 5s;
    do {
        if (AskToRaise(appPath, 2000)) return 0;
        std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < giveUp);
    std::fputs(("halvorn-dns: another halvorn-dns runs for " + appPath + " and its window did not answer\n").c_str(),
               stderr);
    return 3;
}

}  // namespace halvorn
