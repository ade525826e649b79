#pragma once
// The dialog that asks for the name of a domain to add. It is made once and
// reused, so it keeps the last name typed and the state of its OK button.
#include <QDialog>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace halvorn {

class TAddDomainFrm : public QDialog {
    Q_OBJECT
public:
    // `parent` is the main window: the dialog opens centred on it and takes
    // its font.
    explicit TAddDomainFrm(QWidget* parent);

    // The name exactly as typed.
    std::string DomainName() const;

    // OK only for a name longer than three bytes in the ANSI code page.
    void Edit1Change();

    QLabel* Label1;
    QLineEdit* Edit1;
    QPushButton* OkBtn;
    QPushButton* BitBtn2;
};

}  // namespace halvorn
