// The client core stands below every window: this executable and the core's
// own tests link it with nothing of Qt, and a whole pass runs here with no
// QApplication, against the stand-in.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "client/ClientCore.h"
#include "support/front_end_fakes.h"
#include "support/program_home.h"
#include "support/recording_prompt.h"
#include "support/shell_tools.h"
#include "support/standin_process.h"

namespace halvorn {
namespace {

// NEEDED entries name only the libraries the file links directly, not those that its libraries
// bring in.
std::string Needed(const std::string& executable) {
    return test::Shell("readelf -d '" + executable + "' | grep NEEDED");
}

TEST(Layering, TheClientCoreAndItsTestsLinkNoQt) {
    for (const char* name : {"test_client", "test_layering", "test_updater", "test_daemon"}) {
        SCOPED_TRACE(name);
        const std::string needed = Needed(std::string(HALVORN_BIN_DIR) + "/" + name);
        // Without this check, empty output from a missing file or a failed readelf would pass the
        // search for libQt below.
        ASSERT_NE(needed.find("[libc.so.6]"), std::string::npos) << "not the executable's own entries:\n" << needed;
        EXPECT_EQ(needed.find("libQt"), std::string::npos) << needed;
    }
}

TEST(Layering, TheClientCoreRunsAPassWithNoWindow) {
    test::StandinProcess standin;
    standin.SetEchoAddress("198.51.100.7");
    test::ProgramHome home(standin);
    home.RememberSignIn("demo@qelvio.example", "demo-pass", true);
    home.Flags({{"101", true}, {"102", false}});

    // Locals are destroyed in reverse order, so the session and these fakes outlive the client
    // built on them.
    SessionState session;
    test::RecordingBusy busy;
    test::RecordingPanels panels;
    test::RecordingPages pages;
    test::RecordingTimer timer;
    test::RecordingPrompt prompt;
    const auto client =
        MakeClientCore(session, AppLocation{"/usr/bin/halvorn-dns", home.dir.string() + "/"},
                       {busy, panels, pages, timer, prompt}, {home.sealKeyDir(), {}, kUpdatePeriodSeconds});
    // The sign-in comes first because the pass needs the account that RememberSignIn stored; going
    // on without it would only add misleading failures.
    ASSERT_TRUE(client->SignInFromSaved());
    client->MigrateStore();
    // The pass is finished when this call returns, so the checks below read its results without
    // waiting.
    client->Cycle().UpdateAll();
    EXPECT_TRUE(client->Pass().IPValid) << panels.text[0];
    EXPECT_EQ(panels.text[0], "成功");
    EXPECT_NE(standin.StateDump().find("record\t101\t10\twww\tA\tdefault\t198.51.100.7\t"), std::string::npos)
        << standin.StateDump();
    EXPECT_EQ(pages.refreshes, 1);

    // Read after the pass, the process's own mappings also show libraries loaded indirectly or at
    // first use, which the NEEDED entries cannot.
    std::ifstream maps("/proc/self/maps");
    std::stringstream mapped;
    mapped << maps.rdbuf();
    EXPECT_EQ(mapped.str().find("libQt"), std::string::npos) << "a Qt library was loaded after all";
}

}  // namespace
}  // namespace halvorn
