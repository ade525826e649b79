#pragma once
// Lets the text caret rest after a while without input, as desktops do (GTK
// after ten seconds): a blinking caret wakes the program twice a second for
// as long as a dialog with a text box sits open. A key, a click or a wheel
// turn sets it blinking again.
#include <QObject>
#include <QTimer>

#include <chrono>

namespace halvorn {

class CaretBlinkLimit final : public QObject {
public:
    // Watches every input of the application from now on; `rest` is how long
    // the caret keeps blinking after the last one.
    explicit CaretBlinkLimit(std::chrono::milliseconds rest = std::chrono::seconds(10), QObject* parent = nullptr);
    ~CaretBlinkLimit() override;  // the caret blinks again
    CaretBlinkLimit(const CaretBlinkLimit&) = delete;
    CaretBlinkLimit& operator=(const CaretBlinkLimit&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rest();
    void Blink();

    QTimer timer_;
    int flashTime_;  // the desktop's, to return to
    bool resting_ = false;
};

}  // namespace halvorn
