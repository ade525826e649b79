#include "widgets/Pictures.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <array>
#include <utility>

namespace halvorn {
namespace {

// Read as PNG and nothing else: left to guess, the reader loads every image
// plugin to ask whether it would rather read the file.
QPixmap ReadPng(const QString& name, int size) {
    QImageReader reader(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size), "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

// A toolbar picture, read only when it is first drawn in that state: most
// buttons are never drawn disabled, and those of the hidden page not at all
// before the window appears.
class ToolbarIconEngine final : public QIconEngine {
public:
    explicit ToolbarIconEngine(QString name) : name_(std::move(name)) {}

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        const bool disabled = mode == QIcon::Disabled;
        const bool doubled = size.width() > 24 || size.height() > 24;
        QPixmap& kept = kept_[(disabled ? 2 : 0) + (doubled ? 1 : 0)];
        if (kept.isNull())
            kept = ReadPng(disabled ? name_ + QStringLiteral("-disabled") : name_, doubled ? 48 : 24);
        if (kept.size() == size || kept.isNull()) return kept;
        return kept.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal ratio = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap picture = pixmap(rect.size() * ratio, mode, state);
        picture.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, picture);
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int side = std::min(size.width(), size.height()) >= 48 ? 48 : 24;
        return QSize(side, side).boundedTo(size);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {QSize(24, 24), QSize(48, 48)}; }
    QIconEngine* clone() const override { return new ToolbarIconEngine(name_); }
    QString key() const override { return QStringLiteral("halvorn-toolbar"); }

private:
    QString name_;
    std::array<QPixmap, 4> kept_;  // normal, normal doubled, disabled, disabled doubled
};

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    // What window managers and panels ask for; larger ones scale these.
    for (const int size : {16, 32, 48, 64}) icon.addPixmap(ReadPng(QStringLiteral("app"), size));
    return icon;
}

QIcon ToolbarIcon(const QString& name) { return QIcon(new ToolbarIconEngine(name)); }

}  // namespace halvorn
