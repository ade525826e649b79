#pragma once
// The views of the main window, built and laid out, with nothing wired: its
// commands, the two pages with their tool bands, grids and menus, and the
// status bar. Every control carries its object name (Act_Login,
// SpeedButton9, Grid1, PopupMenu1, Panel1, SB1, ...), by which the window's
// tests find it.
//
// Every tool command has its key, shown after its hint in its tool tip
// ("刷新域名 (F5)"). A tool band is walked with the arrow keys, and Enter presses its
// focused button; its buttons are stops of the Tab chain, but a click gives
// them no focus. F6 (the window's, TMainFrm) goes from band to grid to
// status bar.
#include <QObject>

#include <array>
#include <vector>

class QAction;
class QLabel;
class QMainWindow;
class QMenu;
class QObject;
class QStackedWidget;
class QStatusBar;
class QToolButton;
class QWidget;

namespace halvorn {

class StringGrid;

inline constexpr const char* kDomainPage = "pgDomainList";
inline constexpr const char* kRecordPage = "pgRecordList";

// The commands, with caption, hint, picture and enabled state; children of `owner`.
struct MainActions {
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
    QAction* Act_Back;   // "返回" of the record page (SpeedButton12)
    QAction* Act_About;  // "关于" of the domain page (SpeedButton1)
};
MainActions CreateMainActions(QObject* owner);

// A row of controls walked with the keyboard: Left and Right (Home, End)
// move the focus along the enabled and visible ones, Enter and the keypad's
// Enter press a focused button.
class KeyBand final : public QObject {
public:
    KeyBand(std::vector<QWidget*> members, QObject* parent);
    // Focus to the member that had it last, or else the first that can take it.
    void Enter();
    bool Holds(const QWidget* widget) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Reachable(const QWidget* w) const;
    void Move(int from, int step);

    std::vector<QWidget*> members_;
    QWidget* last_ = nullptr;
};

// pgDomainList: its tool band (the login and domain commands, "关于",
// Panel1) over Grid1, whose PopupMenu1 is a child of `menuOwner`.
struct DomainPageViews {
    QWidget* page;
    StringGrid* Grid1;
    QMenu* PopupMenu1;
    QLabel* Panel1;
    QToolButton* SpeedButton1;  // 关于
    KeyBand* band;
};
DomainPageViews BuildDomainPage(QStackedWidget* ViewSel, const MainActions& actions, QWidget* menuOwner);

// pgRecordList: its tool band ("返回", the record commands, `Panel2`, which
// moves onto it) over Grid2 with its headings, whose PopupMenu2 is a child
// of `menuOwner`.
struct RecordPageViews {
    QWidget* page;
    StringGrid* Grid2;
    QMenu* PopupMenu2;
    QToolButton* SpeedButton12;  // 返回
    KeyBand* band;
};
RecordPageViews BuildRecordPage(QStackedWidget* ViewSel, const MainActions& actions, QLabel* Panel2,
                                QWidget* menuOwner);

// A page's caption of 427 x 50 pixels.
QLabel* CaptionPanel(const char* name, const char* caption, QWidget* parent);

// SB1 with its three panels (state, countdown, address), set on `window`.
// The panels are walked with the arrow keys once F6 has brought the focus
// there; they are no stops of the Tab chain.
struct StatusBarViews {
    QStatusBar* SB1;
    std::array<QLabel*, 3> panels;
    KeyBand* band;
};
StatusBarViews BuildStatusBar(QMainWindow* window);

}  // namespace halvorn
