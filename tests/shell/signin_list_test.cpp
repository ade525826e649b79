// The domain list at a sign-in, through the real program against the
// stand-in with a real data.mdb: the first pass shows the domains it has
// just listed before it asks for their records, and only where a page in
// view has none to show yet.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/Main.h"
#include "shell/Program.h"
#include "shell/Tray.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/program_home.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/store_file.h"
#include "support/temp_dir.h"
#include "widgets/StringGrid.h"

namespace halvorn {
namespace {

using test::Child;
using test::WhenModal;
using Strings = std::vector<std::string>;
using Rows = std::vector<Strings>;

constexpr const char* kAddress = "198.51.100.7";
constexpr const char* kPassAtWork = "正在获取数据..";

// Every cell of the data rows, the hidden id column included.
Rows AllRows(const StringGrid& grid) {
    Rows rows;
    for (int row = 1; row < grid.RowCount(); ++row) {
        Strings cells;
        for (int column = 0; column < grid.ColumnCount(); ++column) cells.push_back(grid.Cell(column, row));
        rows.push_back(std::move(cells));
    }
    return rows;
}

Strings ListPaths(test::StandinProcess& standin) {
    Strings paths;
    for (const test::LoggedRequest& r : standin.RequestLog())
        if (r.path.starts_with("/API/")) paths.push_back(r.path);
    return paths;
}

// What Grid1 went through while a pass was at work, before its end: panel 0
// reads the pass's "正在获取数据.." until the pass writes its outcome, which
// comes before the closing refresh.
class PassWatch final : public QObject {
public:
    PassWatch(TMainFrm& w, test::StandinProcess& standin)
        : w_(w), grid_(*Child<StringGrid>(w, "Grid1")), standin_(standin) {
        grid_.viewport()->installEventFilter(this);
        const QAbstractItemModel* model = grid_.model();
        connect(model, &QAbstractItemModel::modelReset, this, [this] { Changed(); });
        connect(model, &QAbstractItemModel::rowsInserted, this, [this] { Changed(); });
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { Changed(); });
        connect(model, &QAbstractItemModel::dataChanged, this, [this] { Changed(); });
    }
    void Clear() {
        changes = 0;
        painted.reset();
        requestsAtPaint.clear();
    }

    int changes = 0;                 // of the grid's rows
    std::optional<Rows> painted;     // what its first paint holding a domain showed
    Strings requestsAtPaint;         // the service's requests by then

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && AtWork() && !painted && !grid_.Cell(4, 1).empty()) {
            painted = AllRows(grid_);
            requestsAtPaint = ListPaths(standin_);
        }
        return false;
    }

private:
    bool AtWork() const { return w_.PanelText(0) == kPassAtWork; }
    void Changed() {
        if (AtWork()) ++changes;
    }

    TMainFrm& w_;
    StringGrid& grid_;
    test::StandinProcess& standin_;
};

class SignInListTest : public ::testing::Test {
protected:
    SignInListTest() {
        test::InstallConfigFor(dir_ / "Config.ini", standin_);
        // One flag of no known domain yet: the first pass lists every domain.
        test::StoreFile::Shipped(dir_ / "data.mdb", "INSERT INTO reclist VALUES ('101', 1);");
        standin_.SetEchoAddress(kAddress);
    }

    // A first start: the login dialog, signed in through it; the watch is
    // on the grid before the session's first pass.
    void SignIn() {
        WhenModal login([this](QWidget* dialog) {
            watch_ = std::make_unique<PassWatch>(w(), standin_);
            QTest::keyClicks(dialog->findChild<QLineEdit*>("UName"), QStringLiteral("demo@qelvio.example"));
            QTest::keyClicks(dialog->findChild<QLineEdit*>("UPwd"), QStringLiteral("demo-pass"));
            QTest::mouseClick(dialog->findChild<QAbstractButton*>("LoginBtn"), Qt::LeftButton);
        });
        program_ = std::make_unique<Program>(session_, AppLocation{"/usr/bin/halvorn-dns", dir_.withSlash()},
                                             prompt_, ProgramPlaces{dir_ / "key", dir_ / "autostart", [] { return true; }});
        program_->MainFrm().show();
        QApplication::processEvents();
        ASSERT_NE(login.seen(), nullptr);
        ASSERT_TRUE(session_.IsLogin);
        ASSERT_NE(watch_, nullptr);
        Child<QTimer>(w(), "Timer1")->stop();  // the tests run their passes themselves
    }

    // A failed refresh leaves the grid with no domain, as before any list.
    void EmptyGrid() {
        standin_.InjectFault({test::Fault::Http500, 1, "Domain.List"});
        Act("Act_RefreshDomain")->trigger();
        ASSERT_EQ(Grid1().RowCount(), 2);
        ASSERT_EQ(Grid1().Cell(4, 1), "");
    }

    TMainFrm& w() { return program_->MainFrm(); }
    StringGrid& Grid1() { return *Child<StringGrid>(w(), "Grid1"); }
    QAction* Act(const char* name) { return Child<QAction>(w(), name); }

    test::TempDir dir_;
    test::StandinProcess standin_;
    SessionState session_;
    test::RecordingPrompt prompt_;
    std::unique_ptr<Program> program_;
    std::unique_ptr<PassWatch> watch_;
};

TEST_F(SignInListTest, TheFirstPassShowsTheListBeforeItAsksForTheRecords) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    ASSERT_TRUE(watch_->painted) << "no paint of the domains while the pass was at work";
    EXPECT_EQ(watch_->requestsAtPaint, Strings{"/API/Domain.List"}) << "shown once the pass's Domain.List was read";
    const Rows refreshed = AllRows(Grid1());
    EXPECT_EQ(*watch_->painted, refreshed) << "the rows the closing refresh gives";
    EXPECT_EQ(refreshed.size(), 3u);
    EXPECT_EQ(refreshed.at(2), (Strings{"empty.example", "0", "暂停", "双击查看", "12"}));
    // The requests of the pass are as they were, the closing refresh's last.
    EXPECT_EQ(ListPaths(standin_), (Strings{"/API/Domain.List", "/API/Record.List", "/API/Record.Modify",
                                           "/API/Record.List", "/API/Record.List", "/API/Domain.List"}));
    EXPECT_EQ(w().PanelText(0), "成功");
    EXPECT_TRUE(w().client().Pass().IPValid);
    EXPECT_EQ(session_.CurrentDomainId, "") << "nothing was selected by the early rows";
    EXPECT_FALSE(Act("Act_DelDomain")->isEnabled());
    EXPECT_TRUE(prompt_.errors.empty());
}

// Only a page in view with no domain shown gets the pass's list; otherwise
// the grid is left to the closing refresh, as it always was.
TEST_F(SignInListTest, NoEarlyRowsWhereTheyAreNotWanted) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    const Rows domains = AllRows(Grid1());
    ASSERT_EQ(domains.size(), 3u);
    const Rows none = {{"", "", "", "", ""}};
    const struct {
        const char* what;
        std::function<void()> arrange;
        Strings requests;   // of the pass and its closing refresh
        Rows after;         // Grid1 after the pass
        std::function<void()> undo;
    } cases[] = {
        {"the grid shows the domains already", [] {},
         {"/API/Domain.List", "/API/Record.List", "/API/Domain.List"}, domains, [] {}},
        {"the pass's Domain.List fails",
         [this] {
             EmptyGrid();
             standin_.InjectFault({test::Fault::Http500, 1, "Domain.List"});
         },
         {"/API/Domain.List", "/API/Domain.List"}, domains, [] {}},
        {"the record page is in view",
         [this] {
             EmptyGrid();
             session_.CurrentDomainId.clear();
             Act("Act_ViewRecord")->trigger();
             ASSERT_EQ(w().ActivePageName(), kRecordPage);
         },
         {"/API/Domain.List", "/API/Record.List"}, none, [this] { Act("Act_Back")->trigger(); }},
        {"the window is in the tray",
         [this] {
             EmptyGrid();
             w().showMinimized();
             QApplication::processEvents();
             ASSERT_FALSE(w().isVisible());
         },
         {"/API/Domain.List", "/API/Record.List", "/API/Domain.List"}, domains,
         [this] { w().tray().RestoreFromTray(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        standin_.ClearLog();
        watch_->Clear();
        w().RunGuarded([this] { w().client().Cycle().UpdateAll(); });
        EXPECT_EQ(watch_->changes, 0) << "the grid changed while the pass was at work";
        EXPECT_EQ(ListPaths(standin_), c.requests);
        EXPECT_EQ(AllRows(Grid1()), c.after);
        EXPECT_TRUE(prompt_.errors.empty());
        c.undo();
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace halvorn
