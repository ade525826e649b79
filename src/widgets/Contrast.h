#pragma once
// How well one colour reads on another, by the measure of the Web Content
// Accessibility Guidelines (WCAG 2): text wants 4.5:1 against its ground.
// Where the program is told to draw in a colour that falls short of that
// on its ground (pure red on white is 4.0:1), it draws the nearest colour of
// the same hue that reaches it instead.
#include <QColor>
#include <QPalette>

#include <functional>

class QWidget;

namespace halvorn {

inline constexpr double kReadableContrast = 4.5;

// The relative luminance of an sRGB colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& color);
// (lighter + 0.05) / (darker + 0.05): 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);
// `text` itself when it reads on `ground`; otherwise `text` mixed with black
// (on a light ground) or white (on a dark one) just far enough to read.
QColor Legible(const QColor& text, const QColor& ground, double ratio = kReadableContrast);

// Applies `colours` to `widget`'s palette now, and again whenever the theme
// (the application's palette or style) changes, so that colours worked out
// from the theme's (a ground, a text made Legible on it) follow the theme.
void FollowTheme(QWidget* widget, std::function<void(QPalette&)> colours);

// The text of `widget` (its WindowText and Text) in `described`, or the
// nearest colour that reads on the theme's ground behind it (Window for
// WindowText, Base for Text).
void SetLegibleTextColor(QWidget* widget, const QColor& described);

}  // namespace halvorn
