#pragma once
// The main window: it builds its views (the two pages, the status bar, the
// busy panel, Timer1 and the tray icon; shell/MainPages.h), makes the client
// core they stand on, and wires each command to the page or the core that
// runs it. The order of the start is the application's (shell/Program.h).
// Its controls are its own: tests find them by their object names.
#include <QMainWindow>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QSystemTrayIcon>

#include "client/ClientCore.h"
#include "core/BusyIndicator.h"
#include "core/ComVar.h"
#include "core/PageRefresher.h"
#include "core/StatusPanels.h"
#include "shell/Application.h"
#include "shell/MainPages.h"

class QLabel;
class QMenu;
class QStackedWidget;
class QTimer;

namespace halvorn {

class BusyPanel;
class DomainPage;
class Prompt;
class RecordPage;
class StringGrid;
class NoticeWatch;
class TAddDomainFrm;
class THistoryFrm;
class TRecordFrm;
class TrayIcon;
class WindowTimer;

class TMainFrm : public QMainWindow, public BusyIndicator, public StatusPanels, public PageRefresher {
    Q_OBJECT
public:
    // The key of the saved password's seal is in `sealKeyDir`;
    // `trayAvailable` tells whether the desktop has a notification area;
    // desktop notices go to the notification service on the D-Bus at
    // `noticeBus` (empty: the user's session bus).
    TMainFrm(SessionState& session, AppLocation location, Prompt& prompt, std::filesystem::path sealKeyDir,
             std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable,
             std::string noticeBus = {}, QWidget* parent = nullptr);
    ~TMainFrm() override;

    // The client core of this window, made at creation from AppPath; its
    // requests wait through the busy panel, and Timer1 drives its cycle.
    ClientCore& client() { return *client_; }
    TrayIcon& tray() { return *tray_; }
    // The history of the passes, made when first opened (from the tray
    // menu's "更新历史", a double-click on panel 2 of the status bar, or Ctrl+H).
    THistoryFrm& HistoryFrm();
    void OpenHistory();
    // Timer1 as the cycle and the session start drive it.
    Timer& timer1();

    // What the application hands in: the login command's handler, and the
    // dialogs, made once the window is on screen.
    void SetLoginCommand(std::function<void()> run) { loginCommand_ = std::move(run); }
    void SetAddDomainFrm(TAddDomainFrm* addDomainFrm);
    void SetRecordFrm(TRecordFrm* recordFrm);
    void SetAboutFrm(QDialog* aboutFrm) { AboutFrm = aboutFrm; }
    // Runs once, when the window is first shown, after the showing.
    void SetOnScreen(std::function<void()> onScreen) { onScreen_ = std::move(onScreen); }

    // Until the window is first drawn and the display has its pixels.
    void AwaitFirstPaint();
    // What waits until the window is on screen: the record page, every
    // window's icon, the busy clip.
    void BuildDeferredViews();

    // Busy panel.
    void ShowBusy(const std::string& text) override;
    void HideBusy() override;

    // Status bar panels 0 (state and last message), 1 (countdown), 2 (address).
    void SetPanelText(int panel, const std::string& text) override;
    std::string PanelText(int panel) const override;
    // Panel1: "用户：" and the session's UserName.
    void ShowUserName();

    // The name of the visible page.
    std::string ActivePageName() const;
    // The closing refresh of an update pass: the domain list, or the records.
    void RefreshVisiblePage() override;
    // The list of a pass, before its records: to the domain page when it is
    // on screen and shows no domain yet.
    bool WantsListedDomains() override;
    void ShowListedDomains(const std::vector<DomainItem>& domains) override;

    // The record page's logic and commands (the page is built first if need be).
    RecordPage& records();
    // Builds the record page (pgRecordList, Grid2, its tool band, PopupMenu2
    // and commands) if it is not there yet.
    void BuildRecordPage();
    // The domain list page and its commands.
    DomainPage& domainPage() { return *domainPage_; }

    // Handlers of this window's own buttons and commands.
    void SpeedButton12Click();
    void SpeedButton1Click();
    void Act_ViewRecordExecute();

    // Runs a handler the way an event does: an error escaping it takes the
    // busy panel down and goes to the top-level error report.
    void RunGuarded(const std::function<void()>& handler);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void CreateDomainCommands();
    void CreateRecordCommands();
    void FormClose();
    // What follows each pass, as this window shows it.
    FollowerReports FollowerViews();
    void CreateRegionKeys();
    // To the next (1) or previous (-1) region of the page in view.
    void MoveRegion(int step);
    // Shows a page; its grid takes `name` and says it to a screen reader,
    // and takes the focus when the page that goes had it.
    void ShowPage(QWidget* page, StringGrid* grid, const QString& name);

    SessionState& session_;
    AppLocation location_;
    Prompt& prompt_;
    std::filesystem::path sealKeyDir_;
    std::function<void()> onScreen_;
    std::function<void()> loginCommand_;

    MainActions actions_{};
    QStackedWidget* ViewSel;
    QWidget* pgDomainList;
    QWidget* pgRecordList = nullptr;
    StringGrid* Grid1;
    StringGrid* Grid2 = nullptr;
    QMenu* PopupMenu1;
    QLabel* Panel1;
    QLabel* Panel2;
    std::array<QLabel*, 3> panels_{};  // of SB1
    KeyBand* domainBand_ = nullptr;
    KeyBand* recordBand_ = nullptr;
    KeyBand* statusBand_ = nullptr;
    BusyPanel* MsgPan;
    QTimer* Timer1;
    TRecordFrm* RecordFrm = nullptr;
    QDialog* AboutFrm = nullptr;

    std::unique_ptr<WindowTimer> timer1_;
    std::unique_ptr<ClientCore> client_;
    std::unique_ptr<RecordPage> records_;
    TrayIcon* tray_;
    NoticeWatch* notices_;
    THistoryFrm* historyFrm_ = nullptr;
    DomainPage* domainPage_ = nullptr;  // a child of Grid1
    bool placed_ = false;
    bool activated_ = false;
};

}  // namespace halvorn
