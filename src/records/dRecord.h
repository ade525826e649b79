#pragma once
// The record editor: the fields of one record and its line or lines. A new
// record offers a check box per line (one creation each); an edit offers one
// radio button per line. "同步更新IP" applies only while A or AAAA is chosen. The dialog checks and sends nothing; the record
// commands fill it before showing it and read it after OK. It is made once
// and its fields keep their values between showings.
#include <QDialog>

#include <array>
#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace halvorn {

class TRecordFrm : public QDialog {
    Q_OBJECT
public:
    explicit TRecordFrm(QWidget* parent = nullptr);
    ~TRecordFrm() override;

    // Selects the type item equal to the text, letter case aside; none when
    // no item is equal.
    void SelectType(const std::string& type);
    // The line of an edit: the first of RB0 to RB4 that is selected, else 5.
    int ChosenLine() const;

    QFrame* Panel1;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLineEdit* domain;
    QLineEdit* rid;
    QLineEdit* rName;
    QComboBox* rType;
    QLineEdit* rValue;
    QLineEdit* MX;
    QLineEdit* TTL;
    QCheckBox* bAuto;
    QFrame* mPan;
    QFrame* sPan;
    std::array<QCheckBox*, 6> CB{};     // CB0..CB5, by line number
    std::array<QRadioButton*, 6> RB{};  // RB0..RB5, by line number
    QPushButton* BitBtn1;  // 确定
    QPushButton* BitBtn2;  // 取消

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Caption and line panel follow rid at every showing.
    void FormActivate();
    // "同步更新IP" applies to the chosen type, or is off and unticked.
    void FollowType();

    bool syncWanted_ = true;  // the tick to give back when the box applies again
    void LineTabStop();
};

}  // namespace halvorn
