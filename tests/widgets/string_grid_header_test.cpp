// The headings of a grid as SetColumns lays them out: every heading shown at
// its width over one empty data row, the id column hidden.
#include "widgets/StringGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>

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
