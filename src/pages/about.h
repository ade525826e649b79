#pragma once
// The About box: the product's title, version and a short introduction to
// the service. Nothing shown in it changes between showings. Its window is
// 447 × 334 with the frame the window manager puts round it; the contents
// keep their places in what is left inside.
#include <QDialog>
#include <QMargins>
#include <QPointer>
#include <QWindow>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace halvorn {

class TAboutFrm final : public QDialog {
    Q_OBJECT

public:
    explicit TAboutFrm(QWidget* parent = nullptr);

    void Button1Click();
    void setVisible(bool visible) override;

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

private:
    // The client area that makes the window its size with its frame.
    void FitFrame();
    void CentreOverParent();

    QMargins frame_;  // as the window manager last reported it
    QPointer<QWindow> watched_;
};

}  // namespace halvorn
