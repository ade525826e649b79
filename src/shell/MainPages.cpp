/*
 * Makes the window's commands as QActions, then builds the two pages and the status bar around
 * them. A command's button and its menu entry share one QAction, so a change to its text or
 * enabled state shows in both. A page stacks a ToolBand over a StringGrid, and a KeyBand filters
 * the events of the band's controls to move the focus among them. The actions must exist before
 * either page is built, and Panel2 before the record page. Qt parents own the objects made here;
 * the view structs only hand out plain pointers to them.
 */
#include "shell/MainPages.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QProxyStyle>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <utility>

#include "core/StatusPanels.h"
#include "shell/CountdownPanel.h"
#include "widgets/Pictures.h"
#include "widgets/StringGrid.h"

namespace halvorn {
namespace {

// Decodes as UTF-8 because the captions hold Chinese text, which a Latin-1 conversion would
// garble.
QString Q(const char* s) { return QString::fromUtf8(s); }

QToolButton* ToolButton(const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(Q(name));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(41, 50);
    b->setIconSize(QSize(24, 24));
    // Reached from the keyboard; a click leaves the focus where it was.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
}

// The default action gives the button its text, icon, tool tip and enabled state and keeps them in
// step later. It is also added to the button's own actions, which is what ties the command's
// shortcut to the button being on screen.
QToolButton* CommandButton(const char* name, QAction* command, QWidget* parent) {
    QToolButton* b = ToolButton(name, parent);
    b->setDefaultAction(command);
    return b;
}

// The band of buttons over a page, drawn as a tool bar. Not a QToolBar: that
// makes its overflow button's picture at once, and with it Qt loads every
// image plugin it has before the window can appear.
class ToolBand final : public QWidget {
public:
    explicit ToolBand(QWidget* page) : QWidget(page), layout_(new QHBoxLayout(this)) {
        setFixedHeight(54);
        const int frame = style()->pixelMetric(QStyle::PM_ToolBarFrameWidth, nullptr, this);
        const int margin = style()->pixelMetric(QStyle::PM_ToolBarItemMargin, nullptr, this);
        layout_->setContentsMargins(frame + margin, frame + margin, frame + margin, frame + margin);
        layout_->setSpacing(style()->pixelMetric(QStyle::PM_ToolBarItemSpacing, nullptr, this));
        // This stretch stays the last item for the band's whole life; it takes up the spare width,
        // so the controls keep to the left.
        layout_->addStretch(1);
    }
    // Inserts just before the closing stretch. The first widget finds a count of 1 and goes to
    // index 0, the second finds 2 and goes to index 1, so call order is left-to-right order.
    void addWidget(QWidget* widget) { layout_->insertWidget(layout_->count() - 1, widget); }

protected:
    // Asks the style to paint this plain widget as a tool bar that is alone in the top area. The
    // two OnlyOne positions say that no neighbour shares its line, so the style need not draw
    // joins.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QStyleOptionToolBar option;
        option.initFrom(this);
        option.features = QStyleOptionToolBar::None;
        option.toolBarArea = Qt::TopToolBarArea;
        option.positionOfLine = QStyleOptionToolBar::OnlyOne;
        option.positionWithinLine = QStyleOptionToolBar::OnlyOne;
        style()->drawControl(QStyle::CE_ToolBar, &option, &painter, this);
    }

private:
    QHBoxLayout* layout_;
};

// The separator is a child of the band but is never given to a KeyBand, so the arrow keys pass
// over it.
void AddGap(ToolBand* bar, int width) {
    auto* gap = new QFrame(bar);
    gap->setFrameShape(QFrame::VLine);
    gap->setFrameShadow(QFrame::Sunken);
    gap->setFixedSize(width, 40);
    bar->addWidget(gap);
}

// A page: its tool band on top, its grid filling the rest.
void StackPage(QWidget* page, ToolBand* bar, StringGrid* grid) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    // No stretch factors are needed: the band's height is fixed at 54, so extra height can only go
    // to the grid.
    layout->addWidget(grid);
}

// The arrow keys stop on a disabled entry too, so that a screen reader says
// it is there and unavailable; choosing it still does nothing.
class MenuStyle final : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == QStyle::SH_Menu_AllowActiveAndDisabled) return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

void AttachMenu(StringGrid* grid, QMenu* menu) {
    auto* style = new MenuStyle;
    // QWidget::setStyle does not take ownership, so the menu is made the style's parent and
    // deletes it at its own end.
    style->setParent(menu);
    menu->setStyle(style);
    grid->SetPopupMenu(menu);
}

// Hints are tool tips only: a status tip (even an empty one, as menus send
// on every hover) would replace the three panels of the status bar.
class StatusTipSink final : public QObject {
public:
    using QObject::QObject;

protected:
    // Returning true ends the event here, before the watched window can handle it; all other event
    // types pass through untouched.
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::StatusTip; }
};

struct Key {
    QKeySequence sequence;
    const char* shown;  // as the tool tip names it
};

// The first of `keys` is the one menus show; the tool tip is the hint
// followed by them all: "刷新域名 (F5)".
QAction* NewAction(QObject* owner, const char* name, const char* caption, const char* hint, const char* icon,
                   bool enabled, std::initializer_list<Key> keys = {}) {
    auto* a = new QAction(Q(caption), owner);
    a->setObjectName(Q(name));
    QList<QKeySequence> shortcuts;
    QStringList shown;
    for (const Key& key : keys) {
        shortcuts.append(key.sequence);
        shown.append(Q(key.shown));
    }
    // Replaces the whole shortcut list, with the first entry as the primary one. An empty list
    // simply leaves the command without keys.
    a->setShortcuts(shortcuts);
    // The hint "添加域名" with keys Insert and Ctrl+N becomes "添加域名 (Insert, Ctrl+N)". With an empty
    // hint no tool tip is set and QAction falls back to its caption. Hint and icon name are
    // dereferenced, so pass "" for none, not null.
    if (*hint) a->setToolTip(shown.isEmpty() ? Q(hint) : Q(hint) + QStringLiteral(" (") + shown.join(u", ") + u')');
    if (*icon) a->setIcon(ToolbarIcon(Q(icon)));
    a->setEnabled(enabled);
    return a;
}

}  // namespace

// A command's keys work where its button is on screen, so the same key
// serves both pages (F5 refreshes the list in view); 关于's work on both
// pages (the main window carries the command too).
MainActions CreateMainActions(QObject* owner) {
    const std::initializer_list<Key> kNewKeys = {{Qt::Key_Insert, "Insert"}, {Qt::CTRL | Qt::Key_N, "Ctrl+N"}};
    // The fields are filled by position and all have the same type, so the compiler cannot notice
    // two swapped entries. Keep this order equal to the declaration order in MainActions.
    return {
        NewAction(owner, "Act_Login", "登录", "登录Qelvio", "login", true),
        NewAction(owner, "Act_AddDomain", "添加", "添加域名", "add", true, kNewKeys),
        NewAction(owner, "Act_DelDomain", "删除", "删除域名", "delete", false, {{Qt::Key_Delete, "Delete"}}),
        NewAction(owner, "Act_StartDomain", "启动", "启动域名", "start", false),
        NewAction(owner, "Act_PauseDomain", "暂停", "暂停域名", "pause", false),
        NewAction(owner, "Act_RefreshDomain", "刷新", "刷新域名", "refresh", true, {{Qt::Key_F5, "F5"}}),
        NewAction(owner, "Act_NewRecord", "新建", "新建记录", "new", true, kNewKeys),
        NewAction(owner, "Act_DelRecord", "删除", "删除记录", "delete", false, {{Qt::Key_Delete, "Delete"}}),
        NewAction(owner, "Act_EditRecord", "编辑", "编辑记录", "edit", false, {{Qt::Key_F2, "F2"}}),
        NewAction(owner, "Act_RefreshRecord", "刷新", "刷新记录", "refresh", true, {{Qt::Key_F5, "F5"}}),
        NewAction(owner, "Act_ViewRecord", "查看记录", "", "", true),
        NewAction(owner, "Act_ChgStatus", "状态切换", "", "", false),
        NewAction(owner, "Act_Back", "返回", "返回域名列表", "back", true,
                  {{Qt::ALT | Qt::Key_Left, "Alt+Left"}, {Qt::Key_Backspace, "Backspace"}}),
        NewAction(owner, "Act_About", "关于", "关于Halvorn智能DNS", "about", true, {{Qt::Key_F1, "F1"}}),
    };
}

KeyBand::KeyBand(std::vector<QWidget*> members, QObject* parent) : QObject(parent), members_(std::move(members)) {
    // The filter is what feeds eventFilter, and only members get it. Members must not be null, and
    // they must live as long as the band is used, since it keeps plain pointers.
    for (QWidget* w : members_) w->installEventFilter(this);
}

bool KeyBand::Holds(const QWidget* widget) const {
    // A null widget, as when nothing has the focus, gives false, because no member is null.
    return std::find(members_.begin(), members_.end(), widget) != members_.end();
}

// isVisible is false while a parent is hidden, so no member of a page that is not showing can be
// reached.
bool KeyBand::Reachable(const QWidget* w) const { return w->isVisible() && w->isEnabled(); }

void KeyBand::Enter() {
    // The remembered member may have been disabled or hidden since it had the focus; then the
    // search starts over from the first member.
    if (last_ != nullptr && Reachable(last_)) return last_->setFocus(Qt::OtherFocusReason);
    Move(-1, 1);
}

// From member `from` (-1: before the first) in direction `step`, round the end.
void KeyBand::Move(int from, int step) {
    const int n = static_cast<int>(members_.size());
    // Tries each member once and ends at the starting one, so disabled or hidden members are
    // skipped. If none is reachable, the focus stays where it is; an empty band never enters the
    // loop, which also avoids a modulo by zero.
    for (int i = 1; i <= n; ++i) {
        // The second "+ n" is needed because % keeps the sign of a negative number. With 8
        // members, a step of -1 from 0 gives -1, then 7; a step of 1 from 7 gives 0.
        QWidget* w = members_[static_cast<std::size_t>(((from + step * i) % n + n) % n)];
        if (Reachable(w)) return w->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    }
}

bool KeyBand::eventFilter(QObject* watched, QEvent* event) {
    auto* w = static_cast<QWidget*>(watched);
    // Remembered for Enter, however the focus arrived. The event itself is not consumed, so the
    // widget still handles it.
    if (event->type() == QEvent::FocusIn) last_ = w;
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Keypad keys carry KeypadModifier, so it is dropped first; otherwise the keypad's Enter would
    // be turned away below. Real modifiers do pass the key on, which leaves Alt+Left to the 返回
    // command.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) return false;
    const int at = static_cast<int>(std::find(members_.begin(), members_.end(), w) - members_.begin());
    switch (key->key()) {
        case Qt::Key_Left: Move(at, -1); return true;
        case Qt::Key_Right: Move(at, 1); return true;
        case Qt::Key_Home: Move(-1, 1); return true;
        // Starting one past the last member with step -1 tries the last one first; with 8 members,
        // 8 - 1 gives index 7.
        case Qt::Key_End: Move(static_cast<int>(members_.size()), -1); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (auto* button = qobject_cast<QAbstractButton*>(w)) {
                // Shows the button pressed for a moment and clicks on release, so the command runs
                // after this key event has been dealt with. A label among the members is no button
                // and lets Enter go on to its usual handling.
                button->animateClick();
                return true;
            }
            return false;
        default: return false;
    }
}

QLabel* CaptionPanel(const char* name, const char* caption, QWidget* parent) {
    auto* panel = new QLabel(Q(caption), parent);
    panel->setObjectName(Q(name));
    panel->setFixedSize(427, 50);
    panel->setContentsMargins(12, 0, 0, 0);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return panel;
}

DomainPageViews BuildDomainPage(QStackedWidget* ViewSel, const MainActions& a, QWidget* menuOwner) {
    DomainPageViews v{};
    v.page = new QWidget(ViewSel);
    v.page->setObjectName(Q(kDomainPage));
    auto* bar = new ToolBand(v.page);
    bar->setObjectName(QStringLiteral("DomainTools"));
    // Creation order sets the default Tab order, so the buttons are made in the same left-to-right
    // order in which they are laid out below.
    QToolButton* SpeedButton5 = CommandButton("SpeedButton5", a.Act_Login, bar);
    QToolButton* SpeedButton3 = CommandButton("SpeedButton3", a.Act_AddDomain, bar);
    QToolButton* SpeedButton4 = CommandButton("SpeedButton4", a.Act_DelDomain, bar);
    QToolButton* SpeedButton2 = CommandButton("SpeedButton2", a.Act_StartDomain, bar);
    QToolButton* SpeedButton6 = CommandButton("SpeedButton6", a.Act_PauseDomain, bar);
    QToolButton* SpeedButton9 = CommandButton("SpeedButton9", a.Act_RefreshDomain, bar);
    v.SpeedButton1 = CommandButton("SpeedButton1", a.Act_About, bar);
    v.Panel1 = CaptionPanel("Panel1", "用户：", bar);
    bar->addWidget(SpeedButton5);
    AddGap(bar, 8);
    for (QToolButton* b : {SpeedButton3, SpeedButton4, SpeedButton2, SpeedButton6, SpeedButton9}) bar->addWidget(b);
    AddGap(bar, 7);
    bar->addWidget(v.SpeedButton1);
    bar->addWidget(v.Panel1);
    bar->setAccessibleName(QStringLiteral("域名工具栏"));
    // The order here is the arrow keys' order and must follow the layout above. As a child of the
    // bar, the KeyBand goes when the bar does.
    v.band = new KeyBand({SpeedButton5, SpeedButton3, SpeedButton4, SpeedButton2, SpeedButton6, SpeedButton9,
                          v.SpeedButton1, v.Panel1},
                         bar);

    v.Grid1 = new StringGrid(v.page);
    v.Grid1->setObjectName(QStringLiteral("Grid1"));
    v.Grid1->setAccessibleName(QStringLiteral("域名列表"));

    v.PopupMenu1 = new QMenu(menuOwner);
    v.PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // Every command of the page; a disabled one stays listed, greyed.
    v.PopupMenu1->addActions({a.Act_ViewRecord, a.Act_AddDomain, a.Act_DelDomain, a.Act_StartDomain, a.Act_PauseDomain,
                              a.Act_RefreshDomain});
    v.PopupMenu1->addSeparator();
    v.PopupMenu1->addActions({a.Act_Login, a.Act_About});
    // Act_ViewRecord has no button on the band; this menu is where the page offers it.
    v.PopupMenu1->setDefaultAction(a.Act_ViewRecord);
    AttachMenu(v.Grid1, v.PopupMenu1);

    StackPage(v.page, bar, v.Grid1);
    return v;
}

RecordPageViews BuildRecordPage(QStackedWidget* ViewSel, const MainActions& a, QLabel* Panel2, QWidget* menuOwner) {
    RecordPageViews v{};
    v.page = new QWidget(ViewSel);
    v.page->setObjectName(Q(kRecordPage));
    auto* bar = new ToolBand(v.page);
    bar->setObjectName(QStringLiteral("RecordTools"));
    v.SpeedButton12 = CommandButton("SpeedButton12", a.Act_Back, bar);
    QToolButton* SpeedButton11 = CommandButton("SpeedButton11", a.Act_NewRecord, bar);
    QToolButton* SpeedButton10 = CommandButton("SpeedButton10", a.Act_DelRecord, bar);
    QToolButton* SpeedButton8 = CommandButton("SpeedButton8", a.Act_EditRecord, bar);
    QToolButton* SpeedButton7 = CommandButton("SpeedButton7", a.Act_RefreshRecord, bar);
    bar->addWidget(v.SpeedButton12);
    AddGap(bar, 8);
    for (QToolButton* b : {SpeedButton11, SpeedButton10, SpeedButton8, SpeedButton7}) bar->addWidget(b);
    bar->addWidget(Panel2);
    // Adding the panel to the layout gives it a new parent, and Qt hides a widget whose parent
    // changes. The call must therefore come after addWidget, or the panel would stay hidden.
    Panel2->show();
    bar->setAccessibleName(QStringLiteral("记录工具栏"));
    v.band = new KeyBand({v.SpeedButton12, SpeedButton11, SpeedButton10, SpeedButton8, SpeedButton7, Panel2}, bar);

    v.Grid2 = new StringGrid(v.page);
    v.Grid2->setObjectName(QStringLiteral("Grid2"));
    v.Grid2->setAccessibleName(QStringLiteral("记录列表"));
    v.Grid2->SetColumns({{QStringLiteral("主机记录"), 80},
                         {QStringLiteral("记录类型"), 80},
                         {QStringLiteral("线路类型"), 80},
                         {QStringLiteral("记录值"), 150},
                         {QStringLiteral("MX优先级"), 64},
                         {QStringLiteral("TTL"), 64},
                         {QStringLiteral("同步更新"), 64},
                         {QStringLiteral("状态"), 64},
                         {QStringLiteral("状态切换"), 64},
                         {QString(), 0}});

    v.PopupMenu2 = new QMenu(menuOwner);
    v.PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    v.PopupMenu2->addActions(
        {a.Act_ChgStatus, a.Act_NewRecord, a.Act_DelRecord, a.Act_EditRecord, a.Act_RefreshRecord});
    v.PopupMenu2->addSeparator();
    v.PopupMenu2->addAction(a.Act_Back);
    // Marked as the default even though the command starts out disabled.
    v.PopupMenu2->setDefaultAction(a.Act_ChgStatus);
    AttachMenu(v.Grid2, v.PopupMenu2);

    StackPage(v.page, bar, v.Grid2);
    return v;
}

StatusBarViews BuildStatusBar(QMainWindow* window) {
    StatusBarViews v{};
    v.SB1 = new QStatusBar(window);
    v.SB1->setObjectName(QStringLiteral("SB1"));
    v.SB1->setSizeGripEnabled(false);
    v.SB1->setFixedHeight(19);
    // One entry per status panel, in index order; the loop below runs over v.panels, so the two
    // arrays must have the same length. A width of 0 marks the panel that stretches.
    const struct {
        const char* text;
        int width;
    } panels[] = {{"未登录", 100}, {"剩余更新时间：", 180}, {"本机当前IP：", 0}};
    for (std::size_t i = 0; i < v.panels.size(); ++i) {
        // The countdown's panel has its own class but is kept as a QLabel like the others, so
        // callers can treat all three alike.
        QLabel* label = i == kCountdownPanel ? new CountdownPanel(Q(panels[i].text), v.SB1)
                                             : new QLabel(Q(panels[i].text), v.SB1);
        label->setObjectName(QStringLiteral("SB1Panel%1").arg(i));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setContentsMargins(2, 0, 2, 0);
        if (panels[i].width) {
            label->setFixedWidth(panels[i].width);
            v.SB1->addWidget(label);
        } else {
            // Stretch 1 gives this panel whatever width the fixed panels of 100 and 180 leave
            // over.
            v.SB1->addWidget(label, 1);
        }
        v.panels[i] = label;
    }
    v.SB1->setAccessibleName(QStringLiteral("状态栏"));
    v.band = new KeyBand({v.panels[0], v.panels[1], v.panels[2]}, v.SB1);
    window->setStatusBar(v.SB1);
    // Installed on the window itself because QMainWindow is what turns status tip events into
    // status bar messages; the filter sees them first.
    window->installEventFilter(new StatusTipSink(window));
    return v;
}

}  // namespace halvorn
