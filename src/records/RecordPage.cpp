/*
 * Keeps a grid of one domain's DNS records in step with the remote service and with a local store
 * that remembers which records follow the machine's address. A refresh asks the service for the
 * list, merges in the stored sync flags and replaces the grid rows. The other actions take the
 * selected row or the dialog's fields as input, call the service and, on success, refresh again,
 * so the grid shows what the service answers rather than a local guess. Cell texts double as
 * state: later actions read the id, status and sync flag back out of the grid.
 */
#include "records/RecordPage.h"

#include <QAction>
#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include <algorithm>
#include <utility>

#include "platform/Error.h"
#include "records/dRecord.h"
#include "service/ApiParams.h"
#include "service/RecordTypes.h"

namespace halvorn {
namespace {

// These texts are both written into cells and compared with them when colouring, toggling and
// editing, so filling and comparing must go on using the same constants.
constexpr const char* kEnabledText = "启用";
constexpr const char* kDisabledText = "禁用";
constexpr const char* kSyncedText = "是";
constexpr const char* kNotSyncedText = "否";
constexpr const char* kToggleText = "双击切换";

QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
std::string Text(const QString& s) { return s.toStdString(); }
std::string Text(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

RecordPage::RecordPage(StringGrid* grid, RecordActions actions, QLabel* panel2, ApiClient& api, RecordStore& store,
                       BusyIndicator& busy, Prompt& prompt, SessionState& session, const PassState& pass,
                       QObject* parent)
    : QObject(parent),
      Grid2(grid),
      actions_(actions),
      Panel2(panel2),
      api_(api),
      store_(store),
      busy_(busy),
      prompt_(prompt),
      session_(session),
      pass_(pass) {
    // The callback captures this, so the destructor has to take it out of the grid again; the
    // connections below end with the page by themselves.
    Grid2->SetCellColor([this](int column, int row, bool selected) { return Grid2DrawCell(column, row, selected); });
    connect(Grid2, &StringGrid::SelectCell, this, &RecordPage::Grid2SelectCell);
    // A click selects its row even when that row was current already (the
    // list under it may have changed since).
    connect(Grid2, &QAbstractItemView::pressed, this,
            [this](const QModelIndex& index) { Grid2SelectCell(index.column(), index.row() + 1); });
}

RecordPage::~RecordPage() {
    if (Grid2) Grid2->SetCellColor({});
}

void RecordPage::SetRecordFrm(TRecordFrm* recordFrm) { RecordFrm = recordFrm; }

void RecordPage::Act_RefreshRecordExecute() {
    if (session_.CurrentDomainId.empty()) return;
    // The old rows go before the request, so a failed one leaves a blank row, not records that may
    // no longer exist.
    Grid2->SetRowCount(2);
    Grid2->ClearRow(1);
    busy_.ShowBusy("正在获取记录列表...");
    std::vector<RecordItem> records;
    const ApiResult result = ListRecords(api_, session_.CurrentDomainId, records);
    if (!result.ok) {
        prompt_.Message(result.message);
        busy_.HideBusy();
        return;
    }
    // An exception from the store must still take the busy display down before it travels on.
    try {
        FillRecords(records);
    } catch (...) {
        busy_.HideBusy();
        throw;
    }
    busy_.HideBusy();
}

// Each row is added before its store lookup. If the lookup for the third of five records throws,
// the grid still gets three rows, the third showing "否", and the exception goes on to the caller.
void RecordPage::FillRecords(const std::vector<RecordItem>& records) {
    std::vector<GridRow> rows;
    rows.reserve(records.size());
    try {
        QueryScope query(store_);
        for (const RecordItem& r : records) {
            // In the order of RecordColumn, "否" until the store says otherwise.
            rows.push_back({r.name, r.type, R_lines().Value(r.line), r.value, r.mx, r.ttl, kNotSyncedText,
                            r.enabled == "1" ? kEnabledText : kDisabledText, kToggleText, r.id});
            // A record without a stored row, or with its flag off, keeps the "否" set above.
            if (!store_.Locate(r.id) || !store_.AutoFlag()) continue;
            if (AddressFamilyOf(r.type)) {
                rows.back().SetCell(kSyncColumn, kSyncedText);
            } else {
                // No address ever goes into it: the flag an older program
                // stored for it goes, and the row says so.
                store_.Edit();
                store_.SetAuto(false);
                store_.Post();
            }
        }
        // Inside the try, so that a failing commit also leaves the rows on screen.
        store_.Close();
    } catch (...) {
        Grid2->SetRows(std::move(rows));  // the rows filled so far stay
        throw;
    }
    Grid2->SetRows(std::move(rows));
}

// Disabled wins over synced: an unselected row that is both is red, not navy. Selection replaces
// these colours with white for enabled and grey for disabled.
QColor RecordPage::Grid2DrawCell(int /*column*/, int row, bool selected) const {
    const bool enabled = Grid2->Cell(kStatusColumn, row) == kEnabledText;
    if (selected) return enabled ? QColor(255, 255, 255) : QColor(128, 128, 128);
    if (!enabled) return {255, 0, 0};
    return Grid2->Cell(kSyncColumn, row) == kSyncedText ? QColor(0, 0, 128) : QColor(0, 0, 0);
}

// The blank row has no id, so selecting it switches the three record actions off.
void RecordPage::Grid2SelectCell(int /*column*/, int row) {
    const bool isRecord = !Grid2->Cell(kIdColumn, row).empty();
    actions_.Act_DelRecord->setEnabled(isRecord);
    actions_.Act_EditRecord->setEnabled(isRecord);
    actions_.Act_ChgStatus->setEnabled(isRecord);
}

void RecordPage::Grid2DblClick() {
    // Through the action, so that a disabled toggle does nothing.
    actions_.Act_ChgStatus->trigger();
}

void RecordPage::Act_ChgStatusExecute() {
    const int row = Grid2->SelectedRow();
    const std::string id = Grid2->Cell(kIdColumn, row);
    if (id.empty()) return;
    // The new status is the opposite of what the grid shows: a row reading "启用" sends kDisable,
    // and every other text sends kEnable.
    const std::string_view status =
        Grid2->Cell(kStatusColumn, row) == kEnabledText ? params::kDisable : params::kEnable;
    const ApiResult result = api_.ApiCall(kRecordStatus, params::RecordStatus(session_.CurrentDomainId, id, status));
    if (result.ok)
        Act_RefreshRecordExecute();
    else
        prompt_.Message(result.message);
}

// A ticked box counts only for a type that has an address family. This and ValueToSend() use
// RecordFrm without a null check, so callers must have made that check first.
bool RecordPage::Synced() const {
    return RecordFrm->bAuto->isChecked() && AddressFamilyOf(Text(RecordFrm->rType->currentText())).has_value();
}

// For a synced record the current address of the matching family replaces the typed value. While
// that address is still empty, the typed value is sent instead.
std::string RecordPage::ValueToSend() const {
    const std::optional<IpFamily> family = AddressFamilyOf(Text(RecordFrm->rType->currentText()));
    if (RecordFrm->bAuto->isChecked() && family) {
        const std::string& address = *family == IpFamily::V4 ? pass_.CurrentIP : pass_.CurrentIPv6;
        if (!address.empty()) return address;
    }
    return Text(RecordFrm->rValue);
}

void RecordPage::Act_NewRecordExecute() {
    if (!RecordFrm) return;
    TRecordFrm& f = *RecordFrm;
    f.domain->setText(Panel2 ? Panel2->text() : QString());
    f.rid->clear();
    if (f.exec() != QDialog::Accepted) return;

    busy_.ShowBusy("正在添加记录...");
    try {
        // One record is created for each ticked line: boxes 0 and 2 give two requests. A refused
        // one is reported and the loop goes on to the next.
        for (int line = 0; line < static_cast<int>(f.CB.size()); ++line) {
            if (!f.CB[static_cast<std::size_t>(line)]->isChecked()) continue;
            const ApiResult result = CreateRecord(line);
            if (!result.ok) prompt_.Message(result.message);
        }
    } catch (...) {
        busy_.HideBusy();
        throw;
    }
    busy_.HideBusy();
    Act_RefreshRecordExecute();
}

// The index picks both the dialog's check box and the entry in LineCodes, so the two must keep the
// same order. A store row is written only for a synced record, under the id read from the
// service's answer.
ApiResult RecordPage::CreateRecord(int line) {
    const TRecordFrm& f = *RecordFrm;
    std::string answer;
    const ApiResult result = api_.ApiRequest(
        kRecordCreate,
        params::RecordCreate(session_.CurrentDomainId, Text(f.rName), Text(f.rType->currentText()),
                             LineCodes.at(static_cast<std::size_t>(line)), ValueToSend(), Text(f.MX), Text(f.TTL)),
        answer);
    if (!result.ok || !Synced()) return result;

    std::string id;
    // Without the new id no row can be written for it; say so rather than
    // write a row no record will ever match.
    if (!WithReading(result, ReadCreatedRecordId(answer, id)).ok || id.empty())
        return {false, result.code, std::string(kBadAnswerMessage)};
    QueryScope query(store_);
    store_.Append(id);
    store_.SetAuto(true);
    store_.SetDomain(session_.CurrentDomainId);  // so a pass lists only this domain for it
    store_.Post();
    store_.Close();  // the commit: a failure here is the store's too
    return result;
}

void RecordPage::Act_EditRecordExecute() {
    if (!RecordFrm) return;
    TRecordFrm& f = *RecordFrm;
    const int row = Grid2->SelectedRow();
    const std::string id = Grid2->Cell(kIdColumn, row);
    if (id.empty()) return;
    const std::string label = Grid2->Cell(kLineColumn, row);
    // The grid holds the line's label, while the dialog needs its button index, so the label is
    // mapped back to a number. An unknown label stops here, before the dialog opens or anything is
    // sent.
    const std::string number = R_LineNos().Value(label);
    if (number.empty())
        throw Error("无法修改记录 " + Grid2->Cell(kHostColumn, row) + "：线路“" + label +
                    "”不是已知的线路（默认、电信、网通、教育网、移动、国外）");
    const auto line = static_cast<std::size_t>(std::stoi(number));

    f.domain->setText(Panel2 ? Panel2->text() : QString());
    f.rName->setText(Q(Grid2->Cell(kHostColumn, row)));
    f.SelectType(Grid2->Cell(kTypeColumn, row));
    f.rValue->setText(Q(Grid2->Cell(kValueColumn, row)));
    f.MX->setText(Q(Grid2->Cell(kMxColumn, row)));
    f.TTL->setText(Q(Grid2->Cell(kTtlColumn, row)));
    f.bAuto->setChecked(Grid2->Cell(kSyncColumn, row) == kSyncedText);
    f.rid->setText(Q(id));
    f.RB.at(line)->setChecked(true);
    if (f.exec() != QDialog::Accepted) return;

    const std::string lineCode(LineCodes.at(static_cast<std::size_t>(f.ChosenLine())));
    const std::string value = ValueToSend();
    // Taken from the same form state as the value, so the stored flag matches what was sent.
    const bool autoFlag = Synced();
    busy_.ShowBusy("正在保存记录...");
    ApiResult result = api_.ModifyRecord(session_.CurrentDomainId, id, Text(f.rName), Text(f.rType->currentText()),
                                         lineCode, value, Text(f.MX), Text(f.TTL));
    if (result.ok) {
        // The service has already accepted the change here; a store problem turns the result into
        // a failure so that the user is told of it.
        if (std::string problem = StoreSyncFlag(id, autoFlag); !problem.empty())
            result = {false, result.code, std::move(problem)};
    }
    busy_.HideBusy();
    if (result.ok)
        Act_RefreshRecordExecute();
    else
        prompt_.Message(result.message);
}

// Returns an empty string on success and the problem text on a StoreError; other exceptions pass
// through. Editing the row when it exists and appending otherwise avoids a second row for the same
// id. The flag is written when it is off too, which clears an earlier one.
std::string RecordPage::StoreSyncFlag(const std::string& recordId, bool autoFlag) {
    try {
        QueryScope query(store_);
        if (store_.Locate(recordId))
            store_.Edit();
        else
            store_.Append(recordId);
        store_.SetAuto(autoFlag);
        store_.SetDomain(session_.CurrentDomainId);
        store_.Post();
        store_.Close();  // the commit can fail too, and then nothing was stored
        return {};
    } catch (const StoreError& e) {
        return StoreProblem(e);
    }
}

void RecordPage::Act_DelRecordExecute() {
    const int row = Grid2->SelectedRow();
    const std::string id = Grid2->Cell(kIdColumn, row);
    if (id.empty()) return;
    // Type, host and line are all named because the same host can have several records.
    const std::string question = "确实要删除 " + Grid2->Cell(kTypeColumn, row) + "记录：" +
                                 Grid2->Cell(kHostColumn, row) + "［" + Grid2->Cell(kLineColumn, row) + "］ 吗？";
    if (!prompt_.Confirm(question)) return;
    busy_.ShowBusy("正在删除记录...");
    const ApiResult result = api_.ApiCall(kRecordRemove, params::RecordRemove(session_.CurrentDomainId, id));
    busy_.HideBusy();
    if (result.ok)
        Act_RefreshRecordExecute();
    else
        prompt_.Message(result.message);
}

}  // namespace halvorn
