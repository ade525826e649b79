#pragma once
// Answers the next modal dialog or box the way a person would: waits until
// one is open, then runs the given steps on it. A program blocks in a modal
// loop, so the steps run from a timer inside that loop. With `under`, the
// dialog is the next one to open over that one, which stays open meanwhile.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace halvorn::test {

class WhenModal {
public:
    explicit WhenModal(std::function<void(QWidget*)> steps, QWidget* under = nullptr)
        : steps_(std::move(steps)), under_(under) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == under_ || !modal->isVisible()) return;
            timer_.stop();
            seen_ = modal;
            steps_(modal);
        });
        timer_.start();
    }
    // The dialog that was answered, or nullptr when none opened.
    QWidget* seen() const { return seen_; }

private:
    std::function<void(QWidget*)> steps_;
    QWidget* under_;
    QTimer timer_;
    QWidget* seen_ = nullptr;
};

}  // namespace halvorn::test
