// The client core as both front ends get it from the factory: an AppPath
// pointed at the stand-in, a real data.mdb, the remembered sign-in of a real
// Config.ini, and fakes for what a front end shows.
#include "client/ClientCore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/IniFile.h"
#include "service/LoginSettings.h"
#include "support/front_end_fakes.h"
#include "support/program_home.h"
#include "support/recording_prompt.h"
#include "support/read_only.h"
#include "support/standin_process.h"
#include "support/store_file.h"

namespace halvorn {
namespace {

using test::Fault;
using Strings = std::vector<std::string>;

constexpr const char* kUser = "demo@qelvio.example";
constexpr const char* kPassword = "demo-pass";
constexpr const char* kAddress = "198.51.100.7";

// Hands every request on, noting the path it was for.
class NotingTransport final : public HttpTransport {
public:
    // The base class is built before inner_, so inner still holds the transport when its options
    // are read; the move comes afterwards.
    NotingTransport(std::unique_ptr<HttpTransport> inner, Strings& paths)
        : HttpTransport(inner->options()), inner_(std::move(inner)), paths_(paths) {}
    HttpResult PostForm(const std::string& url, std::string_view body) override {
        // Noted before the request is handed on, so a request that fails is in the list too.
        paths_.push_back(Path(url));
        return inner_->PostForm(url, body);
    }
    HttpResult GetPage(const std::string& url, std::optional<IpFamily> only) override {
        paths_.push_back(Path(url));
        return inner_->GetPage(url, only);
    }

private:
    static std::string Path(const std::string& url) { return url.substr(url.find('/', url.find("//") + 2)); }
    std::unique_ptr<HttpTransport> inner_;
    Strings& paths_;
};

class ClientCoreTest : public ::testing::Test {
protected:
    ClientCoreTest() { standin_.SetEchoAddress(kAddress); }

    ClientCore& Make(TransportWrapper wrap = {}) {
        // The old client goes before the new one is built, so two never share the session and the
        // fakes. A reference from an earlier Make is dead from here on.
        client_.reset();
        client_ = MakeClientCore(session_, AppLocation{"/opt/halvorn/halvorn-dns", home_.dir.string() + "/"},
                                 {busy_, panels_, pages_, timer_, prompt_}, {home_.sealKeyDir(), std::move(wrap), 3});
        return *client_;
    }
    Strings LoggedPaths() {
        Strings paths;
        for (const auto& r : standin_.RequestLog()) paths.push_back(r.path);
        return paths;
    }

    test::StandinProcess standin_;
    // Built from standin_, so it must be declared after it.
    test::ProgramHome home_{standin_};
    SessionState session_;
    test::RecordingBusy busy_;
    test::RecordingPanels panels_;
    test::RecordingPages pages_;
    test::RecordingTimer timer_;
    test::RecordingPrompt prompt_;
    std::unique_ptr<ClientCore> client_;
};

TEST_F(ClientCoreTest, TheFactoryStartsTheSessionOverAndTheFirstPassIsDue) {
    // Set to values a fresh session would not have, so the checks below show that the factory
    // clears them.
    session_.IsLogin = true;
    session_.CurrentDomainId = "left over";
    const ClientCore& client = Make();
    EXPECT_TRUE(session_.FirstActivate);
    EXPECT_FALSE(session_.IsLogin);
    EXPECT_EQ(session_.CurrentDomainId, "");
    EXPECT_EQ(session_.AppPath, home_.dir.string() + "/");
    EXPECT_EQ(session_.ExeName, "/opt/halvorn/halvorn-dns");
    EXPECT_FALSE(client.Pass().IPValid) << "no pass has completed yet";
    EXPECT_EQ(client.Pass().CurrentIP, "");
    EXPECT_EQ(client.Settings().ApiBaseUrl, standin_.baseUrl());
}

// The window waits through its busy panel, the updater stops on a signal:
// neither works unless the address page goes through the wrapper too.
TEST_F(ClientCoreTest, EveryRequestOfAPassGoesThroughTheFrontEndsTransport) {
    home_.RememberSignIn(kUser, kPassword);
    Strings wrapped;
    ClientCore& client = Make([&wrapped](std::unique_ptr<HttpTransport> http) -> std::unique_ptr<HttpTransport> {
        return std::make_unique<NotingTransport>(std::move(http), wrapped);
    });
    ASSERT_TRUE(client.SignInFromSaved());
    client.MigrateStore();
    standin_.ClearLog();
    client.Cycle().UpdateAll();
    ASSERT_TRUE(client.Pass().IPValid) << panels_.text[0];
    EXPECT_EQ(wrapped, LoggedPaths());
    EXPECT_EQ(wrapped.front(), "/ip2city.asp");
    EXPECT_EQ(wrapped.size(), 5u) << "the address, Domain.List and three Record.List";
}

TEST_F(ClientCoreTest, TheTimeOutsOfConfigIniHoldForTheServiceAndTheAddressPage) {
    home_.RememberSignIn(kUser, kPassword);
    {
        // The inner block ends this object's life before the first client is made.
        IniFile ini(home_.config().string());
        ini.WriteString("SERVICE", "ConnectTimeout", "1");
        ini.WriteString("SERVICE", "RequestTimeout", "1");
    }
    // The answers are held back 2500 ms against time-outs of 1 second. The panel text tells which
    // exchange failed: in the second case the address page answers normally and the pass fails at
    // the service.
    const struct {
        const char* what;
        Fault fault;
        const char* panel0;
    } cases[] = {
        {"the address page", {.kind = Fault::Delay, .action = "/ip2city.asp", .delayMs = 2500}, "未连接"},
        {"Domain.List", {.kind = Fault::Delay, .action = "Domain.List", .delayMs = 2500}, "连接服务器失败"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new client starts with IPValid false, so the result of one case cannot pass for that
        // of the next.
        ClientCore& client = Make();
        ASSERT_TRUE(client.SignInFromSaved());
        client.MigrateStore();
        // Without this the delay of the address page would still hold in the second case, and the
        // pass would fail before reaching Domain.List.
        standin_.ClearFaults();
        standin_.InjectFault(c.fault);
        client.Cycle().UpdateAll();
        EXPECT_EQ(panels_.text[0], c.panel0) << "an answer held back past the time-out is a failed exchange";
        EXPECT_FALSE(client.Pass().IPValid);
        EXPECT_TRUE(prompt_.errors.empty());
    }
}

TEST_F(ClientCoreTest, TheRememberedSignInFillsTheSession) {
    // The cases share one Config.ini and run in order, so each one writes the sign-in it needs.
    // The last two expect AutoLogin to come back true although nobody is signed in: the AUTO
    // setting is read whether or not the password can be used.
    const struct {
        const char* what;
        std::function<void()> save;
        bool signedIn;
        const char* password;
        bool autoLogin;
    } cases[] = {
        {"remembered, with AUTO", [&] { home_.RememberSignIn(kUser, kPassword, true); }, true, kPassword, true},
        {"remembered, without AUTO", [&] { home_.RememberSignIn(kUser, kPassword, false); }, true, kPassword, false},
        {"never remembered", [&] { SaveLogin(home_.config().string(), Seal(home_.sealKeyDir()), "", "", false); },
         false, "", false},
        {"a name without a password",
         [&] {
             // A complete sign-in is saved first and its password then blanked, so the name and
             // AUTO are still in the file.
             home_.RememberSignIn(kUser, kPassword, true);
             IniFile(home_.config().string()).WriteString("LOGIN", "USERPWD", "");
         },
         false, "", true},
        {"a password sealed under another key",
         [&] {
             // Sealed with a key folder other than the one Make hands to the client. The password
             // cannot be opened there, and the session must end up with an empty one.
             SaveLogin(home_.config().string(), Seal(home_.dir / "elsewhere"), kUser, kPassword, true);
             SaveAutoLogin(home_.config().string(), true);
         },
         false, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.save();
        ClientCore& client = Make();
        EXPECT_EQ(client.SignInFromSaved().IsLogin, c.signedIn);
        EXPECT_EQ(session_.IsLogin, c.signedIn);
        EXPECT_EQ(session_.UserPwd, c.password);
        EXPECT_EQ(session_.AutoLogin, c.autoLogin);
    }
}

TEST_F(ClientCoreTest, APassIsAskedForOnlyWhenSomebodyIsSignedIn) {
    home_.RememberSignIn(kUser, kPassword);
    ClientCore& client = Make();
    EXPECT_FALSE(client.RequestPass()) << "nobody signed in yet";
    ASSERT_TRUE(client.SignInFromSaved());
    client.MigrateStore();
    client.Cycle().UpdateAll();
    // Gives the client a valid address and a running count of 3, the number Make passes in, so
    // that a refused request has something it could wrongly change.
    client.Cycle().RestartCount();
    ASSERT_TRUE(client.Pass().IPValid);
    ASSERT_EQ(client.Pass().Countdown, 3);

    // Changes the session alone, without telling the client: RequestPass has to look at the flag
    // when it is called. A refusal must leave both the address and the count as they were.
    session_.IsLogin = false;
    EXPECT_FALSE(client.RequestPass());
    EXPECT_TRUE(client.Pass().IPValid);
    EXPECT_EQ(client.Pass().Countdown, 3);

    session_.IsLogin = true;
    EXPECT_TRUE(client.RequestPass());
    // An accepted request sends nothing by itself here; it drops the address and sets the count to
    // 0, and the next timer tick does the pass.
    EXPECT_FALSE(client.Pass().IPValid);
    EXPECT_EQ(client.Pass().Countdown, 0);
    standin_.ClearLog();
    client.Cycle().Timer1Timer();
    // One request for the tick's look at the address and five for the pass: the address again,
    // Domain.List and three Record.List. The address has not changed, so the pass comes from the
    // request alone.
    EXPECT_EQ(LoggedPaths().size(), 6u) << "the tick's look, then a whole pass on the same address";
}

TEST_F(ClientCoreTest, TheMigrationAddsTheSeenMarkOnceAndSilently) {
    ClientCore& client = Make();
    // Makes sure the store starts without the column; otherwise the first migration would have
    // nothing to add and the test would prove nothing.
    ASSERT_EQ(test::StoreFile(home_.store()).Columns(), (Strings{"id", "Auto"}));
    EXPECT_EQ(client.MigrateStore(), "");
    EXPECT_EQ(test::StoreFile(home_.store()).Columns(), (Strings{"id", "Auto", "visit"}));
    EXPECT_EQ(client.MigrateStore(), "") << "the column is there now: nothing to tell";
    EXPECT_EQ(test::StoreFile(home_.store()).Columns(), (Strings{"id", "Auto", "visit"}));
    EXPECT_TRUE(prompt_.errors.empty());
}

// Every other failure comes back to tell, with its reason and the file, so
// that it does not show up later as a missing column.
TEST_F(ClientCoreTest, TheMigrationTellsWhatElseWentWrongWithTheFile) {
    const std::string file = home_.store().string();
    // The expected text is the fixed opening checked below, then the reason and the file's path.
    const struct {
        const char* what;
        std::function<void()> spoil;
        std::string said;
    } cases[] = {
        {"missing", [&] { std::filesystem::remove(home_.store()); }, "unable to open database file: " + file},
        {"not a database", [&] { test::WriteFile(home_.store(), std::string(4096, 'x')); },
         "file is not a database: " + file},
        {"read-only",
         [&] {
             // Replaces the permissions with read bits alone, so the file can be opened but the
             // new column cannot be written.
             std::filesystem::permissions(home_.store(), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read);
         },
         "attempt to write a readonly database: " + file},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left the store missing, overwritten or read-only, so it is
        // removed and laid down afresh. Removing a file that is not there is no error.
        std::filesystem::remove(home_.store());
        test::StoreFile::Shipped(home_.store());
        c.spoil();
        // Comes after the store is laid down and spoilt, which needs write access, and lasts for
        // one case.
        const test::WithoutRootOverride asUser;  // root would write the read-only file
        EXPECT_EQ(Make().MigrateStore(), "记录数据库出错！" + c.said);
        // SQLite can create a missing file when it opens one, so the message alone would not show
        // that no empty store was left behind.
        if (std::string(c.what) == "missing") {
            EXPECT_FALSE(std::filesystem::exists(home_.store())) << "a missing data.mdb is not made";
        }
    }
    EXPECT_TRUE(prompt_.errors.empty()) << "told by the front end, not the core";
}

}  // namespace
}  // namespace halvorn
