// When the grid tells its owner that a row was selected: the owner's
// selection-driven state depends on exactly these moments.
#include "widgets/StringGrid.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include <functional>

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

// A screen reader selects a row without moving the current cell: through
// the table (its row selection), a cell's action, or the selection itself
// (as a plain Qt table's accessibility does). Each is the user's choice of
// that row, as a click is.
TEST_F(StringGridSelection, ARowSelectedThroughTheAccessibilityInterfaceIsTheSelectedRow) {
    QAccessibleInterface* table = QAccessible::queryAccessibleInterface(&grid_);
    ASSERT_NE(table, nullptr);
    ASSERT_NE(table->tableInterface(), nullptr);
    const struct {
        const char* path;
        int row;
        std::function<void()> select;
    } paths[] = {
        {"the table's row selection", 4, [&] { table->tableInterface()->selectRow(3); }},
        {"a cell's toggle action", 6,
         [&] {
             QAccessibleInterface* cell = table->tableInterface()->cellAt(5, 0);
             ASSERT_NE(cell, nullptr);
             ASSERT_NE(cell->actionInterface(), nullptr);
             cell->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
         }},
        {"the selection alone", 2,
         [&] {
             grid_.selectionModel()->select(grid_.model()->index(1, 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
         }},
    };
    for (const auto& p : paths) {
        seen_.clear();
        p.select();
        EXPECT_EQ(seen_, (std::vector<std::pair<int, std::string>>{{p.row, "row " + std::to_string(p.row)}}))
            << p.path;
        EXPECT_EQ(grid_.SelectedRow(), p.row) << p.path;
        EXPECT_EQ(grid_.currentIndex().row(), p.row - 1) << p.path << ": the keyboard goes on from there";
    }
}

TEST_F(StringGridSelection, TabAndShiftTabLeaveTheGrid) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* before = new QLineEdit(&window);
    auto* grid = new StringGrid(&window);
    auto* after = new QLineEdit(&window);
    layout->addWidget(before);
    layout->addWidget(grid);
    layout->addWidget(after);
    grid->SetColumns({{QStringLiteral("名称"), 200}});
    grid->SetRowCount(4);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    grid->setFocus();
    grid->SelectRow(2);
    QTest::keyClick(grid, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), before);
    EXPECT_EQ(grid->SelectedRow(), 2) << "the row stays where it was";
}

}  // namespace
}  // namespace halvorn
