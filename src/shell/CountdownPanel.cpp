#include "shell/CountdownPanel.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace halvorn {

CountdownPanel::CountdownPanel(const QString& text, QWidget* parent) : QLabel(text, parent), text_(text) {
    setAccessibleName(text);
    // Its own background, so that nothing beneath it is repainted with it.
    setAutoFillBackground(true);
}

const QStaticText& CountdownPanel::Glyph(QChar c) {
    auto it = glyphs_.find(c);
    if (it == glyphs_.end()) {
        QStaticText glyph{QString(c)};
        glyph.setTextFormat(Qt::PlainText);
        glyph.setPerformanceHint(QStaticText::AggressiveCaching);
        glyph.prepare(QTransform(), font());
        it = glyphs_.insert(c, glyph);
    }
    return *it;
}

QVector<qreal> CountdownPanel::Positions(const QString& text) {
    QVector<qreal> at;
    at.reserve(text.size() + 1);
    qreal x = contentsRect().left();
    for (const QChar c : text) {
        at.push_back(x);
        x += Glyph(c).size().width();
    }
    at.push_back(x);
    return at;
}

void CountdownPanel::SetCountText(const QString& text) {
    if (text == text_) return;
    const QVector<qreal> at = Positions(text);
    // The span of the characters that differ, in the old text and the new.
    qsizetype first = 0;
    while (first < text.size() && first < text_.size() && text[first] == text_[first]) ++first;
    const qreal from = std::min(at.value(first), at_.isEmpty() ? at.value(first) : at_.value(first));
    const qreal to = std::max(at.back(), at_.isEmpty() ? at.back() : at_.back());
    text_ = text;
    at_ = at;
    setAccessibleName(text);
    update(QRectF(from, 0, to - from + 1, height()).toAlignedRect() & contentsRect());
}

void CountdownPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (!contentsRect().contains(event->rect())) drawFrame(&painter);
    if (at_.size() != text_.size() + 1) at_ = Positions(text_);
    painter.setPen(palette().color(foregroundRole()));
    painter.setClipRect(contentsRect());
    const QRect area = event->rect();
    for (qsizetype i = 0; i < text_.size(); ++i) {
        if (at_[i + 1] < area.left() || at_[i] > area.right()) continue;
        const QStaticText& glyph = Glyph(text_[i]);
        const qreal y = contentsRect().top() + (contentsRect().height() - glyph.size().height()) / 2;
        painter.drawStaticText(QPointF(at_[i], y), glyph);
    }
}

void CountdownPanel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        glyphs_.clear();
        at_.clear();
    }
}

}  // namespace halvorn
