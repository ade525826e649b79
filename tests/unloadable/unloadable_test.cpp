// The layers over libcurl, libxml2, libsodium, SQLite and libsecret in a
// process where those libraries cannot be loaded: each fails the way it fails
// for any other reason, and nothing crashes. The libraries are refused at dlopen, which
// this executable defines in front of the C library's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/DesktopNotices.h"
#include "platform/HttpTransport.h"
#include "platform/Seal.h"
#include "platform/SecretStore.h"
#include "platform/XmlDocument.h"
#include "store/PassHistory.h"
#include "store/RecordStore.h"
#include "support/store_file.h"
#include "support/temp_dir.h"

namespace {

// Plain constants and flags, so that they hold before any constructor runs.
constexpr std::array<std::string_view, 6> kRefused = {"libcurl.so.4", "libxml2.so.2", "libsodium.so.23",
                                                      "libsqlite3.so.0", "libsystemd.so.0",
                                                      "libsecret-1.so.0"};
// One flag for each entry of kRefused, at the same index. They are atomic, so a dlopen on another
// thread may set one while a test reads it.
std::array<std::atomic<bool>, kRefused.size()> refusedSoFar;

// False both for a listed library that nothing has asked for yet and for a name that is not in
// kRefused, so a misspelt soname fails the test that uses it.
bool WasRefused(std::string_view soname) {
    const auto it = std::find(kRefused.begin(), kRefused.end(), soname);
    return it != kRefused.end() && refusedSoFar[static_cast<std::size_t>(it - kRefused.begin())].load();
}

}  // namespace

// The name is compared whole, so the bare soname "libcurl.so.4" is refused while a path to the
// same library goes through. Recording the refusal lets a test tell a layer that tried to load its
// library from one that failed earlier for another reason. A null file asks for the main program's
// handle and is passed on; it must be ruled out first, as no string_view can be made from it.
extern "C" void* dlopen(const char* file, int mode) noexcept {
    if (file != nullptr) {
        const auto it = std::find(kRefused.begin(), kRefused.end(), std::string_view(file));
        if (it != kRefused.end()) {
            refusedSoFar[static_cast<std::size_t>(it - kRefused.begin())] = true;
            return nullptr;
        }
    }
    using Open = void* (*)(const char*, int);
    // RTLD_NEXT finds the next definition after this one in the search order. Calling dlopen by
    // name here would come straight back to this function.
    static const auto real = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "dlopen"));
    return real(file, mode);
}

namespace halvorn {
namespace {

namespace fs = std::filesystem;

TEST(Unloadable, TheStoreFailsWithItsOwnErrorAndLeavesTheFileAlone) {
    test::TempDir dir;
    const fs::path file = dir / "data.mdb";
    test::StoreFile::Shipped(file, "INSERT INTO reclist VALUES ('101', 1);");

    RecordStore store;
    store.SetConnectionString(file.string());
    store.SetQueryText(kSelectAllStatement);
    // Every use tries again, and fails the same way each time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            store.Execute(kMigrationStatement);
            ADD_FAILURE() << "the statement ran without SQLite";
        } catch (const StoreError& e) {
            EXPECT_EQ(e.what(), "libsqlite3.so.0 could not be loaded: " + file.string()) << "the reason and the file";
        }
        EXPECT_THROW(store.Open(), StoreError);
        EXPECT_FALSE(store.IsOpen());
    }
    EXPECT_TRUE(WasRefused("libsqlite3.so.0"));
    // Selecting visit has to fail, as that column is there only once the migration has run. Flags
    // then reads the same file, which shows that the file itself can be read and still holds its
    // one row, 101 with flag 1.
    EXPECT_THROW(test::StoreFile(file).Exec("SELECT visit FROM reclist"), std::runtime_error) << "the file was migrated";
    EXPECT_EQ(test::StoreFile(file).Flags(), (std::map<std::string, std::string>{{"101", "1"}}));
}

TEST(Unloadable, AnAnswerReadsAsNotWellFormed) {
    try {
        XmlDocument doc("<?xml version=\"1.0\"?><r><status><code>1</code></status></r>");
        ADD_FAILURE() << "parsed without libxml2";
    } catch (const XmlNotWellFormed& e) {
        EXPECT_STREQ(e.what(), "XML 文档格式错误");
    }
    EXPECT_TRUE(WasRefused("libxml2.so.2"));
}

TEST(Unloadable, NothingIsSealedOrUnsealedAndNoKeyIsMade) {
    test::TempDir dir;
    const Seal seal(dir / "keys");
    try {
        seal.SealValue("secret");
        ADD_FAILURE() << "sealed without libsodium";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "无法初始化加密库");
    }
    // The input begins with the current version byte, so its version is no reason to turn it down.
    EXPECT_EQ(seal.Unseal(std::string(1, static_cast<char>(Seal::kVersion)) + std::string(60, 'a')), std::nullopt);
    // Neither the failed sealing nor the failed unsealing may leave a key directory behind.
    EXPECT_FALSE(fs::exists(dir / "keys"));
    EXPECT_TRUE(WasRefused("libsodium.so.23"));
}

TEST(Unloadable, ARequestFailsBeforeAnythingIsSent) {
    HttpTransport http;
    for (const HttpResult& result : {http.PostForm("http://127.0.0.1:9/api", "a=b"), http.GetPage("http://127.0.0.1:9/")}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.status, 0);
        // The reason names the library, not the connection, which tells this failure from a port
        // that nobody listens on. Status 0 goes with it, as no HTTP answer came.
        EXPECT_EQ(result.reason, "libcurl could not be loaded");
    }
    EXPECT_TRUE(WasRefused("libcurl.so.4"));
}

TEST(Unloadable, TheHistoryFailsWithItsOwnError) {
    test::TempDir dir;
    const fs::path file = dir / "data.mdb";
    test::StoreFile::Shipped(file);
    try {
        PassHistory(file.string()).Append(PassEntry{});
        ADD_FAILURE() << "written without SQLite";
    } catch (const StoreError& e) {
        EXPECT_STREQ(e.what(), "libsqlite3.so.0 could not be loaded");
    }
    // Reading has to throw as well: an empty list would look like a file with no history yet.
    EXPECT_THROW(ReadPassHistory(file.string(), 10), StoreError);
}

TEST(Unloadable, ANoticeIsDroppedWithoutAWord) {
    DesktopNotices notices("unix:path=/nonexistent/bus");
    notices.Show("更新失败", "未连接");
    notices.Process();
    // poll() skips a negative descriptor and takes a negative timeout as no limit, so these two
    // values give an event loop nothing to wake for. Settle can then report success, as no notice
    // is on its way.
    EXPECT_EQ(notices.fd(), -1);
    EXPECT_EQ(notices.TimeoutMs(), -1);
    EXPECT_TRUE(notices.Settle(std::chrono::milliseconds(100)));
    EXPECT_TRUE(WasRefused("libsystemd.so.0"));
}

// A machine without libsecret: no keyring answers, which the sign-in
// settings take as they take a desktop without one.
TEST(Unloadable, NoKeyringAnswersAndEveryCallSaysWhy) {
    const SecretStore keyring;
    const SecretKey key{"demo@qelvio.example", "/home/demo/.config/halvorn-dns/"};
    const SecretLookup lookup = keyring.Lookup(key);
    EXPECT_EQ(lookup.state, SecretLookup::State::Unreachable);
    EXPECT_EQ(lookup.reason, "libsecret-1.so.0 could not be loaded");
    // Storing and clearing report the failure in their result, as the lookup does, and do not
    // throw.
    for (const SecretResult& result : {keyring.Store(key, "secret", "label"), keyring.Clear(key)}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.reason, "libsecret-1.so.0 could not be loaded");
    }
    EXPECT_TRUE(WasRefused("libsecret-1.so.0"));
}

}  // namespace
}  // namespace halvorn
