#include "domains/AddDomain.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "platform/AnsiCodec.h"

namespace halvorn {

TAddDomainFrm::TAddDomainFrm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AddDomainFrm"));
    setWindowTitle(QStringLiteral("添加域名"));
    // A fixed dialog border: title and close box only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setAttribute(Qt::WA_WindowPropagation);  // the main window's font
    setFixedSize(445, 180);

    Label1 = new QLabel(QStringLiteral("请输入域名（不要加WWW，如example.com）"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(40, 32);
    Label1->adjustSize();

    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(40, 56, 353, 20);
    Edit1->setAccessibleName(QStringLiteral("域名"));
    Label1->setBuddy(Edit1);

    OkBtn = new QPushButton(QStringLiteral("确定"), this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setGeometry(133, 120, 75, 25);
    OkBtn->setDefault(true);
    OkBtn->setEnabled(false);

    BitBtn2 = new QPushButton(QStringLiteral("取消"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(237, 120, 75, 25);
    // Enter presses the focused button, and OK only when no button has the focus.
    for (QPushButton* b : {OkBtn, BitBtn2}) {
        b->setAutoDefault(true);
        b->setAccessibleName(b->text());
    }

    // Esc and the title bar's close box reject the dialog as BitBtn2 does.
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    Edit1->setFocus();
}

std::string TAddDomainFrm::DomainName() const { return Edit1->text().toStdString(); }

void TAddDomainFrm::Edit1Change() { OkBtn->setEnabled(AnsiLength(DomainName()) > 3); }

}  // namespace halvorn
