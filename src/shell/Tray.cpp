/*
 * Swaps the main window for a notification-area icon and back. A minimise reaches eventFilter,
 * which queues MinimizeToTray; a plain click or the menu's first item ends in RestoreFromTray. The
 * icon is made lazily by icon(), so the other methods either go through it or test icon_ for null.
 * The last pass's outcome is kept in failed_ and outcome_, apart from the icon, and both the
 * picture and the tip are built from them.
 */
#include "shell/Tray.h"

#include <QAction>
#include <QEvent>
#include <QMenu>
#include <QWidget>

#include "widgets/Guarded.h"
#include "widgets/Pictures.h"

namespace halvorn {

TrayIcon::TrayIcon(QWidget* window, std::function<bool()> available, Prompt& prompt)
    : QObject(window), window_(window), available_(std::move(available)), prompt_(prompt) {
    PopupMenu3 = new QMenu(window);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    S1 = PopupMenu3->addAction(QStringLiteral("显示窗口(&S)"));
    S1->setObjectName(QStringLiteral("S1"));
    R1 = PopupMenu3->addAction(QStringLiteral("刷新(R)"));
    R1->setObjectName(QStringLiteral("R1"));
    H1 = PopupMenu3->addAction(QStringLiteral("更新历史(&H)"));
    H1->setObjectName(QStringLiteral("H1"));
    X1 = PopupMenu3->addAction(QStringLiteral("退出(&X)"));
    X1->setObjectName(QStringLiteral("X1"));
    PopupMenu3->setDefaultAction(S1);

    // The icon's click is first passed on as this object's own signal and handled from there, so
    // emitting Activated has the same effect as a click.
    connect(this, &TrayIcon::Activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        Guarded(prompt_, [this, reason] { WMTrayIcon(reason); })();
    });
    connect(S1, &QAction::triggered, this, Guarded(prompt_, [this] { RestoreFromTray(); }));
    connect(R1, &QAction::triggered, this, &TrayIcon::Refresh);
    connect(H1, &QAction::triggered, this, &TrayIcon::History);
    connect(X1, &QAction::triggered, window_, [this] { window_->close(); });
    window_->installEventFilter(this);
}

TrayIcon::~TrayIcon() {
    if (icon_) icon_->hide();
}

QSystemTrayIcon* TrayIcon::icon() {
    if (!icon_) {
        icon_ = new QSystemTrayIcon(StateIcon(), this);
        icon_->setToolTip(ToolTip());
        icon_->setContextMenu(PopupMenu3);
        connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::Activated);
    }
    return icon_;
}

QIcon TrayIcon::StateIcon() const { return failed_ ? ProgramErrorIcon() : window_->windowIcon(); }

void TrayIcon::Add() {
    // icon() makes the icon if need be, so icon_ can be used directly on the next line. The
    // picture is set again because the window's own icon may have changed since.
    icon()->setIcon(StateIcon());
    icon_->show();
}

QString TrayIcon::ToolTip() const {
    return outcome_.isEmpty() ? QStringLiteral("Quintrel") : QStringLiteral("Quintrel\n") + outcome_;
}

void TrayIcon::ShowPassOutcome(bool completed, const QString& outcome) {
    failed_ = !completed;
    outcome_ = outcome;
    // With no icon yet the outcome is only stored; icon() reads it when it makes one, so a pass
    // that ended earlier still shows.
    if (!icon_) return;
    icon_->setIcon(StateIcon());
    icon_->setToolTip(ToolTip());
}

void TrayIcon::Remove() {
    if (icon_) icon_->hide();
}

bool TrayIcon::Shown() const { return icon_ && icon_->isVisible(); }

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    // The handler runs once the minimise has happened, not inside it.
    if (watched == window_ && event->type() == QEvent::WindowStateChange && window_->isMinimized())
        QMetaObject::invokeMethod(
            this, [this] { Guarded(prompt_, [this] { MinimizeToTray(); })(); }, Qt::QueuedConnection);
    // False lets the window handle the event as usual; the filter only watches.
    return false;
}

void TrayIcon::MinimizeToTray() {
    // Checked again because the call was queued: the window may have been restored meanwhile, or
    // an earlier queued call may have put the icon up already.
    if (!window_->isMinimized() || !Available() || Shown()) return;
    Add();
    window_->hide();
}

void TrayIcon::WMTrayIcon(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) RestoreFromTray();
}

void TrayIcon::RestoreFromTray() {
    Remove();
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
}

}  // namespace halvorn
