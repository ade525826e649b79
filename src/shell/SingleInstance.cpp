#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "core/Prompt.h"
#include "platform/InstanceLock.h"

namespace halvorn {
namespace {

constexpr QByteArrayView kRaise = "raise\n";
constexpr QByteArrayView kDone = "ok\n";
constexpr qint64 kLongestRequest = 64;

// A directory only this user can enter, as the socket's place must be.
bool IsPrivateDirectory(const QString& dir) {
    struct stat st {};
    return ::lstat(QFile::encodeName(dir).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

QString RuntimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && IsPrivateDirectory(runtime)) return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/halvorn-dns-%1").arg(::getuid());
    ::mkdir(QFile::encodeName(own).constData(), 0700);
    return IsPrivateDirectory(own) ? own : QString();
}

}  // namespace

QString RaiseSocketName(const std::string& appPath) {
    const QString dir = RuntimeDir();
    if (dir.isEmpty()) return {};
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(appPath), QCryptographicHash::Sha256);
    return dir + QStringLiteral("/halvorn-dns-") + QString::fromLatin1(hash.toHex().left(16)) +
           QStringLiteral(".sock");
}

RaiseServer::RaiseServer(const std::string& appPath, QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    const QString name = RaiseSocketName(appPath);
    if (name.isEmpty()) {
        std::fputs("halvorn-dns: no private runtime directory; a second start cannot reach this window\n", stderr);
        return;
    }
    // This process holds the lock of the path, so a socket left there is
    // one that a killed window did not remove.
    QLocalServer::removeServer(name);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name)) {
        std::fputs(("halvorn-dns: cannot listen on " + name.toStdString() + ": " +
                    server_->errorString().toStdString() + "\n")
                       .c_str(),
                   stderr);
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &RaiseServer::Accept);
}

bool RaiseServer::Listening() const { return server_->isListening(); }

void RaiseServer::Accept() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > kLongestRequest) socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(kLongestRequest);
            if (line != kRaise) {
                socket->abort();
                return;
            }
            socket->write(kDone.data(), kDone.size());
            socket->flush();
            socket->disconnectFromServer();
            emit RaiseRequested();
        });
    }
}

bool AskToRaise(const std::string& appPath, int waitMs) {
    const QString name = RaiseSocketName(appPath);
    if (name.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(waitMs)) return false;
    socket.write(kRaise.data(), kRaise.size());
    if (!socket.waitForBytesWritten(waitMs)) return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(waitMs)) return false;
    }
    return socket.readLine(kLongestRequest) == kDone;
}

std::optional<int> DeferToRunningInstance(const InstanceLock& lock, const std::string& appPath, Prompt& prompt) {
    switch (lock.state()) {
        case InstanceLock::State::Held:
            return std::nullopt;
        case InstanceLock::State::Unavailable:
            std::fputs(("halvorn-dns: " + lock.problem() + "; running without the one-instance lock\n").c_str(),
                       stderr);
            return std::nullopt;
        case InstanceLock::State::Busy:
            break;
    }
    if (lock.holder() == InstanceMode::Headless) {
        prompt.Message(kUpdaterRunsText);
        return 3;
    }
    // A window that is only starting listens a moment after it took the lock.
    using namespace std::chrono_literals;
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
