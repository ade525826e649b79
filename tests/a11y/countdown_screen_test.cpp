// The count in panel 1 as the user sees it on an X display, where the X
// server draws it: the pixels on screen after each new count, and after the
// panel is uncovered while the program handles nothing, are those Qt's own
// painting of the same text gives; a screen reader reads the count shown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "shell/CountdownPanel.h"
#include "shell/Main.h"
#include "support/accessibility_bus.h"
#include "support/find_child.h"
#include "support/recording_prompt.h"
#include "support/screen_pixels.h"
#include "support/signed_in_window.h"

namespace halvorn::test {
namespace {

// Another client of the display, as a second program on the desktop would be.
class OtherClient {
public:
    OtherClient() : c_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {}
    bool ok() const { return xcb_connection_has_error(c_.get()) == 0; }

    // A window of one colour over the screen's area; gone with Uncover.
    void Cover(const QRect& area) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
        cover_ = xcb_generate_id(c_.get());
        const std::uint32_t values[] = {0xFF00FF, 1};
        xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, cover_, screen->root, static_cast<std::int16_t>(area.x()),
                          static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                          static_cast<std::uint16_t>(area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_.get(), cover_);
        Sync();
    }
    void Uncover() {
        xcb_destroy_window(c_.get(), cover_);
        Sync();
    }
    // What the screen shows over the area, read by this client.
    QImage Grab(const QRect& area) {
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(c_.get(),
                                xcb_get_image(c_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                              static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
                                              static_cast<std::uint16_t>(area.width()),
                                              static_cast<std::uint16_t>(area.height()), ~0U),
                                nullptr),
            &std::free);
        if (!reply || xcb_get_image_data_length(reply.get()) != area.width() * area.height() * 4) return {};
        return QImage(xcb_get_image_data(reply.get()), area.width(), area.height(), area.width() * 4,
                      QImage::Format_RGB32)
            .copy();
    }

private:
    void Sync() { std::free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr)); }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c_;
    xcb_window_t cover_ = 0;
};

class CountdownOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) GTEST_SKIP() << "the server draws on X only";
        // The test sets the count itself.
        ASSERT_NO_FATAL_FAILURE(window_.Open({.stopTimer = true}));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
        panel_ = Child<CountdownPanel>(w(), "SB1Panel1");
    }

    TMainFrm& w() { return window_.w(); }
    // The panel's place on the screen.
    QRect Place() const { return QRect(panel_->mapToGlobal(QPoint(0, 0)), panel_->size()); }
    // What the screen shows of the panel, through the program's own connection.
    QImage Shown() const { return ShownOnScreen(*panel_); }
    // Qt's own painting of the panel's text.
    QImage Painted() const { return panel_->grab().toImage(); }

    RecordingPrompt prompt_;
    SignedInWindow window_{prompt_};
    CountdownPanel* panel_ = nullptr;
};

// Each new text is on screen at once, as Qt would paint it: the changed
// digits, a longer and a shorter text (the background past its end), and
// after the window was hidden and shown again. A screen reader reads the
// text shown.
TEST_F(CountdownOnScreen, EachCountIsOnScreenAsQtPaintsItAndIsWhatAScreenReaderReads) {
    auto& bus = AccessibilityBus::Get();
    bus.Listen();
    ASSERT_TRUE(bus.WaitForApplication(::getpid()));
    const AccessibleObject app = bus.Application(::getpid());

    const struct {
        const char* text;
        bool hideFirst;
    } counts[] = {
        {"剩余更新时间：00时05分00秒", false}, {"剩余更新时间：00时04分59秒", false},
        {"剩余更新时间：00时04分50秒", false}, {"剩余更新时间：00时03分59秒", false},
        {"剩余更新时间：100时00分00秒", false}, {"剩余更新时间：00时00分01秒", false},
        {"剩余更新时间：", false},            {"剩余更新时间：00时04分58秒", false},
        {"剩余更新时间：00时04分57秒", true},  {"剩余更新时间：00时04分56秒", false},
    };
    QImage before = Shown();
    for (const auto& c : counts) {
        if (c.hideFirst) {
            w().hide();
            QApplication::processEvents();
            w().show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&w()));
            QTest::qWait(50);
        }
        w().SetPanelText(1, c.text);
        // Drawn by the tick itself: no turn of the event loop in between.
        const QImage shown = Shown();
        EXPECT_TRUE(panel_->DrawnByServer()) << c.text;
        EXPECT_EQ(Differing(shown, Painted()), 0) << c.text;
        EXPECT_GT(Differing(shown, before), 0) << c.text << ": the screen did not change";
        before = shown;

        const AccessibleObject label = bus.Find(app, "label", c.text);
        ASSERT_TRUE(label.valid()) << c.text;
        EXPECT_EQ(bus.Read(label).name, c.text);
    }
    bus.StopListening();
}

// Uncovered while the program handles no event (as during a pass), the
// panel is drawn again by the X server from what it holds.
TEST_F(CountdownOnScreen, UncoveredItIsDrawnWithoutTheProgram) {
    OtherClient other;
    ASSERT_TRUE(other.ok());
    w().SetPanelText(1, "剩余更新时间：00时04分59秒");
    w().SetPanelText(1, "剩余更新时间：00时04分58秒");
    ASSERT_TRUE(panel_->DrawnByServer());
    const QImage painted = Painted();
    ASSERT_EQ(Differing(other.Grab(Place()), painted), 0);

    other.Cover(Place());
    ASSERT_GT(Differing(other.Grab(Place()), painted), panel_->width() * panel_->height() / 2)
        << "the cover does not hide the panel";
    other.Uncover();
    EXPECT_EQ(Differing(other.Grab(Place()), painted), 0) << "not drawn again until the program draws it";
}

}  // namespace
}  // namespace halvorn::test
