#include "shell/Tray.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace halvorn {

TrayIcon::TrayIcon(QWidget* window, std::function<bool()> available)
    : QObject(window), window_(window), available_(std::move(available)) {
    PopupMenu3 = new QMenu(window);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    S1 = PopupMenu3->addAction(QStringLiteral("显示窗口(&S)"));
    S1->setObjectName(QStringLiteral("S1"));
    R1 = PopupMenu3->addAction(QStringLiteral("刷新(R)"));
    R1->setObjectName(QStringLiteral("R1"));
    X1 = PopupMenu3->addAction(QStringLiteral("退出(&X)"));
    X1->setObjectName(QStringLiteral("X1"));
    PopupMenu3->setDefaultAction(S1);
}

TrayIcon::~TrayIcon() {
    if (icon_) icon_->hide();
}

QSystemTrayIcon* TrayIcon::icon() {
    if (!icon_) {
        icon_ = new QSystemTrayIcon(window_->windowIcon(), this);
        icon_->setToolTip(QStringLiteral("Quintrel"));
        icon_->setContextMenu(PopupMenu3);
        connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::Activated);
    }
    return icon_;
}

void TrayIcon::Add() {
    icon()->setIcon(window_->windowIcon());
    icon_->show();
}

void TrayIcon::Remove() {
    if (icon_) icon_->hide();
}

bool TrayIcon::Shown() const { return icon_ && icon_->isVisible(); }

}  // namespace halvorn
