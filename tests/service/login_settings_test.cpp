// The sign-in settings of Config.ini: a save is one replacement of the file,
// and a saved password whose seal key is refused reads as that refusal.
#include "service/LoginSettings.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/IniFile.h"
#include "service/Base64.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Counts the files renamed into a directory under one name while it lives.
class RenameWatch {
public:
    RenameWatch(const fs::path& dir, std::string name) : name_(std::move(name)) {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // With the moves from the temporary files between them, two renames
        // onto the name are never merged into one event.
        if (fd_ >= 0) ::inotify_add_watch(fd_, dir.c_str(), IN_MOVED_FROM | IN_MOVED_TO);
    }
    ~RenameWatch() {
        if (fd_ >= 0) ::close(fd_);
    }
    RenameWatch(const RenameWatch&) = delete;
    RenameWatch& operator=(const RenameWatch&) = delete;
    bool ok() const { return fd_ >= 0; }
    int Count() {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name_ == event->name) ++count_;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count_;
    }

private:
    std::string name_;
    int fd_ = -1;
    int count_ = 0;
};

const std::string kConfig = "; 设置\n[LOGIN]\nUSERNAME=old@x\nUSERPWD=\nAUTO=0\n\n[WT2]\nM1=成功\n";

TEST(LoginSettings, ASignInIsSavedInOneReplacementOfTheFile) {
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember ? "remembered" : "not remembered");
        TempDir dir;
        const fs::path config = dir / "Config.ini";
        WriteFile(config, kConfig);
        const Seal seal(dir / "keys");
        RenameWatch watch(dir.path(), "Config.ini");
        ASSERT_TRUE(watch.ok());
        SaveLogin(config.string(), seal, "new@x", "new-pass", remember);
        EXPECT_EQ(watch.Count(), 1) << "one replacement for the whole sign-in";

        const std::string saved = ReadFile(config);
        const IniFile ini(config.string());
        const std::string stored = ini.ReadString("LOGIN", "USERPWD", "-");
        if (remember) {
            EXPECT_EQ(seal.Unseal(Base64Decode(stored)), "new-pass");
            EXPECT_EQ(saved, "; 设置\n[LOGIN]\nUSERNAME=new@x\nUSERPWD=" + stored + "\nAUTO=1\n\n[WT2]\nM1=成功\n");
        } else {
            EXPECT_EQ(saved, "; 设置\n[LOGIN]\nUSERNAME=\nUSERPWD=\nAUTO=0\n\n[WT2]\nM1=成功\n");
        }
        const SavedLogin read = ReadSavedLogin(config.string(), seal);
        EXPECT_EQ(read.UserName, remember ? "new@x" : "");
        EXPECT_EQ(read.UserPwd, remember ? "new-pass" : "");
        EXPECT_EQ(read.AutoLogin, remember);
        EXPECT_EQ(read.SealProblem, "");
    }
}

// The key cannot be used: the read says which file and why, the name and
// the box still read, and nothing is written; the sealed value reads again
// once the key is put right.
TEST(LoginSettings, ARefusedSealKeyIsReadAsItsProblem) {
    TempDir dir;
    const fs::path config = dir / "Config.ini";
    WriteFile(config, kConfig);
    const Seal seal(dir / "keys");
    SaveLogin(config.string(), seal, "a@b.example", "secret", true);
    const std::string saved = ReadFile(config);

    ::chmod(seal.KeyFile().c_str(), 0644);
    const SavedLogin read = ReadSavedLogin(config.string(), seal);
    EXPECT_EQ(read.UserName, "a@b.example");
    EXPECT_EQ(read.UserPwd, "");
    EXPECT_TRUE(read.AutoLogin);
    EXPECT_EQ(read.SealProblem, "密钥文件 " + seal.KeyFile().string() + " 可被其他用户读取，拒绝使用");
    EXPECT_EQ(ReadFile(config), saved);

    // A sign-in cannot seal under it either, and leaves the file alone.
    EXPECT_THROW(SaveLogin(config.string(), seal, "c@d.example", "other", true), Error);
    EXPECT_EQ(ReadFile(config), saved);

    ::chmod(seal.KeyFile().c_str(), 0600);
    const SavedLogin mended = ReadSavedLogin(config.string(), seal);
    EXPECT_EQ(mended.UserPwd, "secret");
    EXPECT_EQ(mended.SealProblem, "");
}

}  // namespace
}  // namespace halvorn
