#pragma once
// The notification-area icon that stands in for the main window while it is
// minimised, with its menu: minimising puts the icon there and hides the
// window, a click on the icon or "显示窗口" brings the window back, "退出"
// closes it. What "刷新" and "更新历史" do is the window's to connect (Refresh,
// History). The menu is PopupMenu3 with the items S1, R1, H1 and X1, by those
// object names. The icon tells how the last update pass went: the program's
// icon, or its error variant after a pass that failed or did not complete,
// and the tip "Quintrel" with the outcome on a second line.
#include <QObject>
#include <QSystemTrayIcon>

#include <QString>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace halvorn {

class Prompt;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `available` tells whether the desktop has a notification area; errors
    // of the handlers go to `prompt`'s top-level report.
    TrayIcon(QWidget* window, std::function<bool()> available, Prompt& prompt);
    ~TrayIcon() override;

    bool Available() const { return available_(); }
    void Add();
    void Remove();
    bool Shown() const;

    // Runs after the window has been minimised, by its title bar or by the
    // session start. Without a notification area the window stays
    // minimised on the taskbar, so there is always a way back.
    void MinimizeToTray();
    // A click on the icon: a plain click restores; a right click's menu opens by itself.
    void WMTrayIcon(QSystemTrayIcon::ActivationReason reason);
    void RestoreFromTray();

    // The outcome of the last pass: whether it completed, and a line that says how it went.
    void ShowPassOutcome(bool completed, const QString& outcome);
    bool ShowsError() const { return failed_; }
    // "Quintrel", then the outcome of the last pass on a line of its own.
    QString ToolTip() const;

    // Made at the first minimise (or first call): making one asks the desktop,
    // over D-Bus, whether it hosts such icons, which the start need not wait for.
    QSystemTrayIcon* icon();

signals:
    // A click on the icon, as the window gets it.
    void Activated(QSystemTrayIcon::ActivationReason reason);
    // "刷新(R)" was chosen.
    void Refresh();
    // "更新历史(&H)" was chosen.
    void History();

protected:
    // Watches the window for its minimise.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QIcon StateIcon() const;

    QWidget* window_;
    std::function<bool()> available_;
    Prompt& prompt_;
    QMenu* PopupMenu3;
    QAction* S1;  // 显示窗口
    QAction* R1;  // 刷新
    QAction* H1;  // 更新历史
    QAction* X1;  // 退出
    QSystemTrayIcon* icon_ = nullptr;
    bool failed_ = false;
    QString outcome_;
};

}  // namespace halvorn
