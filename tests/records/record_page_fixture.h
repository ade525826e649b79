#pragma once
// The record page as the main window holds it, without the window: a real
// grid, the page caption, the five actions wired through Guarded, the editor
// dialog, a real data.mdb and the stand-in service over HTTP.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ComVar.h"
#include "core/PassState.h"
#include "platform/HttpTransport.h"
#include "records/RecordPage.h"
#include "records/dRecord.h"
#include "service/ApiClient.h"
#include "store/RecordStore.h"
#include "support/front_end_fakes.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/store_file.h"
#include "support/temp_dir.h"
#include "widgets/Guarded.h"
#include "widgets/StringGrid.h"

namespace halvorn::test {

inline std::string S(const QString& s) { return s.toStdString(); }

// The test seed plus a domain whose records the client reads oddly: a line
// code it does not know, a type the editor does not offer, a type and a line
// code in another letter case, and an "enabled" that is neither 1 nor 0.
inline const char* const kOddRecords =
    "domain\t13\tdemo@qelvio.example\todd.records.example\tenable\n"
    "record\t131\t13\tbbs\tA\tunicom\t192.0.2.40\t10\t3600\t1\n"
    "record\t132\t13\tsip\tSRV\tdefault\t0 5 5060 sip.example.com\t10\t3600\t1\n"
    "record\t133\t13\tweb\tcname\tDefault\twww.example.com\t10\t3600\t2\n";

class RecordPageTest : public ::testing::Test {
public:
    RecordPageTest() {
        WriteFile(dir_ / "Config.ini", ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini"));
        StoreFile::Shipped(dir_ / "data.mdb");
        // What start-up does with the store.
        store_.SetConnectionString((dir_ / "data.mdb").string());
        try {
            MigrateReclist(store_);
        } catch (const StoreError&) {
        }
        store_.SetQueryText(kSelectAllStatement);

        session_.AppPath = dir_.withSlash();
        session_.UserName = "demo@qelvio.example";
        session_.UserPwd = "demo-pass";
        session_.IsLogin = true;
        session_.CurrentDomainId = "10";

        host_.resize(750, 460);
        auto* layout = new QVBoxLayout(&host_);
        Panel2 = new QLabel(QStringLiteral("域名：example.com"), &host_);
        Grid2 = new StringGrid(&host_);
        layout->addWidget(Panel2);
        layout->addWidget(Grid2);
        Grid2->SetColumns({{QStringLiteral("主机记录"), 80}, {QStringLiteral("记录类型"), 80},
                           {QStringLiteral("线路类型"), 80}, {QStringLiteral("记录值"), 150},
                           {QStringLiteral("MX优先级"), 64}, {QStringLiteral("TTL"), 64},
                           {QStringLiteral("同步更新"), 64}, {QStringLiteral("状态"), 64},
                           {QStringLiteral("状态切换"), 64}, {QString(), 0}});
        Act_NewRecord = NewAction("新建", true);
        Act_DelRecord = NewAction("删除", false);
        Act_EditRecord = NewAction("编辑", false);
        Act_RefreshRecord = NewAction("刷新", true);
        Act_ChgStatus = NewAction("状态切换", false);
        RecordFrm = new TRecordFrm(&host_);

        page_ = std::make_unique<RecordPage>(
            Grid2, RecordActions{Act_NewRecord, Act_DelRecord, Act_EditRecord, Act_RefreshRecord, Act_ChgStatus},
            Panel2, api_, store_, busy_, prompt_, session_, pass_);
        page_->SetRecordFrm(RecordFrm);
        RecordPage* page = page_.get();
        QObject::connect(Act_RefreshRecord, &QAction::triggered,
                         Guarded(prompt_, [page] { page->Act_RefreshRecordExecute(); }));
        QObject::connect(Act_ChgStatus, &QAction::triggered,
                         Guarded(prompt_, [page] { page->Act_ChgStatusExecute(); }));
        QObject::connect(Act_NewRecord, &QAction::triggered,
                         Guarded(prompt_, [page] { page->Act_NewRecordExecute(); }));
        QObject::connect(Act_EditRecord, &QAction::triggered,
                         Guarded(prompt_, [page] { page->Act_EditRecordExecute(); }));
        QObject::connect(Act_DelRecord, &QAction::triggered,
                         Guarded(prompt_, [page] { page->Act_DelRecordExecute(); }));
        QObject::connect(Grid2, &StringGrid::GridDoubleClick, page, [page] { page->Grid2DblClick(); });
        host_.show();
        QApplication::processEvents();
    }

    ~RecordPageTest() override { page_.reset(); }

    QAction* NewAction(const char* caption, bool enabled) {
        auto* a = new QAction(QString::fromUtf8(caption), &host_);
        a->setEnabled(enabled);
        return a;
    }

    static std::string WriteSeed(const TempDir& dir) {
        const std::filesystem::path seed = dir / "records.seed";
        WriteFile(seed, ReadFile(TestSeedPath()) + kOddRecords);
        return seed.string();
    }

    // The cells of a data row, columns 0 to 9.
    std::vector<std::string> Row(int row) const {
        std::vector<std::string> cells;
        for (int c = 0; c < 10; ++c) cells.push_back(Grid2->Cell(c, row));
        return cells;
    }
    // The data row holding the record with this id, or 0.
    int RowOf(const std::string& id) const {
        for (int r = 1; r < Grid2->RowCount(); ++r)
            if (Grid2->Cell(kIdColumn, r) == id) return r;
        return 0;
    }
    std::vector<std::string> Ids() const {
        std::vector<std::string> ids;
        for (int r = 1; r < Grid2->RowCount(); ++r) ids.push_back(Grid2->Cell(kIdColumn, r));
        return ids;
    }

    // A user's click on a data row, and a double-click on it.
    void ClickRow(int row) {
        const QRect cell = Grid2->visualRect(Grid2->model()->index(row - 1, 0));
        QTest::mouseClick(Grid2->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void DoubleClickRow(int row) {
        const QRect cell = Grid2->visualRect(Grid2->model()->index(row - 1, 0));
        QTest::mouseDClick(Grid2->viewport(), Qt::LeftButton, {}, cell.center());
    }
    // Refreshes and selects the record's row.
    void SelectRecord(const std::string& id) {
        Act_RefreshRecord->trigger();
        const int row = RowOf(id);
        ASSERT_NE(row, 0) << "record " << id << " is listed";
        ClickRow(row);
        ASSERT_EQ(Grid2->SelectedRow(), row);
    }

    // The API requests of one action, in order.
    std::vector<LoggedRequest> Requests(const std::string& action) {
        std::vector<LoggedRequest> out;
        for (const LoggedRequest& r : standin_.RequestLog())
            if (r.path == "/API/" + action) out.push_back(r);
        return out;
    }
    std::vector<std::string> Paths() {
        std::vector<std::string> out;
        for (const LoggedRequest& r : standin_.RequestLog()) out.push_back(r.path);
        return out;
    }

    // Keys as a user presses them in the dialog: to the control with focus.
    static void Press(QWidget* dialog, Qt::Key key) {
        QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
        QTest::keyClick(target, key);
    }
    static void Type(QLineEdit* edit, const QString& text) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }
    // Chooses a type the way a keyboard user does: focus the list, go to its
    // top, step down to the item.
    static void ChooseType(TRecordFrm* f, const QString& type) {
        f->rType->setFocus();
        QTest::keyClick(f->rType, Qt::Key_Home);
        for (int i = 0; i < f->rType->count() && f->rType->currentText() != type; ++i)
            QTest::keyClick(f->rType, Qt::Key_Down);
        ASSERT_EQ(f->rType->currentText(), type);
    }
    // Sets a line box to the wanted state by clicking it.
    static void Tick(QCheckBox* box, bool ticked) {
        if (box->isChecked() != ticked) QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    static void TickLines(TRecordFrm* f, std::initializer_list<int> lines) {
        for (std::size_t i = 0; i < f->CB.size(); ++i)
            Tick(f->CB[i], std::find(lines.begin(), lines.end(), static_cast<int>(i)) != lines.end());
    }

    TempDir dir_;
    std::string seed_ = WriteSeed(dir_);
    StandinProcess standin_{StandinProcess::Options{.seed = seed_}};
    SessionState session_;
    // What the update cycle would have left: a test sets the address it found.
    PassState pass_;
    HttpTransport http_;
    ApiClient api_{http_, session_, standin_.baseUrl()};
    RecordStore store_;
    RecordingBusy busy_;
    // The page's boxes; a test's hook sees what had happened by the time one opened.
    RecordingPrompt prompt_;

    QWidget host_;
    QLabel* Panel2;
    StringGrid* Grid2;
    QAction* Act_NewRecord;
    QAction* Act_DelRecord;
    QAction* Act_EditRecord;
    QAction* Act_RefreshRecord;
    QAction* Act_ChgStatus;
    TRecordFrm* RecordFrm;
    std::unique_ptr<RecordPage> page_;
};

}  // namespace halvorn::test
