#include "widgets/Pictures.h"

#include <initializer_list>

namespace halvorn {
namespace {

void AddSizes(QIcon& icon, const QString& name, std::initializer_list<int> sizes, QIcon::Mode mode) {
    for (const int size : sizes)
        icon.addFile(QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size), QSize(size, size), mode);
}

}  // namespace

QIcon ProgramIcon() {
    QIcon icon;
    AddSizes(icon, QStringLiteral("app"), {16, 24, 32, 48, 64, 128, 256}, QIcon::Normal);
    return icon;
}

QIcon ToolbarIcon(const QString& name) {
    QIcon icon;
    AddSizes(icon, name, {24, 48}, QIcon::Normal);
    AddSizes(icon, name + QStringLiteral("-disabled"), {24, 48}, QIcon::Disabled);
    return icon;
}

}  // namespace halvorn
