#pragma once
// A text grid counted the way its users count it: row 0 is the heading, data
// rows start at 1, and there is always at least one data row. Whole rows are
// selected; the current row is the selected row.
#include <QColor>
#include <QTableWidget>

#include <functional>
#include <string>
#include <vector>

namespace halvorn {

struct GridColumn {
    QString heading;
    int width;  // 0 hides the column (the row's id lives there)
};

class StringGrid : public QTableWidget {
    Q_OBJECT
public:
    explicit StringGrid(QWidget* parent = nullptr);

    void SetColumns(const std::vector<GridColumn>& columns);

    // Row counts include the heading row, so the smallest is 2.
    int RowCount() const { return rowCount() + 1; }
    void SetRowCount(int rows);
    std::string Cell(int column, int row) const;
    void SetCell(int column, int row, const std::string& text);
    void ClearRow(int row);

    // The selected data row; row 1 when the user has chosen none yet.
    int SelectedRow() const;
    void SelectRow(int row);

    // Text colour of a data cell; the heading keeps the grid's own colours.
    using CellColor = std::function<QColor(int column, int row, bool selected)>;
    void SetCellColor(CellColor color);
    QColor TextColor(int column, int row, bool selected) const;

signals:
    // A data row became the selected one: by the user (every click on a data
    // row, also on the selected one), or because rows went away.
    void SelectCell(int column, int row);
    // A double-click anywhere on the grid, the heading included.
    void GridDoubleClick();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CellColor color_;
};

}  // namespace halvorn
