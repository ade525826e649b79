#pragma once
// The whole program signed in the way a user does it: the shipped Config.ini
// pointed at a stand-in, a data.mdb made from the shipped schema, the login
// dialog typed into and clicked, the main window on screen.
#include <QPoint>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ComVar.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"

namespace halvorn {
class IniFile;
class Program;
class Prompt;
class StringGrid;
class TMainFrm;
}  // namespace halvorn

namespace halvorn::test {

struct WindowSetup {
    // Further Config.ini entries, written before the program reads the file.
    std::function<void(IniFile& ini, const StandinProcess& standin)> configure = {};
    // For tests that want only their own requests, or run the passes themselves.
    bool stopTimer = false;
};

class SignedInWindow {
public:
    // `prompt` answers the program's boxes; it must outlive this object.
    explicit SignedInWindow(Prompt& prompt);
    ~SignedInWindow();
    SignedInWindow(const SignedInWindow&) = delete;
    SignedInWindow& operator=(const SignedInWindow&) = delete;

    // Starts the program and signs in; fails the test when that does not
    // succeed (call it under ASSERT_NO_FATAL_FAILURE). The sign-in's own
    // requests are cleared from the stand-in's log.
    void Open(const WindowSetup& setup = {});

    Program& program() { return *program_; }
    TMainFrm& w();
    // The paths of the requests the stand-in has logged, in order.
    std::vector<std::string> Paths();

    TempDir dir;
    StandinProcess standin;
    SessionState session;

private:
    Prompt& prompt_;
    std::unique_ptr<Program> program_;
};

// Grid rows are counted as StringGrid counts them: the heading is row 0.
QPoint RowCenter(const StringGrid& grid, int row);
void ClickRow(StringGrid& grid, int row);
// The first data row whose `column` holds `text`; 0 when none does.
int RowOf(const StringGrid& grid, int column, const std::string& text);
// The texts of `column`, data rows only.
std::vector<std::string> ColumnCells(const StringGrid& grid, int column);

}  // namespace halvorn::test
