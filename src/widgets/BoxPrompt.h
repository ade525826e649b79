#pragma once
// The real message and confirmation boxes, modal over the given window.
#include "core/Prompt.h"

class QWidget;

namespace halvorn {

class BoxPrompt final : public Prompt {
public:
    explicit BoxPrompt(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }
    void Message(const std::string& text) override;
    bool Confirm(const std::string& text) override;
    void Error(const std::string& text) override;

private:
    QWidget* parent_;
};

}  // namespace halvorn
