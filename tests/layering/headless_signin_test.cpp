// This executable links core, platform, store and service and nothing with a
// window: it proves at link time that the service client stands on its own,
// and that signing in and listing work with no QApplication.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/ComVar.h"
#include "platform/Seal.h"
#include "service/ApiAnswers.h"
#include "service/ApiClient.h"
#include "service/LoginSettings.h"
#include "service/ServiceSettings.h"
#include "store/RecordStore.h"
#include "support/standin_process.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

TEST(Layering, SignsInFromSavedSettingsAndListsWithNoWindow) {
    test::StandinProcess standin;
    test::TempDir home;
    test::WriteFile(home / "Config.ini",
                    "[SERVICE]\nApiBaseUrl=" + standin.baseUrl() + "\n[WT2]\nM1=成功\nM-1=用户名或密码错误\n");
    const Seal seal(home.path() / "key");
    const std::string config = home.withSlash() + "Config.ini";
    SaveLogin(config, seal, "demo@qelvio.example", "demo-pass", true);
    SaveAutoLogin(config, true);

    SessionState session;
    session.AppPath = home.withSlash();
    const SavedLogin saved = ReadSavedLogin(config, seal);
    ASSERT_TRUE(saved.AutoLogin);
    session.UserName = saved.UserName;
    session.UserPwd = saved.UserPwd;

    HttpTransport http;
    ApiClient api(http, session, LoadServiceSettings(session.AppPath).ApiBaseUrl);
    std::string answer;
    ASSERT_EQ(api.ApiRequest(kDomainList, "", answer).message, "成功");
    std::vector<DomainItem> domains;
    ASSERT_EQ(ReadDomains(answer, domains), "成功");
    ASSERT_EQ(domains.size(), 3u);
    EXPECT_EQ(domains[0].name, "example.com");

    session.UserPwd = "wrong";
    EXPECT_EQ(api.ApiRequest(kDomainList, "", answer).message, "用户名或密码错误");
}

}  // namespace
}  // namespace halvorn
