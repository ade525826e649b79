// The domain list: refreshing it from the stand-in, drawing its rows, and
// what selecting, double-clicking and the keyboard do.
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QImage>
#include <QTest>

#include <cstdlib>

#include "domain_fixture.h"
#include "support/loopback_server.h"

namespace halvorn::test {
namespace {

std::string S(const QString& s) { return s.toStdString(); }

// Two pairs of text colours: navy, or white when selected, for a started domain, and red, or gray
// when selected, for one that is not.
const QColor kNavy(0, 0, 128), kWhite(255, 255, 255), kRed(255, 0, 0), kGray(128, 128, 128);

// Glyph edges blend into the background, so a stroke's core pixel is near
// the colour rather than equal to it.
bool Near(const QColor& a, const QColor& b) {
    // Each channel may be off by 24 on its own. With navy as the target, (20, 0, 140) passes and
    // (30, 0, 128) does not. The four colours above lie much further apart than that, so one
    // cannot pass for another.
    return std::abs(a.red() - b.red()) <= 24 && std::abs(a.green() - b.green()) <= 24 &&
           std::abs(a.blue() - b.blue()) <= 24;
}

// Maps a grid row, where 0 is the heading, to the model row one below it, and returns a point in
// viewport coordinates for the mouse calls.
QPoint RowCentre(StringGrid* grid, int row) {
    return grid->visualRect(grid->model()->index(row - 1, 0)).center();
}

TEST_F(DomainPageTest, RefreshListsTheAccountsDomainsInOrder) {
    actions_.Act_RefreshDomain->trigger();

    // The heading counts as a row, so three domains make four.
    ASSERT_EQ(Grid1->RowCount(), 4);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"example.com", "示例.cn", "empty.example"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"6", "1", "0"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"启动", "启动", "暂停"}));
    EXPECT_EQ(Column(3), (std::vector<std::string>{"双击查看", "双击查看", "双击查看"}));
    // The id column is hidden from the user but still holds the text that the selection and the
    // commands read.
    EXPECT_EQ(Column(4), (std::vector<std::string>{"10", "11", "12"}));
    EXPECT_TRUE(Grid1->isColumnHidden(4));
    EXPECT_EQ(panels_.PanelText(kStatePanel), "成功");
    EXPECT_EQ(events_, (std::vector<std::string>{"busy 正在获取域名列表...", "hide"}));
    EXPECT_TRUE(prompt_.messages.empty());

    const auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].path, "/API/Domain.List");
    // The list request has no parameters of its own, only the credentials and the format; the @ of
    // the account name is sent as %40.
    EXPECT_EQ(log[0].body, "login_email=demo%40qelvio.example&login_password=demo-pass&format=xml");

    // The refresh neither moves the selection nor touches what it drives.
    EXPECT_EQ(Grid1->SelectedRow(), 1);
    // Row 1 is current from the start, yet nobody has selected it, so the session has no domain
    // and the commands keep their initial state.
    EXPECT_EQ(session_.CurrentDomainId, "");
    EXPECT_FALSE(actions_.Act_DelDomain->isEnabled());
    EXPECT_FALSE(actions_.Act_PauseDomain->isEnabled());
}

TEST_F(DomainPageTest, RowsAreColouredByTheirStatusOnly) {
    SignIn("case@qelvio.example", "case-pass");
    actions_.Act_RefreshDomain->trigger();
    // Only the exact text "enable" counts as started.
    const struct {
        int row;
        const char* name;
        const char* status;
        QColor plain, selected;
    } rows[] = {
        {1, "upper.example", "暂停", kRed, kGray},   // "Enable"
        {2, "lower.example", "暂停", kRed, kGray},   // "disable"
        {3, "exact.example", "启动", kNavy, kWhite},  // "enable"
        {4, "blank.example", "暂停", kRed, kGray},   // ""
        {5, "longer.example", "暂停", kRed, kGray},  // "enabled"
        {6, "spaced.example", "暂停", kRed, kGray},  // "enable "
    };
    // The heading and the six domains of this account; the table above relies on their order.
    ASSERT_EQ(Grid1->RowCount(), 7);
    for (const auto& r : rows) {
        EXPECT_EQ(Grid1->Cell(0, r.row), r.name);
        EXPECT_EQ(Grid1->Cell(2, r.row), r.status) << r.name;
        // Only the four visible columns are checked; the fifth is the hidden id.
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(Grid1->TextColor(column, r.row, false), r.plain) << r.name << " column " << column;
            EXPECT_EQ(Grid1->TextColor(column, r.row, true), r.selected) << r.name << " column " << column;
        }
    }
    // A row that is empty after a failed refresh is drawn as not started.
    SignIn("none@qelvio.example", "none-pass");
    actions_.Act_RefreshDomain->trigger();
    // This account has no domains, so row 1 is the blank one. Its empty status cell is not the
    // started text, which gives it the red and gray pair.
    EXPECT_EQ(Grid1->TextColor(0, 1, false), kRed);
    EXPECT_EQ(Grid1->TextColor(0, 1, true), kGray);
}

// Whether any pixel of the row's first cell, as painted now, has the colour.
bool Shows(StringGrid* grid, int row, const QColor& colour) {
    // Lets repaints that are still pending after a selection change happen before the picture is
    // taken.
    QApplication::processEvents();
    const QImage image = grid->viewport()->grab().toImage();
    // The cell rectangle is in the viewport's coordinates, as is the grabbed image, so its corners
    // serve directly as pixel positions. This holds at a device pixel ratio of 1.
    const QRect cell = grid->visualRect(grid->model()->index(row - 1, 0));
    // The bottom and right of a QRect are the last pixels inside it, hence the inclusive
    // comparisons.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (Near(image.pixelColor(x, y), colour)) return true;
    return false;
}

// The colour is the one that reaches the screen, not only the one chosen.
TEST_F(DomainPageTest, TheChosenColourIsPainted) {
    actions_.Act_RefreshDomain->trigger();
    // Row 3 is the paused domain and row 1 a started one, so a single selection gives both a
    // selected paused row and an unselected started row to look at.
    Grid1->SelectRow(3);
    EXPECT_TRUE(Shows(Grid1, 1, kNavy)) << "started, not selected";
    EXPECT_FALSE(Shows(Grid1, 1, kRed));
    // Gray, not the grid's usual white text on the highlight.
    EXPECT_TRUE(Shows(Grid1, 3, kGray)) << "paused, selected";
    EXPECT_FALSE(Shows(Grid1, 3, kWhite));
    EXPECT_FALSE(Shows(Grid1, 3, kRed));
    // Moving the selection away must also repaint the row it left, which turns from gray to red.
    Grid1->SelectRow(2);
    EXPECT_TRUE(Shows(Grid1, 3, kRed)) << "paused, not selected";
}

TEST_F(DomainPageTest, AnAccountWithoutDomainsShowsTheHeadingAndABlankRow) {
    actions_.Act_RefreshDomain->trigger();
    // Starting below row 1 matters: when the list shrinks to one blank row, the selected row
    // disappears and row 1 becomes current without a click.
    Grid1->SelectRow(2);
    SignIn("none@qelvio.example", "none-pass");
    actions_.Act_RefreshDomain->trigger();
    // The grid keeps one body row even when there is nothing to list, so an empty list is the
    // heading and a blank row.
    ASSERT_EQ(Grid1->RowCount(), 2);
    for (int column = 0; column < 5; ++column) EXPECT_EQ(Grid1->Cell(column, 1), "") << column;
    EXPECT_EQ(panels_.PanelText(kStatePanel), "成功");

    // Selecting the blank row (current already since the shrink) empties the
    // selection-driven state.
    QTest::mouseClick(Grid1->viewport(), Qt::LeftButton, {}, RowCentre(Grid1, 1));
    EXPECT_EQ(session_.CurrentDomainId, "");
    EXPECT_EQ(S(Panel2->text()), "域名：");
    // The view command starts out enabled, unlike the other three, so finding it off shows that
    // selecting the blank row switched it off.
    for (QAction* a : {actions_.Act_DelDomain, actions_.Act_ViewRecord, actions_.Act_StartDomain,
                       actions_.Act_PauseDomain})
        EXPECT_FALSE(a->isEnabled()) << S(a->text());
}

// A failed refresh must not leave the old domains on show. Each case begins with a full list, so
// the blank row can only come from the failure, and the reason goes to the state panel instead of
// a box.
TEST_F(DomainPageTest, AFailedOrMisshapenListLeavesTheBlankRowAndItsMessage) {
    const struct {
        const char* what;
        std::function<void()> arrange;
        const char* message;
    } cases[] = {
        {"refused sign-in", [this] { SignIn("demo@qelvio.example", "wrong"); }, "用户名或密码错误"},
        {"no connection", [this] { standin_.InjectFault({Fault::Refuse}); }, "连接服务器失败"},
        {"unknown code", [this] { standin_.InjectFault({Fault::UnknownCode}); }, "未知错误"},
        {"no list node", [this] { standin_.InjectFault({Fault::NoListNode}); },
         "服务器返回数据格式错误"},
    };
    for (const auto& c : cases) {
        // The first case spoils the password, so the good credentials have to be put back for each
        // round.
        SignIn("demo@qelvio.example", "demo-pass");
        Refresh();
        // This full list also shows that a fault injected by the round before no longer acts.
        ASSERT_EQ(Grid1->RowCount(), 4);
        // Arranged after the good refresh, so that the failure strikes the next request.
        c.arrange();
        actions_.Act_RefreshDomain->trigger();
        EXPECT_EQ(Grid1->RowCount(), 2) << c.what;
        EXPECT_EQ(Grid1->Cell(0, 1), "") << c.what;
        EXPECT_EQ(Grid1->Cell(4, 1), "") << c.what;
        EXPECT_EQ(panels_.PanelText(kStatePanel), c.message) << c.what;
        EXPECT_EQ(events_, (std::vector<std::string>{"busy 正在获取域名列表...", "hide"})) << c.what;
        EXPECT_FALSE(busy_.shown) << c.what;
        EXPECT_TRUE(prompt_.messages.empty()) << c.what << ": a list refresh shows no box";
        EXPECT_TRUE(prompt_.errors.empty()) << c.what;
    }
}

// Answers the stand-in never gives, from a server of the test's own.
TEST_F(DomainPageTest, AListItemLackingAnElementFillsNothing) {
    // A complete item, used whole as the first entry of each answer and as the source of the cut
    // ones.
    const std::string item =
        "<domain><id>10</id><name>example.com</name><records>6</records><status>enable</status></domain>";
    // Removes an element with both its tags. The 3 covers the characters of the closing tag
    // besides the name: for "id" the closing tag starts at 14, so the end is 14 + 2 + 3 = 19, and
    // from 8 that cuts the 11 characters of the id element.
    auto without = [&](const std::string& element) {
        std::string cut = item;
        const auto from = cut.find("<" + element + ">");
        const auto to = cut.find("</" + element + ">") + element.size() + 3;
        return cut.erase(from, to - from);
    };
    // An element cut out, or a child that is no item at all. The status is left out of this table
    // because an item without one is accepted, as the next test shows.
    const std::string shapes[] = {without("id"), without("name"), without("records"), "<!-- not an item -->"};
    for (const std::string& second : shapes) {
        // The broken entry comes second, so a page that filled rows while still reading would
        // already have put example.com into the grid.
        const std::string answer = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dnspod><status><code>1</code>"
                                   "</status><domains>" + item + second + "</domains></dnspod>";
        // The handler refers to the answer by reference, so the answer is declared first and
        // outlives the server.
        LoopbackServer server([&](const RawRequest&) { return LoopbackServer::Response(200, answer); });
        ApiClient api(http_, session_, server.url(""));
        // A fresh grid for each shape, so a row left by the previous round cannot be mistaken for
        // a result. It is declared before the page that points to it and so outlives it.
        StringGrid grid;
        grid.SetColumns({{"域名", 350}, {"记录数", 120}, {"状态", 120}, {"域名解析记录", 120}, {"", 0}});
        DomainPage page(&grid, PopupMenu1, actions_, api, busy_, panels_, prompt_, session_, Panel2, [] { return false; });
        // The page built here shares the fixture's event list, which still holds the previous
        // round's events.
        events_.clear();
        page.Act_RefreshDomainExecute();
        EXPECT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(grid.RowCount(), 2) << second;
        EXPECT_EQ(grid.Cell(0, 1), "") << "not even the whole first item: " << second;
        EXPECT_EQ(panels_.PanelText(kStatePanel), "服务器返回数据格式错误") << second;
        EXPECT_EQ(events_, (std::vector<std::string>{"busy 正在获取域名列表...", "hide"}));
        EXPECT_TRUE(prompt_.errors.empty());
    }
}

// A domain the service lists without a status is one whose status is not
// "enable": it lists as paused, and the items around it list as they are.
TEST_F(DomainPageTest, ADomainWithoutAStatusListsAsPaused) {
    // The first item has no status and the second is complete, so the test sees both the default
    // and that it does not spill over into the next row.
    const std::string answer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><dnspod><status><code>1</code></status><domains>"
        "<domain><id>10</id><name>example.com</name><records>6</records></domain>"
        "<domain><id>11</id><name>示例.cn</name><records>1</records><status>enable</status></domain>"
        "</domains></dnspod>";
    LoopbackServer server([&](const RawRequest&) { return LoopbackServer::Response(200, answer); });
    ApiClient api(http_, session_, server.url(""));
    StringGrid grid;
    grid.SetColumns({{"域名", 350}, {"记录数", 120}, {"状态", 120}, {"域名解析记录", 120}, {"", 0}});
    DomainPage page(&grid, PopupMenu1, actions_, api, busy_, panels_, prompt_, session_, Panel2, [] { return false; });
    page.Act_RefreshDomainExecute();
    ASSERT_EQ(grid.RowCount(), 3);
    EXPECT_EQ(grid.Cell(0, 1), "example.com");
    EXPECT_EQ(grid.Cell(1, 1), "6");
    EXPECT_EQ(grid.Cell(2, 1), "暂停");
    EXPECT_EQ(grid.Cell(4, 1), "10");
    // The colour agrees with the 暂停 in the status cell: a row without a status is drawn like any
    // other paused one.
    EXPECT_EQ(grid.TextColor(0, 1, false), kRed);
    EXPECT_EQ(grid.Cell(2, 2), "启动");
    EXPECT_EQ(panels_.PanelText(kStatePanel), "成功");
    EXPECT_TRUE(prompt_.errors.empty());
}

// The refresh moves the selection to row 1 before the new rows are in, so the selection handling
// reads the row's old contents. Caption, session and commands then describe a domain that may no
// longer be in the list.
TEST_F(DomainPageTest, RefreshingBelowRowOneRunsTheSelectionForRowOnesOldContents) {
    SignIn("many@qelvio.example", "many-pass");
    Refresh();
    // Ids in this account start at 50, so row 5 is 54, a paused domain; that is why the start
    // command is on.
    QTest::mouseClick(Grid1->viewport(), Qt::LeftButton, {}, RowCentre(Grid1, 5));
    ASSERT_EQ(session_.CurrentDomainId, "54");
    ASSERT_TRUE(actions_.Act_StartDomain->isEnabled());

    // Behind the user's back the first two domains go, so the new row 1 is another one.
    for (const char* id : {"50", "51"})
        ASSERT_EQ(api_.ApiCall(kDomainRemove, "&domain_id=" + std::string(id)).message, "成功");
    actions_.Act_RefreshDomain->trigger();

    EXPECT_EQ(Grid1->SelectedRow(), 1);
    // Domains 50 and 51 are gone, so row 1 is now 52, which is paused, while the session and the
    // commands below still follow 50, which was started.
    EXPECT_EQ(Grid1->Cell(4, 1), "52");
    EXPECT_EQ(Grid1->Cell(2, 1), "暂停");
    EXPECT_EQ(session_.CurrentDomainId, "50") << "row 1 as it was before the refresh";
    EXPECT_EQ(S(Panel2->text()), "域名：one.example");
    EXPECT_TRUE(actions_.Act_PauseDomain->isEnabled()) << "one.example was started";
    EXPECT_FALSE(actions_.Act_StartDomain->isEnabled());
    // The selection model counts body rows from 0, so its row 0 is grid row 1.
    EXPECT_TRUE(Grid1->selectionModel()->isRowSelected(0, {})) << "row 1 shows as selected";

    // Already on row 1, a refresh runs no selection at all.
    session_.CurrentDomainId = "untouched";
    actions_.Act_RefreshDomain->trigger();
    // The made-up id would have been overwritten if the selection handling had run.
    EXPECT_EQ(session_.CurrentDomainId, "untouched");
}

TEST_F(DomainPageTest, SelectingARowDrivesTheCaptionTheSessionAndTheCommands) {
    // In this account only row 3 has the exact status "enable", so it is the only one that offers
    // pausing.
    SignIn("case@qelvio.example", "case-pass");
    Refresh();
    const struct {
        int row;
        const char* caption;
        const char* id;
        bool start, pause;
    } rows[] = {
        {3, "域名：exact.example", "42", false, true},
        {1, "域名：upper.example", "40", true, false},  // "Enable" reads 暂停
        {2, "域名：lower.example", "41", true, false},
        {4, "域名：blank.example", "43", true, false},
    };
    for (const auto& r : rows) {
        // The first click goes to row 3 because it turns pausing on; the rows after it then have
        // to turn it off again.
        QTest::mouseClick(Grid1->viewport(), Qt::LeftButton, {}, RowCentre(Grid1, r.row));
        EXPECT_EQ(S(Panel2->text()), r.caption);
        EXPECT_EQ(session_.CurrentDomainId, r.id);
        EXPECT_TRUE(actions_.Act_DelDomain->isEnabled()) << r.id;
        EXPECT_TRUE(actions_.Act_ViewRecord->isEnabled()) << r.id;
        EXPECT_EQ(actions_.Act_StartDomain->isEnabled(), r.start) << r.id;
        EXPECT_EQ(actions_.Act_PauseDomain->isEnabled(), r.pause) << r.id;
    }
    EXPECT_TRUE(standin_.RequestLog().empty()) << "selecting asks the service nothing";

    // While the record page shows, a selection changes nothing.
    recordPageShowing_ = true;
    // Row 3 would set id 42 and turn pausing on. The values checked below are still those of row
    // 4, so the page has skipped the whole update and not just a part of it.
    QTest::mouseClick(Grid1->viewport(), Qt::LeftButton, {}, RowCentre(Grid1, 3));
    EXPECT_EQ(Grid1->SelectedRow(), 3) << "the selection itself still happens";
    EXPECT_EQ(session_.CurrentDomainId, "43");
    EXPECT_EQ(S(Panel2->text()), "域名：blank.example");
    EXPECT_FALSE(actions_.Act_PauseDomain->isEnabled());
}

TEST_F(DomainPageTest, DoubleClickViewsThroughTheViewCommand) {
    Refresh();
    QTest::mouseDClick(Grid1->viewport(), Qt::LeftButton, {}, RowCentre(Grid1, 2));
    // views_ counts triggers of the view action, so the double-click has to go through that action
    // and must fire it once.
    EXPECT_EQ(views_, 1);
    EXPECT_EQ(session_.CurrentDomainId, "11") << "the first click of the double-click selected the row";

    // Before any row was selected the view command is on: the heading views too.
    QTest::mouseDClick(Grid1->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(30, 5));
    EXPECT_EQ(views_, 2);

    // On the blank row the first click turns the command off, so nothing is viewed.
    SignIn("none@qelvio.example", "none-pass");
    actions_.Act_RefreshDomain->trigger();
    // A separate click comes first so that the view command is already off when the double-clicks
    // arrive.
    QTest::mouseClick(Grid1->viewport(), Qt::LeftButton, {}, RowCentre(Grid1, 1));
    QTest::mouseDClick(Grid1->viewport(), Qt::LeftButton, {}, RowCentre(Grid1, 1));
    // The heading goes through the same command, so switching that off silences it too.
    QTest::mouseDClick(Grid1->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(30, 5));
    EXPECT_EQ(views_, 2);
}

TEST_F(DomainPageTest, TheGridWorksWithTheKeyboardAlone) {
    Refresh();
    // The keys below are meant for the grid, so it takes the focus as it would for a user without
    // a mouse.
    Grid1->setFocus();
    // Row 1 is current after the refresh although nobody selected it, so one Down lands on row 2
    // and runs the selection for domain 11.
    QTest::keyClick(Grid1, Qt::Key_Down);
    EXPECT_EQ(Grid1->SelectedRow(), 2);
    EXPECT_EQ(session_.CurrentDomainId, "11");
    QTest::keyClick(Grid1, Qt::Key_Down);
    EXPECT_EQ(session_.CurrentDomainId, "12");
    EXPECT_TRUE(actions_.Act_StartDomain->isEnabled());
    QTest::keyClick(Grid1, Qt::Key_Up);
    EXPECT_EQ(session_.CurrentDomainId, "11");
    EXPECT_FALSE(actions_.Act_StartDomain->isEnabled());

    // Enter runs the menu's default command, the view.
    QTest::keyClick(Grid1, Qt::Key_Return);
    // The Enter key of the number pad has a key code of its own and has to work as well.
    QTest::keyClick(Grid1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(views_, 2);
    actions_.Act_ViewRecord->setEnabled(false);
    QTest::keyClick(Grid1, Qt::Key_Return);
    EXPECT_EQ(views_, 2) << "a disabled default command does nothing";

    // The menu key and Shift+F10 open the menu at the selected row; so does
    // the desktop's keyboard menu event.
    const QRect row = Grid1->visualRect(Grid1->model()->index(1, 0));
    // The selection is back on row 2, which is model row 1. The menu belongs at the lower left
    // corner of that row, in screen coordinates.
    const QPoint expected = Grid1->viewport()->mapToGlobal(row.bottomLeft());
    const std::function<void()> openers[] = {
        [this] { QTest::keyClick(Grid1, Qt::Key_Menu); },
        [this] { QTest::keyClick(Grid1, Qt::Key_F10, Qt::ShiftModifier); },
        [this] {
            // The event carries a position near the grid's corner on purpose; the menu must ignore
            // it and open at the selected row.
            QContextMenuEvent e(QContextMenuEvent::Keyboard, QPoint(1, 1), Grid1->mapToGlobal(QPoint(1, 1)));
            QApplication::sendEvent(Grid1, &e);
        },
    };
    for (const auto& open : openers) {
        // Each way of opening starts with the menu closed, so a menu left over from the previous
        // round cannot pass for a new one.
        ASSERT_FALSE(PopupMenu1->isVisible());
        open();
        // The opener has already returned while the menu is showing, so opening it must not block
        // until the user has chosen.
        EXPECT_TRUE(PopupMenu1->isVisible());
        EXPECT_EQ(PopupMenu1->pos(), expected);
        PopupMenu1->close();
    }
    // Opening and closing the menu runs nothing by itself, not even its default command.
    EXPECT_EQ(views_, 2);
}

}  // namespace
}  // namespace halvorn::test
