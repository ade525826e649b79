#include "platform/Seal.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

TEST(Seal, RoundTripsAnyBytes) {
    TempDir dir;
    const Seal seal(dir / "keys");
    const std::vector<std::string> values = {
        "", "p", "secret password", "密码Ünïcödé", std::string("nul\0inside\xff\x80", 15), std::string(5000, 'x'),
    };
    for (const auto& value : values) {
        const std::string sealed = seal.SealValue(value);
        EXPECT_EQ(sealed.size(), 1 + 24 + value.size() + 16) << value;
        EXPECT_EQ(static_cast<unsigned char>(sealed[0]), Seal::kVersion);
        EXPECT_EQ(seal.Unseal(sealed), std::optional<std::string>(value)) << value;
    }
}

TEST(Seal, SameTextSealsDifferentlyEachTimeAndNotInTheClear) {
    TempDir dir;
    const Seal seal(dir.path());
    const std::string password = "correct horse battery staple";
    const std::string a = seal.SealValue(password);
    const std::string b = seal.SealValue(password);
    EXPECT_NE(a, b);
    EXPECT_NE(a.substr(1, 24), b.substr(1, 24));  // fresh nonce
    EXPECT_EQ(a.find("horse"), std::string::npos);
    EXPECT_EQ(seal.Unseal(a), password);
    EXPECT_EQ(seal.Unseal(b), password);
}

TEST(Seal, KeyFileIsPrivateAndMadeOnlyBySealing) {
    TempDir dir;
    const fs::path keyDir = dir / "config" / "halvorn-dns";
    const Seal seal(keyDir);
    EXPECT_EQ(seal.KeyFile(), keyDir / "seal.key");

    EXPECT_EQ(seal.Unseal(std::string(64, 'a')), std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "config")) << "unsealing must not create anything";

    seal.SealValue("x");
    EXPECT_EQ(test::FileMode(keyDir), 0700u);
    EXPECT_EQ(test::FileMode(dir / "config"), 0700u);
    EXPECT_EQ(test::FileMode(seal.KeyFile()), 0600u);
    EXPECT_EQ(fs::file_size(seal.KeyFile()), 32u);
    // Only the key itself is left behind, no temporary file.
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(keyDir)) entries.push_back(e.path().filename().string());
    EXPECT_EQ(entries, std::vector<std::string>{"seal.key"});

    const std::string key = ReadFile(seal.KeyFile());
    seal.SealValue("y");
    EXPECT_EQ(ReadFile(seal.KeyFile()), key) << "an existing key is kept";
}

TEST(Seal, AnInterruptedFirstSealsCopyIsRemovedByTheNextSeal) {
    TempDir dir;
    const Seal seal(dir.path());
    seal.SealValue("x");
    const fs::path leftover = dir / ".seal.key.tmp-Ab12Cd";
    WriteFile(leftover, std::string(32, 'k'));
    ::chmod(leftover.c_str(), 0600);
    const std::string sealed = seal.SealValue("y");
    EXPECT_FALSE(fs::exists(leftover));
    EXPECT_EQ(seal.Unseal(sealed), "y");
}

TEST(Seal, OnlyTheSealingKeyUnseals) {
    TempDir mine, theirs;
    const Seal seal(mine.path());
    const std::string sealed = seal.SealValue("secret");
    EXPECT_EQ(Seal(theirs.path()).Unseal(sealed), std::nullopt) << "no key file there";
    Seal(theirs.path()).SealValue("makes another key");
    EXPECT_EQ(Seal(theirs.path()).Unseal(sealed), std::nullopt) << "another key";
    EXPECT_EQ(Seal(mine.path()).Unseal(sealed), "secret") << "a new object on the same key";
}

TEST(Seal, AnythingElseDoesNotUnseal) {
    TempDir dir;
    const Seal seal(dir.path());
    const std::string good = seal.SealValue("secret");
    const auto flip = [&](std::size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x01);
        return s;
    };
    struct Case {
        const char* what;
        std::string value;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"only a header", good.substr(0, 25)},
        {"one byte short of a tag", good.substr(0, 1 + 24 + 15)},
        {"cut off", good.substr(0, good.size() - 1)},
        {"one byte more", good + "x"},
        {"another version", flip(0)},
        {"damaged nonce", flip(5)},
        {"damaged ciphertext", flip(1 + 24)},
        {"damaged tag", flip(good.size() - 1)},
        {"written by hand", "my password is hunter2, please keep it"},
        {"all zeros", std::string(64, '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(seal.Unseal(c.value), std::nullopt) << c.what;
    EXPECT_EQ(seal.Unseal(good), "secret");
}

TEST(Seal, AKeyFileThatIsNotOursAloneIsRefusedAndKept) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& key)> spoil;  // makes the key untrusted
        std::function<void(const fs::path& key)> mend;   // what the user does about it
        const char* why;
    };
    std::vector<Case> cases = {
        {"writable by others", [](const fs::path& k) { ::chmod(k.c_str(), 0606); },
         [](const fs::path& k) { ::chmod(k.c_str(), 0600); }, "可被其他用户写入"},
        {"writable by the group", [](const fs::path& k) { ::chmod(k.c_str(), 0660); },
         [](const fs::path& k) { ::chmod(k.c_str(), 0600); }, "可被其他用户写入"},
        {"a link to the key",
         [](const fs::path& k) {
             fs::rename(k, k.parent_path() / "elsewhere.key");
             fs::create_symlink("elsewhere.key", k);
         },
         [](const fs::path& k) {
             fs::remove(k);
             fs::rename(k.parent_path() / "elsewhere.key", k);
         },
         "是符号链接"},
    };
    if (::geteuid() == 0) {
        cases.push_back({"owned by another user", [](const fs::path& k) { ASSERT_EQ(::chown(k.c_str(), 65534, 65534), 0); },
                         [](const fs::path& k) { ASSERT_EQ(::chown(k.c_str(), 0, 0), 0); }, "不属于当前用户"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const Seal seal(dir.path());
        const std::string sealed = seal.SealValue("secret");
        const std::string key = ReadFile(seal.KeyFile());
        c.spoil(seal.KeyFile());
        try {
            seal.SealValue("new");
            ADD_FAILURE() << "no error raised";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "密钥文件 " + seal.KeyFile().string() + " " + c.why + "，拒绝使用");
        }
        EXPECT_EQ(seal.Unseal(sealed), std::nullopt);
        c.mend(seal.KeyFile());
        EXPECT_EQ(ReadFile(seal.KeyFile()), key) << "the key was never replaced";
        EXPECT_EQ(seal.Unseal(sealed), "secret") << "what it sealed is not lost";
    }

    TempDir dir;
    const Seal seal(dir.path());
    fs::create_directories(seal.KeyFile());
    EXPECT_THROW(seal.SealValue("x"), Error) << "a directory in the key's place";
    EXPECT_TRUE(fs::is_directory(seal.KeyFile()));
}

TEST(Seal, ADamagedKeyFileIsNeitherUsedNorReplaced) {
    TempDir dir;
    const Seal seal(dir.path());
    const std::string sealed = seal.SealValue("secret");
    WriteFile(seal.KeyFile(), "short");
    EXPECT_EQ(seal.Unseal(sealed), std::nullopt);
    EXPECT_THROW(seal.SealValue("secret"), Error);
    EXPECT_EQ(ReadFile(seal.KeyFile()), "short");
}

TEST(Seal, AKeyThatCannotBeMadeRaises) {
    TempDir dir;
    WriteFile(dir / "file", "not a directory");
    const Seal seal(dir / "file" / "halvorn-dns");
    try {
        seal.SealValue("secret");
        ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "无法创建密钥文件 " + seal.KeyFile().string());
    }
}

TEST(Seal, FirstSealsRacingAgreeOnOneKey) {
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        constexpr int kThreads = 8;
        std::vector<std::string> sealed(kThreads);
        std::vector<std::string> errors(kThreads);
        {
            std::vector<std::jthread> threads;
            for (int i = 0; i < kThreads; ++i) {
                threads.emplace_back([&, i] {
                    try {
                        sealed[i] = Seal(dir.path()).SealValue("v" + std::to_string(i));
                    } catch (const Error& e) {
                        errors[i] = e.what();
                    }
                });
            }
        }
        const Seal seal(dir.path());
        for (int i = 0; i < kThreads; ++i) {
            EXPECT_EQ(errors[i], "") << "round " << round;
            EXPECT_EQ(seal.Unseal(sealed[i]), "v" + std::to_string(i)) << "round " << round;
        }
        if (HasFailure()) break;
    }
}

using test::ScopedEnv;

TEST(Seal, DefaultKeyDirFollowsTheEnvironment) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"/x/conf", "/home/u", "/x/conf/halvorn-dns"},
        {nullptr, "/home/u", "/home/u/.config/halvorn-dns"},
        {"", "/home/u", "/home/u/.config/halvorn-dns"},
        {"relative/conf", "/home/u", "/home/u/.config/halvorn-dns"},  // relative paths are ignored
    };
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(DefaultSealKeyDir(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
    }
}

}  // namespace
}  // namespace halvorn
