#pragma once
// A one-line field for a secret (the password): it shows mask characters,
// and neither its accessible text nor the text events it sends over the
// accessibility bus carry anything else. A screen reader hears "*" for each
// character typed, pasted or set, never the character itself.
#include <QLineEdit>

namespace halvorn {

class SecretEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit SecretEdit(QWidget* parent = nullptr);
    ~SecretEdit() override;

    // The character shown in place of each character of the text.
    QChar MaskCharacter() const;
    // The text as the accessibility bus may carry it: one mask character per
    // character of `text`.
    QString Masked(const QString& text) const;
    // Where the character at `offset` is drawn, in the field's coordinates.
    QRect CharacterRect(int offset) const;
    // setText, also while the field is hidden.
    void SetSecret(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    bool guarding_ = false;
};

}  // namespace halvorn
