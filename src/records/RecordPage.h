#pragma once
// The record page: one domain's records as the service lists them, joined
// with the sync flags of the local record store, and the commands that
// change them (new, edit, delete, enable/disable). Every command finds its
// record through the hidden id cell of the grid's selected row.
#include <QObject>
#include <QPointer>

#include <string>
#include <vector>

#include "core/BusyIndicator.h"
#include "core/ComVar.h"
#include "core/PassState.h"
#include "core/Prompt.h"
#include "service/ApiAnswers.h"
#include "service/ApiClient.h"
#include "store/RecordStore.h"
#include "widgets/StringGrid.h"

class QAction;
class QColor;
class QLabel;

namespace halvorn {

class TRecordFrm;

// Columns of a record row.
enum RecordColumn : int {
    kHostColumn = 0,
    kTypeColumn = 1,
    kLineColumn = 2,
    kValueColumn = 3,
    kMxColumn = 4,
    kTtlColumn = 5,
    kSyncColumn = 6,
    kStatusColumn = 7,
    kToggleColumn = 8,
    kIdColumn = 9,
};

struct RecordActions {
    QAction* Act_NewRecord;
    QAction* Act_DelRecord;
    QAction* Act_EditRecord;
    QAction* Act_RefreshRecord;
    QAction* Act_ChgStatus;
};

class RecordPage : public QObject {
    Q_OBJECT
public:
    // `Panel2` is the page's caption label ("域名：" and the domain's name);
    // `pass` gives this machine's address as the last update pass found it.
    // The page colours the grid's cells and follows its selection itself;
    // the owner connects the actions and the double-click to the handlers.
    RecordPage(StringGrid* Grid2, RecordActions actions, QLabel* Panel2, ApiClient& api, RecordStore& store,
               BusyIndicator& busy, Prompt& prompt, SessionState& session, const PassState& pass,
               QObject* parent = nullptr);
    ~RecordPage() override;

    // The editor dialog, made after the page; without it new and edit do nothing.
    void SetRecordFrm(TRecordFrm* recordFrm);

    // Reloads the grid from the service. A store failure escapes (after the
    // busy panel is hidden) for the top-level error report.
    void Act_RefreshRecordExecute();
    // The rows of a successful Record.List answer, with "是" where the store
    // has the record's sync flag set; the query is open meanwhile.
    void FillRecords(const std::vector<RecordItem>& records);

    QColor Grid2DrawCell(int column, int row, bool selected) const;
    void Grid2SelectCell(int column, int row);
    void Grid2DblClick();
    void Act_ChgStatusExecute();

    void Act_NewRecordExecute();
    // Creates the dialog's record on one line; what the request came to.
    ApiResult CreateRecord(int line);
    void Act_EditRecordExecute();
    void Act_DelRecordExecute();

private:
    // Whether the dialog's record follows this machine's address: ticked,
    // and of a type that takes one (A, AAAA).
    bool Synced() const;
    // The value sent: the address of the record's family (IPv4 for A, IPv6
    // for AAAA) when it follows it and that address is known, otherwise the
    // typed value, whatever the tick says of any other type.
    std::string ValueToSend() const;
    // Records the edit's sync flag; what went wrong (StoreProblem) when the
    // store failed.
    std::string StoreSyncFlag(const std::string& recordId, bool autoFlag);

    QPointer<StringGrid> Grid2;
    RecordActions actions_;
    QPointer<QLabel> Panel2;
    ApiClient& api_;
    RecordStore& store_;
    BusyIndicator& busy_;
    Prompt& prompt_;
    SessionState& session_;
    const PassState& pass_;
    QPointer<TRecordFrm> RecordFrm;
};

}  // namespace halvorn
