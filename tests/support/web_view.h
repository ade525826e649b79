#pragma once
// Driving an embedded web view from a test: waiting for its pages, running
// script in them, and clicking their links the way a person does.
#include <gtest/gtest.h>

#include <QRect>
#include <QTest>
#include <QVariant>
#include <QWidget>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "pages/WebView.h"
#include "support/standin_process.h"

namespace halvorn::test {

inline constexpr int kWebWaitMs = 20'000;

// The script's result, or nothing when the page did not answer in time.
inline std::optional<QVariant> Eval(WebView& view, const QString& code) {
    std::optional<QVariant> result;
    view.RunScript(code, [&result](const QVariant& value) { result = value; });
    if (!QTest::qWaitFor([&] { return result.has_value(); }, kWebWaitMs)) return std::nullopt;
    return result;
}

// Waits until the view shows `url` completely loaded and ready for input.
inline bool WaitForPage(WebView& view, const QUrl& url) {
    return QTest::qWaitFor(
        [&] {
            if (view.Url() != url || !view.Widget()->focusProxy()) return false;
            auto ready = Eval(view, QStringLiteral("document.readyState"));
            return ready && ready->toString() == QLatin1String("complete");
        },
        kWebWaitMs);
}

// The centre of the first element matching `selector`, in view coordinates.
inline std::optional<QPoint> CentreOf(WebView& view, const QString& selector) {
    auto rect = Eval(view, QStringLiteral("(function () { var r = document.querySelector('%1').getBoundingClientRect();"
                                          " return [r.left, r.top, r.width, r.height]; })()")
                               .arg(selector));
    if (!rect) return std::nullopt;
    const QVariantList r = rect->toList();
    if (r.size() != 4 || r[2].toDouble() <= 0) return std::nullopt;
    return QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble()).center().toPoint();
}

// A press and release of the left button on the element, through the view's
// render widget as a person's mouse would.
inline bool Click(WebView& view, const QString& selector) {
    auto at = CentreOf(view, selector);
    if (!at) return false;
    QTest::mouseClick(view.Widget()->focusProxy(), Qt::LeftButton, {}, *at);
    return true;
}

// Focuses the element, then presses Enter on it from the keyboard.
inline bool PressEnterOn(WebView& view, const QString& selector) {
    auto focused = Eval(view, QStringLiteral("(function () { var e = document.querySelector('%1'); e.focus();"
                                             " return document.activeElement === e; })()")
                                  .arg(selector));
    if (!focused || !focused->toBool()) return false;
    QTest::keyClick(view.Widget()->focusProxy(), Qt::Key_Return);
    return true;
}

// How many GETs of `target` (path and query as sent) the stand-in has had.
inline int Gets(StandinProcess& standin, const std::string& target) {
    int n = 0;
    for (const auto& request : standin.RequestLog())
        if (request.method == "GET" && request.target == target) ++n;
    return n;
}

// Whether the browser engine's libraries are mapped into this process.
inline bool EngineInProcess() {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find("libQt6WebEngineCore") != std::string::npos;
}

}  // namespace halvorn::test
