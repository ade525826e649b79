#include "domains/DomainPage.h"

#include <QAction>
#include <QLabel>
#include <QMenu>

#include <utility>

#include "core/BusyIndicator.h"
#include "core/ComVar.h"
#include "core/Prompt.h"
#include "core/StatusPanels.h"
#include "domains/AddDomain.h"
#include "service/ApiClient.h"
#include "service/ApiParams.h"
#include "widgets/StringGrid.h"

namespace halvorn {
namespace {

// Columns of a domain row: the name, the record count, the status, the
// invitation to view the records, and the hidden id.
constexpr int kNameColumn = 0;
constexpr int kStatusColumn = 2;
constexpr int kIdColumn = 4;

constexpr std::string_view kStarted = "启动";
constexpr std::string_view kPaused = "暂停";

QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

DomainPage::DomainPage(StringGrid* grid, QMenu* menu, DomainActions actions, ApiClient& api, BusyIndicator& busy,
                       StatusPanels& panels, Prompt& prompt, SessionState& session, QLabel* panel2,
                       std::function<bool()> recordPageShowing)
    : QObject(grid),
      Grid1(grid),
      PopupMenu1(menu),
      actions_(actions),
      api_(api),
      busy_(busy),
      panels_(panels),
      prompt_(prompt),
      session_(session),
      Panel2(panel2),
      recordPageShowing_(std::move(recordPageShowing)) {
    Grid1->SetCellColor([this](int column, int row, bool selected) { return Grid1DrawCell(column, row, selected); });
    connect(Grid1, &StringGrid::SelectCell, this, [this](int column, int row) { Grid1SelectCell(column, row); });
    connect(Grid1, &StringGrid::GridDoubleClick, this, [this] { Grid1DblClick(); });
    // Enter runs the menu's default command (the view); the menu key and
    // Shift+F10 open the menu at the selected row.
    if (PopupMenu1) Grid1->SetPopupMenu(PopupMenu1);
}

void DomainPage::Act_RefreshDomainExecute() {
    // Shrinking first may move the selection to row 1 while it still holds
    // its old contents; the selection handler sees that row as it was.
    Grid1->SetRowCount(2);
    Grid1->ClearRow(1);
    busy_.ShowBusy("正在获取域名列表...");
    std::vector<DomainItem> domains;
    const ApiResult result = ListDomains(api_, domains);  // a wrong shape gives no items
    if (result.ok) Fill(domains);
    panels_.SetPanelText(kStatePanel, result.message);
    busy_.HideBusy();
}

void DomainPage::Fill(const std::vector<DomainItem>& domains) {
    if (domains.empty()) return;
    std::vector<GridRow> rows;
    rows.reserve(domains.size());
    for (const DomainItem& d : domains)  // in the order of the columns
        rows.push_back({d.name, d.records, d.status == "enable" ? kStarted : kPaused, "双击查看", d.id});
    Grid1->SetRows(std::move(rows));
}

bool DomainPage::ShowsNoDomains() const { return Grid1->RowCount() <= 2 && Grid1->Cell(kIdColumn, 1).empty(); }

void DomainPage::ShowListed(const std::vector<DomainItem>& domains) {
    if (domains.empty() || !ShowsNoDomains()) return;
    Fill(domains);
    Grid1->viewport()->repaint();
}

QColor DomainPage::Grid1DrawCell(int, int row, bool selected) const {
    if (Grid1->Cell(kStatusColumn, row) == kStarted) return selected ? QColor(255, 255, 255) : QColor(0, 0, 128);
    return selected ? QColor(128, 128, 128) : QColor(255, 0, 0);
}

void DomainPage::Grid1SelectCell(int, int row) {
    if (recordPageShowing_ && recordPageShowing_()) return;
    Panel2->setText(QStringLiteral("域名：") + Q(Grid1->Cell(kNameColumn, row)));
    session_.CurrentDomainId = Grid1->Cell(kIdColumn, row);
    const bool hasId = !session_.CurrentDomainId.empty();
    actions_.Act_DelDomain->setEnabled(hasId);
    actions_.Act_ViewRecord->setEnabled(hasId);
    const std::string status = Grid1->Cell(kStatusColumn, row);
    actions_.Act_StartDomain->setEnabled(status == kPaused);
    actions_.Act_PauseDomain->setEnabled(status == kStarted);
}

// Through the action, so that a disabled view command does nothing.
void DomainPage::Grid1DblClick() { actions_.Act_ViewRecord->trigger(); }

std::string DomainPage::SelectedId() const { return Grid1->Cell(kIdColumn, Grid1->SelectedRow()); }

void DomainPage::Finish(const ApiResult& result) {
    if (result.ok) {
        Act_RefreshDomainExecute();
    } else {
        prompt_.Message(result.message);
    }
}

void DomainPage::Act_AddDomainExecute() {
    if (!AddDomainFrm || AddDomainFrm->exec() != QDialog::Accepted) return;
    busy_.ShowBusy("正在添加域名...");
    const ApiResult result = api_.ApiCall(kDomainCreate, params::DomainCreate(AddDomainFrm->DomainName()));
    busy_.HideBusy();
    Finish(result);
}

void DomainPage::Act_DelDomainExecute() {
    // Read before the box opens: an update pass may refill the grid behind it.
    const int row = Grid1->SelectedRow();
    const std::string id = Grid1->Cell(kIdColumn, row);
    if (id.empty()) return;
    const std::string name = Grid1->Cell(kNameColumn, row);
    if (!prompt_.Confirm("确实要删除域名[" + name + "]吗？")) return;
    busy_.ShowBusy("正在删除域名...");
    const ApiResult result = api_.ApiCall(kDomainRemove, params::DomainRemove(id));
    busy_.HideBusy();
    Finish(result);
}

void DomainPage::Act_StartDomainExecute() { SetStatus(params::kEnable); }

void DomainPage::Act_PauseDomainExecute() { SetStatus(params::kDisable); }

void DomainPage::SetStatus(std::string_view status) {
    const std::string id = SelectedId();
    if (id.empty()) return;
    Finish(api_.ApiCall(kDomainStatus, params::DomainStatus(id, status)));
}

}  // namespace halvorn
