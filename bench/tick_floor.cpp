// The floors of a one-second tick on this machine: what a program that wakes
// once a second costs at the least, measured with bench_probe beside the
// shown window, so that a design can be judged by what it could reach.
//
//   bench_tick_floor sleep      sleeps to each whole second, nothing more
//   bench_tick_floor xcb        and copies a server-side pixmap into a mapped
//                               window of its own (one request and a flush)
//   bench_tick_floor qt         a bare Qt window with a one-second QTimer
//   bench_tick_floor qt-label   and a QLabel's setText at each tick
//   bench_tick_floor qt-repaint and a synchronous repaint() of the label
//   bench_tick_floor qt-xcb     a bare Qt window whose tick copies a
//                               server-side pixmap into a native child window
//                               over Qt's own X connection
//   bench_tick_floor qt-thread  the same copy from a thread of its own that
//                               sleeps to each whole second, over Qt's
//                               connection; Qt's main thread sleeps
#include <xcb/xcb.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

namespace {

void SleepToNextSecond() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const timespec at{now.tv_sec + 1, 0};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
}

int Sleep() {
    for (;;) SleepToNextSecond();
}

int Xcb() {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> x(xcb_connect(nullptr, nullptr), &xcb_disconnect);
    if (xcb_connection_has_error(x.get())) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x.get())).data;
    const xcb_window_t window = xcb_generate_id(x.get());
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 200, 20, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_map_window(x.get(), window);
    const xcb_pixmap_t pixmap = xcb_generate_id(x.get());
    xcb_create_pixmap(x.get(), screen->root_depth, pixmap, window, 200, 20);
    const xcb_gcontext_t gc = xcb_generate_id(x.get());
    // No NoExpose event back for each copy.
    const std::uint32_t noExposures = 0;
    xcb_create_gc(x.get(), gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    xcb_flush(x.get());
    for (int i = 0;; ++i) {
        SleepToNextSecond();
        xcb_copy_area(x.get(), pixmap, window, gc, 0, 0, (i % 8) * 8, 0, 8, 20);
        xcb_flush(x.get());
        // What the server sent meanwhile, as a client reading its events would.
        while (xcb_generic_event_t* event = xcb_poll_for_event(x.get())) std::free(event);
    }
}

int QtWindow(int argc, char** argv, const std::string& mode) {
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM")) qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("floor"));
    window.setFixedSize(750, 516);
    QLabel label(QStringLiteral("剩余更新时间：00时00分00秒"), &window);
    label.setFixedSize(200, 20);
    label.move(12, 12);
    QWidget child(&window);
    xcb_connection_t* x = nullptr;
    xcb_window_t drawn = 0;
    xcb_pixmap_t pixmap = 0;
    xcb_gcontext_t gc = 0;
    if (mode == "qt-xcb" || mode == "qt-thread") {
        label.hide();
        child.setAttribute(Qt::WA_PaintOnScreen);
        child.setAttribute(Qt::WA_NativeWindow);
        child.setGeometry(12, 40, 200, 20);
        const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        x = x11->connection();
        drawn = static_cast<xcb_window_t>(child.winId());
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        pixmap = xcb_generate_id(x);
        xcb_create_pixmap(x, screen->root_depth, pixmap, drawn, 200, 20);
        gc = xcb_generate_id(x);
        const std::uint32_t noExposures = 0;
        xcb_create_gc(x, gc, drawn, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    }
    window.show();
    std::jthread ticker;
    if (mode == "qt-thread") {
        ticker = std::jthread([&](std::stop_token stop) {
            for (int i = 0; !stop.stop_requested(); ++i) {
                SleepToNextSecond();
                xcb_copy_area(x, pixmap, drawn, gc, 0, 0, (i % 8) * 8, 0, 8, 20);
                xcb_flush(x);
            }
        });
        const int status = QApplication::exec();
        ticker.detach();  // it sleeps; the process ends with it
        return status;
    }
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    int count = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (mode == "qt") return;
        if (mode == "qt-xcb") {
            xcb_copy_area(x, pixmap, drawn, gc, 0, 0, (count++ % 8) * 8, 0, 8, 20);
            xcb_flush(x);
            return;
        }
        ++count;
        label.setText(QStringLiteral("剩余更新时间：00时%1分%2秒")
                          .arg(count / 60 % 60, 2, 10, QLatin1Char('0'))
                          .arg(count % 60, 2, 10, QLatin1Char('0')));
        if (mode == "qt-repaint") label.repaint();
    });
    timer.start(1000);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "sleep") return Sleep();
    if (mode == "xcb") return Xcb();
    if (mode == "qt" || mode == "qt-label" || mode == "qt-repaint" || mode == "qt-xcb" ||
        mode == "qt-thread")
        return QtWindow(argc, argv, mode);
    std::fprintf(stderr, "usage: bench_tick_floor sleep|xcb|qt|qt-label|qt-repaint|qt-xcb|qt-thread\n");
    return 2;
}
