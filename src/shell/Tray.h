#pragma once
// The notification-area icon that stands in for the window while it is
// minimised, with its menu.
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>

class QAction;
class QMenu;
class QWidget;

namespace halvorn {

class TrayIcon : public QObject {
    Q_OBJECT
public:
    // `available` tells whether the desktop has a notification area.
    TrayIcon(QWidget* window, std::function<bool()> available);
    ~TrayIcon() override;

    bool Available() const { return available_(); }
    void Add();
    void Remove();
    bool Shown() const;

    // Made at the first minimise (or first call): making one asks the desktop,
    // over D-Bus, whether it hosts such icons, which the start need not wait for.
    QSystemTrayIcon* icon();
    QMenu* PopupMenu3;
    QAction* S1;  // 显示窗口
    QAction* R1;  // 刷新
    QAction* X1;  // 退出

signals:
    // A click on the icon, as the window gets it.
    void Activated(QSystemTrayIcon::ActivationReason reason);

private:
    QWidget* window_;
    std::function<bool()> available_;
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace halvorn
