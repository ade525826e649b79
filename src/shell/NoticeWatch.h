#pragma once
// The window's desktop notices: one DesktopNotices, its connection watched
// by the event loop (a socket notifier for reading, one for writing while
// output waits, and a single-shot timer for a call that times out), so that
// nothing waits for the desktop's notification service.
#include <QObject>

#include <cstdint>
#include <string>

#include "platform/DesktopNotices.h"

class QSocketNotifier;
class QTimer;

namespace halvorn {

struct PassNotice;

class NoticeWatch final : public QObject {
    Q_OBJECT
public:
    // `busAddress`: empty for the user's session bus.
    explicit NoticeWatch(std::string busAddress, QObject* parent = nullptr);
    ~NoticeWatch() override;

    void Show(const PassNotice& notice);

signals:
    // A click on one of our notices.
    void Activated();

private:
    void Process();
    // Follows the connection: its descriptor, what to wait for, when.
    void Rewatch();

    DesktopNotices notices_;
    int watchedFd_ = -1;
    std::uint64_t watchedConnection_ = 0;
    QSocketNotifier* reading_ = nullptr;
    QSocketNotifier* writing_ = nullptr;
    QTimer* due_;
};

}  // namespace halvorn
