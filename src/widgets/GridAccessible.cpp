#include "widgets/GridAccessible.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include "widgets/StringGrid.h"

namespace halvorn {
namespace {

long long Key(int row, int column) { return (static_cast<long long>(row) + 1) * 1024 + column; }

// One cell of the table: the heading of a visible column (row -1), or the
// data cell at a model row and a position among the visible columns.
class GridCellAccessible final : public QAccessibleInterface,
                                 public QAccessibleTableCellInterface,
                                 public QAccessibleActionInterface {
public:
    GridCellAccessible(StringGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

    bool isValid() const override {
        return grid_ && row_ < grid_->model()->rowCount() &&
               column_ < static_cast<int>(grid_->VisibleColumns().size());
    }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(grid_); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name || !isValid()) return {};
        const int column = ModelColumn();
        if (row_ < 0) return grid_->Heading(column);
        return grid_->model()->data(grid_->model()->index(row_, column), Qt::AccessibleTextRole).toString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    QRect rect() const override {
        if (!isValid()) return {};
        const int column = ModelColumn();
        if (row_ < 0) {
            const QHeaderView* header = grid_->horizontalHeader();
            const QRect r(header->sectionViewportPosition(column), 0, header->sectionSize(column), header->height());
            return QRect(header->viewport()->mapToGlobal(r.topLeft()), r.size());
        }
        const QRect r = grid_->visualRect(grid_->model()->index(row_, column));
        return QRect(grid_->viewport()->mapToGlobal(r.topLeft()), r.size());
    }

    QAccessible::Role role() const override { return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }

    QAccessible::State state() const override {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        const QRect visible = grid_->viewport()->rect();
        if (!grid_->isVisible()) s.invisible = true;
        if (row_ < 0) return s;
        const QRect cell = grid_->visualRect(grid_->model()->index(row_, ModelColumn()));
        if (!visible.intersects(cell)) s.offscreen = true;
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        s.focused = grid_->hasFocus() && grid_->currentIndex().row() == row_ &&
                    GridAccessible::ChildIndex(*grid_, grid_->currentIndex()) ==
                        GridAccessible::ChildIndex(*grid_, grid_->model()->index(row_, ModelColumn()));
        return s;
    }

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TableCellInterface) return static_cast<QAccessibleTableCellInterface*>(this);
        if (type == QAccessible::ActionInterface && row_ >= 0) return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override {
        return isValid() && row_ >= 0 && grid_->selectionModel()->isRowSelected(row_, {});
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        if (row_ < 0 || !isValid()) return {};
        auto* table = static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(grid_));
        return {table->CellInterface(-1, column_)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface: a screen reader's way to select the row.
    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override {
        if (name == toggleAction() && isValid()) grid_->SelectRow(row_ + 1);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    int ModelColumn() const { return grid_->VisibleColumns().at(static_cast<std::size_t>(column_)); }

    QPointer<StringGrid> grid_;
    int row_;
    int column_;
};

}  // namespace

QAccessibleInterface* GridAccessibleFactory(const QString& className, QObject* object) {
    auto* grid = qobject_cast<StringGrid*>(object);
    if (grid && className == QLatin1String(grid->metaObject()->className())) return new GridAccessible(grid);
    return nullptr;
}

GridAccessible::GridAccessible(StringGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}

GridAccessible::~GridAccessible() { Forget(); }

StringGrid* GridAccessible::Grid() const { return static_cast<StringGrid*>(widget()); }

int GridAccessible::ChildIndex(const StringGrid& grid, const QModelIndex& index) {
    if (!index.isValid()) return -1;
    const std::vector<int> visible = grid.VisibleColumns();
    const auto at = std::find(visible.begin(), visible.end(), index.column());
    if (at == visible.end()) return -1;
    const int columns = static_cast<int>(visible.size());
    return columns + index.row() * columns + static_cast<int>(at - visible.begin());
}

int GridAccessible::columnCount() const { return static_cast<int>(Grid()->VisibleColumns().size()); }

int GridAccessible::rowCount() const { return Grid()->model()->rowCount(); }

int GridAccessible::childCount() const { return columnCount() * (rowCount() + 1); }

QAccessibleInterface* GridAccessible::CellInterface(int row, int column) const {
    if (column < 0 || column >= columnCount() || row < -1 || row >= rowCount()) return nullptr;
    const long long key = Key(row, column);
    if (const auto found = cells_.find(key); found != cells_.end())
        if (QAccessibleInterface* cell = QAccessible::accessibleInterface(found->second)) return cell;
    auto* cell = new GridCellAccessible(Grid(), row, column);  // QAccessible owns it once registered
    cells_[key] = QAccessible::registerAccessibleInterface(cell);
    return cell;
}

QAccessibleInterface* GridAccessible::child(int index) const {
    const int columns = columnCount();
    if (index < 0 || columns == 0 || index >= childCount()) return nullptr;
    return CellInterface(index / columns - 1, index % columns);
}

int GridAccessible::indexOfChild(const QAccessibleInterface* child) const {
    if (!child || child->parent() != this) return -1;
    const QAccessibleTableCellInterface* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (!cell) return -1;
    return (cell->rowIndex() + 1) * columnCount() + cell->columnIndex();
}

QAccessibleInterface* GridAccessible::cellAt(int row, int column) const {
    return row < 0 ? nullptr : CellInterface(row, column);
}

QAccessibleInterface* GridAccessible::childAt(int x, int y) const {
    StringGrid* grid = Grid();
    const QPoint inViewport = grid->viewport()->mapFromGlobal(QPoint(x, y));
    const QModelIndex index = grid->indexAt(inViewport);
    if (index.isValid()) return child(ChildIndex(*grid, index));
    const QHeaderView* header = grid->horizontalHeader();
    const QPoint inHeader = header->viewport()->mapFromGlobal(QPoint(x, y));
    if (header->isVisible() && header->viewport()->rect().contains(inHeader)) {
        const int column = header->logicalIndexAt(inHeader);
        const int child = ChildIndex(*grid, grid->model()->index(0, column));
        if (child >= 0) return CellInterface(-1, child - columnCount());
    }
    return nullptr;
}

QAccessibleInterface* GridAccessible::focusChild() const {
    const StringGrid* grid = Grid();
    if (!grid->hasFocus()) return nullptr;
    const int child = ChildIndex(*grid, grid->currentIndex());
    return child < 0 ? nullptr : this->child(child);
}

void* GridAccessible::interface_cast(QAccessible::InterfaceType type) {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QList<int> GridAccessible::selectedRows() const {
    QList<int> rows;
    for (const QModelIndex& index : Grid()->selectionModel()->selectedRows()) rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

int GridAccessible::selectedRowCount() const { return static_cast<int>(selectedRows().size()); }

int GridAccessible::selectedCellCount() const { return selectedRowCount() * columnCount(); }

QList<QAccessibleInterface*> GridAccessible::selectedCells() const {
    QList<QAccessibleInterface*> cells;
    for (const int row : selectedRows())
        for (int column = 0; column < columnCount(); ++column) cells << CellInterface(row, column);
    return cells;
}

QString GridAccessible::columnDescription(int column) const {
    const std::vector<int> visible = Grid()->VisibleColumns();
    if (column < 0 || column >= static_cast<int>(visible.size())) return {};
    return Grid()->Heading(visible[static_cast<std::size_t>(column)]);
}

bool GridAccessible::isRowSelected(int row) const {
    return row >= 0 && row < rowCount() && Grid()->selectionModel()->isRowSelected(row, {});
}

bool GridAccessible::selectRow(int row) {
    if (row < 0 || row >= rowCount()) return false;
    Grid()->SelectRow(row + 1);
    return true;
}

void GridAccessible::modelChange(QAccessibleTableModelChangeEvent*) { Forget(); }

void GridAccessible::Forget() const {
    for (const auto& [key, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
}

}  // namespace halvorn
