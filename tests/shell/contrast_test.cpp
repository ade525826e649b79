// Every coloured text of the windows reads on what lies behind it, under a
// light theme and a dark one: a contrast of at least 4.5:1 (WCAG AA) between
// the text's pixels and its ground, measured on the drawn windows: each cell
// of both grids (plain, synchronised, disabled and selected rows), the record
// editor's line labels, caption and domain box, the About box's title and
// memo, the login dialog's texts over its picture, and the busy panel's
// message on its white ground.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>

#include <map>
#include <string>

#include "pages/about.h"
#include "records/RecordPage.h"
#include "records/dRecord.h"
#include "shell/Login.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/find_child.h"
#include "support/recording_prompt.h"
#include "support/signed_in_window.h"
#include "support/store_file.h"
#include "widgets/BusyPanel.h"
#include "widgets/Contrast.h"
#include "widgets/StringGrid.h"

namespace halvorn::test {
namespace {

// A dark theme as desktops make one for Fusion.
QPalette DarkPalette() {
    QPalette p;
    const QColor window(45, 45, 48), base(30, 30, 30), text(230, 230, 230), button(60, 60, 64);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Light, QColor(90, 90, 96));
    p.setColor(QPalette::Midlight, QColor(75, 75, 80));
    p.setColor(QPalette::Mid, QColor(40, 40, 42));
    p.setColor(QPalette::Dark, QColor(25, 25, 26));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(61, 142, 201));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    return p;
}

// What a text looks like on screen: its ground (the commonest colour of its
// area) and the pixel that stands out from it the most (a glyph's core).
struct Reading {
    QColor ground, text;
    double ratio = 1;
};

Reading Read(const QImage& image, const QRect& area) {
    std::map<QRgb, int> counts;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) ++counts[image.pixel(x, y) | 0xff000000u];
    Reading r;
    int most = 0;
    for (const auto& [rgb, n] : counts)
        if (n > most) most = n, r.ground = QColor::fromRgb(rgb);
    for (const auto& [rgb, n] : counts) {
        const double ratio = ContrastRatio(QColor::fromRgb(rgb), r.ground);
        if (ratio > r.ratio) r.ratio = ratio, r.text = QColor::fromRgb(rgb);
    }
    return r;
}

std::string Describe(const Reading& r) {
    return r.text.name().toStdString() + " on " + r.ground.name().toStdString() + ": " + std::to_string(r.ratio);
}

class ContrastTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        style_ = QApplication::style()->name();
        palette_ = QApplication::palette();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(GetParam() ? DarkPalette() : QApplication::style()->standardPalette());
        ASSERT_NO_FATAL_FAILURE(window_.Open({.stopTimer = true}));
        // A synchronised record, to see the navy rows too.
        StoreFile(window_.dir / "data.mdb").Exec("INSERT INTO reclist (id, Auto) VALUES ('101', 1)");
    }
    void TearDown() override {
        QApplication::setStyle(QStyleFactory::create(style_));
        QApplication::setPalette(palette_);
    }

    TMainFrm& w() { return window_.w(); }
    QAction* Act(const char* name) { return Child<QAction>(w(), name); }

    // Every visible cell of `grid` with text, as drawn. The text is drawn
    // large for the measure: at 12 pixels the thinnest glyphs ("@") have no
    // pixel wholly covered, so none shows their colour itself.
    void ExpectCellsRead(StringGrid& grid, const char* which) {
        QFont large = grid.font();
        large.setPixelSize(28);
        grid.setFont(large);
        grid.verticalHeader()->setDefaultSectionSize(40);
        grid.viewport()->repaint();
        const QImage image = grid.viewport()->grab().toImage();
        int cells = 0;
        for (int row = 0; row < grid.model()->rowCount(); ++row)
            for (const int column : grid.VisibleColumns()) {
                if (grid.Cell(column, row + 1).empty()) continue;
                const QRect cell = grid.visualRect(grid.model()->index(row, column)).adjusted(1, 1, -1, -1);
                if (!grid.viewport()->rect().contains(cell)) continue;
                const Reading r = Read(image, cell);
                EXPECT_GE(r.ratio, kReadableContrast)
                    << which << " row " << row + 1 << " column " << column << " \"" << grid.Cell(column, row + 1)
                    << "\": " << Describe(r);
                ++cells;
            }
        EXPECT_GT(cells, 10) << which << ": the cells were measured";
    }

    void ExpectReads(QWidget* widget, const QRect& area, const std::string& what) {
        ASSERT_NE(widget, nullptr) << what;
        QWidget* window = widget->window();
        const QImage image = window->grab().toImage();
        const QRect inWindow(widget->mapTo(window, area.topLeft()), area.size());
        const Reading r = Read(image, inWindow);
        EXPECT_GE(r.ratio, kReadableContrast) << what << ": " << Describe(r);
    }
    void ExpectButtonTextReads(QAbstractButton* button, QStyle::SubElement contents, const std::string& what) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect text = button->style()->subElementRect(contents, &option, button);
        ExpectReads(button, text, what);
    }

    RecordingPrompt prompt_;
    SignedInWindow window_{prompt_};
    QString style_;
    QPalette palette_;
};

TEST_P(ContrastTest, EveryGridCellReads) {
    Act("Act_RefreshDomain")->trigger();
    StringGrid& Grid1 = *Child<StringGrid>(w(), "Grid1");
    ASSERT_EQ(Grid1.RowCount(), 4);
    Grid1.SelectRow(2);
    ExpectCellsRead(Grid1, "domains");

    Grid1.SelectRow(1);
    Act("Act_ViewRecord")->trigger();
    StringGrid& Grid2 = *Child<StringGrid>(w(), "Grid2");
    ASSERT_EQ(Grid2.RowCount(), 7);
    ASSERT_EQ(Grid2.Cell(kSyncColumn, 1), "是");
    ASSERT_EQ(Grid2.Cell(kStatusColumn, 4), "禁用");
    for (const int selected : {2, 4}) {  // an enabled and a disabled record selected
        Grid2.SelectRow(selected);
        ExpectCellsRead(Grid2, selected == 2 ? "records, an enabled one selected" : "records, a disabled one selected");
    }
}

TEST_P(ContrastTest, EveryColouredLabelReads) {
    TRecordFrm& editor = window_.program().RecordFrm();
    editor.domain->setText(QStringLiteral("域名：example.com"));
    editor.resize(editor.sizeHint().expandedTo(editor.size()));
    editor.show();
    ExpectReads(editor.Label3, editor.Label3->contentsRect(), "the line caption");
    ExpectReads(editor.domain, editor.domain->rect().adjusted(3, 3, -3, -3), "the domain box");
    for (std::size_t i = 0; i < editor.CB.size(); ++i)
        ExpectButtonTextReads(editor.CB[i], QStyle::SE_CheckBoxContents, "line box " + std::to_string(i));
    editor.CB[0]->parentWidget()->hide();
    editor.RB[0]->parentWidget()->show();
    for (std::size_t i = 0; i < editor.RB.size(); ++i)
        ExpectButtonTextReads(editor.RB[i], QStyle::SE_RadioButtonContents, "line button " + std::to_string(i));
    editor.hide();

    TAboutFrm& about = window_.program().AboutFrm();
    about.show();
    ExpectReads(about.Label1, about.Label1->contentsRect(), "the About title");
    ExpectReads(about.Memo1->viewport(), about.Memo1->viewport()->rect(), "the About memo");
    about.hide();

    TLoginFrm& login = window_.program().LoginFrm();
    login.show();
    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5"}) {
        auto* label = login.findChild<QLabel*>(QString::fromLatin1(name));
        ExpectReads(label, label ? label->contentsRect() : QRect(), std::string("the login dialog's ") + name);
    }
    for (const char* name : {"CB_SaveInfo", "CB_AutoRun"})
        ExpectButtonTextReads(login.findChild<QCheckBox*>(QString::fromLatin1(name)), QStyle::SE_CheckBoxContents,
                              std::string("the login dialog's ") + name);
    login.hide();

    auto* busy = w().findChild<BusyPanel*>(QStringLiteral("MsgPan"));
    ASSERT_NE(busy, nullptr);
    busy->ShowBusy("正在获取数据..");
    auto* message = busy->findChild<QLabel*>(QStringLiteral("Lb_Msg"));
    ExpectReads(message, message ? message->contentsRect() : QRect(), "the busy panel's message");
    busy->HideBusy();
}

// A desktop may switch between light and dark while the program runs: the
// coloured texts follow, here from the theme the test began with to the other.
TEST_P(ContrastTest, ColouredTextsFollowAThemeChange) {
    TAboutFrm& about = window_.program().AboutFrm();
    TRecordFrm& editor = window_.program().RecordFrm();
    QApplication::setPalette(GetParam() ? QApplication::style()->standardPalette() : DarkPalette());
    QApplication::processEvents();  // the new palette reaches the widgets
    ASSERT_EQ(about.palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
    about.show();
    ExpectReads(about.Label1, about.Label1->contentsRect(), "the About title");
    ExpectReads(about.Memo1->viewport(), about.Memo1->viewport()->rect(), "the About memo");
    about.hide();
    editor.show();
    ExpectReads(editor.Label3, editor.Label3->contentsRect(), "the line caption");
    ExpectButtonTextReads(editor.CB[5], QStyle::SE_CheckBoxContents, "a VIP line's box");
    ExpectReads(editor.domain, editor.domain->rect().adjusted(3, 3, -3, -3), "the domain box");
    editor.hide();
}

INSTANTIATE_TEST_SUITE_P(Themes, ContrastTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace halvorn::test
