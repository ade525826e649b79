#pragma once
// The rows of a StringGrid, held as their text and nothing more: one
// allocation per row however many cells it has, so that a list of a
// hundred thousand rows costs its text and a little, not an object per cell.
// Rows are counted from 0 here; StringGrid adds the heading row.
#include <QAbstractTableModel>
#include <QSize>
#include <QStringList>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace halvorn {

// One row's cells packed into one string: the cell count, the end of each
// cell's text, then the texts. An empty row holds nothing at all.
class GridRow {
public:
    GridRow() = default;
    GridRow(std::initializer_list<std::string_view> cells);

    int CellCount() const;
    // Empty for a cell past the last one written.
    std::string_view Cell(int column) const;
    void SetCell(int column, std::string_view text);

private:
    std::uint32_t End(int column) const;
    std::string data_;
};

class GridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(QObject* parent = nullptr);

    // Each heading with the size its section is given (so that the header
    // need not measure it).
    void SetHeadings(const QStringList& headings, const std::vector<QSize>& sizes);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The display and accessible texts are the cell's as it is shown (see
    // DisplayText); Cell gives the text as it was stored.
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Grows with empty rows or cuts rows off the end, as views expect a
    // model to do, so that a selection on a row that goes moves.
    void SetRowCount(int rows);
    std::string_view Cell(int row, int column) const;
    void SetCell(int row, int column, std::string_view text);
    // The whole list at once: the row count follows as SetRowCount makes it
    // (at least one row), then every row takes its new text.
    void SetRows(std::vector<GridRow> rows);

private:
    QStringList headings_;
    std::vector<QSize> sizes_;
    std::vector<GridRow> rows_;
};

}  // namespace halvorn
