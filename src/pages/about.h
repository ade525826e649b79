#pragma once
// The About box: the product's title, version and a short introduction to
// the service. It keeps no state between showings.
#include <QDialog>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace halvorn {

class TAboutFrm final : public QDialog {
    Q_OBJECT

public:
    explicit TAboutFrm(QWidget* parent = nullptr);

    void Button1Click();

    QLabel* Image2;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QPlainTextEdit* Memo1;
    QLabel* Image1;
    QLabel* Label5;
    QLabel* Label6;
    QPushButton* Button1;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace halvorn
