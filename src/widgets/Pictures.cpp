#include "widgets/Pictures.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

#include <initializer_list>

namespace halvorn {
namespace {

// Decoded as they are added, so only the sizes the screen uses. Read as PNG
// and nothing else: left to guess, the reader loads every image plugin to
// ask whether it would rather read the file.
void AddSizes(QIcon& icon, const QString& name, std::initializer_list<int> sizes, QIcon::Mode mode) {
    for (const int size : sizes) {
        QImageReader reader(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()), mode);
    }
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    // What window managers and panels ask for; larger ones scale these.
    AddSizes(icon, QStringLiteral("app"), {16, 24, 32, 48, 64}, QIcon::Normal);
    return icon;
}

QIcon ToolbarIcon(const QString& name) {
    const bool doubled = qGuiApp != nullptr && qGuiApp->devicePixelRatio() > 1.0;
    const int size = doubled ? 48 : 24;
    QIcon icon;
    AddSizes(icon, name, {size}, QIcon::Normal);
    AddSizes(icon, name + QStringLiteral("-disabled"), {size}, QIcon::Disabled);
    return icon;
}

}  // namespace halvorn
