#include "widgets/StringGrid.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>

namespace halvorn {
namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Paints each data cell's text in the colour the grid's owner chooses.
class CellColorDelegate : public QStyledItemDelegate {
public:
    explicit CellColorDelegate(StringGrid* grid) : QStyledItemDelegate(grid), grid_(grid) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool selected = option->state & QStyle::State_Selected;
        const QColor color = grid_->TextColor(index.column(), index.row() + 1, selected);
        if (!color.isValid()) return;
        option->palette.setColor(QPalette::Text, color);
        option->palette.setColor(QPalette::HighlightedText, color);
    }

private:
    StringGrid* grid_;
};

}  // namespace

// The row comes after the vertical header is hidden: a visible header would be
// measured for it, and a heading is measured in bold (below).
StringGrid::StringGrid(QWidget* parent) : QTableWidget(parent) {
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    setRowCount(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setItemDelegate(new CellColorDelegate(this));
    connect(this, &QTableWidget::currentCellChanged, this, [this](int row, int column, int, int) {
        if (row >= 0) emit SelectCell(column < 0 ? 0 : column, row + 1);
    });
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
    setColumnCount(static_cast<int>(columns.size()));
    QStringList headings;
    for (const auto& c : columns) headings << c.heading;
    setHorizontalHeaderLabels(headings);
    QStyleOptionHeader option;
    option.initFrom(header);
    option.orientation = Qt::Horizontal;
    for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
        setColumnWidth(i, columns[static_cast<std::size_t>(i)].width);
        setColumnHidden(i, columns[static_cast<std::size_t>(i)].width == 0);
        option.section = i;
        option.text = headings[i];
        horizontalHeaderItem(i)->setSizeHint(
            header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header));
    }
    header->setVisible(shown);
    updateGeometries();
    // A grid always has a current row, the first data row to begin with.
    const QSignalBlocker quiet(this);
    setCurrentCell(0, 0);
}

void StringGrid::SetRowCount(int rows) { setRowCount(rows < 2 ? 1 : rows - 1); }

std::string StringGrid::Cell(int column, int row) const {
    const QTableWidgetItem* it = item(row - 1, column);
    return it ? it->text().toStdString() : std::string();
}

void StringGrid::SetCell(int column, int row, const std::string& text) {
    QTableWidgetItem* it = item(row - 1, column);
    if (!it) {
        it = new QTableWidgetItem;  // owned by the grid
        setItem(row - 1, column, it);
    }
    it->setText(Q(text));
}

void StringGrid::ClearRow(int row) {
    for (int c = 0; c < columnCount(); ++c) SetCell(c, row, {});
}

int StringGrid::SelectedRow() const { return currentRow() < 0 ? 1 : currentRow() + 1; }

void StringGrid::SelectRow(int row) { setCurrentCell(row - 1, currentColumn() < 0 ? 0 : currentColumn()); }

void StringGrid::SetCellColor(CellColor color) {
    color_ = std::move(color);
    viewport()->update();
}

QColor StringGrid::TextColor(int column, int row, bool selected) const {
    return color_ ? color_(column, row, selected) : QColor();
}

void StringGrid::mousePressEvent(QMouseEvent* event) {
    const int row = currentRow();
    const int column = currentColumn();
    QTableWidget::mousePressEvent(event);
    // A click that leaves the current cell where it was selects it all the
    // same; a click that moves it has been announced already.
    if (event->button() != Qt::LeftButton || currentRow() != row || currentColumn() != column) return;
    const QModelIndex at = indexAt(event->position().toPoint());
    if (at.isValid() && at.row() == row) emit SelectCell(at.column(), at.row() + 1);
}

void StringGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    QTableWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit GridDoubleClick();
}

}  // namespace halvorn
