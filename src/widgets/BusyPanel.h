#pragma once
// The notice shown while the window waits on the network: a small white
// panel with the busy clip and one line of text.
#include <QFrame>

#include <string>

#include "core/BusyIndicator.h"

class QLabel;
class QMovie;

namespace halvorn {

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
