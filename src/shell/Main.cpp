#include "shell/Main.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QScreen>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>

#include "core/Prompt.h"
#include "domains/DomainPage.h"
#include "records/RecordPage.h"
#include "records/dRecord.h"
#include "service/WaitingTransport.h"
#include "shell/CountdownPanel.h"
#include "shell/FirstPaint.h"
#include "shell/History.h"
#include "shell/NoticeWatch.h"
#include "shell/Tray.h"
#include "widgets/BusyPanel.h"
#include "widgets/CaretBlink.h"
#include "widgets/Guarded.h"
#include "widgets/Pictures.h"
#include "widgets/StringGrid.h"

namespace halvorn {

namespace {

// Runs `handler` at a double-click on the widget it watches.
class DoubleClickSink final : public QObject {
public:
    DoubleClickSink(QObject* parent, std::function<void()> handler) : QObject(parent), handler_(std::move(handler)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        handler_();
        return true;
    }

private:
    std::function<void()> handler_;
};

// The second line of the tray's tip: when the last pass ran and how it went.
std::string OutcomeLine(const PassEntry& pass) {
    const std::string at =
        QDateTime::fromSecsSinceEpoch(pass.startedAt).toString(QStringLiteral("HH:mm")).toStdString();
    if (pass.completed) return at + " 更新完成";
    return at + " 更新" + PassVerdict(pass) + "：" + pass.message;
}

}  // namespace

// Timer1 as the update cycle drives it. Started, it counts whole seconds
// from that moment, as a one-second timer would. While nothing shows the
// count (in the tray, minimised) it sleeps to the tick that reaches zero and
// hands the cycle the ticks it slept through, so that the next tick seen
// shows the right count. While the window shows it, the panel has the X
// server draw the texts of the ticks before zero, and the timer sleeps to
// zero as in the tray; where the panel cannot, the timer ticks at each
// second.
class WindowTimer final : public Timer {
public:
    using Clock = std::chrono::steady_clock;

    WindowTimer(QTimer& timer, std::function<bool()> countShown, CountdownPanel* panel)
        : timer_(timer), countShown_(std::move(countShown)), panel_(panel) {
        timer_.setTimerType(Qt::PreciseTimer);  // never early: an early wake-up would be a wasted one
    }
    void SetCycle(UpdateCycle* cycle) { cycle_ = cycle; }

    void Start() override {
        start_ = Clock::now();
        taken_ = 0;
        steady_ = false;
        Arm();
    }
    void Stop() override {
        timer_.stop();
        steady_ = false;
        if (panel_ != nullptr) panel_->StopAhead();
    }
    bool IsActive() const override { return timer_.isActive(); }

    // When the window is shown or hidden, or the count was changed outside
    // a tick (a pass asked for): the next wake-up moves accordingly.
    void Rearm() {
        if (timer_.isActive()) Arm();
    }
    // The ticks that have come due since the last call; the caller hands
    // them to the cycle and then calls Rearm().
    std::int32_t TakeDueTicks() {
        const qint64 due = (ElapsedMs() + kEarlyMs) / 1000 - taken_;
        if (due <= 0) return 0;
        taken_ += due;
        return static_cast<std::int32_t>(std::min<qint64>(due, INT32_MAX));
    }

private:
    // A wake-up this close to its tick takes the tick rather than sleep again.
    static constexpr qint64 kEarlyMs = 2;
    // How far behind the whole seconds a repeating timer may fall before it
    // is set again.
    static constexpr qint64 kDriftMs = 10;

    qint64 ElapsedMs() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count();
    }

    // The texts of the ticks before zero, drawn by the panel.
    bool DrawnAhead() {
        const std::int32_t ticks = cycle_->TicksToZero();
        std::vector<QString> texts;
        texts.reserve(static_cast<std::size_t>(ticks - 1));
        for (std::int32_t j = 1; j < ticks; ++j) texts.push_back(QString::fromStdString(cycle_->CountTextAfter(j)));
        return panel_->RunAhead(start_ + std::chrono::seconds(taken_ + 1), std::move(texts));
    }

    void Arm() {
        const bool shown = countShown_() || cycle_ == nullptr;
        const bool ahead = shown && cycle_ != nullptr && panel_ != nullptr && DrawnAhead();
        if (!ahead && panel_ != nullptr) panel_->StopAhead();
        const qint64 now = ElapsedMs();
        const qint64 behind = now - taken_ * 1000;  // small right after a tick
        // While the count shows, a repeating one-second timer set at a tick
        // keeps its time: no stop and start of the timer every second.
        if (shown && !ahead && behind >= -kEarlyMs && behind <= kDriftMs) {
            if (!steady_ || !timer_.isActive()) timer_.start(1000);
            steady_ = true;
            return;
        }
        steady_ = false;
        const std::int32_t ticks = shown && !ahead ? 1 : cycle_->TicksToZero();
        const qint64 at = (taken_ + ticks) * 1000;
        timer_.start(static_cast<int>(std::clamp<qint64>(at - now, 0, INT32_MAX)));
    }

    QTimer& timer_;
    std::function<bool()> countShown_;
    CountdownPanel* panel_;  // nullptr: the count is told at each tick
    UpdateCycle* cycle_ = nullptr;
    Clock::time_point start_;
    qint64 taken_ = 0;
    bool steady_ = false;  // the timer repeats each second, in step with the count
};

TMainFrm::TMainFrm(SessionState& session, AppLocation location, Prompt& prompt, std::filesystem::path sealKeyDir,
                   std::function<bool()> trayAvailable, std::string noticeBus, QWidget* parent)
    : QMainWindow(parent),
      session_(session),
      location_(std::move(location)),
      prompt_(prompt),
      sealKeyDir_(std::move(sealKeyDir)) {
    setObjectName(QStringLiteral("MainFrm"));
    setWindowTitle(QString::fromUtf8(kAppTitle));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setFont(InterfaceFont());

    actions_ = CreateMainActions(this);
    connect(actions_.Act_ViewRecord, &QAction::triggered, this,
            Guarded(prompt_, *this, [this] { Act_ViewRecordExecute(); }));
    connect(actions_.Act_Login, &QAction::triggered, this, Guarded(prompt_, *this, [this] {
                if (loginCommand_) loginCommand_();
            }));

    ViewSel = new QStackedWidget(this);
    ViewSel->setObjectName(QStringLiteral("ViewSel"));
    const DomainPageViews domains = BuildDomainPage(ViewSel, actions_, this);
    pgDomainList = domains.page;
    Grid1 = domains.Grid1;
    PopupMenu1 = domains.PopupMenu1;
    Panel1 = domains.Panel1;
    domainBand_ = domains.band;
    connect(actions_.Act_About, &QAction::triggered, this, Guarded(prompt_, *this, [this] { SpeedButton1Click(); }));
    connect(actions_.Act_Back, &QAction::triggered, this, Guarded(prompt_, *this, [this] { SpeedButton12Click(); }));
    // F1 on both pages.
    addAction(actions_.Act_About);
    ViewSel->addWidget(pgDomainList);
    setCentralWidget(ViewSel);
    // The domain commands name the chosen domain here before the record
    // page exists (BuildRecordPage).
    Panel2 = CaptionPanel("Panel2", "域名：", this);
    Panel2->hide();
    const StatusBarViews status = BuildStatusBar(this);
    panels_ = status.panels;
    statusBand_ = status.band;
    CreateRegionKeys();

    MsgPan = new BusyPanel(this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);

    // A dialog's text box left open must not keep the program awake.
    new CaretBlinkLimit(std::chrono::seconds(10), this);

    tray_ = new TrayIcon(this, std::move(trayAvailable), prompt_);
    notices_ = new NoticeWatch(std::move(noticeBus), this);
    // A click on a notice brings the window forward, out of the tray too.
    connect(notices_, &NoticeWatch::Activated, this, Guarded(prompt_, *this, [this] { tray_->RestoreFromTray(); }));

    setFixedSize(750, 516);
    FormCreate();
    CreateDomainCommands();
    Grid1->setFocus(Qt::OtherFocusReason);
}

TMainFrm::~TMainFrm() = default;

void TMainFrm::FormCreate() {
    auto* countdown = qobject_cast<CountdownPanel*>(panels_[kCountdownPanel]);
    timer1_ = std::make_unique<WindowTimer>(*Timer1, [this] { return isVisible() && !isMinimized(); }, countdown);
    // Requests wait through the busy panel, so that its clip keeps moving.
    // The store's migration waits until the window is on screen.
    client_ =
        MakeClientCore(session_, location_, {*this, *this, *this, *timer1_, prompt_},
                       {sealKeyDir_,
                        [this](std::unique_ptr<HttpTransport> http) -> std::unique_ptr<HttpTransport> {
                            return std::make_unique<WaitingTransport>(std::move(http), *MsgPan);
                        },
                        kUpdatePeriodSeconds, nullptr, FollowerViews()});
    // The hook runs beside the window; its end comes in through the loop.
    auto* hookWatch = new QSocketNotifier(client_->Follower().HookFd(), QSocketNotifier::Read, this);
    connect(hookWatch, &QSocketNotifier::activated, this,
            Guarded(prompt_, *this, [this] { client_->Follower().HookReady(); }));
    ViewSel->setCurrentWidget(pgDomainList);
    timer1_->SetCycle(&client_->Cycle());
    // The panel stopped drawing the count ahead: it is ticked again, or drawn ahead afresh.
    if (countdown != nullptr)
        connect(countdown, &CountdownPanel::AheadEnded, this, Guarded(prompt_, *this, [this] {
                    if (timer1_) timer1_->Rearm();
                }), Qt::QueuedConnection);
    connect(Timer1, &QTimer::timeout, this, Guarded(prompt_, *this, [this] {
                if (const std::int32_t due = timer1_->TakeDueTicks(); due > 0) client_->Cycle().Timer1Timer(due);
                timer1_->Rearm();
            }));
    // "刷新" in the tray menu: a pass at the next tick.
    connect(tray_, &TrayIcon::Refresh, this, Guarded(prompt_, *this, [this] {
                client_->RequestPass();
                timer1_->Rearm();
            }));
    // The history: from the tray menu, a double-click on the address panel, Ctrl+H.
    connect(tray_, &TrayIcon::History, this, Guarded(prompt_, *this, [this] { OpenHistory(); }));
    panels_[kAddressPanel]->setToolTip(QStringLiteral("双击查看更新历史"));
    panels_[kAddressPanel]->installEventFilter(
        new DoubleClickSink(panels_[kAddressPanel], Guarded(prompt_, *this, [this] { OpenHistory(); })));
    auto* viewHistory = new QAction(QStringLiteral("更新历史"), this);
    viewHistory->setObjectName(QStringLiteral("Act_ViewHistory"));
    viewHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    viewHistory->setShortcutContext(Qt::WindowShortcut);
    addAction(viewHistory);
    connect(viewHistory, &QAction::triggered, this, Guarded(prompt_, *this, [this] { OpenHistory(); }));

    Grid1->SetColumns({{QStringLiteral("域名"), 350},
                       {QStringLiteral("记录数"), 120},
                       {QStringLiteral("状态"), 120},
                       {QStringLiteral("域名解析记录"), 120},
                       {QString(), 0}});
}

FollowerReports TMainFrm::FollowerViews() {
    FollowerReports reports;
    reports.notice = [this](const PassNotice& notice) { notices_->Show(notice); };
    reports.passed = [this](const PassEntry& pass) {
        tray_->ShowPassOutcome(pass.completed, QString::fromStdString(OutcomeLine(pass)));
        if (historyFrm_ && historyFrm_->isVisible()) historyFrm_->Reload();
    };
    reports.hookEnded = [this](const PassEntry& pass) {
        std::fputs(("halvorn-dns: " + HookOutcomeText(*pass.hook) + "\n").c_str(), stderr);
        if (historyFrm_ && historyFrm_->isVisible()) historyFrm_->Reload();
    };
    reports.problem = [](const std::string& text) { std::fputs(("halvorn-dns: " + text + "\n").c_str(), stderr); };
    return reports;
}

THistoryFrm& TMainFrm::HistoryFrm() {
    if (!historyFrm_)
        historyFrm_ = new THistoryFrm(session_.AppPath + "data.mdb",
                                      [this] { return client_->Follower().LastProblem(); }, this);
    return *historyFrm_;
}

void TMainFrm::OpenHistory() { HistoryFrm().Open(); }

void TMainFrm::CreateDomainCommands() {
    domainPage_ = new DomainPage(Grid1, PopupMenu1,
                                 {actions_.Act_AddDomain, actions_.Act_DelDomain, actions_.Act_StartDomain,
                                  actions_.Act_PauseDomain, actions_.Act_RefreshDomain, actions_.Act_ViewRecord},
                                 client_->Api(), *this, *this, prompt_, session_, Panel2,
                                 [this] { return ViewSel->currentIndex() > 0; });
    const std::pair<QAction*, void (DomainPage::*)()> commands[] = {
        {actions_.Act_RefreshDomain, &DomainPage::Act_RefreshDomainExecute},
        {actions_.Act_AddDomain, &DomainPage::Act_AddDomainExecute},
        {actions_.Act_DelDomain, &DomainPage::Act_DelDomainExecute},
        {actions_.Act_StartDomain, &DomainPage::Act_StartDomainExecute},
        {actions_.Act_PauseDomain, &DomainPage::Act_PauseDomainExecute},
    };
    for (const auto& [action, handler] : commands)
        connect(action, &QAction::triggered, this,
                Guarded(prompt_, *this, [this, handler] { (domainPage_->*handler)(); }));
}

void TMainFrm::SetAddDomainFrm(TAddDomainFrm* addDomainFrm) { domainPage_->SetAddDomainFrm(addDomainFrm); }

// The record page is built once the window is on screen, or when something
// needs it earlier: its grid alone costs a twentieth of the window's start,
// and nobody sees the page before choosing a domain.
void TMainFrm::BuildRecordPage() {
    if (pgRecordList != nullptr) return;
    const RecordPageViews records = halvorn::BuildRecordPage(ViewSel, actions_, Panel2, this);
    pgRecordList = records.page;
    Grid2 = records.Grid2;
    recordBand_ = records.band;
    ViewSel->addWidget(pgRecordList);
    CreateRecordCommands();
    if (RecordFrm != nullptr) records_->SetRecordFrm(RecordFrm);
}

RecordPage& TMainFrm::records() {
    BuildRecordPage();
    return *records_;
}

// After FormCreate: the page needs the service client and the store.
void TMainFrm::CreateRecordCommands() {
    records_ = std::make_unique<RecordPage>(
        Grid2,
        RecordActions{actions_.Act_NewRecord, actions_.Act_DelRecord, actions_.Act_EditRecord,
                      actions_.Act_RefreshRecord, actions_.Act_ChgStatus},
        Panel2, client_->Api(), client_->Store(), *this, prompt_, session_, client_->Pass());
    RecordPage* page = records_.get();
    const std::pair<QAction*, void (RecordPage::*)()> commands[] = {
        {actions_.Act_RefreshRecord, &RecordPage::Act_RefreshRecordExecute},
        {actions_.Act_ChgStatus, &RecordPage::Act_ChgStatusExecute},
        {actions_.Act_NewRecord, &RecordPage::Act_NewRecordExecute},
        {actions_.Act_EditRecord, &RecordPage::Act_EditRecordExecute},
        {actions_.Act_DelRecord, &RecordPage::Act_DelRecordExecute},
    };
    for (const auto& [action, handler] : commands)
        connect(action, &QAction::triggered, this, Guarded(prompt_, *this, [page, handler] { (page->*handler)(); }));
    connect(Grid2, &StringGrid::GridDoubleClick, page, [page] { page->Grid2DblClick(); });
}

void TMainFrm::SetRecordFrm(TRecordFrm* recordFrm) {
    RecordFrm = recordFrm;
    if (records_) records_->SetRecordFrm(recordFrm);
}

void TMainFrm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (timer1_) timer1_->Rearm();
    if (!placed_) {
        placed_ = true;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // Once per run, when the window first appears; later showings (back
    // from the tray, after a dialog) do not run it again. Queued, so that the
    // showing itself is over and the window can be drawn first.
    if (!activated_) {
        activated_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (onScreen_) std::exchange(onScreen_, nullptr)();
            },
            Qt::QueuedConnection);
    }
}

Timer& TMainFrm::timer1() { return *timer1_; }

void TMainFrm::hideEvent(QHideEvent* event) {
    QMainWindow::hideEvent(event);
    if (timer1_) timer1_->Rearm();
}

void TMainFrm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && timer1_) timer1_->Rearm();
}

void TMainFrm::AwaitFirstPaint() {
    halvorn::AwaitFirstPaint(windowHandle());
    WaitForTheDisplay();
}

void TMainFrm::BuildDeferredViews() {
    // The countdown changes every second: at a size of its own, a new text
    // repaints the panel and lays out nothing.
    panels_[kCountdownPanel]->setFixedSize(panels_[kCountdownPanel]->size());
    BuildRecordPage();
    // Every window's icon, set once this one is up: its pictures are read
    // and sent to the X server after the first paint.
    if (QApplication::windowIcon().isNull()) QApplication::setWindowIcon(ProgramIcon());
    MsgPan->LoadClip();
}

void TMainFrm::ShowUserName() { Panel1->setText(QStringLiteral("用户：") + QString::fromStdString(session_.UserName)); }

void TMainFrm::ShowBusy(const std::string& text) { MsgPan->ShowBusy(text); }

void TMainFrm::HideBusy() { MsgPan->HideBusy(); }

void TMainFrm::SetPanelText(int panel, const std::string& text) {
    QLabel* label = panels_.at(static_cast<std::size_t>(panel));
    if (auto* countdown = qobject_cast<CountdownPanel*>(label))
        countdown->SetCountText(QString::fromStdString(text));
    else
        label->setText(QString::fromStdString(text));
}

std::string TMainFrm::PanelText(int panel) const {
    const QLabel* label = panels_.at(static_cast<std::size_t>(panel));
    if (const auto* countdown = qobject_cast<const CountdownPanel*>(label)) return countdown->CountText().toStdString();
    return label->text().toStdString();
}

std::string TMainFrm::ActivePageName() const { return ViewSel->currentWidget()->objectName().toStdString(); }

void TMainFrm::RefreshVisiblePage() {
    if (ActivePageName() == kDomainPage)
        actions_.Act_RefreshDomain->trigger();
    else
        actions_.Act_RefreshRecord->trigger();
}

bool TMainFrm::WantsListedDomains() {
    return isVisible() && !isMinimized() && ActivePageName() == kDomainPage && domainPage_->ShowsNoDomains();
}

void TMainFrm::ShowListedDomains(const std::vector<DomainItem>& domains) { domainPage_->ShowListed(domains); }

// F6 and Shift+F6 move the focus round the regions of the page in view: its
// tool band, its grid, the status bar.
void TMainFrm::CreateRegionKeys() {
    const std::pair<QKeySequence, int> keys[] = {{Qt::Key_F6, 1}, {Qt::SHIFT | Qt::Key_F6, -1}};
    for (const auto& [key, step] : keys) {
        auto* move = new QAction(this);
        move->setShortcut(key);
        connect(move, &QAction::triggered, this, [this, step = step] { MoveRegion(step); });
        addAction(move);
    }
}

void TMainFrm::MoveRegion(int step) {
    const bool records = ViewSel->currentWidget() == pgRecordList;
    KeyBand* band = records ? recordBand_ : domainBand_;
    StringGrid* grid = records ? Grid2 : Grid1;
    QWidget* focus = QApplication::focusWidget();
    // Where the focus is now; from anywhere else F6 starts at the band and
    // Shift+F6 at the status bar.
    int region = step > 0 ? 2 : 0;
    if (focus != nullptr && band->Holds(focus))
        region = 0;
    else if (focus != nullptr && (focus == grid || grid->isAncestorOf(focus)))
        region = 1;
    else if (focus != nullptr && statusBand_->Holds(focus))
        region = 2;
    switch (((region + step) % 3 + 3) % 3) {
        case 0: band->Enter(); break;
        case 1: grid->setFocus(Qt::OtherFocusReason); break;
        default: statusBand_->Enter(); break;
    }
}

void TMainFrm::SpeedButton12Click() {
    ShowPage(pgDomainList, Grid1, Grid1->accessibleName());
    Grid1->setFocus(Qt::OtherFocusReason);
}

void TMainFrm::SpeedButton1Click() {
    if (AboutFrm) AboutFrm->exec();
}

// The page says whose records it holds ("域名：home-lab.cn", as Panel2),
// and the focus goes to its grid, so a screen reader tells of the change.
void TMainFrm::Act_ViewRecordExecute() {
    BuildRecordPage();
    QString domain = Panel2->text();
    domain.remove(0, domain.startsWith(QStringLiteral("域名：")) ? 3 : 0);
    pgRecordList->setAccessibleName(Panel2->text());
    ShowPage(pgRecordList, Grid2, QStringLiteral("记录列表：") + domain);
    Grid2->setFocus(Qt::OtherFocusReason);
    actions_.Act_RefreshRecord->trigger();
}

void TMainFrm::ShowPage(QWidget* page, StringGrid* grid, const QString& name) {
    const QWidget* focus = QApplication::focusWidget();
    const bool focusInPages = focus && ViewSel->isAncestorOf(focus);
    ViewSel->setCurrentWidget(page);
    if (grid->accessibleName() != name)
        grid->setAccessibleName(name);  // which a screen reader is told of
    else
        grid->AnnounceName();
    if (focusInPages && !page->isAncestorOf(QApplication::focusWidget())) grid->setFocus(Qt::OtherFocusReason);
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
