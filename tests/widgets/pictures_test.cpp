// The toolbar pictures and the program icon are the build's bare pixels:
// they must be what the SVG draws, pixel for pixel, in every size and state.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <string>

#include "widgets/Pictures.h"

namespace halvorn {
namespace {

// Reads the SVG from the source tree at run time. An invalid file fails the check but doesn't stop
// the function, which then returns a blank image.
QImage Drawn(const std::string& svg, int size) {
    QSvgRenderer renderer(QString::fromStdString(std::string(HALVORN_SOURCE_DIR) + "/resources/icons/" + svg + ".svg"));
    EXPECT_TRUE(renderer.isValid()) << svg;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized memory, and whatever the SVG leaves unpainted would differ
    // from run to run.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

QImage Shown(const QIcon& icon, int size, QIcon::Mode mode) {
    // The ratio of 1.0 keeps 24 at 24 pixels on a scaled screen. Images compare equal only in the
    // same format, hence the conversion to the one Drawn uses.
    return icon.pixmap(QSize(size, size), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(Pictures, EveryToolbarPictureIsItsSvgInBothSizesAndStates) {
    for (const char* name : {"login", "add", "delete", "start", "pause", "refresh", "about", "back", "new", "edit"}) {
        const QIcon icon = ToolbarIcon(QString::fromUtf8(name));
        for (const int size : {24, 48}) {
            EXPECT_EQ(Shown(icon, size, QIcon::Normal), Drawn(name, size)) << name << " " << size;
            // The disabled look has a drawing of its own: "add" is compared with add-disabled.svg,
            // so a greyed copy made by Qt would not pass.
            EXPECT_EQ(Shown(icon, size, QIcon::Disabled), Drawn(std::string(name) + "-disabled", size))
                << name << " disabled " << size;
        }
    }
}

TEST(Pictures, TheProgramIconAndItsErrorVariantAreTheirSvgInEverySize) {
    const struct {
        QIcon icon;
        const char* svg;
    } icons[] = {{ProgramIcon(), "app"}, {ProgramErrorIcon(), "app-error"}};
    for (const auto& [icon, svg] : icons)
        for (const int size : {16, 32, 48, 64}) EXPECT_EQ(Shown(icon, size, QIcon::Normal), Drawn(svg, size)) << svg << size;
    // The loop would also pass if both SVGs drew the same picture; this makes sure the error
    // variant can be told apart.
    EXPECT_NE(Shown(ProgramIcon(), 32, QIcon::Normal), Shown(ProgramErrorIcon(), 32, QIcon::Normal));
}

TEST(Pictures, AnUnknownPictureIsEmpty) {
    EXPECT_TRUE(ToolbarIcon(QStringLiteral("no-such-picture")).pixmap(24, 24).isNull());
}

}  // namespace
}  // namespace halvorn
