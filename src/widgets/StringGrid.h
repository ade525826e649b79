#pragma once
// A text grid counted the way its users count it: row 0 is the heading, data
// rows start at 1, and there is always at least one data row. Whole rows are
// selected; the selected row is the top row of the selection, and however a
// row comes to be selected (mouse, keyboard, or a screen reader selecting it
// through the accessibility interface) it becomes the current row and the
// owner hears of it.
//
// The rows live in a GridModel as their text alone, so a long list is cheap.
// A column of width 0 is hidden: shown to nobody, a screen reader included
// (the row's id lives there). Cells show their text as DisplayText makes it,
// in the colour the owner chooses, on a white ground whatever the theme.
#include <QColor>
#include <QPointer>
#include <QTableView>

#include <functional>
#include <string>
#include <vector>

#include "widgets/GridModel.h"

class QMenu;

namespace halvorn {

struct GridColumn {
    QString heading;
    int width;  // 0 hides the column (the row's id lives there)
};

class StringGrid : public QTableView {
    Q_OBJECT
public:
    explicit StringGrid(QWidget* parent = nullptr);

    void SetColumns(const std::vector<GridColumn>& columns);
    int ColumnCount() const;
    QString Heading(int column) const;

    // Row counts include the heading row, so the smallest is 2.
    int RowCount() const;
    void SetRowCount(int rows);
    std::string Cell(int column, int row) const;
    void SetCell(int column, int row, const std::string& text);
    void ClearRow(int row);
    // Rows 1 on at once, as SetRowCount(rows.size() + 1) and a SetCell for
    // each cell would leave them (the selection moves the same way), in one
    // step however long the list.
    void SetRows(std::vector<GridRow> rows);

    // The top row of the selection; the current row when nothing is
    // selected, and row 1 when the user has chosen none yet.
    int SelectedRow() const;
    void SelectRow(int row);

    // Text colour of a data cell as its owner describes it; the heading keeps
    // the grid's own colours.
    using CellColor = std::function<QColor(int column, int row, bool selected)>;
    void SetCellColor(CellColor color);
    QColor TextColor(int column, int row, bool selected) const;
    // What a data cell is drawn in: the ground under it, fixed, and the
    // owner's colour, darkened or lightened only as far as it takes to be
    // read on that ground (a contrast of 4.5:1).
    static QColor CellBackground(bool selected);
    QColor DrawnTextColor(int column, int row, bool selected) const;

    // The grid's menu: a right click opens it at the mouse; the menu key,
    // Shift+F10 and the desktop's keyboard menu event at the selected row,
    // with its first command ready; Enter runs its default command.
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const;

    // Tells a screen reader the grid's accessible name again, as when the
    // page it is on comes to show.
    void AnnounceName();

    // The visible columns, in order: what a screen reader is shown.
    std::vector<int> VisibleColumns() const;

signals:
    // A data row became the selected one: by the user (every click on a data
    // row, also on the selected one), or because rows went away.
    void SelectCell(int column, int row);
    // A double-click anywhere on the grid, the heading included.
    void GridDoubleClick();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;

private:
    void PopupAtSelection();
    // Tells a screen reader which cell has the focus.
    void AnnounceCurrentCell();
    // The same once the rows have been filled again: the cells it was told
    // of before are gone. Once for all the changes of one fill.
    void AnnounceAfterFill();

    GridModel* model_;
    bool announcePending_ = false;
    CellColor color_;
    QPointer<QMenu> menu_;
};

}  // namespace halvorn
