#include "shell/NoticeWatch.h"

#include <poll.h>

#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include "updater/PassNotices.h"

namespace halvorn {

NoticeWatch::NoticeWatch(std::string busAddress, QObject* parent)
    : QObject(parent), notices_(std::move(busAddress)), due_(new QTimer(this)) {
    due_->setSingleShot(true);
    connect(due_, &QTimer::timeout, this, &NoticeWatch::Process);
    // Queued: the click comes in the middle of the bus's own processing,
    // which must be over before the window does anything with it.
    notices_.OnActivated([this] { QMetaObject::invokeMethod(this, [this] { emit Activated(); }, Qt::QueuedConnection); });
}

NoticeWatch::~NoticeWatch() = default;

void NoticeWatch::Show(const PassNotice& notice) {
    notices_.Show(notice.summary, notice.body, notice.replacesPrevious);
    Rewatch();
}

void NoticeWatch::Process() {
    notices_.Process();
    Rewatch();
}

void NoticeWatch::Rewatch() {
    const int fd = notices_.fd();
    if (fd != watchedFd_ || notices_.ConnectionNumber() != watchedConnection_) {
        // Later: this may run inside one of their own signals. Off at once,
        // since the old number may already belong to another file.
        for (QSocketNotifier* old : {reading_, writing_}) {
            if (!old) continue;
            old->setEnabled(false);
            old->deleteLater();
        }
        reading_ = writing_ = nullptr;
        watchedFd_ = fd;
        watchedConnection_ = notices_.ConnectionNumber();
        if (fd >= 0) {
            reading_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            writing_ = new QSocketNotifier(fd, QSocketNotifier::Write, this);
            connect(reading_, &QSocketNotifier::activated, this, &NoticeWatch::Process);
            connect(writing_, &QSocketNotifier::activated, this, &NoticeWatch::Process);
        }
    }
    if (writing_) writing_->setEnabled((notices_.Events() & POLLOUT) != 0);
    const int due = notices_.TimeoutMs();
    if (due >= 0)
        due_->start(due);
    else
        due_->stop();
}

}  // namespace halvorn
