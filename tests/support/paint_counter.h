#pragma once
// Counts the paints a widget gets, as an event filter installed on it.
#include <QEvent>
#include <QObject>

namespace halvorn::test {

class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

}  // namespace halvorn::test
