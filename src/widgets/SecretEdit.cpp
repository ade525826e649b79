#include "widgets/SecretEdit.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QStyle>

#include <utility>

namespace halvorn {
namespace {

// The mask a password-mode field draws: its style's (a style sheet may set it).
QChar MaskOf(const QLineEdit* edit) {
    const int mask = edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit);
    return mask > 0 ? QChar(mask) : QChar(u'*');
}

QString MaskText(const QLineEdit* edit, const QString& text) { return QString(text.size(), MaskOf(edit)); }

// Qt's line edit sends its text events with the characters typed, whatever
// its echo mode, and Qt has one hook for every accessibility update of the
// process. While a secret field is on screen the hook is MaskSecrets, which
// passes each text event of a password-mode field on with mask characters in
// place of the text. The hook is a plain function, so what it needs lives here.
struct UpdateHook {
    int secretsShown = 0;
    QAccessible::UpdateHandler previous = nullptr;
};

UpdateHook& Hook() {
    static UpdateHook hook;
    return hook;
}

void MaskSecrets(QAccessibleEvent* event);

void PassOn(QAccessibleEvent* event) {
    if (UpdateHook& hook = Hook(); hook.previous) return hook.previous(event);
    // Qt's own way to the bridge is the update with no hook installed.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(&MaskSecrets);
}

void MaskSecrets(QAccessibleEvent* event) {
    QObject* object = event->object();
    const auto* edit = qobject_cast<const QLineEdit*>(object);
    if (edit && edit->echoMode() != QLineEdit::Normal) {
        switch (event->type()) {
            case QAccessible::TextInserted: {
                const auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
                QAccessibleTextInsertEvent masked(object, e->changePosition(), MaskText(edit, e->textInserted()));
                return PassOn(&masked);
            }
            case QAccessible::TextRemoved: {
                const auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
                QAccessibleTextRemoveEvent masked(object, e->changePosition(), MaskText(edit, e->textRemoved()));
                return PassOn(&masked);
            }
            case QAccessible::TextUpdated: {
                const auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
                QAccessibleTextUpdateEvent masked(object, e->changePosition(), MaskText(edit, e->textRemoved()),
                                                  MaskText(edit, e->textInserted()));
                return PassOn(&masked);
            }
            default:
                break;
        }
    }
    // Going round again through Qt's update would apply a table's model
    // change to its accessible cells a second time; a reset is the one change
    // that may be applied twice.
    if (event->type() == QAccessible::TableModelChanged && Hook().previous == nullptr) {
        const auto change = static_cast<QAccessibleTableModelChangeEvent*>(event)->modelChangeType();
        if (change != QAccessibleTableModelChangeEvent::ModelReset &&
            change != QAccessibleTableModelChangeEvent::DataChanged) {
            QAccessibleTableModelChangeEvent reset(event->accessibleInterface(),
                                                   QAccessibleTableModelChangeEvent::ModelReset);
            return PassOn(&reset);
        }
    }
    PassOn(event);
}

void GuardSecrets() {
    UpdateHook& hook = Hook();
    if (hook.secretsShown++ == 0) hook.previous = QAccessible::installUpdateHandler(&MaskSecrets);
}

void UnguardSecrets() {
    UpdateHook& hook = Hook();
    if (--hook.secretsShown == 0) QAccessible::installUpdateHandler(std::exchange(hook.previous, nullptr));
}

// What a screen reader reads of the field: its name, and its text as masks.
class SecretEditAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit SecretEditAccessible(SecretEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.editable = !Edit()->isReadOnly();
        s.readOnly = Edit()->isReadOnly();
        s.passwordEdit = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return Edit()->Masked(Edit()->text());
        return QAccessibleWidget::text(t);
    }

    // QAccessibleTextInterface, over the masks.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !Edit()->hasSelectedText()) return;
        *start = Edit()->selectionStart();
        *end = *start + Edit()->selectionLength();
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) Edit()->deselect();
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) Edit()->setSelection(start, end - start);
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        const QString all = Edit()->Masked(Edit()->text());
        start = qBound(0, start, all.size());
        end = end < 0 ? all.size() : qBound(start, end, all.size());
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    QRect characterRect(int offset) const override {
        const QRect local = Edit()->CharacterRect(offset);
        return QRect(Edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int end) override { Edit()->setCursorPosition(end); }
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    SecretEdit* Edit() const { return static_cast<SecretEdit*>(widget()); }
};

QAccessibleInterface* SecretFactory(const QString& className, QObject* object) {
    if (className == QLatin1String(SecretEdit::staticMetaObject.className()))
        return new SecretEditAccessible(static_cast<SecretEdit*>(object));
    return nullptr;
}

}  // namespace

SecretEdit::SecretEdit(QWidget* parent) : QLineEdit(parent) {
    static const bool factoryInstalled = (QAccessible::installFactory(&SecretFactory), true);
    (void)factoryInstalled;
    setEchoMode(QLineEdit::Password);
}

SecretEdit::~SecretEdit() {
    if (guarding_) UnguardSecrets();
}

QChar SecretEdit::MaskCharacter() const { return MaskOf(this); }

QString SecretEdit::Masked(const QString& text) const { return MaskText(this, text); }

QRect SecretEdit::CharacterRect(int offset) const {
    const int width = fontMetrics().horizontalAdvance(MaskCharacter());
    QRect caret = cursorRect();
    caret.moveLeft(caret.left() + (offset - cursorPosition()) * width);
    caret.setWidth(width);
    return caret;
}

void SecretEdit::SetSecret(const QString& text) {
    const bool guard = !guarding_;
    if (guard) GuardSecrets();
    setText(text);
    if (guard) UnguardSecrets();
}

void SecretEdit::showEvent(QShowEvent* event) {
    if (!guarding_) {
        guarding_ = true;
        GuardSecrets();
    }
    QLineEdit::showEvent(event);
}

void SecretEdit::hideEvent(QHideEvent* event) {
    QLineEdit::hideEvent(event);
    if (guarding_) {
        guarding_ = false;
        UnguardSecrets();
    }
}

}  // namespace halvorn
