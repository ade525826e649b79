#pragma once
// A window start while another halvorn-dns runs for the same AppPath: the
// running window is asked over a local socket to come to the front, and a
// running background updater is reported in a box.
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <sys/types.h>

#include "platform/FileWrite.h"

class QSocketNotifier;

namespace halvorn {

class InstanceLock;
class Prompt;

inline constexpr const char* kUpdaterRunsText =
    "Halvorn智能DNS 的自动更新已在后台运行（halvorn-dns --headless），窗口不能同时打开。"
    "要打开窗口，请先停止后台更新（例如 systemctl --user stop halvorn-dns）。";

// Followed by the lock's own line.
inline constexpr const char* kNoLockText =
    "Halvorn智能DNS 无法取得单实例锁，为免同时运行两个，程序不启动：\n";

// The socket of the window of `appPath`: in the user's runtime directory
// ($XDG_RUNTIME_DIR, else a private directory under the temporary one),
// named from a hash of the path. Empty when no private place exists.
QString RaiseSocketName(const std::string& appPath);

// Where the running window hears a second start.
class RaiseServer : public QObject {
    Q_OBJECT
public:
    // Listens at once; when it cannot, says why on stderr and stays deaf.
    // Its socket file is removed when it goes.
    explicit RaiseServer(const std::string& appPath, QObject* parent = nullptr);
    ~RaiseServer() override;
    bool Listening() const;

signals:
    // A second start asked for the window.
    void RaiseRequested();

private:
    struct Caller;
    void Accept();
    void Read(int fd);
    void Drop(int fd);

    FileDescriptor listener_;
    std::string path_;
    std::optional<std::pair<dev_t, ino_t>> socketFile_;  // what path_ was when it began to listen
    QSocketNotifier* listening_ = nullptr;
    std::map<int, std::unique_ptr<Caller>> callers_;
};

// Asks the window of `appPath` to come to the front; true once it answered.
bool AskToRaise(const std::string& appPath, int waitMs);

// What a window start does about the lock it tried to take: nullopt to go
// on and open the window; otherwise the exit status, after handing over to
// the running window (0), or saying in a box that the updater runs or that
// no lock can be had (3).
std::optional<int> DeferToRunningInstance(const InstanceLock& lock, const std::string& appPath, Prompt& prompt);

}  // namespace halvorn
