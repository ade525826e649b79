#pragma once
// Panel 1 of the status bar, whose text changes every second while the
// count shows. A second of the count has to cost next to nothing: a new text
// repaints only the characters that changed, each copied from a picture of
// it (its cell: background and glyph, drawn once in the display's pixel
// format), at a size that never changes. No layout of the bar, no shaping
// or blending of glyphs, one painter, a few pixels sent to the display.
#include <QHash>
#include <QLabel>
#include <QPixmap>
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
    struct Cell {
        int width = 0;
        QPixmap picture;  // drawn at its first paint
    };
    // Where each character of the text starts, and where the last one ends.
    QVector<int> Positions(const QString& text);
    Cell& CellOf(QChar c);
    const QPixmap& Picture(QChar c);
    void Forget();

    QString text_;
    QVector<int> at_;
    QHash<QChar, Cell> cells_;
    qreal ratio_ = 0;
    double tick0_ = 0;  // the device pixel ratio the pictures were drawn at
};

}  // namespace halvorn
