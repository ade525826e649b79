/*
 * An application-wide event filter restarts a single-shot timer at key, pointer, touch and
 * input-method events; when the timer runs out the caret's flash time goes to 0, and the next such
 * event puts the saved one back.
 */
#include "widgets/CaretBlink.h"

#include <QApplication>
#include <QEvent>
#include <QStyleHints>

namespace halvorn {

CaretBlinkLimit::CaretBlinkLimit(std::chrono::milliseconds rest, QObject* parent)
    : QObject(parent), flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
    timer_.setSingleShot(true);
    timer_.setInterval(rest);
    connect(&timer_, &QTimer::timeout, this, [this] { Rest(); });
    QCoreApplication::instance()->installEventFilter(this);
    timer_.start();
}

CaretBlinkLimit::~CaretBlinkLimit() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    Blink();
}

bool CaretBlinkLimit::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
            Blink();
            // Starting a running timer begins its interval anew: with a rest of 10 s, a key at 9 s
            // moves the stop to 19 s.
            timer_.start();
            break;
        default:
            break;
    }
    // False lets the event go on to its receiver.
    return false;
}

// A flash time of 0 shows the caret steadily.
void CaretBlinkLimit::Rest() {
    if (resting_) return;
    resting_ = true;
    QGuiApplication::styleHints()->setCursorFlashTime(0);
}

void CaretBlinkLimit::Blink() {
    if (!resting_) return;
    resting_ = false;
    QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

}  // namespace halvorn
