// The About box on the test's X display, bare and under a real window
// manager (openbox): the window, with the frame the manager puts round it,
// is 447 × 334, and the contents keep their places in what is left inside.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTest>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "pages/about.h"
#include "support/shell_tools.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;
using test::Shell;

// openbox on the display, for as long as the test runs (and no longer, should
// the test process die).
class WindowManager {
public:
    WindowManager() {
        const std::string path = Shell("command -v openbox");
        if (path.empty()) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(path.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        if (pid_ > 0) test::WaitFor([this] { return Up(); }, 10s);
    }
    ~WindowManager() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // The manager has said it manages the screen (its check window names it).
    bool Up() const {
        if (pid_ <= 0 || ::waitpid(pid_, nullptr, WNOHANG) != 0) return false;
        const std::string check = Shell("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null");
        const std::size_t hash = check.find("# ");
        if (hash == std::string::npos) return false;
        return Shell("xprop -id " + check.substr(hash + 2) + " _NET_WM_NAME 2>/dev/null").find("Openbox") !=
               std::string::npos;
    }

private:
    pid_t pid_ = -1;
};

// A window manager takes a moment after it announces itself before it frames
// new windows: a window shown meanwhile may stay unmanaged, so a probe is
// shown until one is framed.
bool ManagesWindows() {
    for (int attempt = 0; attempt < 5; ++attempt) {
        QWidget probe;
        probe.setGeometry(0, 0, 60, 40);
        probe.show();
        if (QTest::qWaitFor([&] { return !probe.windowHandle()->frameMargins().isNull(); }, 2000)) return true;
    }
    return false;
}

// The geometry of the window manager's frame round `window`, as the X server
// has it: the child of the root that holds the window.
QRect FrameOnTheServer(WId window) {
    std::string id = QString::number(window).toStdString();
    for (;;) {
        const std::string tree = Shell("xwininfo -children -id " + id + " 2>/dev/null");
        const std::size_t parent = tree.find("Parent window id: ");
        if (parent == std::string::npos) return {};
        std::istringstream line(tree.substr(parent + 18));
        std::string parentId;
        line >> parentId;
        if (tree.find("(the root window)", parent) < tree.find('\n', parent)) break;
        id = parentId;
    }
    const std::string info = Shell("xwininfo -id " + id + " 2>/dev/null");
    const auto value = [&](const char* key) {
        const std::size_t at = info.find(key);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::string(key).size());
    };
    return {value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:")};
}

// With no window manager there is no frame, and the client area is the
// whole window; openbox puts a frame round it.
TEST(AboutBoxOnX, IsItsSizeWithItsFrameAndKeepsItsContentsInside) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (the test command runs under xvfb-run)";
    const QSize window(447, 334);
    const struct {
        const char* name;
        QRect place;  // an empty size: only the top left corner is laid down
    } places[] = {
        {"Image2", {16, 16, 75, 75}},   {"Label1", {112, 24, 0, 0}},    {"Label2", {112, 56, 0, 0}},
        {"Label3", {112, 80, 0, 0}},    {"Memo1", {112, 128, 313, 113}}, {"Image1", {8, 248, 100, 40}},
        {"Label5", {112, 256, 0, 0}},   {"Label6", {112, 272, 0, 0}},   {"Button1", {328, 256, 75, 25}},
    };
    std::unique_ptr<WindowManager> wm;
    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "under openbox" : "no window manager");
        if (managed) {
            wm = std::make_unique<WindowManager>();
            ASSERT_TRUE(wm->Up()) << "openbox did not start";
            ASSERT_TRUE(ManagesWindows()) << "openbox frames no window";
        }
        QWidget mainWindow;
        mainWindow.setGeometry(100, 120, 750, 516);
        mainWindow.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
        const bool framed =
            QTest::qWaitFor([&] { return !mainWindow.windowHandle()->frameMargins().isNull(); }, managed ? 10'000 : 500);
        if (!managed && framed) {
            std::printf("a window manager runs on this display already: no case without one\n");
            continue;
        }
        ASSERT_EQ(framed, managed);

        TAboutFrm about(&mainWindow);
        for (int showing = 1; showing <= 2; ++showing) {
            SCOPED_TRACE(showing);
            about.open();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
            const QMargins frame = about.windowHandle()->frameMargins();
            EXPECT_EQ(frame.isNull(), !managed);
            // The window manager frames the window as it maps it; the box
            // fits itself to the frame once it is told of it.
            const auto onServer = [&] { return FrameOnTheServer(about.winId()); };
            const QPoint mainCentre = FrameOnTheServer(mainWindow.winId()).center();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return about.size() == window.shrunkBy(about.windowHandle()->frameMargins()) &&
                           onServer().size() == window && onServer().center() == mainCentre;
                },
                5000));
            EXPECT_EQ(about.size(), window.shrunkBy(frame))
                << "client area " << about.width() << " x " << about.height();
            EXPECT_EQ(onServer().size(), window) << onServer().width() << " x " << onServer().height();
            EXPECT_EQ(onServer().center(), mainCentre)
                << "not centred on the main window: (" << onServer().center().x() << ", " << onServer().center().y()
                << ") against (" << mainCentre.x() << ", " << mainCentre.y() << ")";
            EXPECT_EQ(about.frameGeometry().size(), window);
            for (const auto& p : places) {
                SCOPED_TRACE(p.name);
                auto* w = about.findChild<QWidget*>(QString::fromLatin1(p.name));
                ASSERT_NE(w, nullptr);
                EXPECT_EQ(w->pos(), p.place.topLeft());
                if (!p.place.size().isEmpty()) {
                    EXPECT_EQ(w->size(), p.place.size());
                }
                EXPECT_TRUE(about.rect().contains(w->geometry())) << "outside the client area";
            }
            about.close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !about.isVisible(); }, 5000));
        }
    }
}

}  // namespace
}  // namespace halvorn
