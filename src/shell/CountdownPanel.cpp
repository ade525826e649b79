#include "shell/CountdownPanel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace halvorn {

CountdownPanel::CountdownPanel(const QString& text, QWidget* parent) : QLabel(text, parent), text_(text) {
    setAccessibleName(text);
    // It paints every pixel of itself, so nothing beneath it is repainted
    // with it, and nothing fills its background before it paints.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

CountdownPanel::Cell& CountdownPanel::CellOf(QChar c) {
    auto it = cells_.find(c);
    if (it == cells_.end()) it = cells_.insert(c, Cell{fontMetrics().horizontalAdvance(c), {}});
    return *it;
}

const QPixmap& CountdownPanel::Picture(QChar c) {
    Cell& cell = CellOf(c);
    if (cell.picture.isNull()) {
        // A pixmap is in the display's own format, so that painting one is a copy.
        const QSize size(cell.width, contentsRect().height());
        cell.picture = QPixmap(size * ratio_);
        cell.picture.setDevicePixelRatio(ratio_);
        QPainter painter(&cell.picture);
        painter.fillRect(QRect(QPoint(0, 0), size), palette().brush(backgroundRole()));
        painter.setPen(palette().color(foregroundRole()));
        painter.setFont(font());
        painter.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         QString(c));
    }
    return cell.picture;
}

QVector<int> CountdownPanel::Positions(const QString& text) {
    QVector<int> at;
    at.reserve(text.size() + 1);
    int x = contentsRect().left();
    for (const QChar c : text) {
        at.push_back(x);
        x += CellOf(c).width;
    }
    at.push_back(x);
    return at;
}

void CountdownPanel::Forget() {
    cells_.clear();
    at_.clear();
    ratio_ = devicePixelRatioF();
}

void CountdownPanel::SetCountText(const QString& text) {
    if (text == text_) return;
    if (at_.size() != text_.size() + 1) at_ = Positions(text_);
    const QVector<int> at = Positions(text);
    // The span of the characters that differ, in the old text and the new:
    // from the first that differs to the last that differs or has moved.
    qsizetype first = 0;
    while (first < text.size() && first < text_.size() && text[first] == text_[first]) ++first;
    qsizetype same = 0;  // unchanged characters at the end, in place
    while (same < text.size() - first && same < text_.size() - first &&
           text[text.size() - 1 - same] == text_[text_.size() - 1 - same] &&
           at[text.size() - 1 - same] == at_[text_.size() - 1 - same])
        ++same;
    const int from = std::min(at[first], at_[first]);
    const int to = std::max(at[text.size() - same], at_[text_.size() - same]);
    text_ = text;
    at_ = at;
    setAccessibleName(text);
    if (to > from) update(QRect(from, 0, to - from, height()) & contentsRect());
}

void CountdownPanel::paintEvent(QPaintEvent* event) {
    if (ratio_ != devicePixelRatioF()) Forget();
    if (at_.size() != text_.size() + 1) at_ = Positions(text_);
    QPainter painter(this);
    const QRect area = event->rect();
    const QRect inside = contentsRect();
    if (!inside.contains(area)) {
        painter.fillRect(area, palette().brush(backgroundRole()));
        drawFrame(&painter);
    }
    if (at_.back() > inside.right() + 1) painter.setClipRect(inside);
    for (qsizetype i = 0; i < text_.size(); ++i) {
        if (at_[i + 1] <= area.left() || at_[i] > area.right()) continue;
        painter.drawPixmap(at_[i], inside.top(), Picture(text_[i]));
    }
    // Past the end of the text.
    const QRect rest = QRect(QPoint(at_.back(), inside.top()), inside.bottomRight()) & area;
    if (!rest.isEmpty()) painter.fillRect(rest, palette().brush(backgroundRole()));
}

void CountdownPanel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    switch (event->type()) {
        case QEvent::FontChange:
        case QEvent::StyleChange:
        case QEvent::PaletteChange:
            Forget();
            break;
        default:
            break;
    }
}

}  // namespace halvorn
