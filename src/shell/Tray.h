#pragma once
// The notification-area icon that stands in for the main window while it is
// minimised, with its menu: minimising puts the icon there and hides the
// window, a click on the icon or "显示窗口" brings the window back, "退出"
// closes it. What "刷新" does is the window's to connect (Refresh). The menu
// is PopupMenu3 with the items S1, R1 and X1, by those object names.
#include <QObject>
#include <QSystemTrayIcon>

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

    // Made at the first minimise (or first call): making one asks the desktop,
    // over D-Bus, whether it hosts such icons, which the start need not wait for.
    QSystemTrayIcon* icon();

signals:
    // A click on the icon, as the window gets it.
    void Activated(QSystemTrayIcon::ActivationReason reason);
    // "刷新(R)" was chosen.
    void Refresh();

protected:
    // Watches the window for its minimise.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* window_;
    std::function<bool()> available_;
    Prompt& prompt_;
    QMenu* PopupMenu3;
    QAction* S1;  // 显示窗口
    QAction* R1;  // 刷新
    QAction* X1;  // 退出
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace halvorn
