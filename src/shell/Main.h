#pragma once
// The main window: two pages (the domain list and one domain's records), a
// toolbar on each, the status bar and the busy panel. The subsystems plug
// their command handlers into the actions created here.
#include <QMainWindow>

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <QSystemTrayIcon>

#include "client/ClientCore.h"
#include "core/BusyIndicator.h"
#include "core/ComVar.h"
#include "core/PageRefresher.h"
#include "core/StatusPanels.h"
#include "shell/Application.h"

class QAction;
class QLabel;
class QMenu;
class QStackedWidget;
class QStatusBar;
class QTimer;
class QToolButton;

namespace halvorn {

class BusyPanel;
class DomainPage;
class Prompt;
class RecordPage;
class StringGrid;
class TAddDomainFrm;
class TRecordFrm;
class TrayIcon;

inline constexpr const char* kDomainPage = "pgDomainList";
inline constexpr const char* kRecordPage = "pgRecordList";

class TMainFrm : public QMainWindow, public BusyIndicator, public StatusPanels, public PageRefresher {
    Q_OBJECT
public:
    // The key of the saved password's seal is in `sealKeyDir`;
    // `trayAvailable` tells whether the desktop has a notification area.
    TMainFrm(SessionState& session, AppLocation location, Prompt& prompt, std::filesystem::path sealKeyDir,
             std::function<bool()> trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable,
             QWidget* parent = nullptr);

    // The login dialog, created after this window; shown by the login command.
    void SetLoginFrm(QDialog* loginFrm) { LoginFrm = loginFrm; }
    // The add-domain dialog, created after this window; shown by the add command.
    void SetAddDomainFrm(TAddDomainFrm* addDomainFrm);
    // The record editor, created after this window; the record commands show it.
    void SetRecordFrm(TRecordFrm* recordFrm);
    // The About box, opened by "关于".
    void SetAboutFrm(QDialog* aboutFrm) { AboutFrm = aboutFrm; }
    // Runs once the window is first on screen, just before the session starts.
    void SetOnScreen(std::function<void()> onScreen) { onScreen_ = std::move(onScreen); }
    ~TMainFrm() override;

    // Busy panel.
    void ShowBusy(const std::string& text) override;
    void HideBusy() override;

    // Status bar panels 0 (state and last message), 1 (countdown), 2 (address).
    void SetPanelText(int panel, const std::string& text) override;
    std::string PanelText(int panel) const override;

    // The name of the visible page.
    std::string ActivePageName() const;
    // The closing refresh of an update pass: the domain list, or the records.
    void RefreshVisiblePage() override;

    SessionState& session() { return session_; }
    Prompt& prompt() { return prompt_; }
    // The client core of this window, made at creation from AppPath; its
    // requests wait through the busy panel, and Timer1 drives its cycle.
    ClientCore& client() { return *client_; }
    // The record page's logic and commands (the page is built first if need be).
    RecordPage& records();
    // Builds the record page (pgRecordList, Grid2, its tool band, PopupMenu2
    // and commands) if it is not there yet; until then those are null.
    void BuildRecordPage();

    // Handlers of this window's own buttons and commands.
    void SpeedButton12Click();
    void SpeedButton1Click();
    void Act_ViewRecordExecute();

    // The session start, once, when the window is first shown: sign in from
    // the saved settings or ask for a login.
    void FormActivate();
    // The login command: the dialog, then a pass at the next tick.
    void Act_LoginExecute();

    // The notification area: minimising puts the icon there and hides the
    // window; a click on the icon brings the window back.
    void MinimizeToTray();
    void WMTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void RestoreFromTray();
    TrayIcon& tray() { return *tray_; }
    // The domain list page and its commands.
    DomainPage& domainPage() { return *domainPage_; }

    // Runs a handler the way an event does: an error escaping it goes to the
    // top-level error report.
    void RunGuarded(const std::function<void()>& handler);

    QStackedWidget* ViewSel;
    QWidget* pgDomainList;
    QWidget* pgRecordList = nullptr;
    StringGrid* Grid1;
    StringGrid* Grid2 = nullptr;
    QMenu* PopupMenu1;
    QMenu* PopupMenu2 = nullptr;
    QLabel* Panel1;
    QLabel* Panel2;
    QStatusBar* SB1;
    BusyPanel* MsgPan;
    QTimer* Timer1;
    QDialog* LoginFrm = nullptr;
    TRecordFrm* RecordFrm = nullptr;
    QDialog* AboutFrm = nullptr;

    QAction* Act_Login;
    QAction* Act_AddDomain;
    QAction* Act_DelDomain;
    QAction* Act_StartDomain;
    QAction* Act_PauseDomain;
    QAction* Act_RefreshDomain;
    QAction* Act_NewRecord;
    QAction* Act_DelRecord;
    QAction* Act_EditRecord;
    QAction* Act_RefreshRecord;
    QAction* Act_ViewRecord;
    QAction* Act_ChgStatus;

    QToolButton* SpeedButton1;   // 关于
    QToolButton* SpeedButton2;   // 启动
    QToolButton* SpeedButton3;   // 添加
    QToolButton* SpeedButton4;   // 删除
    QToolButton* SpeedButton5;   // 登录
    QToolButton* SpeedButton6;   // 暂停
    QToolButton* SpeedButton7 = nullptr;   // 刷新记录
    QToolButton* SpeedButton8 = nullptr;   // 编辑
    QToolButton* SpeedButton9;   // 刷新域名
    QToolButton* SpeedButton10 = nullptr;  // 删除记录
    QToolButton* SpeedButton11 = nullptr;  // 新建
    QToolButton* SpeedButton12 = nullptr;  // 返回

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void CreateActions();
    QWidget* CreateDomainPage();
    QWidget* CreateRecordPage();
    void CreateRecordCommands();
    void CreateStatusBar();
    void CreateTray();
    void CreateDomainCommands();
    void FormClose();
    void ShowUserName();
    // Until the window is first drawn, or kFirstPaintWaitMs at most.
    void AwaitFirstPaint();
    QAction* NewAction(const char* name, const char* caption, const char* hint, const char* icon, bool enabled);

    std::function<void()> onScreen_;
    SessionState& session_;
    AppLocation location_;
    Prompt& prompt_;
    std::filesystem::path sealKeyDir_;
    std::unique_ptr<Timer> timer1_;
    std::unique_ptr<ClientCore> client_;
    std::unique_ptr<RecordPage> records_;
    TrayIcon* tray_;
    DomainPage* domainPage_ = nullptr;  // a child of Grid1
    std::array<QLabel*, 3> panels_{};
    bool placed_ = false;
    bool activated_ = false;
};

}  // namespace halvorn
