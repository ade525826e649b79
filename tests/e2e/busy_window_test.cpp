// The window during a long pass, as a user meets it on the X display: a
// window put over it and taken away again leaves it drawn as it was, and a
// click or a key press does nothing while the pass runs. The pass is made
// long by the stand-in holding back the answer to its Record.List.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <xcb/xcb.h>

#include <atomic>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pages/Reg.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/modal.h"
#include "support/program_home.h"
#include "support/recording_prompt.h"
#include "support/program_process.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"
#include "support/web_view.h"
#include "support/x_session.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::WaitFor;
namespace x = test::x;

constexpr int kHeldBackMs = 7000;

struct Free {
    void operator()(void* p) const { std::free(p); }
};
struct Disconnect {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

// The screen as this test's own client of the display sees it.
class Screen {
public:
    Screen() : c_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(c_.get()) == 0) root_ = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
    }
    bool ok() const { return root_ != nullptr; }

    struct Rect {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // Where the window lies on the screen.
    Rect Place(std::uint32_t window) {
        std::unique_ptr<xcb_get_geometry_reply_t, Free> g(
            xcb_get_geometry_reply(c_.get(), xcb_get_geometry(c_.get(), window), nullptr));
        std::unique_ptr<xcb_translate_coordinates_reply_t, Free> t(xcb_translate_coordinates_reply(
            c_.get(), xcb_translate_coordinates(c_.get(), window, root_->root, 0, 0), nullptr));
        if (!g || !t) return {};
        return {t->dst_x, t->dst_y, g->width, g->height};
    }
    // The pixels shown there, 32 bits each.
    std::vector<std::uint32_t> Grab(const Rect& r) {
        std::unique_ptr<xcb_get_image_reply_t, Free> image(xcb_get_image_reply(
            c_.get(),
            xcb_get_image(c_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root_->root, static_cast<std::int16_t>(r.x),
                          static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.w),
                          static_cast<std::uint16_t>(r.h), ~0u),
            nullptr));
        if (!image) return {};
        const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
        return {data, data + xcb_get_image_data_length(image.get()) / 4};
    }
    // A plain window of another program over `r`, shown at once; 0 when none could be made.
    std::uint32_t Cover(const Rect& r, std::uint32_t colour) {
        const std::uint32_t id = xcb_generate_id(c_.get());
        const std::uint32_t values[] = {colour, 1};  // background, override-redirect
        xcb_create_window(c_.get(), XCB_COPY_FROM_PARENT, id, root_->root, static_cast<std::int16_t>(r.x),
                          static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.w),
                          static_cast<std::uint16_t>(r.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, root_->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_.get(), id);
        Sync();
        return id;
    }
    // What a window manager sends for a click on the window's close box.
    void AskToClose(std::uint32_t window) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = Atom("WM_PROTOCOLS");
        message.data.data32[0] = Atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(c_.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
        Sync();
    }
    void Uncover(std::uint32_t id) {
        xcb_destroy_window(c_.get(), id);
        Sync();
    }

private:
    xcb_atom_t Atom(const std::string& name) {
        std::unique_ptr<xcb_intern_atom_reply_t, Free> reply(xcb_intern_atom_reply(
            c_.get(), xcb_intern_atom(c_.get(), 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }
    void Sync() { std::free(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr)); }

    std::unique_ptr<xcb_connection_t, Disconnect> c_;
    xcb_screen_t* root_ = nullptr;
};

// The pixels that differ between two grabs of the window, outside the busy
// panel (its clip moves).
int Differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b, const Screen::Rect& r,
              bool panelInside = true) {
    int count = 0;
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            const bool inPanel = panelInside && x >= 226 && x < 226 + 297 && y >= 212 && y < 212 + 73;
            const auto i = static_cast<std::size_t>(y * r.w + x);
            if (!inPanel && i < a.size() && i < b.size() && (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF)) ++count;
        }
    return count;
}

int CountOf(const std::vector<test::LoggedRequest>& log, const std::string& path) {
    int n = 0;
    for (const auto& r : log) n += r.path == path ? 1 : 0;
    return n;
}

TEST(Program, DrawsWhatIsUncoveredDuringAPassAndTakesNoInputUntilItEnds) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    Screen screen;
    ASSERT_TRUE(screen.ok());
    test::StandinProcess standin;
    standin.SetEchoAddress("198.51.100.7");
    test::ProgramHome home(standin);
    home.RememberSignIn("demo@qelvio.example", "demo-pass", true);
    home.Flags({{"101", true}});
    standin.InjectFault({test::Fault::Delay, 1, "Record.List", kHeldBackMs});

    test::ProgramProcess client({}, home.Env());
    ASSERT_TRUE(client.started());
    const std::string window = x::WaitForWindow("Halvorn智能DNS", client.pid());
    ASSERT_FALSE(window.empty()) << client.Stderr();
    x::Focus(window);

    // The pass waits on the held-back answer.
    std::size_t held = 0;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto log = standin.RequestLog();
            for (std::size_t i = 0; i < log.size(); ++i)
                if (log[i].fault == "delay") held = i + 1;
            return held > 0;
        },
        20s))
        << client.Stderr();
    const auto heldSince = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(500ms);  // the busy panel is up and drawn

    const Screen::Rect place = screen.Place(static_cast<std::uint32_t>(std::stoul(window)));
    ASSERT_GT(place.w, 0);
    const std::vector<std::uint32_t> before = screen.Grab(place);
    const std::uint32_t cover = screen.Cover(place, 0xFF00FF);
    std::this_thread::sleep_for(300ms);
    const std::vector<std::uint32_t> covered = screen.Grab(place);
    screen.Uncover(cover);
    std::this_thread::sleep_for(800ms);  // several of the clip's frames
    const std::vector<std::uint32_t> after = screen.Grab(place);

    // A click on "刷新" and its key, F5, while the pass still waits.
    const int domainListsBefore = CountOf(standin.RequestLog(), "/API/Domain.List");
    x::Click(window, 233, 28);
    x::Key("F5");
    std::this_thread::sleep_for(500ms);
    const auto log = standin.RequestLog();
    const bool stillWaiting = std::chrono::steady_clock::now() - heldSince < std::chrono::milliseconds(kHeldBackMs);
    ASSERT_TRUE(stillWaiting) << "the steps took longer than the held-back answer: nothing above is proven";

    EXPECT_GT(Differing(before, covered, place), place.w * place.h / 2) << "the cover did not hide the window";
    EXPECT_EQ(Differing(before, after, place), 0) << "what was uncovered is not drawn again during the pass";
    EXPECT_EQ(log.size(), held) << "a request followed the held-back one during the pass";

    // Once the pass is over, the click and the key are taken, as they were
    // before the window drew during a pass: each refreshes the list once.
    EXPECT_TRUE(WaitFor([&] { return CountOf(standin.RequestLog(), "/API/Domain.List") >= domainListsBefore + 3; },
                        kHeldBackMs * 1ms + 15s))
        << "the pass's closing refresh, the click and the key press each list the domains";
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(CountOf(standin.RequestLog(), "/API/Domain.List"), domainListsBefore + 3);
    EXPECT_TRUE(client.Running()) << client.Stderr();
}

// A pass that falls due while a web dialog is open runs behind it: the
// dialog is drawn again when uncovered, and a click on its close box waits
// for the pass.
TEST(ProgramWindow, AWebDialogOverAPassIsDrawnWhenUncoveredAndClosesOnlyAfterIt) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    Screen screen;
    ASSERT_TRUE(screen.ok());
    test::StandinProcess standin;
    test::ProgramHome home(standin);
    IniFile(home.config().string()).WriteString("SERVICE", "ServiceSiteUrl", standin.baseUrl());
    SessionState session;
    test::RecordingPrompt prompt;
    Program program(session, AppLocation{"/opt/halvorn/halvorn-dns", home.dir.string() + "/"}, prompt,
                    ProgramPlaces{home.dir / "key", home.dir / "autostart", [] { return false; }});
    TMainFrm& window = program.MainFrm();
    {
        test::WhenModal login([](QWidget* dialog) { dialog->close(); });  // nobody signs in
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    session.UserName = "demo@qelvio.example";
    session.UserPwd = "demo-pass";
    TRegFrm& reg = program.RegFrm();

    std::atomic<bool> returned = false;
    bool loaded = false, openAfterThePass = false, closedAfter = false;
    std::vector<std::uint32_t> before, covered, after;
    Screen::Rect place;
    test::WhenModal behind([&](QWidget*) {
        loaded = reg.WB1() != nullptr && test::WaitForPage(*reg.WB1(), QUrl(QString::fromStdString(
                                                                            standin.baseUrl() + "/SignUp/")));
        QTest::qWait(500);  // the page's first frames are on the screen
        if (!loaded) return reg.close(), void();
        const auto id = static_cast<std::uint32_t>(reg.windowHandle()->winId());
        place = screen.Place(id);
        before = screen.Grab(place);
        // The X work runs beside the pass, which holds this thread.
        std::thread beside([&] {
            std::this_thread::sleep_for(300ms);
            Screen other;
            const std::uint32_t cover = other.Cover(place, 0xFF00FF);
            std::this_thread::sleep_for(300ms);
            covered = other.Grab(place);
            other.Uncover(cover);
            std::this_thread::sleep_for(800ms);
            after = other.Grab(place);
            other.AskToClose(id);
        });
        standin.InjectFault({test::Fault::Delay, 1, "Domain.List", 3500});
        window.ShowBusy("正在更新数据...");
        window.client().Api().ApiCall(kDomainList, "");
        returned = true;
        window.HideBusy();
        beside.join();
        openAfterThePass = reg.isVisible();
        closedAfter = QTest::qWaitFor([&] { return !reg.isVisible(); }, 5000);
        reg.close();
    });
    reg.exec();

    ASSERT_TRUE(loaded) << reg.LoadError().toStdString();
    ASSERT_GT(place.w, 0);
    EXPECT_GT(Differing(before, covered, place, false), place.w * place.h / 2) << "the cover did not hide the dialog";
    EXPECT_EQ(Differing(before, after, place, false), 0) << "what was uncovered of the dialog is not drawn again";
    EXPECT_TRUE(openAfterThePass) << "the close box closed the dialog during the pass";
    EXPECT_TRUE(closedAfter) << "the close box is taken once the pass is over, as before";
    EXPECT_EQ(standin.RequestCount("/API/Domain.List"), 1);
}

}  // namespace
}  // namespace halvorn
