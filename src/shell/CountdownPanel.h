#pragma once
// Panel 1 of the status bar, whose text changes every second while the
// count shows. A new text repaints only the characters that changed, drawn
// from text laid out once per character, at a size that never changes, so
// that a second of the count costs next to nothing: no layout of the bar, no
// shaping of the line, a few pixels sent to the display.
#include <QHash>
#include <QLabel>
#include <QStaticText>
#include <QString>
#include <QVector>

namespace halvorn {

class CountdownPanel final : public QLabel {
    Q_OBJECT
public:
    CountdownPanel(const QString& text, QWidget* parent);

    // In place of setText(): the text shown and the accessible name.
    void SetCountText(const QString& text);
    QString CountText() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Where each character of the text starts, and where the last one ends.
    QVector<qreal> Positions(const QString& text);
    const QStaticText& Glyph(QChar c);

    QString text_;
    QVector<qreal> at_;
    QHash<QChar, QStaticText> glyphs_;
};

}  // namespace halvorn
