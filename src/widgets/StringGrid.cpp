#include "widgets/StringGrid.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>

#include "widgets/Contrast.h"
#include "widgets/GridAccessible.h"

namespace halvorn {
namespace {

// The ground of the selected row: the highlight of the desktop the grids
// were first drawn on, fixed like the white under the other rows, so that
// the described text colours read on it under any theme.
const QColor kSelectedGround(10, 36, 106);

// Paints each data cell's text in the colour the grid's owner chooses.
class CellColorDelegate : public QStyledItemDelegate {
public:
    explicit CellColorDelegate(StringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        const QColor color = grid_->DrawnTextColor(index.column(), index.row() + 1, selected);
        option->palette.setColor(QPalette::Text, color);
        option->palette.setColor(QPalette::HighlightedText, color);
    }

private:
    StringGrid* grid_;
};

void InstallAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(&GridAccessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

// The row comes after the vertical header is hidden: a visible header would be
// measured for it, and a heading is measured in bold (below).
StringGrid::StringGrid(QWidget* parent) : QTableView(parent), model_(new GridModel(this)) {
    InstallAccessibility();
    // Hidden before the model comes: the model's reset measures the headers.
    verticalHeader()->hide();
    setModel(model_);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Tab and Shift+Tab leave the grid; the arrows move within it.
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setItemDelegate(new CellColorDelegate(this));

    // The cells' ground is fixed, as their text colours are: a theme's dark
    // base under navy text would leave it unreadable. The heading keeps the
    // theme's colours, text and ground alike.
    QPalette p = palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, CellBackground(false));
        p.setColor(group, QPalette::AlternateBase, CellBackground(false));
        p.setColor(group, QPalette::Text, Qt::black);
        p.setColor(group, QPalette::Highlight, CellBackground(true));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    setPalette(p);

    connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, [this](int) { emit GridDoubleClick(); });
}

void StringGrid::SetColumns(const std::vector<GridColumn>& columns) {
    // Left to itself the header measures each heading in the bold face, so
    // that a highlighted heading would fit; these are never highlighted, and
    // the bold face of a CJK font costs megabytes to load for that measure.
    // Hidden, the header is not measured until each heading has its size.
    QHeaderView* header = horizontalHeader();
    const bool shown = !header->isHidden();
    header->hide();
    QStringList headings;
    for (const auto& c : columns) headings << c.heading;
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    std::vector<QSize> sizes;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        option.section = i;
        option.text = headings[i];
        sizes.push_back(header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header));
    }
    model_->SetHeadings(headings, sizes);
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        setColumnWidth(i, columns[static_cast<std::size_t>(i)].width);
        setColumnHidden(i, columns[static_cast<std::size_t>(i)].width == 0);
    }
    header->setVisible(shown);
    updateGeometries();
    // A grid always has a current row, the first data row to begin with.
    const QSignalBlocker quiet(this);
    setCurrentIndex(model_->index(0, 0));
}

int StringGrid::ColumnCount() const { return model_->columnCount(); }

QString StringGrid::Heading(int column) const {
    return model_->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
}

std::vector<int> StringGrid::VisibleColumns() const {
    std::vector<int> visible;
    for (int c = 0; c < model_->columnCount(); ++c)
        if (!isColumnHidden(c)) visible.push_back(c);
    return visible;
}

int StringGrid::RowCount() const { return model_->rowCount() + 1; }

void StringGrid::SetRowCount(int rows) {
    model_->SetRowCount(rows < 2 ? 1 : rows - 1);
    AnnounceAfterFill();
}

std::string StringGrid::Cell(int column, int row) const { return std::string(model_->Cell(row - 1, column)); }

void StringGrid::SetCell(int column, int row, const std::string& text) { model_->SetCell(row - 1, column, text); }

void StringGrid::ClearRow(int row) {
    for (int c = 0; c < model_->columnCount(); ++c) SetCell(c, row, {});
}

void StringGrid::SetRows(std::vector<GridRow> rows) {
    model_->SetRows(std::move(rows));
    AnnounceAfterFill();
}

int StringGrid::SelectedRow() const {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (!rows.isEmpty()) {
        const auto top = std::min_element(rows.begin(), rows.end(),
                                          [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
        return top->row() + 1;
    }
    return currentIndex().isValid() ? currentIndex().row() + 1 : 1;
}

void StringGrid::SelectRow(int row) {
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    setCurrentIndex(model_->index(row - 1, column));
}

void StringGrid::SetCellColor(CellColor color) {
    color_ = std::move(color);
    viewport()->update();
}

QColor StringGrid::TextColor(int column, int row, bool selected) const {
    return color_ ? color_(column, row, selected) : QColor();
}

QColor StringGrid::CellBackground(bool selected) { return selected ? kSelectedGround : QColor(Qt::white); }

QColor StringGrid::DrawnTextColor(int column, int row, bool selected) const {
    QColor color = TextColor(column, row, selected);
    if (!color.isValid()) color = selected ? QColor(Qt::white) : QColor(Qt::black);
    return Legible(color, CellBackground(selected));
}

void StringGrid::SetPopupMenu(QMenu* menu) {
    if (menu_ == menu) return;
    menu_ = menu;
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, menu, [this, menu](const QPoint& at) {
        if (menu_ == menu) menu->popup(viewport()->mapToGlobal(at));
    });
}

QMenu* StringGrid::PopupMenu() const { return menu_; }

void StringGrid::PopupAtSelection() {
    if (!menu_) return;
    const QRect cell = visualRect(model_->index(SelectedRow() - 1, 0));
    QPoint at = cell.bottomLeft();
    if (!viewport()->rect().contains(at)) at = QPoint(0, 0);
    menu_->popup(viewport()->mapToGlobal(at));
    // As a desktop's menus do when opened from the keyboard: the first
    // command is ready for Enter, and a screen reader says where it is.
    for (QAction* action : menu_->actions()) {
        if (action->isVisible() && !action->isSeparator() && action->isEnabled()) {
            menu_->setActiveAction(action);
            break;
        }
    }
}

bool StringGrid::event(QEvent* event) {
    // The desktop's own menu key event: open at the row, not at the mouse.
    if (event->type() == QEvent::ContextMenu && menu_ &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        PopupAtSelection();
        event->accept();
        return true;
    }
    return QTableView::event(event);
}

void StringGrid::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (menu_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // Through the action, so that a disabled default command does nothing.
        if (QAction* command = menu_->defaultAction()) command->trigger();
        event->accept();
        return;
    }
    if (menu_ && (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier))) {
        PopupAtSelection();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void StringGrid::mousePressEvent(QMouseEvent* event) {
    const QModelIndex before = currentIndex();
    QTableView::mousePressEvent(event);
    // A click that leaves the current cell where it was selects it all the
    // same; a click that moves it has been announced already.
    if (event->button() != Qt::LeftButton || currentIndex() != before) return;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && at.row() == before.row()) emit SelectCell(at.column(), at.row() + 1);
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit GridDoubleClick();
}

void StringGrid::focusInEvent(QFocusEvent* event) {
    QTableView::focusInEvent(event);
    // After the focus event of the grid as a whole, which the focus change
    // sends once this returns: the cell is what a screen reader should say.
    QTimer::singleShot(0, this, [this] {
        if (hasFocus()) AnnounceCurrentCell();
    });
}

void StringGrid::AnnounceName() {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent named(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&named);
}

void StringGrid::AnnounceCurrentCell() {
    if (!QAccessible::isActive()) return;
    const int child = GridAccessible::ChildIndex(*this, currentIndex());
    if (child < 0) return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(child);
    QAccessible::updateAccessibility(&focus);
}

void StringGrid::AnnounceAfterFill() {
    if (announcePending_ || !QAccessible::isActive()) return;
    announcePending_ = true;
    QTimer::singleShot(0, this, [this] {
        announcePending_ = false;
        if (hasFocus()) AnnounceCurrentCell();
    });
}

// QTableView's own version numbers its cells for the accessibility of a
// plain table view, hidden columns and all; the grid's are numbered by
// GridAccessible, so its events are sent here and the view's are skipped.
void StringGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);  // NOLINT(bugprone-parent-virtual-call)
    if (current.isValid()) {
        if (hasFocus()) AnnounceCurrentCell();
        emit SelectCell(current.column(), current.row() + 1);
    }
}

void StringGrid::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
    QAbstractItemView::selectionChanged(selected, deselected);  // NOLINT(bugprone-parent-virtual-call)
    if (QAccessible::isActive()) {
        const auto announce = [this](const QItemSelection& change, QAccessible::Event type) {
            if (change.isEmpty()) return;
            const int child = GridAccessible::ChildIndex(*this, change.indexes().value(0));
            if (child < 0) return;
            QAccessibleEvent event(this, type);
            event.setChild(child);
            QAccessible::updateAccessibility(&event);
        };
        announce(selected, QAccessible::SelectionAdd);
        announce(deselected, QAccessible::SelectionRemove);
    }
    // A row selected without the current cell moving there (a screen reader
    // selects through the accessibility interface) is still the user's
    // choice: the current row follows the selection's top row, which tells
    // the owner as any other selection does.
    const int top = SelectedRow() - 1;
    if (!selectionModel()->selectedRows().isEmpty() && top != currentIndex().row()) {
        const int column = currentIndex().isValid() ? currentIndex().column() : 0;
        selectionModel()->setCurrentIndex(model_->index(top, column), QItemSelectionModel::NoUpdate);
    }
}

}  // namespace halvorn
