// The text of a grid's cells: kept as it was set, however the cells of a row
// are written, and shown so that no text can reorder itself into looking
// like another.
#include "widgets/StringGrid.h"

#include <gtest/gtest.h>

#include <QTextLayout>

#include <string>
#include <vector>

#include "widgets/DisplayText.h"

namespace halvorn {
namespace {

std::string S(const QString& s) { return s.toStdString(); }

TEST(GridRowText, EveryCellReadsAsItWasLastWritten) {
    const std::string longText(300, 'x');
    const struct {
        const char* what;
        std::vector<std::pair<int, std::string>> writes;  // column, text, in order
        std::vector<std::string> cells;                   // columns 0 to 3 afterwards
    } cases[] = {
        {"nothing written", {}, {"", "", "", ""}},
        {"a cell past the others", {{2, "id"}}, {"", "", "id", ""}},
        {"a middle cell grows and shrinks",
         {{0, "a"}, {1, "bb"}, {2, "ccc"}, {1, longText}, {1, "启"}},
         {"a", "启", "ccc", ""}},
        {"emptied again", {{3, "end"}, {3, ""}, {0, "中文"}}, {"中文", "", "", ""}},
        {"a NUL byte is text too", {{1, std::string("a\0b", 3)}}, {"", std::string("a\0b", 3), "", ""}},
    };
    for (const auto& c : cases) {
        GridRow row;
        for (const auto& [column, text] : c.writes) row.SetCell(column, text);
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(std::string(row.Cell(column)), c.cells[static_cast<std::size_t>(column)])
                << c.what << ", column " << column;
    }
    const GridRow listed{"example.com", "6", "启动", "双击查看", "10"};
    EXPECT_EQ(listed.CellCount(), 5);
    EXPECT_EQ(listed.Cell(2), "启动");
    EXPECT_EQ(listed.Cell(4), "10");
    EXPECT_EQ(listed.Cell(5), "");
}

// Where each character of `text` lands, left to right, as the grid's font lays it out.
std::vector<qreal> Positions(const QString& text) {
    QTextLayout layout(text);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(10000);
    layout.endLayout();
    std::vector<qreal> x;
    for (int i = 0; i <= text.size(); ++i) x.push_back(line.cursorToX(i));
    return x;
}

bool InLogicalOrder(const QString& text, int from, int to) {
    const std::vector<qreal> x = Positions(text);
    for (int i = from; i < to; ++i)
        if (x[static_cast<std::size_t>(i + 1)] <= x[static_cast<std::size_t>(i)]) return false;
    return true;
}

// "evil.elpmaxe" after U+202E RIGHT-TO-LEFT OVERRIDE is drawn backwards, as
// "example.live"; the grid shows it as it is.
TEST(GridCellText, DirectionControlsShowInsteadOfActing) {
    const std::string trick = "\u202E" "evil.elpmaxe";
    const QString raw = QString::fromStdString(trick);
    ASSERT_FALSE(InLogicalOrder(raw, 1, raw.size())) << "the measure sees the override act";

    StringGrid grid;
    grid.SetColumns({{QStringLiteral("域名"), 350}, {QString(), 0}});
    grid.SetRows({{trick, "10"}});
    EXPECT_EQ(grid.Cell(0, 1), trick) << "kept as received, for the service and the store";
    const QString shown = grid.model()->data(grid.model()->index(0, 0), Qt::DisplayRole).toString();
    EXPECT_EQ(S(shown), "\u2068<U+202E>evil.elpmaxe\u2069");
    EXPECT_TRUE(InLogicalOrder(shown, 1, shown.size() - 1));
    EXPECT_EQ(S(grid.model()->data(grid.model()->index(0, 0), Qt::AccessibleTextRole).toString()),
              "<U+202E>evil.elpmaxe")
        << "a screen reader is told the same";

    const struct {
        std::string text, shown;
    } cases[] = {
        {"a\u202Ab\u202Bc\u202Cd\u202De", "a<U+202A>b<U+202B>c<U+202C>d<U+202D>e"},
        {"\u2066x\u2067y\u2068z\u2069", "<U+2066>x<U+2067>y<U+2068>z<U+2069>"},
        {"mx\u200E.\u200Fexample\u061C", "mx<U+200E>.<U+200F>example<U+061C>"},
        // Right-to-left letters are text, not controls: they stay, isolated.
        {"مثال.example", "مثال.example"},
        {"www", "www"},
    };
    for (const auto& c : cases) EXPECT_EQ(S(DisplayText(c.text)), "\u2068" + c.shown + "\u2069") << c.text;
}

}  // namespace
}  // namespace halvorn
