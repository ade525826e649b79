// The headings of a grid as SetColumns lays them out: every heading shown at
// its width over one empty data row, the id column hidden.
#include "widgets/StringGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace halvorn {
namespace {

TEST(StringGridHeader, SetColumnsShowsEachHeadingAtItsWidthOverOneEmptyRow) {
    StringGrid grid;
    grid.resize(700, 300);
    grid.SetColumns({{QStringLiteral("域名"), 350}, {QStringLiteral("记录数"), 120}, {QString(), 0}});
    grid.show();
    QApplication::processEvents();

    const QHeaderView* header = grid.horizontalHeader();
    ASSERT_TRUE(header->isVisible());
    EXPECT_GE(header->height(), header->fontMetrics().height()) << "the heading text fits";
    EXPECT_EQ(grid.Heading(0), QStringLiteral("域名"));
    EXPECT_EQ(grid.Heading(1), QStringLiteral("记录数"));
    EXPECT_EQ(grid.columnWidth(0), 350);
    EXPECT_EQ(grid.columnWidth(1), 120);
    EXPECT_TRUE(grid.isColumnHidden(2));
    EXPECT_FALSE(grid.verticalHeader()->isVisible());
    EXPECT_EQ(grid.RowCount(), 2) << "the heading and one empty row";
    EXPECT_EQ(grid.Cell(0, 1), "");
    // The data rows start below the heading, not under it.
    EXPECT_GE(grid.viewport()->geometry().top(), header->geometry().bottom());
}

// Records each heading measured in a face other than its header's own: a
// header measures in bold unless told the size, and a CJK font's bold face
// costs megabytes to load at start.
class HeadingFaces final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget) const override {
        if (type == CT_HeaderSection && widget != nullptr) {
            ++measured;
            if (!(option->fontMetrics == widget->fontMetrics()))
                otherFace.push_back(static_cast<const QStyleOptionHeader*>(option)->text);
        }
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
    mutable int measured = 0;
    mutable QStringList otherFace;
};

TEST(StringGridHeader, NoHeadingIsMeasuredInAnotherFaceFromConstructionToShown) {
    const QString before = QApplication::style()->name();
    QPointer<HeadingFaces> style = new HeadingFaces(before);
    QApplication::setStyle(style);  // the application owns it
    {
        StringGrid grid;
        grid.resize(700, 300);
        grid.SetColumns({{QStringLiteral("域名"), 350}, {QStringLiteral("记录数"), 120}, {QString(), 0}});
        grid.SetRowCount(3);
        grid.show();
        QApplication::processEvents();
        EXPECT_GT(style->measured, 0) << "the headings were measured through the style";
        EXPECT_TRUE(style->otherFace.isEmpty()) << style->otherFace.join(QStringLiteral(", ")).toStdString();
    }
    QApplication::setStyle(before);
}

TEST(StringGridHeader, AHeaderItsOwnerHidKeepsHidden) {
    StringGrid grid;
    grid.horizontalHeader()->hide();
    grid.SetColumns({{QStringLiteral("主机记录"), 80}});
    grid.show();
    QApplication::processEvents();
    EXPECT_FALSE(grid.horizontalHeader()->isVisible());
}

}  // namespace
}  // namespace halvorn
