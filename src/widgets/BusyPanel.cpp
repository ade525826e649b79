#include "widgets/BusyPanel.h"

#include <QLabel>
#include <QMovie>

namespace halvorn {

BusyPanel::BusyPanel(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("MsgPan"));
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setGeometry(226, 212, 297, 73);

    Animate1 = new QLabel(this);
    Animate1->setObjectName(QStringLiteral("Animate1"));
    Animate1->setGeometry(15, 23, 24, 24);
    Animate1->setAccessibleName(QStringLiteral("正在处理"));
    clip_ = new QMovie(QStringLiteral(":/busy.gif"), QByteArray(), this);
    clip_->setCacheMode(QMovie::CacheAll);
    Animate1->setMovie(clip_);

    Lb_Msg = new QLabel(this);
    Lb_Msg->setObjectName(QStringLiteral("Lb_Msg"));
    Lb_Msg->move(48, 29);

    hide();
    // The clip plays from creation to the end of the run; it is only seen
    // while the panel is visible.
    clip_->start();
}

void BusyPanel::ShowBusy(const std::string& text) {
    Lb_Msg->setText(QString::fromStdString(text));
    Lb_Msg->adjustSize();
    show();
    raise();
    repaint();
}

void BusyPanel::HideBusy() { hide(); }

}  // namespace halvorn
