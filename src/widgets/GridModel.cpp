#include "widgets/GridModel.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "widgets/DisplayText.h"

namespace halvorn {
namespace {

constexpr std::size_t kWord = sizeof(std::uint32_t);

std::uint32_t ReadWord(const std::string& data, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, data.data() + at * kWord, kWord);
    return value;
}

void AppendWord(std::string& data, std::size_t value) {
    if (value > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a grid row of over 4 GiB");
    const auto word = static_cast<std::uint32_t>(value);
    data.append(reinterpret_cast<const char*>(&word), kWord);
}

// Packs `count` cells, the text of each given by `cell`.
template <typename CellAt>
std::string Pack(int count, CellAt cell) {
    std::size_t length = 0;
    for (int c = 0; c < count; ++c) length += cell(c).size();
    std::string data;
    data.reserve(kWord * static_cast<std::size_t>(count + 1) + length);
    AppendWord(data, static_cast<std::size_t>(count));
    std::size_t end = 0;
    for (int c = 0; c < count; ++c) AppendWord(data, end += cell(c).size());
    for (int c = 0; c < count; ++c) data += cell(c);
    return data;
}

}  // namespace

GridRow::GridRow(std::initializer_list<std::string_view> cells)
    : data_(Pack(static_cast<int>(cells.size()), [&cells](int c) { return cells.begin()[c]; })) {}

int GridRow::CellCount() const { return data_.empty() ? 0 : static_cast<int>(ReadWord(data_, 0)); }

std::uint32_t GridRow::End(int column) const { return ReadWord(data_, static_cast<std::size_t>(column) + 1); }

std::string_view GridRow::Cell(int column) const {
    if (column < 0 || column >= CellCount()) return {};
    const std::size_t text = kWord * static_cast<std::size_t>(CellCount() + 1);
    const std::uint32_t begin = column == 0 ? 0 : End(column - 1);
    return std::string_view(data_).substr(text + begin, End(column) - begin);
}

void GridRow::SetCell(int column, std::string_view text) {
    if (column < 0) return;
    if (column >= CellCount() && text.empty()) return;  // it reads empty already
    const int count = std::max(CellCount(), column + 1);
    const GridRow old = std::move(*this);
    data_ = Pack(count, [&](int c) { return c == column ? text : old.Cell(c); });
}

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent), rows_(1) {}

void GridModel::SetHeadings(const QStringList& headings, const std::vector<QSize>& sizes) {
    beginResetModel();
    headings_ = headings;
    sizes_ = sizes;
    endResetModel();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(headings_.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    if (role == Qt::DisplayRole) return DisplayText(Cell(index.row(), index.column()));
    if (role == Qt::AccessibleTextRole) return WithControlsShown(Cell(index.row(), index.column()));
    return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headings_.size()) return {};
    if (role == Qt::DisplayRole) return headings_[section];
    if (role == Qt::SizeHintRole && static_cast<std::size_t>(section) < sizes_.size())
        return sizes_[static_cast<std::size_t>(section)];
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void GridModel::SetRowCount(int rows) {
    const int now = rowCount();
    if (rows < now) {
        beginRemoveRows({}, rows, now - 1);
        rows_.resize(static_cast<std::size_t>(rows));
        endRemoveRows();
    } else if (rows > now) {
        beginInsertRows({}, now, rows - 1);
        rows_.resize(static_cast<std::size_t>(rows));
        endInsertRows();
    }
}

std::string_view GridModel::Cell(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    return rows_[static_cast<std::size_t>(row)].Cell(column);
}

void GridModel::SetCell(int row, int column, std::string_view text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
    rows_[static_cast<std::size_t>(row)].SetCell(column, text);
    const QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
}

void GridModel::SetRows(std::vector<GridRow> rows) {
    if (rows.empty()) rows.emplace_back();
    SetRowCount(static_cast<int>(rows.size()));
    rows_ = std::move(rows);
    if (columnCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DisplayRole});
}

}  // namespace halvorn
