#pragma once
// What a widget shows on the X display, read back from the server, and how
// many pixels two pictures differ in.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <cstdint>

namespace halvorn::test {

// The pixels of two pictures that differ (colour only), or -1 when their sizes do.
inline int Differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    int count = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const std::uint32_t*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const std::uint32_t*>(y.constScanLine(row));
        for (int column = 0; column < x.width(); ++column) count += (p[column] ^ q[column]) & 0xFFFFFF ? 1 : 0;
    }
    return count;
}

// The widget's place in its window as the display shows it, windows of
// its own over it included.
inline QImage ShownOnScreen(const QWidget& widget) {
    const QPoint at = widget.mapTo(widget.window(), QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(widget.window()->winId(), at.x(), at.y(), widget.width(), widget.height())
        .toImage();
}

}  // namespace halvorn::test
