// The caret rests after the quiet interval and blinks again at the next input.
#include "widgets/CaretBlink.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QStyleHints>
#include <QTest>

#include <chrono>
#include <functional>

namespace halvorn {
namespace {

using namespace std::chrono_literals;

// The setting belongs to the whole application, and 0 means a caret that doesn't blink.
int FlashTime() { return QGuiApplication::styleHints()->cursorFlashTime(); }
// Handles events while it polls, so timers can fire, and gives up with false after 2000 ms.
bool Rests() {
    return QTest::qWaitFor([] { return FlashTime() == 0; }, 2000);
}

TEST(CaretBlinkLimit, RestsAfterTheQuietIntervalAndBlinksAgainAtInput) {
    QGuiApplication::styleHints()->setCursorFlashTime(1000);
    QLineEdit edit;
    edit.show();
    edit.setFocus();
    {
        CaretBlinkLimit limit(50ms);
        EXPECT_EQ(FlashTime(), 1000) << "blinking at first";
        ASSERT_TRUE(Rests());

        const struct {
            const char* what;
            std::function<void()> input;
        } inputs[] = {
            {"a key", [&] { QTest::keyClick(&edit, Qt::Key_A); }},
            {"a click", [&] { QTest::mouseClick(&edit, Qt::LeftButton); }},
        };
        for (const auto& in : inputs) {
            // Each input has to start from rest, or the 1000 read after it would prove nothing.
            ASSERT_TRUE(Rests()) << in.what;
            in.input();
            EXPECT_EQ(FlashTime(), 1000) << in.what;
        }
        EXPECT_TRUE(Rests()) << "and rests again";
    }
    // The limit was destroyed while the caret rested at 0, so 1000 here shows that its destructor
    // restored the value.
    EXPECT_EQ(FlashTime(), 1000) << "gone, it leaves the caret blinking";
}

}  // namespace
}  // namespace halvorn
