#include "shell/Main.h"

#include <utility>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

#include "core/Prompt.h"
#include "domains/DomainPage.h"
#include "service/WaitingTransport.h"
#include "records/RecordPage.h"
#include "records/dRecord.h"
#include "widgets/Pictures.h"
#include "widgets/Guarded.h"
#include "shell/Login.h"
#include "widgets/StringGrid.h"
#include "shell/Tray.h"
#include "widgets/BusyPanel.h"
#include "widgets/CaretBlink.h"

namespace halvorn {
namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// A window that is never exposed (shown on another workspace) holds the
// session start back no longer than this.
constexpr int kFirstPaintWaitMs = 500;

// Ends a wait once the window's first exposure has been handled, which draws it.
class ExposeWatch final : public QObject {
public:
    ExposeWatch(QWindow* window, QEventLoop* wait) : wait_(wait) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && static_cast<QWindow*>(watched)->isExposed())
            QMetaObject::invokeMethod(wait_, &QEventLoop::quit, Qt::QueuedConnection);
        return false;
    }

private:
    QEventLoop* wait_;
};


// Until the X server has taken in the first frame: the work that follows
// the first paint must not hold back the window's own pixels.
void WaitForTheDisplay() {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 != nullptr ? x11->connection() : nullptr;
    if (connection == nullptr) return;
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

QToolButton* ToolButton(const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setObjectName(Q(name));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(41, 50);
    b->setIconSize(QSize(24, 24));
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

QToolButton* CommandButton(const char* name, QAction* command, QWidget* parent) {
    QToolButton* b = ToolButton(name, parent);
    b->setDefaultAction(command);
    return b;
}

QToolButton* PlainButton(const char* name, const char* caption, const char* hint, const char* icon, QWidget* parent) {
    QToolButton* b = ToolButton(name, parent);
    b->setText(Q(caption));
    b->setToolTip(Q(hint));
    b->setIcon(ToolbarIcon(Q(icon)));
    b->setAccessibleName(Q(caption));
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
        layout_->addStretch(1);
    }
    void addWidget(QWidget* widget) { layout_->insertWidget(layout_->count() - 1, widget); }

protected:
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

void AddGap(ToolBand* bar, int width) {
    auto* gap = new QFrame(bar);
    gap->setFrameShape(QFrame::VLine);
    gap->setFrameShadow(QFrame::Sunken);
    gap->setFixedSize(width, 40);
    bar->addWidget(gap);
}

QLabel* CaptionPanel(const char* name, const char* caption, QWidget* parent) {
    auto* panel = new QLabel(Q(caption), parent);
    panel->setObjectName(Q(name));
    panel->setFixedSize(427, 50);
    panel->setContentsMargins(12, 0, 0, 0);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return panel;
}

// A page: its tool band on top, its grid filling the rest.
void StackPage(QWidget* page, ToolBand* bar, StringGrid* grid) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(grid);
}

// Hints are tool tips only: a status tip (even an empty one, as menus send
// on every hover) would replace the three panels of the status bar.
class StatusTipSink final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override { return event->type() == QEvent::StatusTip; }
};

// Timer1 as the update cycle drives it.
class WindowTimer final : public Timer {
public:
    explicit WindowTimer(QTimer& timer) : timer_(timer) {}
    void Start() override { timer_.start(); }
    void Stop() override { timer_.stop(); }
    bool IsActive() const override { return timer_.isActive(); }

private:
    QTimer& timer_;
};

void AttachMenu(StringGrid* grid, QMenu* menu) {
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(grid, &QWidget::customContextMenuRequested, menu,
                     [grid, menu](const QPoint& at) { menu->popup(grid->viewport()->mapToGlobal(at)); });
}

}  // namespace

TMainFrm::TMainFrm(SessionState& session, AppLocation location, Prompt& prompt, std::filesystem::path sealKeyDir,
                   std::function<bool()> trayAvailable, QWidget* parent)
    : QMainWindow(parent),
      session_(session),
      location_(std::move(location)),
      prompt_(prompt),
      sealKeyDir_(std::move(sealKeyDir)) {
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(Q(kAppTitle));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(InterfaceFont());

    CreateActions();

    ViewSel = new QStackedWidget(this);
    ViewSel->setObjectName(QStringLiteral("ViewSel"));
    pgDomainList = CreateDomainPage();
    ViewSel->addWidget(pgDomainList);
    setCentralWidget(ViewSel);
    // The domain commands name the chosen domain here before the record
    // page exists (BuildRecordPage).
    Panel2 = CaptionPanel("Panel2", "域名：", this);
    Panel2->hide();
    CreateStatusBar();

    MsgPan = new BusyPanel(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    // A dialog's text box left open must not keep the program awake.
    new CaretBlinkLimit(std::chrono::seconds(10), this);

    tray_ = new TrayIcon(this, std::move(trayAvailable));
    CreateTray();

    setFixedSize(750, 516);
    FormCreate();
    CreateDomainCommands();
}

TMainFrm::~TMainFrm() = default;

QAction* TMainFrm::NewAction(const char* name, const char* caption, const char* hint, const char* icon,
                             bool enabled) {
    auto* a = new QAction(Q(caption), this);
    a->setObjectName(Q(name));
    if (*hint) a->setToolTip(Q(hint));
    if (*icon) a->setIcon(ToolbarIcon(Q(icon)));
    a->setEnabled(enabled);
    return a;
}

void TMainFrm::CreateActions() {
    Act_Login = NewAction("Act_Login", "登录", "登录Qelvio", "login", true);
    Act_AddDomain = NewAction("Act_AddDomain", "添加", "添加域名", "add", true);
    Act_DelDomain = NewAction("Act_DelDomain", "删除", "删除域名", "delete", false);
    Act_StartDomain = NewAction("Act_StartDomain", "启动", "启动域名", "start", false);
    Act_PauseDomain = NewAction("Act_PauseDomain", "暂停", "暂停域名", "pause", false);
    Act_RefreshDomain = NewAction("Act_RefreshDomain", "刷新", "刷新域名", "refresh", true);
    Act_NewRecord = NewAction("Act_NewRecord", "新建", "新建记录", "new", true);
    Act_DelRecord = NewAction("Act_DelRecord", "删除", "删除记录", "delete", false);
    Act_EditRecord = NewAction("Act_EditRecord", "编辑", "编辑记录", "edit", false);
    Act_RefreshRecord = NewAction("Act_RefreshRecord", "刷新", "刷新记录", "refresh", true);
    Act_ViewRecord = NewAction("Act_ViewRecord", "查看记录", "", "", true);
    Act_ChgStatus = NewAction("Act_ChgStatus", "状态切换", "", "", false);

    connect(Act_ViewRecord, &QAction::triggered, this, Guarded(prompt_, *this, [this] { Act_ViewRecordExecute(); }));
    connect(Act_Login, &QAction::triggered, this, Guarded(prompt_, *this, [this] { Act_LoginExecute(); }));
}

QWidget* TMainFrm::CreateDomainPage() {
    auto* page = new QWidget(ViewSel);
    page->setObjectName(Q(kDomainPage));
    auto* bar = new ToolBand(page);
    bar->setObjectName(QStringLiteral("DomainTools"));
    SpeedButton5 = CommandButton("SpeedButton5", Act_Login, bar);
    SpeedButton3 = CommandButton("SpeedButton3", Act_AddDomain, bar);
    SpeedButton4 = CommandButton("SpeedButton4", Act_DelDomain, bar);
    SpeedButton2 = CommandButton("SpeedButton2", Act_StartDomain, bar);
    SpeedButton6 = CommandButton("SpeedButton6", Act_PauseDomain, bar);
    SpeedButton9 = CommandButton("SpeedButton9", Act_RefreshDomain, bar);
    SpeedButton1 = PlainButton("SpeedButton1", "关于", "关于Halvorn智能DNS", "about", bar);
    Panel1 = CaptionPanel("Panel1", "用户：", bar);
    bar->addWidget(SpeedButton5);
    AddGap(bar, 8);
    for (QToolButton* b : {SpeedButton3, SpeedButton4, SpeedButton2, SpeedButton6, SpeedButton9}) bar->addWidget(b);
    AddGap(bar, 7);
    bar->addWidget(SpeedButton1);
    bar->addWidget(Panel1);
    connect(SpeedButton1, &QToolButton::clicked, this, Guarded(prompt_, *this, [this] { SpeedButton1Click(); }));

    Grid1 = new StringGrid(page);
    Grid1->setObjectName(QStringLiteral("Grid1"));
    Grid1->setAccessibleName(QStringLiteral("域名列表"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->addActions({Act_ViewRecord, Act_AddDomain, Act_DelDomain, Act_StartDomain, Act_PauseDomain,
                            Act_RefreshDomain});
    PopupMenu1->setDefaultAction(Act_ViewRecord);
    AttachMenu(Grid1, PopupMenu1);

    StackPage(page, bar, Grid1);
    return page;
}

// The record page is built once the window is on screen, or when something
// needs it earlier: its grid alone costs a twentieth of the window's start,
// and nobody sees the page before choosing a domain.
void TMainFrm::BuildRecordPage() {
    if (pgRecordList != nullptr) return;
    pgRecordList = CreateRecordPage();
    ViewSel->addWidget(pgRecordList);
    CreateRecordCommands();
    if (RecordFrm != nullptr) records_->SetRecordFrm(RecordFrm);
}

RecordPage& TMainFrm::records() {
    BuildRecordPage();
    return *records_;
}

QWidget* TMainFrm::CreateRecordPage() {
    auto* page = new QWidget(ViewSel);
    page->setObjectName(Q(kRecordPage));
    auto* bar = new ToolBand(page);
    bar->setObjectName(QStringLiteral("RecordTools"));
    SpeedButton12 = PlainButton("SpeedButton12", "返回", "返回域名列表", "back", bar);
    SpeedButton11 = CommandButton("SpeedButton11", Act_NewRecord, bar);
    SpeedButton10 = CommandButton("SpeedButton10", Act_DelRecord, bar);
    SpeedButton8 = CommandButton("SpeedButton8", Act_EditRecord, bar);
    SpeedButton7 = CommandButton("SpeedButton7", Act_RefreshRecord, bar);
    bar->addWidget(SpeedButton12);
    AddGap(bar, 8);
    for (QToolButton* b : {SpeedButton11, SpeedButton10, SpeedButton8, SpeedButton7}) bar->addWidget(b);
    bar->addWidget(Panel2);
    Panel2->show();
    connect(SpeedButton12, &QToolButton::clicked, this, Guarded(prompt_, *this, [this] { SpeedButton12Click(); }));

    Grid2 = new StringGrid(page);
    Grid2->setObjectName(QStringLiteral("Grid2"));
    Grid2->setAccessibleName(QStringLiteral("记录列表"));
    Grid2->SetColumns({{QStringLiteral("主机记录"), 80},
                       {QStringLiteral("记录类型"), 80},
                       {QStringLiteral("线路类型"), 80},
                       {QStringLiteral("记录值"), 150},
                       {QStringLiteral("MX优先级"), 64},
                       {QStringLiteral("TTL"), 64},
                       {QStringLiteral("同步更新"), 64},
                       {QStringLiteral("状态"), 64},
                       {QStringLiteral("状态切换"), 64},
                       {QString(), 0}});

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->addActions({Act_ChgStatus, Act_NewRecord, Act_DelRecord, Act_EditRecord, Act_RefreshRecord});
    PopupMenu2->setDefaultAction(Act_ChgStatus);
    AttachMenu(Grid2, PopupMenu2);

    StackPage(page, bar, Grid2);
    return page;
}

// After FormCreate: the page needs the service client and the store.
void TMainFrm::CreateRecordCommands() {
    records_ = std::make_unique<RecordPage>(
        Grid2, RecordActions{Act_NewRecord, Act_DelRecord, Act_EditRecord, Act_RefreshRecord, Act_ChgStatus}, Panel2,
        client_->Api(), client_->Store(), *this, prompt_, session_, client_->Pass());
    RecordPage* page = records_.get();
    connect(Act_RefreshRecord, &QAction::triggered, this,
            Guarded(prompt_, *this, [page] { page->Act_RefreshRecordExecute(); }));
    connect(Act_ChgStatus, &QAction::triggered, this, Guarded(prompt_, *this, [page] { page->Act_ChgStatusExecute(); }));
    connect(Act_NewRecord, &QAction::triggered, this, Guarded(prompt_, *this, [page] { page->Act_NewRecordExecute(); }));
    connect(Act_EditRecord, &QAction::triggered, this, Guarded(prompt_, *this, [page] { page->Act_EditRecordExecute(); }));
    connect(Act_DelRecord, &QAction::triggered, this, Guarded(prompt_, *this, [page] { page->Act_DelRecordExecute(); }));
    connect(Grid2, &StringGrid::GridDoubleClick, page, [page] { page->Grid2DblClick(); });
}

void TMainFrm::SetRecordFrm(TRecordFrm* recordFrm) {
    RecordFrm = recordFrm;
    if (records_) records_->SetRecordFrm(recordFrm);
}

void TMainFrm::CreateStatusBar() {
    SB1 = new QStatusBar(this);
    SB1->setObjectName(QStringLiteral("SB1"));
    SB1->setSizeGripEnabled(false);
    SB1->setFixedHeight(19);
    const struct {
        const char* text;
        int width;
    } panels[] = {{"未登录", 100}, {"剩余更新时间：", 180}, {"本机当前IP：", 0}};
    for (std::size_t i = 0; i < panels_.size(); ++i) {
        auto* label = new QLabel(Q(panels[i].text), SB1);
        label->setObjectName(QStringLiteral("SB1Panel%1").arg(i));
        label->setFrameShape(QFrame::Panel);
        label->setFrameShadow(QFrame::Sunken);
        label->setContentsMargins(2, 0, 2, 0);
        if (panels[i].width) {
            label->setFixedWidth(panels[i].width);
            SB1->addWidget(label);
        } else {
            SB1->addWidget(label, 1);
        }
        panels_[i] = label;
    }
    setStatusBar(SB1);
    installEventFilter(new StatusTipSink(this));
}

void TMainFrm::FormCreate() {
    timer1_ = std::make_unique<WindowTimer>(*Timer1);
    // Requests wait through the busy panel, so that its clip keeps moving.
    // The store's migration waits until the window is on screen.
    client_ = MakeClientCore(session_, location_, {*this, *this, *this, *timer1_, prompt_},
                             {sealKeyDir_, [this](std::unique_ptr<HttpTransport> http) -> std::unique_ptr<HttpTransport> {
                                  return std::make_unique<WaitingTransport>(std::move(http), *MsgPan);
                              }});
    ViewSel->setCurrentWidget(pgDomainList);
    connect(Timer1, &QTimer::timeout, this, Guarded(prompt_, *this, [this] { client_->Cycle().Timer1Timer(); }));

    Grid1->SetColumns({{QStringLiteral("域名"), 350},
                       {QStringLiteral("记录数"), 120},
                       {QStringLiteral("状态"), 120},
                       {QStringLiteral("域名解析记录"), 120},
                       {QString(), 0}});
}

void TMainFrm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!placed_) {
        placed_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // The session starts once per run, when the window first appears; later
    // showings (back from the tray, after a dialog) do not start it again.
    // It starts once the window is drawn, so that the window is on screen
    // before a dialog opens over it, and is not held up by the dialog.
    if (!activated_) {
        activated_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                AwaitFirstPaint();
                WaitForTheDisplay();
                BuildRecordPage();
                // Every window's icon, set once this one is up: its pictures
                // are read and sent to the X server after the first paint.
                if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon());
                MsgPan->LoadClip();
                client_->MigrateStore();
                if (onScreen_) std::exchange(onScreen_, nullptr)();
                RunGuarded([this] { FormActivate(); });
            },
            Qt::QueuedConnection);
    }
}

void TMainFrm::AwaitFirstPaint() {
    QWindow* window = windowHandle();
    if (window == nullptr || window->isExposed()) return;
    QEventLoop wait;
    const ExposeWatch watch(window, &wait);
    QTimer::singleShot(kFirstPaintWaitMs, &wait, &QEventLoop::quit);
    wait.exec(QEventLoop::ExcludeUserInputEvents);
}

void TMainFrm::FormActivate() {
    client_->SignInFromSaved();
    if (session_.FirstActivate) {
        session_.FirstActivate = false;
        if (session_.AutoLogin && session_.IsLogin) {
            showMinimized();
            MinimizeToTray();
        } else {
            Act_LoginExecute();
        }
    }
    if (!session_.IsLogin) return;
    client_->Cycle().UpdateAll();
    client_->Cycle().RestartCount();
    ShowUserName();
}

void TMainFrm::Act_LoginExecute() {
    Timer1->stop();
    SetPanelText(1, "剩余更新时间：");
    if (LoginFrm) LoginFrm->exec();
    session_.IsLogin = !session_.UserName.empty() && !session_.UserPwd.empty();
    if (!client_->RequestPass()) return;
    Timer1->start();
    ShowUserName();
}

void TMainFrm::ShowUserName() { Panel1->setText(QStringLiteral("用户：") + QString::fromStdString(session_.UserName)); }

void TMainFrm::ShowBusy(const std::string& text) { MsgPan->ShowBusy(text); }

void TMainFrm::HideBusy() { MsgPan->HideBusy(); }

void TMainFrm::SetPanelText(int panel, const std::string& text) {
    panels_.at(static_cast<std::size_t>(panel))->setText(QString::fromStdString(text));
}

std::string TMainFrm::PanelText(int panel) const {
    return panels_.at(static_cast<std::size_t>(panel))->text().toStdString();
}

std::string TMainFrm::ActivePageName() const { return ViewSel->currentWidget()->objectName().toStdString(); }

void TMainFrm::RefreshVisiblePage() {
    if (ActivePageName() == kDomainPage)
        Act_RefreshDomain->trigger();
    else
        Act_RefreshRecord->trigger();
}

void TMainFrm::SpeedButton12Click() { ViewSel->setCurrentWidget(pgDomainList); }

void TMainFrm::SpeedButton1Click() {
    if (AboutFrm) AboutFrm->exec();
}

void TMainFrm::Act_ViewRecordExecute() {
    BuildRecordPage();
    ViewSel->setCurrentWidget(pgRecordList);
    Act_RefreshRecord->trigger();
}

void TMainFrm::CreateDomainCommands() {
    domainPage_ = new DomainPage(
        Grid1, PopupMenu1,
        {Act_AddDomain, Act_DelDomain, Act_StartDomain, Act_PauseDomain, Act_RefreshDomain, Act_ViewRecord}, client_->Api(),
        *this, *this, prompt_, session_, Panel2, [this] { return ViewSel->currentIndex() > 0; });
    const std::pair<QAction*, void (DomainPage::*)()> commands[] = {
        {Act_RefreshDomain, &DomainPage::Act_RefreshDomainExecute},
        {Act_AddDomain, &DomainPage::Act_AddDomainExecute},
        {Act_DelDomain, &DomainPage::Act_DelDomainExecute},
        {Act_StartDomain, &DomainPage::Act_StartDomainExecute},
        {Act_PauseDomain, &DomainPage::Act_PauseDomainExecute},
    };
    for (const auto& [action, handler] : commands)
        connect(action, &QAction::triggered, this, Guarded(prompt_, *this, [this, handler] { (domainPage_->*handler)(); }));
}

void TMainFrm::SetAddDomainFrm(TAddDomainFrm* addDomainFrm) { domainPage_->SetAddDomainFrm(addDomainFrm); }

void TMainFrm::CreateTray() {
    connect(tray_, &TrayIcon::Activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { RunGuarded([this, reason] { WMTrayIcon(reason); }); });
    connect(tray_->S1, &QAction::triggered, this, Guarded(prompt_, *this, [this] { RestoreFromTray(); }));
    connect(tray_->R1, &QAction::triggered, this, Guarded(prompt_, *this, [this] { client_->RequestPass(); }));
    connect(tray_->X1, &QAction::triggered, this, [this] { close(); });
}

void TMainFrm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The handler runs once the minimise has happened, not inside it.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QMetaObject::invokeMethod(this, [this] { RunGuarded([this] { MinimizeToTray(); }); }, Qt::QueuedConnection);
}

void TMainFrm::MinimizeToTray() {
    // Without a notification area the window stays minimised on the taskbar,
    // so there is always a way back.
    if (!isMinimized() || !tray_->Available() || tray_->Shown()) return;
    tray_->Add();
    hide();
}

void TMainFrm::WMTrayIcon(QSystemTrayIcon::ActivationReason reason) {
    // The menu of a right click opens by itself; only a plain click restores.
    if (reason == QSystemTrayIcon::Trigger) RestoreFromTray();
}

void TMainFrm::RestoreFromTray() {
    tray_->Remove();
    showNormal();
    raise();
    activateWindow();
}

void TMainFrm::closeEvent(QCloseEvent* event) {
    FormClose();
    QMainWindow::closeEvent(event);
}

void TMainFrm::FormClose() {
    tray_->Remove();
    // Closing the window ends the program, also from the tray while hidden.
    QCoreApplication::quit();
}

void TMainFrm::RunGuarded(const std::function<void()>& handler) { Guarded(prompt_, *this, handler)(); }

}  // namespace halvorn
