#pragma once
// The domain page on its own: Grid1, PopupMenu1, Panel2 and the six actions
// in a plain window, against the stand-in with the installed message table.
// The busy panel and the boxes note into one event list, so a test sees in
// which order a command showed, hid and asked.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/ComVar.h"
#include "domains/AddDomain.h"
#include "domains/DomainPage.h"
#include "platform/HttpTransport.h"
#include "service/ApiClient.h"
#include "service/ApiParams.h"
#include "support/front_end_fakes.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"
#include "widgets/Guarded.h"
#include "widgets/StringGrid.h"

namespace halvorn::test {

// Accounts added to the shared test seed for these tests:
//   none@  no domains at all
//   case@  statuses written in other letter cases, or that only begin with "enable"
//   many@  seven domains 50..56, all started
inline const char* const kExtraSeed =
    "\naccount\tnone@qelvio.example\tnone-pass\t0\n"
    "account\tcase@qelvio.example\tcase-pass\t0\n"
    "account\tmany@qelvio.example\tmany-pass\t0\n"
    "domain\t40\tcase@qelvio.example\tupper.example\tEnable\n"
    "domain\t41\tcase@qelvio.example\tlower.example\tdisable\n"
    "domain\t42\tcase@qelvio.example\texact.example\tenable\n"
    "domain\t43\tcase@qelvio.example\tblank.example\t\n"
    "domain\t44\tcase@qelvio.example\tlonger.example\tenabled\n"
    "domain\t45\tcase@qelvio.example\tspaced.example\tenable \n"
    "domain\t50\tmany@qelvio.example\tone.example\tenable\n"
    "domain\t51\tmany@qelvio.example\ttwo.example\tenable\n"
    "domain\t52\tmany@qelvio.example\tthree.example\tdisable\n"
    "domain\t53\tmany@qelvio.example\tfour.example\tenable\n"
    "domain\t54\tmany@qelvio.example\tfive.example\tdisable\n"
    "domain\t55\tmany@qelvio.example\tsix.example\tenable\n"
    "domain\t56\tmany@qelvio.example\tseven.example\tenable\n";

inline std::string WriteSeed(const TempDir& dir) {
    WriteFile(dir / "domains.seed", ReadFile(TestSeedPath()) + kExtraSeed);
    return (dir / "domains.seed").string();
}

class DomainPageTest : public ::testing::Test {
protected:
    DomainPageTest() {
        WriteFile(home_ / "Config.ini", ReadFile(std::string(HALVORN_SOURCE_DIR) + "/resources/Config.ini"));
        session_.AppPath = home_.withSlash();
        SignIn("demo@qelvio.example", "demo-pass");

        auto* layout = new QVBoxLayout(&host_);
        Panel2 = new QLabel(QStringLiteral("域名："), &host_);
        Grid1 = new StringGrid(&host_);
        layout->addWidget(Panel2);
        layout->addWidget(Grid1);
        Grid1->SetColumns({{QStringLiteral("域名"), 350},
                           {QStringLiteral("记录数"), 120},
                           {QStringLiteral("状态"), 120},
                           {QStringLiteral("域名解析记录"), 120},
                           {QString(), 0}});
        auto action = [this](const char* caption, bool enabled) {
            auto* a = new QAction(QString::fromUtf8(caption), &host_);
            a->setEnabled(enabled);
            return a;
        };
        actions_ = {action("添加", true),  action("删除", false), action("启动", false),
                    action("暂停", false), action("刷新", true),  action("查看记录", true)};
        PopupMenu1 = new QMenu(&host_);
        PopupMenu1->addActions({actions_.Act_ViewRecord, actions_.Act_AddDomain, actions_.Act_DelDomain,
                                actions_.Act_StartDomain, actions_.Act_PauseDomain, actions_.Act_RefreshDomain});
        PopupMenu1->setDefaultAction(actions_.Act_ViewRecord);

        page_ = new DomainPage(Grid1, PopupMenu1, actions_, api_, busy_, panels_, prompt_, session_, Panel2,
                               [this] { return recordPageShowing_; });
        AddDomainFrm = new TAddDomainFrm(&host_);
        page_->SetAddDomainFrm(AddDomainFrm);

        // The wiring the main window does.
        auto wire = [this](QAction* a, void (DomainPage::*handler)()) {
            QObject::connect(a, &QAction::triggered, Guarded(prompt_, [this, handler] { (page_->*handler)(); }));
        };
        wire(actions_.Act_RefreshDomain, &DomainPage::Act_RefreshDomainExecute);
        wire(actions_.Act_AddDomain, &DomainPage::Act_AddDomainExecute);
        wire(actions_.Act_DelDomain, &DomainPage::Act_DelDomainExecute);
        wire(actions_.Act_StartDomain, &DomainPage::Act_StartDomainExecute);
        wire(actions_.Act_PauseDomain, &DomainPage::Act_PauseDomainExecute);
        QObject::connect(actions_.Act_ViewRecord, &QAction::triggered, [this] { ++views_; });

        host_.resize(700, 400);
        host_.show();
        QApplication::processEvents();
    }

    void SignIn(const std::string& user, const std::string& password) {
        session_.UserName = user;
        session_.UserPwd = password;
    }

    // A refresh as the user runs it; the log and the events start afresh.
    void Refresh() {
        actions_.Act_RefreshDomain->trigger();
        standin_.ClearLog();
        events_.clear();
    }

    std::vector<std::string> Column(int column) const {
        std::vector<std::string> texts;
        for (int row = 1; row < Grid1->RowCount(); ++row) texts.push_back(Grid1->Cell(column, row));
        return texts;
    }

    // The parameter text of a request: its body between the credentials and
    // the closing "&format=xml"; the whole body when it is not framed so.
    std::string Params(const LoggedRequest& r) const {
        const std::string head = "login_email=" + FormEncode(session_.UserName) +
                                 "&login_password=" + FormEncode(session_.UserPwd);
        const std::string tail = "&format=xml";
        if (r.body.size() < head.size() + tail.size() || r.body.compare(0, head.size(), head) != 0 ||
            r.body.compare(r.body.size() - tail.size(), tail.size(), tail) != 0)
            return "unframed body: " + r.body;
        return r.body.substr(head.size(), r.body.size() - head.size() - tail.size());
    }

    TempDir home_;
    StandinProcess standin_{StandinProcess::Options{WriteSeed(home_)}};
    SessionState session_;
    HttpTransport http_;
    ApiClient api_{http_, session_, standin_.baseUrl()};
    std::vector<std::string> events_;
    RecordingBusy busy_{events_};
    RecordingPanels panels_;
    RecordingPrompt prompt_{events_};
    bool recordPageShowing_ = false;
    int views_ = 0;

    QWidget host_;
    StringGrid* Grid1;
    QLabel* Panel2;
    QMenu* PopupMenu1;
    DomainActions actions_{};
    DomainPage* page_;
    TAddDomainFrm* AddDomainFrm;
};

}  // namespace halvorn::test
