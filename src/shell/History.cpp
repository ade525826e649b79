/*
 * Shows past update passes in a dialog: a table with one row per pass and, below it, the full text
 * of the chosen row. Reload is the centre: it fills entries_ from the database, builds the note
 * and the table from it, and ends in ShowChosen. Row i of the table is entries_[i], and both the
 * detail text and the copied text come from that list, not from the cells. Showing the dialog and
 * the refresh button lead to Reload; choosing a row leads to ShowChosen alone.
 */
#include "shell/History.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <exception>
#include <iterator>
#include <utility>

#include "client/PassFollower.h"
#include "widgets/Pictures.h"

namespace halvorn {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// An entry without an address shows its family and the failure text in its place, so "a" followed
// by a failed family F reads "a / F 获取失败". An empty list gives an empty cell.
std::string Addresses(const PassEntry& e) {
    std::string out;
    for (const PassAddress& a : e.addresses)
        out += (out.empty() ? "" : " / ") + (a.address.empty() ? a.family + " 获取失败" : a.address);
    return out;
}

// As the text of the history says it.
std::string Hook(const PassEntry& e) {
    // No hook leaves the cell empty. The timeout is tested before the status, so a hook that timed
    // out reads so whatever status it carries.
    if (!e.hook) return {};
    if (e.hook->timedOut) return "超时，已终止";
    if (e.hook->status < 0) return "未能启动";
    return "退出码 " + std::to_string(e.hook->status);
}

// One decimal, cut and not rounded: 12390 ms gives 12390 / 1000 = 12 and 390 / 100 = 3, so "12.3".
// Expects ms to be zero or more.
std::string Seconds(std::int64_t ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 / 100);
}

// The order is that of cells[] in Reload, and the count sets the table's columns. A heading added
// or moved here needs the same change there, and the icon put on column 2 must stay with the
// result.
const char* const kHeadings[] = {"开始时间", "用时(秒)", "结果", "本机IP", "已更新", "被拒绝", "列表失败", "钩子", "消息"};

}  // namespace

THistoryFrm::THistoryFrm(std::string databasePath, std::function<std::string()> problem, QWidget* parent)
    : QDialog(parent), path_(std::move(databasePath)), problem_(std::move(problem)) {
    setObjectName(QStringLiteral("HistoryFrm"));
    setWindowTitle(QStringLiteral("更新历史"));
    resize(760, 480);

    NoteLabel = new QLabel(this);
    NoteLabel->setObjectName(QStringLiteral("NoteLabel"));
    NoteLabel->setWordWrap(true);
    NoteLabel->hide();

    HistoryGrid = new QTableWidget(0, static_cast<int>(std::size(kHeadings)), this);
    HistoryGrid->setObjectName(QStringLiteral("HistoryGrid"));
    HistoryGrid->setAccessibleName(QStringLiteral("更新历史，最新的在前"));
    QStringList headings;
    for (const char* h : kHeadings) headings << QString::fromUtf8(h);
    HistoryGrid->setHorizontalHeaderLabels(headings);
    HistoryGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HistoryGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    HistoryGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    HistoryGrid->verticalHeader()->hide();
    HistoryGrid->horizontalHeader()->setStretchLastSection(true);
    HistoryGrid->setWordWrap(false);

    HistoryText = new QPlainTextEdit(this);
    HistoryText->setObjectName(QStringLiteral("HistoryText"));
    HistoryText->setAccessibleName(QStringLiteral("所选更新的详情"));
    HistoryText->setReadOnly(true);
    // Comes after setReadOnly, which sets the interaction flags itself and would drop selection by
    // keyboard.
    HistoryText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    HistoryText->setLineWrapMode(QPlainTextEdit::NoWrap);

    CopyBtn = new QPushButton(QStringLiteral("复制(&C)"), this);
    CopyBtn->setObjectName(QStringLiteral("CopyBtn"));
    CopyBtn->setAccessibleDescription(QStringLiteral("把列出的全部更新作为文本复制到剪贴板"));
    RefreshBtn = new QPushButton(QStringLiteral("刷新(&R)"), this);
    RefreshBtn->setObjectName(QStringLiteral("RefreshBtn"));
    CloseBtn = new QPushButton(QStringLiteral("关闭"), this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    // In a dialog push buttons are auto-default, so Enter pressed in the table would otherwise
    // click one of them.
    for (QPushButton* b : {CopyBtn, RefreshBtn, CloseBtn}) b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(CopyBtn);
    buttons->addWidget(RefreshBtn);
    buttons->addWidget(CloseBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(NoteLabel);
    layout->addWidget(HistoryGrid, 3);
    layout->addWidget(HistoryText, 2);
    layout->addLayout(buttons);

    connect(HistoryGrid, &QTableWidget::currentCellChanged, this, [this] { ShowChosen(); });
    connect(CopyBtn, &QPushButton::clicked, this, [this] { CopyBtnClick(); });
    connect(RefreshBtn, &QPushButton::clicked, this, [this] { Reload(); });
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::close);
}

// Also runs when the window system shows the dialog again, as after minimising, so that reads the
// history too.
void THistoryFrm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    Reload();
}

void THistoryFrm::Open() {
    // A hidden dialog is read by showEvent when show() runs; one already visible gets no show
    // event and has to be read here.
    if (isVisible()) Reload();
    show();
    raise();
    activateWindow();
}

void THistoryFrm::Reload() {
    // The choice is remembered by id, because new passes shift the row numbers. It must be taken
    // before entries_ is replaced; 0 stands for no choice.
    const std::int64_t chosen =
        HistoryGrid->currentRow() >= 0 && static_cast<std::size_t>(HistoryGrid->currentRow()) < entries_.size()
            ? entries_[static_cast<std::size_t>(HistoryGrid->currentRow())].id
            : 0;
    std::string note;
    try {
        entries_ = ReadPassHistory(path_, kPassHistoryLimit);
    } catch (const std::exception& e) {
        // Without this the rows of the last good read would stand under a note saying that the
        // read failed.
        entries_.clear();
        note = std::string("读取更新历史失败：") + e.what();
    }
    // Calling an empty std::function throws, so it is tested first. Both problems can hold at
    // once; the second then goes on a line of its own.
    if (problem_) {
        if (const std::string problem = problem_(); !problem.empty())
            note += (note.empty() ? "" : "\n") + std::string("更新历史未能写入：") + problem;
    }
    NoteLabel->setText(Q(note));
    NoteLabel->setVisible(!note.empty());

    // entries_ is already the new list while the table still has the old rows. Changing the row
    // count can move the current cell, and ShowChosen would then run against a half-built table.
    const QSignalBlocker quiet(HistoryGrid);
    HistoryGrid->clearContents();
    HistoryGrid->setRowCount(static_cast<int>(entries_.size()));
    // The first row is the fallback when the remembered pass is no longer listed; -1 leaves an
    // empty table without a current cell.
    int current = entries_.empty() ? -1 : 0;
    const QIcon incomplete = ProgramErrorIcon();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const PassEntry& e = entries_[i];
        const int row = static_cast<int>(i);
        const std::string cells[] = {
            QDateTime::fromSecsSinceEpoch(e.startedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(),
            Seconds(e.durationMs),
            PassVerdict(e),
            Addresses(e),
            std::to_string(e.rewritten.size()),
            std::to_string(e.rejected.size()),
            std::to_string(e.listFailures.size()),
            Hook(e),
            e.message,
        };
        for (int column = 0; column < static_cast<int>(std::size(cells)); ++column) {
            auto* item = new QTableWidgetItem(Q(cells[column]));
            HistoryGrid->setItem(row, column, item);
        }
        // Not by colour alone: the error icon marks a pass that did not complete.
        if (!e.completed) HistoryGrid->item(row, 2)->setIcon(incomplete);
        if (e.id == chosen) current = row;
    }
    HistoryGrid->resizeColumnsToContents();
    if (current >= 0) HistoryGrid->setCurrentCell(current, 0);
    // Called by hand because the table's signals are blocked until this function returns.
    ShowChosen();
}

void THistoryFrm::ShowChosen() {
    const int row = HistoryGrid->currentRow();
    // The current row is -1 when nothing is chosen. The hint about no records appears only for an
    // empty list; otherwise the text is just cleared.
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.size()) {
        HistoryText->setPlainText(entries_.empty() ? QStringLiteral("还没有更新记录。") : QString());
        return;
    }
    HistoryText->setPlainText(Q(PassHistoryText({entries_[static_cast<std::size_t>(row)]})));
}

// Formats the list as last read, without going back to the database, so the copy matches the rows
// on screen.
std::string THistoryFrm::Text() const { return PassHistoryText(entries_); }

void THistoryFrm::CopyBtnClick() { QGuiApplication::clipboard()->setText(Q(Text())); }

}  // namespace halvorn
