// When the grid tells its owner that a row was selected: the owner's
// selection-driven state depends on exactly these moments.
#include "widgets/StringGrid.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <string>
#include <utility>
#include <vector>

namespace halvorn {
namespace {

class StringGridSelection : public ::testing::Test {
protected:
    StringGridSelection() {
        grid_.SetColumns({{QStringLiteral("名称"), 200}, {QString(), 0}});
        grid_.SetRowCount(8);
        for (int row = 1; row < 8; ++row) grid_.SetCell(0, row, "row " + std::to_string(row));
        QObject::connect(&grid_, &StringGrid::SelectCell, [this](int, int row) {
            seen_.emplace_back(row, grid_.Cell(0, row));
        });
        grid_.resize(300, 300);
        grid_.show();
        QApplication::processEvents();
    }
    QPoint Centre(int row) { return grid_.visualRect(grid_.model()->index(row - 1, 0)).center(); }

    StringGrid grid_;
    std::vector<std::pair<int, std::string>> seen_;  // row and its first cell at that moment
};

TEST_F(StringGridSelection, ShrinkingBelowTheSelectionSelectsRowOneWhileItHoldsItsOldText) {
    grid_.SelectRow(5);
    seen_.clear();
    grid_.SetRowCount(2);
    grid_.SetCell(0, 1, "new");
    EXPECT_EQ(seen_, (std::vector<std::pair<int, std::string>>{{1, "row 1"}}));
    EXPECT_EQ(grid_.SelectedRow(), 1);
    EXPECT_TRUE(grid_.selectionModel()->isRowSelected(0, {}));

    // Already on row 1: nothing moves, nothing is announced.
    grid_.SetRowCount(6);
    seen_.clear();
    grid_.SetRowCount(2);
    EXPECT_TRUE(seen_.empty());
}

TEST_F(StringGridSelection, EveryLeftClickOnADataRowIsASelection) {
    QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, Centre(3));
    QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, Centre(3));  // the selected row again
    QTest::mouseDClick(grid_.viewport(), Qt::LeftButton, {}, Centre(4));  // only its first click selects
    QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(5, grid_.viewport()->height() - 5));  // below the rows
    QTest::mouseClick(grid_.viewport(), Qt::RightButton, {}, Centre(4));
    EXPECT_EQ(seen_, (std::vector<std::pair<int, std::string>>{{3, "row 3"}, {3, "row 3"}, {4, "row 4"}}));

    QTest::keyClick(&grid_, Qt::Key_Down);
    EXPECT_EQ(seen_.back(), (std::pair<int, std::string>{5, "row 5"}));
}

}  // namespace
}  // namespace halvorn
