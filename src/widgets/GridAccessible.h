#pragma once
// What a screen reader is shown of a StringGrid: a table of the visible
// columns only (the hidden id column is no column of it), whose children are
// the heading cells and then the data cells, row by row. Selecting a row
// through it (a table's row selection, or a cell's toggle action) selects the
// row as a click does, so the grid's owner hears of it.
#include <QAccessibleWidget>
#include <QModelIndex>
#include <QPointer>

#include <unordered_map>

namespace halvorn {

class StringGrid;

// For QAccessible::installFactory: a GridAccessible for each StringGrid.
QAccessibleInterface* GridAccessibleFactory(const QString& className, QObject* object);

class GridAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(StringGrid* grid);
    ~GridAccessible() override;

    // The child number of the cell at `index` (a model index of the grid);
    // -1 for a hidden column or no cell.
    static int ChildIndex(const StringGrid& grid, const QModelIndex& index);

    StringGrid* Grid() const;

    // QAccessibleInterface
    QAccessible::Role role() const override { return QAccessible::Table; }
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    // QAccessibleTableInterface; rows and columns count from 0, data rows only.
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override;
    int selectedCellCount() const override;
    QList<QAccessibleInterface*> selectedCells() const override;
    QString columnDescription(int column) const override;
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override;
    int columnCount() const override;
    int rowCount() const override;
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override;
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override;
    bool selectRow(int row) override;
    bool selectColumn(int) override { return false; }
    // A grid always has its one selected row; a row is unselected only by
    // selecting another.
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override;

    // The heading cell of a visible column, or a data cell; `row` -1 is the heading.
    QAccessibleInterface* CellInterface(int row, int column) const;

private:
    void Forget() const;

    // Cells made so far, by row and column; each is registered with
    // QAccessible, which owns it until it is forgotten.
    mutable std::unordered_map<long long, QAccessible::Id> cells_;
};

}  // namespace halvorn
