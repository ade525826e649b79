// Which records receive this machine's addresses, through the whole
// program: each of the editor's seven types created and edited with
// "同步更新IP" as a user sets it, then passed, with the exact values the
// stand-in receives. Only an A record ever gets the IPv4 address and only
// an AAAA record the IPv6 address; every other type gets what was typed and
// never keeps a flag.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <map>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "records/RecordPage.h"
#include "records/dRecord.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/dual_stack.h"
#include "support/find_child.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/signed_in_window.h"
#include "support/store_file.h"
#include "widgets/StringGrid.h"

namespace halvorn {
namespace {

using test::Child;
using test::WhenModal;

constexpr const char* kV4 = "198.51.100.7";
constexpr const char* kV6 = "2001:db8::7";
constexpr const char* kNewV4 = "203.0.113.9";
constexpr const char* kNewV6 = "2001:db8::9";

class RecordTypesWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(window_.Open({.configure =
                                                  [](IniFile& ini, const test::StandinProcess& standin) {
                                                      ini.WriteString("SERVICE", "AddressPageUrl",
                                                                      standin.baseUrl() + "/ip2city.asp");
                                                      ini.WriteString("SERVICE", "IPv6Sources",
                                                                      test::IPv6EchoPage(standin));
                                                  },
                                              .stopTimer = true}));
        standin_.SetEchoAddress(kV4, {.family = 4});
        standin_.SetEchoAddress(kV6, {.family = 6});
        w().RunGuarded([this] { w().client().Cycle().UpdateAll(); });
        ASSERT_EQ(w().client().Pass().CurrentIP, kV4);
        ASSERT_EQ(w().client().Pass().CurrentIPv6, kV6);
        // What the domain page does when a domain is chosen and viewed.
        window_.session.CurrentDomainId = "10";
        Child<QLabel>(w(), "Panel2")->setText(QStringLiteral("域名：example.com"));
        Child<QAction>(w(), "Act_ViewRecord")->trigger();
        standin_.ClearLog();
    }

    TMainFrm& w() { return window_.w(); }
    StringGrid& grid() { return *Child<StringGrid>(w(), "Grid2"); }
    TRecordFrm& editor() { return window_.program().RecordFrm(); }
    std::map<std::string, std::string> Flags() { return test::StoreFile(window_.dir / "data.mdb").Flags(); }
    // The value field of each request of this action, by record id.
    std::vector<std::string> Sent(const std::string& action) {
        std::vector<std::string> out;
        for (const auto& r : standin_.RequestLog())
            if (r.path == "/API/" + action) out.push_back(r.Field("value"));
        return out;
    }

    // Chooses the type with the keyboard and clicks "同步更新IP" until it is
    // ticked, as far as the box lets a user.
    static void ChooseTypeAndTick(TRecordFrm& f, const QString& type) {
        f.rType->setFocus();
        QTest::keyClick(f.rType, Qt::Key_Home);
        for (int i = 0; i < f.rType->count() && f.rType->currentText() != type; ++i)
            QTest::keyClick(f.rType, Qt::Key_Down);
        ASSERT_EQ(f.rType->currentText(), type);
        if (!f.bAuto->isChecked()) QTest::mouseClick(f.bAuto, Qt::LeftButton, {}, QPoint(6, 8));
    }
    static void TypeValue(TRecordFrm& f, const char* value) {
        f.rValue->setFocus();
        f.rValue->selectAll();
        QTest::keyClicks(f.rValue, QString::fromUtf8(value));
    }

    test::RecordingPrompt prompt_;
    test::SignedInWindow window_{prompt_};
    test::StandinProcess& standin_ = window_.standin;
};

TEST_F(RecordTypesWindowTest, OnlyAAndAaaaRecordsEverReceiveAnAddress) {
    const struct {
        const char* type;
        const char* typed;      // when created
        const char* retyped;    // when edited
        const char* created;    // the value the stand-in receives
        const char* edited;
        const char* passed;     // after both addresses changed; empty: not rewritten
    } cases[] = {
        {"A", "192.0.2.50", "192.0.2.51", kV4, kV4, kNewV4},
        {"CNAME", "host.example.com", "host2.example.com", "host.example.com", "host2.example.com", ""},
        {"MX", "mx.example.com", "mx2.example.com", "mx.example.com", "mx2.example.com", ""},
        {"URL", "http://example.org/", "http://example.org/2", "http://example.org/", "http://example.org/2", ""},
        {"NS", "ns1.example.com", "ns2.example.com", "ns1.example.com", "ns2.example.com", ""},
        {"TXT", "v=spf1 -all", "v=spf1 ~all", "v=spf1 -all", "v=spf1 ~all", ""},
        {"AAAA", "2001:db8::50", "2001:db8::51", kV6, kV6, kNewV6},
    };
    std::map<std::string, std::string> ids;  // type -> record id
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const bool takesAddress = std::string(c.passed) != "";
        const std::string name = std::string("t-") + c.type;

        // Created with the box ticked where it can be.
        standin_.ClearLog();
        WhenModal create([&](QWidget*) {
            TRecordFrm& f = editor();
            f.rName->setFocus();
            f.rName->selectAll();
            QTest::keyClicks(f.rName, QString::fromStdString(name));
            ChooseTypeAndTick(f, QString::fromUtf8(c.type));
            EXPECT_EQ(f.bAuto->isEnabled(), takesAddress);
            EXPECT_EQ(f.bAuto->isChecked(), takesAddress);
            TypeValue(f, c.typed);
            for (std::size_t i = 0; i < f.CB.size(); ++i)
                if (f.CB[i]->isChecked() != (i == 0)) QTest::mouseClick(f.CB[i], Qt::LeftButton, {}, QPoint(6, 8));
            QTest::keyClick(f.rValue, Qt::Key_Return);
        });
        Child<QAction>(w(), "Act_NewRecord")->trigger();
        ASSERT_NE(create.seen(), nullptr);
        EXPECT_EQ(Sent("Record.Create"), std::vector<std::string>{c.created});
        const int row = test::RowOf(grid(), kHostColumn, name);
        ASSERT_NE(row, 0) << "created and listed";
        const std::string id = grid().Cell(kIdColumn, row);
        ids[c.type] = id;
        EXPECT_EQ(grid().Cell(kSyncColumn, row), takesAddress ? "是" : "否");
        EXPECT_EQ(Flags().count(id), takesAddress ? 1u : 0u) << "no flag is stored for it";

        // Edited, the box as the dialog opens it, ticked again where it can be.
        standin_.ClearLog();
        test::ClickRow(grid(), row);
        WhenModal edit([&](QWidget*) {
            TRecordFrm& f = editor();
            EXPECT_EQ(f.bAuto->isChecked(), takesAddress);
            ChooseTypeAndTick(f, QString::fromUtf8(c.type));
            TypeValue(f, c.retyped);
            QTest::keyClick(f.rValue, Qt::Key_Return);
        });
        Child<QAction>(w(), "Act_EditRecord")->trigger();
        ASSERT_NE(edit.seen(), nullptr);
        EXPECT_EQ(Sent("Record.Modify"), std::vector<std::string>{c.edited});
        EXPECT_TRUE(prompt_.messages.empty()) << prompt_.messages.front();
    }

    // An older data.mdb flagged every one of them; then both addresses change.
    test::StoreConnection db(window_.dir / "data.mdb");
    for (const auto& [type, id] : ids) db.Exec("INSERT OR REPLACE INTO reclist (id, Auto) VALUES ('" + id + "', 1)");
    standin_.SetEchoAddress(kNewV4, {.family = 4});
    standin_.SetEchoAddress(kNewV6, {.family = 6});
    standin_.ClearLog();
    w().RunGuarded([this] { w().client().Cycle().UpdateAll(); });

    std::map<std::string, std::string> modified;
    for (const auto& r : standin_.RequestLog())
        if (r.path == "/API/Record.Modify") modified[r.Field("record_id")] = r.Field("value");
    std::map<std::string, std::string> expected;
    for (const auto& c : cases)
        if (*c.passed) expected[ids[c.type]] = c.passed;
    EXPECT_EQ(modified, expected);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const bool takesAddress = *c.passed != '\0';
        const std::string& id = ids[c.type];
        EXPECT_EQ(Flags().at(id), takesAddress ? "1" : "0") << "the old flag is dropped by the pass";
        EXPECT_EQ(grid().Cell(kSyncColumn, test::RowOf(grid(), kIdColumn, id)), takesAddress ? "是" : "否")
            << "the closing refresh lists it so";
    }
    EXPECT_TRUE(w().client().Pass().IPValid) << w().PanelText(0);
    EXPECT_EQ(w().PanelText(2), std::string("本机当前IP：") + kNewV4 + " " + kNewV6);
    EXPECT_TRUE(prompt_.errors.empty()) << prompt_.errors.front();
}

// The box does not apply while another type is chosen, and comes back with
// the tick it had.
TEST_F(RecordTypesWindowTest, TheSyncBoxFollowsTheChosenType) {
    TRecordFrm& f = editor();
    const struct {
        const char* type;
        bool enabled;
        bool checked;
    } steps[] = {{"A", true, true}, {"MX", false, false}, {"TXT", false, false}, {"AAAA", true, true}};
    WhenModal look([&](QWidget* dialog) {
        for (const auto& s : steps) {
            SCOPED_TRACE(s.type);
            f.rType->setFocus();
            QTest::keyClick(f.rType, Qt::Key_Home);
            for (int i = 0; i < f.rType->count() && f.rType->currentText() != s.type; ++i)
                QTest::keyClick(f.rType, Qt::Key_Down);
            EXPECT_EQ(f.bAuto->isEnabled(), s.enabled);
            EXPECT_EQ(f.bAuto->isChecked(), s.checked);
            EXPECT_EQ(f.bAuto->accessibleDescription().isEmpty(), s.enabled) << "a screen reader hears why";
        }
        // Unticked on A, it stays unticked through CNAME and back.
        QTest::mouseClick(f.bAuto, Qt::LeftButton, {}, QPoint(6, 8));
        f.rType->setCurrentText(QStringLiteral("CNAME"));
        f.rType->setCurrentText(QStringLiteral("A"));
        EXPECT_FALSE(f.bAuto->isChecked());
        // Nor can a click tick it while it does not apply.
        f.rType->setCurrentText(QStringLiteral("NS"));
        QTest::mouseClick(f.bAuto, Qt::LeftButton, {}, QPoint(6, 8));
        EXPECT_FALSE(f.bAuto->isChecked());
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    Child<QAction>(w(), "Act_NewRecord")->trigger();
    ASSERT_NE(look.seen(), nullptr);
    EXPECT_TRUE(standin_.RequestLog().empty());
}

}  // namespace
}  // namespace halvorn
