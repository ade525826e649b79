#pragma once
// The notice shown while the window waits on the network: a small white
// panel with the busy clip and one line of text.
#include <QFrame>

#include <string>

class QLabel;
class QMovie;

namespace halvorn {

// What a long operation needs of the busy panel.
class BusyIndicator {
public:
    virtual ~BusyIndicator() = default;
    // Shows the panel with the text and has it on screen before returning,
    // since the caller goes on to block. Showing again replaces the text.
    virtual void ShowBusy(const std::string& text) = 0;
    // Hides it; there is no nesting.
    virtual void HideBusy() = 0;
};

class BusyPanel final : public QFrame, public BusyIndicator {
    Q_OBJECT
public:
    explicit BusyPanel(QWidget* parent);

    void ShowBusy(const std::string& text) override;
    void HideBusy() override;

    QLabel* Animate1;
    QLabel* Lb_Msg;

private:
    QMovie* clip_;
};

}  // namespace halvorn
