#include "support/signed_in_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "platform/IniFile.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/store_file.h"
#include "widgets/StringGrid.h"

namespace halvorn::test {

SignedInWindow::SignedInWindow(Prompt& prompt) : prompt_(prompt) {}

// Defined here, where Program is a complete type: the header only declares it, and unique_ptr
// needs the whole type to delete it.
SignedInWindow::~SignedInWindow() = default;

void SignedInWindow::Open(const WindowSetup& setup) {
    const std::filesystem::path config = dir / "Config.ini";
    WriteFile(config, ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini"));
    {
        // The scope ends this IniFile before the program is constructed on the same file.
        IniFile ini(config.string());
        ini.WriteString("SERVICE", "ApiBaseUrl", standin.baseUrl());
        if (setup.configure) setup.configure(ini, standin);
    }
    // Viewing a domain's records reads their sync flags.
    StoreFile::Shipped(dir / "data.mdb");

    // Arranged before the program exists, so that the typing and the click are ready when the
    // dialog opens.
    WhenModal login([](QWidget* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("UName"), QStringLiteral("demo@qelvio.example"));
        QTest::keyClicks(dialog->findChild<QLineEdit*>("UPwd"), QStringLiteral("demo-pass"));
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("LoginBtn"), Qt::LeftButton);
    });
    program_ = std::make_unique<Program>(session, AppLocation{"/usr/bin/halvorn-dns", dir.withSlash()}, prompt_,
                                         ProgramPlaces{dir / "key", dir / "autostart", [] { return false; }});
    w().show();
    QApplication::processEvents();
    // Checked before IsLogin, so a failure tells a dialog that did not open from a sign-in that
    // did not succeed.
    ASSERT_NE(login.seen(), nullptr) << "the login dialog opened";
    ASSERT_TRUE(session.IsLogin) << "signed in through the login dialog";
    // The timer is stopped before the log is cleared, so its passes add nothing to the emptied
    // log.
    if (setup.stopTimer) Child<QTimer>(w(), "Timer1")->stop();
    standin.ClearLog();
}

TMainFrm& SignedInWindow::w() { return program_->MainFrm(); }

std::vector<std::string> SignedInWindow::Paths() {
    std::vector<std::string> paths;
    for (const LoggedRequest& r : standin.RequestLog()) paths.push_back(r.path);
    return paths;
}

QPoint RowCenter(const StringGrid& grid, int row) {
    // Grid row 1 is model row 0, as the model does not count the heading. The point is in viewport
    // coordinates, which is why ClickRow() clicks the viewport and not the grid.
    return grid.visualRect(grid.model()->index(row - 1, 0)).center();
}

void ClickRow(StringGrid& grid, int row) {
    // RowOf() gives 0 when it finds nothing, so its result can be passed straight in and a missing
    // row fails here.
    ASSERT_GT(row, 0) << "no such row";
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, RowCenter(grid, row));
}

int RowOf(const StringGrid& grid, int column, const std::string& text) {
    for (int row = 1; row < grid.RowCount(); ++row)
        if (grid.Cell(column, row) == text) return row;
    return 0;
}

std::vector<std::string> ColumnCells(const StringGrid& grid, int column) {
    std::vector<std::string> cells;
    for (int row = 1; row < grid.RowCount(); ++row) cells.push_back(grid.Cell(column, row));
    return cells;
}

}  // namespace halvorn::test
