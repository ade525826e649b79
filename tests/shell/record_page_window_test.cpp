// The record page inside the whole program: its toolbar, grid and editor
// dialog as the main window wires them, against the stand-in and a real
// data.mdb.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/IniFile.h"
#include "records/RecordPage.h"
#include "records/dRecord.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"
#include "widgets/BusyPanel.h"
#include "widgets/StringGrid.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;
using test::WhenModal;

void Exec(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

std::map<std::string, int> Flags(const fs::path& file) {
    std::map<std::string, int> flags;
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, Auto FROM reclist", -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        flags[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] = sqlite3_column_int(s, 1);
    sqlite3_finalize(s);
    sqlite3_close(db);
    return flags;
}

class RecordPageWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::WriteFile(dir_ / "Config.ini", test::ReadFile(fs::path(HALVORN_SOURCE_DIR) / "resources/Config.ini"));
        IniFile((dir_ / "Config.ini").string()).WriteString("SERVICE", "ApiBaseUrl", standin_.baseUrl());
        Exec(dir_ / "data.mdb", test::ReadFile(fs::path(HALVORN_SOURCE_DIR) / "resources/reclist.sql"));

        WhenModal login([](QWidget* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>("UName"), QStringLiteral("demo@qelvio.example"));
            QTest::keyClicks(dialog->findChild<QLineEdit*>("UPwd"), QStringLiteral("demo-pass"));
            QTest::mouseClick(dialog->findChild<QAbstractButton*>("LoginBtn"), Qt::LeftButton);
        });
        program_ = std::make_unique<Program>(session_, AppLocation{"/usr/bin/halvorn-dns", dir_.withSlash()}, prompt_,
                                             ProgramPlaces{dir_ / "key", dir_ / "autostart", [] { return false; }});
        w().show();
        QApplication::processEvents();
        ASSERT_TRUE(session_.IsLogin);
        // Only the record page's own requests are wanted here, not an update pass.
        w().Timer1->stop();
        standin_.ClearLog();

        // What the domain page does when a domain is chosen and viewed.
        session_.CurrentDomainId = "10";
        w().Panel2->setText(QStringLiteral("域名：example.com"));
    }

    TMainFrm& w() { return program_->MainFrm(); }
    StringGrid& grid() { return *w().Grid2; }
    int RowOf(const std::string& id) {
        for (int r = 1; r < grid().RowCount(); ++r)
            if (grid().Cell(kIdColumn, r) == id) return r;
        return 0;
    }
    QPoint RowPoint(int row) { return grid().visualRect(grid().model()->index(row - 1, 0)).center(); }
    void ClickRow(int row) { QTest::mouseClick(grid().viewport(), Qt::LeftButton, {}, RowPoint(row)); }
    std::vector<std::string> Paths() {
        std::vector<std::string> paths;
        for (const auto& r : standin_.RequestLog()) paths.push_back(r.path);
        return paths;
    }

    test::TempDir dir_;
    test::StandinProcess standin_;
    SessionState session_;
    test::RecordingPrompt prompt_;
    std::unique_ptr<Program> program_;
};

TEST_F(RecordPageWindowTest, TheToolbarGridAndEditorRunTheRecordCommands) {
    ASSERT_NE(w().RecordFrm, nullptr) << "the program made the editor";
    EXPECT_EQ(w().RecordFrm->parentWidget(), &w());

    w().Act_ViewRecord->trigger();
    EXPECT_EQ(w().ActivePageName(), "pgRecordList");
    EXPECT_EQ(grid().RowCount(), 7) << "viewing loads the records";
    QTest::mouseClick(w().SpeedButton7, Qt::LeftButton);
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/API/Record.List", "/API/Record.List"}));
    EXPECT_FALSE(w().MsgPan->isVisible());

    // Selecting a record enables its buttons; a double-click toggles it.
    EXPECT_FALSE(w().SpeedButton10->isEnabled());
    ClickRow(RowOf("104"));
    EXPECT_TRUE(w().SpeedButton10->isEnabled());
    EXPECT_TRUE(w().SpeedButton8->isEnabled());
    standin_.ClearLog();
    QTest::mouseDClick(grid().viewport(), Qt::LeftButton, {}, RowPoint(RowOf("104")));
    auto log = standin_.RequestLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/API/Record.Status");
    EXPECT_EQ(log[0].Field("status"), "enable");
    EXPECT_EQ(grid().Cell(kStatusColumn, RowOf("104")), "启用");

    // 新建: one record on 默认, not synchronised.
    WhenModal create([this](QWidget* dialog) {
        EXPECT_EQ(dialog, w().RecordFrm);
        TRecordFrm* f = w().RecordFrm;
        QTest::keyClicks(f->rName, QStringLiteral("toolbar"));
        QTest::keyClicks(f->rValue, QStringLiteral("192.0.2.77"));
        for (std::size_t i = 0; i < f->CB.size(); ++i)
            if (f->CB[i]->isChecked() != (i == 0)) QTest::mouseClick(f->CB[i], Qt::LeftButton, {}, QPoint(6, 8));
        QTest::mouseClick(f->bAuto, Qt::LeftButton, {}, QPoint(6, 8));
        QTest::keyClick(f->rValue, Qt::Key_Return);
    });
    QTest::mouseClick(w().SpeedButton11, Qt::LeftButton);
    ASSERT_NE(create.seen(), nullptr);
    int row = 0;
    for (int r = 1; r < grid().RowCount(); ++r)
        if (grid().Cell(kHostColumn, r) == "toolbar") row = r;
    ASSERT_NE(row, 0) << "created and listed";
    const std::string id = grid().Cell(kIdColumn, row);
    EXPECT_EQ(grid().Cell(kSyncColumn, row), "否");
    EXPECT_TRUE(Flags(dir_ / "data.mdb").empty());

    // 编辑: now it follows the address.
    ClickRow(row);
    WhenModal edit([this](QWidget* dialog) {
        EXPECT_EQ(dialog->windowTitle().toStdString(), "修改记录");
        QTest::mouseClick(w().RecordFrm->bAuto, Qt::LeftButton, {}, QPoint(6, 8));
        QTest::keyClick(w().RecordFrm->bAuto, Qt::Key_Return);
    });
    QTest::mouseClick(w().SpeedButton8, Qt::LeftButton);
    ASSERT_NE(edit.seen(), nullptr);
    EXPECT_EQ(Flags(dir_ / "data.mdb"), (std::map<std::string, int>{{id, 1}}));
    EXPECT_EQ(grid().Cell(kSyncColumn, RowOf(id)), "是");
    EXPECT_FALSE(w().MsgPan->isVisible());

    // 删除, confirmed.
    ClickRow(RowOf(id));
    prompt_.answers = {true};
    QTest::mouseClick(w().SpeedButton10, Qt::LeftButton);
    EXPECT_EQ(prompt_.confirmations, (std::vector<std::string>{"确实要删除 A记录：toolbar［默认］ 吗？"}));
    EXPECT_EQ(RowOf(id), 0);
    EXPECT_TRUE(prompt_.messages.empty());
    EXPECT_TRUE(prompt_.errors.empty());
}

TEST_F(RecordPageWindowTest, AStoreFailureInTheRefreshReachesTheErrorReport) {
    w().Act_ViewRecord->trigger();
    Exec(dir_ / "data.mdb", "DROP TABLE reclist");
    QTest::mouseClick(w().SpeedButton7, Qt::LeftButton);
    EXPECT_EQ(prompt_.errors, (std::vector<std::string>{"no such table: reclist"}));
    EXPECT_FALSE(w().MsgPan->isVisible()) << "the busy panel is not left up";
}

}  // namespace
}  // namespace halvorn
