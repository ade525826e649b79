// The About box as a person sees it: title, version, the introduction and
// the two pictures, in the places they were laid out for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QWindow>

#include "pages/about.h"
#include "widgets/Contrast.h"

namespace halvorn {
namespace {

TEST(AboutBox, ShowsTheProductItsVersionAndTheService) {
    TAboutFrm about;
    about.show();
    QApplication::processEvents();
    EXPECT_EQ(about.windowTitle().toStdString(), "关于 Qelvio");
    // The window with its frame; this platform reports a frame of 2 pixels
    // all round, and the client area is what is left inside it.
    EXPECT_EQ(about.frameGeometry().size(), QSize(447, 334));
    EXPECT_EQ(about.size(), QSize(447, 334).shrunkBy(about.windowHandle()->frameMargins()));
    EXPECT_EQ(about.minimumSize(), about.maximumSize());
    const Qt::WindowFlags flags = about.windowFlags();
    EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(about.windowIcon().isNull());
    EXPECT_EQ(about.font().pixelSize(), 12);
    EXPECT_EQ(about.font().families().value(0).toStdString(), "宋体");

    struct Control {
        const char* name;
        QRect place;  // an empty size: only the top left corner is laid down
        const char* text;
    };
    const Control controls[] = {
        {"Image2", {16, 16, 75, 75}, nullptr},
        {"Label1", {112, 24, 0, 0}, "Halvorn智能DNS"},
        {"Label2", {112, 56, 0, 0}, "当前版本： 1.1（Build 8）"},
        {"Label3", {112, 80, 0, 0}, "版本历史：2009.9 - 2009.12"},
        {"Memo1", {112, 128, 313, 113}, nullptr},
        {"Image1", {8, 248, 100, 40}, nullptr},
        {"Label5", {112, 256, 0, 0}, nullptr},
        {"Label6", {112, 272, 0, 0}, nullptr},
        {"Button1", {328, 256, 75, 25}, "确定"},
    };
    for (const auto& c : controls) {
        SCOPED_TRACE(c.name);
        auto* w = about.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->pos(), c.place.topLeft());
        if (!c.place.size().isEmpty()) {
            EXPECT_EQ(w->size(), c.place.size());
        }
        EXPECT_TRUE(about.rect().contains(w->geometry())) << "lies outside the box";
        QString text = w->accessibleName();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->pixmap().isNull()) {
                text = label->text();
                EXPECT_LE(label->width(), about.width() - label->x()) << "its text is cut off";
            } else {
                EXPECT_EQ(label->pixmap().size(), c.place.size()) << "the picture is drawn at its size";
            }
        }
        if (auto* button = qobject_cast<QPushButton*>(w)) text = button->text();
        if (c.text) {
            EXPECT_EQ(text.toStdString(), c.text);
        }
        EXPECT_FALSE(text.isEmpty()) << "a screen reader has a name for it";
    }
    EXPECT_TRUE(about.Label6->text().contains(QStringLiteral(".example"))) << "the web address is our own";

    QFont title = about.Label1->font();
    EXPECT_TRUE(title.bold());
    EXPECT_EQ(title.pixelSize(), 20);
    EXPECT_EQ(about.Label1->palette().color(QPalette::WindowText), QColor(0, 0, 128));

    QPlainTextEdit& memo = *about.Memo1;
    EXPECT_TRUE(memo.isReadOnly());
    EXPECT_EQ(memo.verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(memo.verticalScrollBar()->isVisible());
    // Pure red reads at 4.0:1 at best on a light ground: the nearest red that reads.
    EXPECT_EQ(memo.palette().color(QPalette::Text), Legible(Qt::red, memo.palette().color(QPalette::Midlight)));
    EXPECT_EQ(memo.palette().color(QPalette::Base), memo.palette().color(QPalette::Midlight));
    const QString intro = memo.toPlainText();
    for (const char* word : {"免费", "电信", "网通", "教育网", "不受限制", "注册商", "ns1.qelvio.example",
                             "两个", "dns1.qelvio.example", "dns2.qelvio.example"})
        EXPECT_TRUE(intro.contains(QString::fromUtf8(word))) << word;
}

}  // namespace
}  // namespace halvorn
