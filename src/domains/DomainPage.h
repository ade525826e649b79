#pragma once
// The domain list page: fills Grid1 from Domain.List, colours its rows by
// status, follows the selection into the session and the commands' enabled
// state, and runs the four domain commands. The main window creates the
// controls and hands them in; it connects each command's action here.
#include <QColor>
#include <QObject>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/ApiAnswers.h"

class QAction;
class QLabel;
class QMenu;

namespace halvorn {

class ApiClient;
struct ApiResult;
class BusyIndicator;
class Prompt;
class StatusPanels;
class StringGrid;
class TAddDomainFrm;
struct SessionState;

// The commands the page runs or enables; all belong to the main window.
struct DomainActions {
    QAction* Act_AddDomain;
    QAction* Act_DelDomain;
    QAction* Act_StartDomain;
    QAction* Act_PauseDomain;
    QAction* Act_RefreshDomain;
    QAction* Act_ViewRecord;
};

class DomainPage : public QObject {
    Q_OBJECT
public:
    // `grid` is Grid1, `menu` its PopupMenu1, `panel2` the record page's
    // caption; `recordPageShowing` tells whether the record page is the
    // visible one. The page becomes a child of the grid.
    DomainPage(StringGrid* grid, QMenu* menu, DomainActions actions, ApiClient& api, BusyIndicator& busy,
               StatusPanels& panels, Prompt& prompt, SessionState& session, QLabel* panel2,
               std::function<bool()> recordPageShowing);

    // Created after the main window, once for the whole run.
    void SetAddDomainFrm(TAddDomainFrm* frm) { AddDomainFrm = frm; }

    void Act_RefreshDomainExecute();
    void Act_AddDomainExecute();
    void Act_DelDomainExecute();
    void Act_StartDomainExecute();
    void Act_PauseDomainExecute();

    // Text colour of a data cell, from column 2 of its row.
    QColor Grid1DrawCell(int column, int row, bool selected) const;
    void Grid1SelectCell(int column, int row);
    void Grid1DblClick();

    // The rows of a successful Domain.List answer; nothing for an empty list.
    void Fill(const std::vector<DomainItem>& domains);
    // Whether the grid shows no domain: before the first list, or after one
    // that failed or was empty.
    bool ShowsNoDomains() const;
    // A list read by somebody else (an update pass, before its records),
    // filled as the refresh fills it and painted at once, since no event is
    // handled meanwhile; only into a grid that shows no domain. The status
    // bar and the selection are left as they are.
    void ShowListed(const std::vector<DomainItem>& domains);

private:
    // The hidden id of the selected row.
    std::string SelectedId() const;
    void SetStatus(std::string_view status);
    // A command's end: the list again on success, the message otherwise.
    void Finish(const ApiResult& result);

    StringGrid* Grid1;
    QMenu* PopupMenu1;
    DomainActions actions_;
    ApiClient& api_;
    BusyIndicator& busy_;
    StatusPanels& panels_;
    Prompt& prompt_;
    SessionState& session_;
    QLabel* Panel2;
    std::function<bool()> recordPageShowing_;
    TAddDomainFrm* AddDomainFrm = nullptr;
};

}  // namespace halvorn
