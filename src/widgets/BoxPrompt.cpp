/*
 * Each call builds a fresh box and runs it with exec(), which holds the caller until the user has
 * answered.
 */
#include "widgets/BoxPrompt.h"

#include <QMessageBox>
#include <QPushButton>

#include "core/AppTitle.h"

namespace halvorn {
namespace {

// The size goes along with the pointer, so the text isn't cut at an embedded null.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

void BoxPrompt::Message(const std::string& text) {
    QMessageBox box(QMessageBox::NoIcon, Q(kAppTitle), Q(text), QMessageBox::NoButton, parent_);
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

bool BoxPrompt::Confirm(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("确认"), Q(text), QMessageBox::NoButton, parent_);
    QPushButton* ok = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    // Escape and the window's close button count as a press of cancel, so Confirm returns false
    // for them.
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == ok;
}

void BoxPrompt::Error(const std::string& text) {
    QMessageBox box(QMessageBox::Critical, Q(kAppTitle), Q(text), QMessageBox::NoButton, parent_);
    box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    box.exec();
}

}  // namespace halvorn
