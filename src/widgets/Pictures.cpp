#include "widgets/Pictures.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QResource>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <utility>

namespace halvorn {
namespace {

// The bare pixels the build drew (packaging/render_icon.cpp, --raw): taken
// in without a decoder, which cost more than the rest of the toolbar's first
// drawing. A missing or cut picture is an empty one.
QPixmap ReadPicture(const QString& name, int size) {
    const QResource resource(QStringLiteral(":/icons/%1-%2.argb").arg(name).arg(size));
    const QByteArray bytes = resource.uncompressedData();
    if (bytes.size() != static_cast<qsizetype>(size) * size * 4) return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    const char* in = bytes.constData();
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size; ++x, in += 4) row[x] = qFromLittleEndian<quint32>(in);
    }
    return QPixmap::fromImage(std::move(image));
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
            kept = ReadPicture(disabled ? name_ + QStringLiteral("-disabled") : name_, doubled ? 48 : 24);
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

namespace {

QIcon Program(const QString& name) {
    QIcon icon;
    // What window managers and panels ask for; larger ones scale these.
    for (const int size : {16, 32, 48, 64}) icon.addPixmap(ReadPicture(name, size));
    return icon;
}

}  // namespace

QIcon ProgramIcon() { return Program(QStringLiteral("app")); }

QIcon ProgramErrorIcon() { return Program(QStringLiteral("app-error")); }

QIcon ToolbarIcon(const QString& name) { return QIcon(new ToolbarIconEngine(name)); }

}  // namespace halvorn
