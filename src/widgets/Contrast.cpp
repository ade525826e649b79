#include "widgets/Contrast.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <utility>

namespace halvorn {
namespace {

double Linear(double channel) {
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor Mix(const QColor& from, const QColor& to, double t) {
    auto channel = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

// Watches its widget for a change of theme and applies the colours again.
class ThemeFollower final : public QObject {
public:
    ThemeFollower(QWidget* widget, std::function<void(QPalette&)> colours)
        : QObject(widget), widget_(widget), colours_(std::move(colours)) {
        widget->installEventFilter(this);
        Apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == widget_ && !applying_ &&
            (type == QEvent::ApplicationPaletteChange || type == QEvent::PaletteChange || type == QEvent::StyleChange))
            Apply();
        return false;
    }

private:
    // The theme's colours as this widget inherits them, with these on top.
    void Apply() {
        applying_ = true;
        const QWidget* parent = widget_->parentWidget();
        QPalette theme = parent ? parent->palette() : QApplication::palette(widget_);
        colours_(theme);
        widget_->setPalette(theme);
        applying_ = false;
    }

    QWidget* widget_;
    std::function<void(QPalette&)> colours_;
    bool applying_ = false;
};

}  // namespace

double RelativeLuminance(const QColor& color) {
    const QColor c = color.toRgb();
    return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Legible(const QColor& text, const QColor& ground, double ratio) {
    if (!text.isValid() || !ground.isValid() || ContrastRatio(text, ground) >= ratio) return text;
    // Away from the ground: towards black on a light one, white on a dark one.
    // Whichever end is farther from the ground reads best; mixing towards it
    // only raises the contrast, so the least mix that reads is found by halving.
    const double lg = RelativeLuminance(ground);
    const QColor end = (1.05 / (lg + 0.05) >= (lg + 0.05) / 0.05) ? QColor(Qt::white) : QColor(Qt::black);
    double low = 0, high = 1;
    for (int i = 0; i < 20; ++i) {
        const double mid = (low + high) / 2;
        (ContrastRatio(Mix(text, end, mid), ground) >= ratio ? high : low) = mid;
    }
    QColor result = Mix(text, end, high);
    // Rounding to whole channels may land a hair short; one more step of
    // the mix settles it.
    for (double t = high; ContrastRatio(result, ground) < ratio && t < 1; result = Mix(text, end, t))
        t = std::min(1.0, t + 1.0 / 255);
    result.setAlpha(text.alpha());
    return result;
}

void FollowTheme(QWidget* widget, std::function<void(QPalette&)> colours) {
    new ThemeFollower(widget, std::move(colours));  // a child of the widget
}

void SetLegibleTextColor(QWidget* widget, const QColor& described) {
    FollowTheme(widget, [described](QPalette& p) {
        for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            p.setColor(group, QPalette::WindowText, Legible(described, p.color(group, QPalette::Window)));
            p.setColor(group, QPalette::Text, Legible(described, p.color(group, QPalette::Base)));
        }
    });
}

}  // namespace halvorn
