/*
 * Seals secrets under a key file, opens them again, and checks what is refused and what is wiped
 * from memory. SealValue makes the key on first use and keeps it afterwards; Unseal gives the
 * value or nothing, and Open adds a reason when the key file itself is refused. A sealed value is
 * a version byte, a 24-byte nonce, the ciphertext and a 16-byte tag, and the damage cases cut or
 * flip it at those offsets. Seal objects share state through the key file on disk, so two objects
 * on one directory open each other's values.
 */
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
        // Sealing adds a fixed 41 bytes: the empty text gives 41 and the 5000-byte one 5041.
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
    // Neither level exists yet, so the first seal has to create both, and both must come out as
    // 0700.
    const fs::path keyDir = dir / "config" / "halvorn-dns";
    const Seal seal(keyDir);
    EXPECT_EQ(seal.KeyFile(), keyDir / "seal.key");

    // At 64 bytes the value is longer than the 41-byte minimum, so its length alone does not
    // explain the refusal.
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

    // A second seal that made a new key would leave whatever the first key sealed impossible to
    // open.
    const std::string key = ReadFile(seal.KeyFile());
    seal.SealValue("y");
    EXPECT_EQ(ReadFile(seal.KeyFile()), key) << "an existing key is kept";
}

TEST(Seal, AnInterruptedFirstSealsCopyIsRemovedByTheNextSeal) {
    TempDir dir;
    const Seal seal(dir.path());
    seal.SealValue("x");
    // The key already exists at this point, so the cleanup cannot depend on a key being made. The
    // leftover has the size and mode of a real key, yet must be removed and not adopted.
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
    // Until now the directory had no key, and the failed unseal made none. With a key present, the
    // next check fails because the key differs, not because it is absent.
    Seal(theirs.path()).SealValue("makes another key");
    EXPECT_EQ(Seal(theirs.path()).Unseal(sealed), std::nullopt) << "another key";
    EXPECT_EQ(Seal(mine.path()).Unseal(sealed), "secret") << "a new object on the same key";
}

TEST(Seal, AnythingElseDoesNotUnseal) {
    TempDir dir;
    const Seal seal(dir.path());
    const std::string good = seal.SealValue("secret");
    // Changes one bit in a copy, so good stays intact for the other cases and the final check.
    const auto flip = [&](std::size_t at) {
        std::string s = good;
        s[at] = static_cast<char>(s[at] ^ 0x01);
        return s;
    };
    struct Case {
        const char* what;
        std::string value;
    };
    // The sealed "secret" is 1 + 24 + 6 + 16 = 47 bytes: version at 0, nonce at 1 to 24,
    // ciphertext at 25 to 30, tag at 31 to 46. So flip(5) hits the nonce, flip(25) the first
    // ciphertext byte and flip(46) the last tag byte. The cut to 40 bytes is one short of the
    // smallest possible value.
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

// A key file that is not ours alone, or not a key, is refused by name and
// reason, as ssh refuses a private key others can read: by the seal, and by
// the unseal, which says why rather than reading as no value. The file, its
// mode and what it sealed stay as they were.
TEST(Seal, AKeyFileThatIsNotOursAloneOrNotAKeyIsRefusedAndKept) {
    // The expected reason is a function of the key path because the directory messages contain
    // that path, which is known only once the loop has made its temporary directory.
    struct Case {
        const char* what;
        std::function<void(const fs::path& key)> spoil;  // makes the key unusable
        std::function<void(const fs::path& key)> mend;   // what the user does about it
        std::function<std::string(const fs::path& key)> why;
    };
    // The helpers return closures that run long after the helper has returned, so their arguments
    // are captured by value.
    const auto chmodTo = [](mode_t mode) { return [mode](const fs::path& k) { ::chmod(k.c_str(), mode); }; };
    const auto dirTo = [](mode_t mode) { return [mode](const fs::path& k) { ::chmod(k.parent_path().c_str(), mode); }; };
    const auto said = [](std::string why) { return [why](const fs::path&) { return why; }; };
    const auto dirSaid = [](std::string why) {
        return [why](const fs::path& k) { return "所在的目录 " + k.parent_path().string() + " " + why; };
    };
    // Shared by reference between writeBytes, which fills it, and restore, which writes it back.
    // It holds one key at a time, so each case must be spoilt and mended before the next begins.
    std::string saved;  // the key's bytes while a case has spoilt them
    const auto writeBytes = [&saved](std::function<std::string(const std::string& key)> bytes) {
        return [&saved, bytes](const fs::path& k) {
            saved = ReadFile(k);
            WriteFile(k, bytes(saved));
        };
    };
    const auto restore = [&saved](const fs::path& k) { WriteFile(k, saved); };
    // Mode 0606 lets others both read and write, and the expected text names the writing: that
    // complaint takes precedence. Modes 0644 and 0640 grant only reading and get the other text.
    std::vector<Case> cases = {
        {"writable by others", chmodTo(0606), chmodTo(0600), said("可被其他用户写入")},
        {"writable by the group", chmodTo(0660), chmodTo(0600), said("可被其他用户写入")},
        {"readable by others", chmodTo(0644), chmodTo(0600), said("可被其他用户读取")},
        {"readable by the group", chmodTo(0640), chmodTo(0600), said("可被其他用户读取")},
        {"a link to the key",
         [](const fs::path& k) {
             // The link target is relative and resolves in the key's own directory, so the link
             // leads to an intact key. It is refused for being a link, not for its content.
             fs::rename(k, k.parent_path() / "elsewhere.key");
             fs::create_symlink("elsewhere.key", k);
         },
         [](const fs::path& k) {
             fs::remove(k);
             fs::rename(k.parent_path() / "elsewhere.key", k);
         },
         said("是符号链接")},
        {"in a directory others may write", dirTo(0777), dirTo(0700), dirSaid("可被其他用户写入")},
        {"in a directory the group may write", dirTo(0770), dirTo(0700), dirSaid("可被其他用户写入")},
        {"empty", writeBytes([](const std::string&) { return std::string(); }), restore, said("是空文件")},
        {"truncated", writeBytes([](const std::string& key) { return key.substr(0, 31); }), restore,
         said("长度为 31 字节，应为 32 字节")},
        {"one byte longer", writeBytes([](const std::string& key) { return key + "k"; }), restore,
         said("长度为 33 字节，应为 32 字节")},
        {"two keys in one", writeBytes([](const std::string& key) { return key + key; }), restore,
         said("长度为 64 字节，应为 32 字节")},
    };
    // Only root can give files away with chown, so the ownership cases are added just for that
    // user.
    if (::geteuid() == 0) {
        cases.push_back({"owned by another user", [](const fs::path& k) { ASSERT_EQ(::chown(k.c_str(), 65534, 65534), 0); },
                         [](const fs::path& k) { ASSERT_EQ(::chown(k.c_str(), 0, 0), 0); }, said("不属于当前用户")});
        cases.push_back({"in a directory of another user",
                         [](const fs::path& k) { ASSERT_EQ(::chown(k.parent_path().c_str(), 65534, 65534), 0); },
                         [](const fs::path& k) { ASSERT_EQ(::chown(k.parent_path().c_str(), 0, 0), 0); },
                         dirSaid("属于其他用户")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory and key for each case, so that no damage carries over.
        TempDir dir;
        const Seal seal(dir / "keys");
        const std::string sealed = seal.SealValue("secret");
        const std::string key = ReadFile(seal.KeyFile());
        c.spoil(seal.KeyFile());
        // Taken after the spoiling, since the later checks must show that the refusals left the
        // spoilt state alone: no new key written, no mode quietly corrected.
        const std::string spoilt = ReadFile(seal.KeyFile());
        const unsigned fileMode = test::FileMode(seal.KeyFile()), dirMode = test::FileMode(dir / "keys");
        const std::string refusal = "密钥文件 " + seal.KeyFile().string() + " " + c.why(seal.KeyFile()) + "，拒绝使用";
        try {
            seal.SealValue("new");
            ADD_FAILURE() << "no error raised";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), refusal);
        }
        // Open must give the same text that SealValue raised, while Unseal below returns only the
        // missing value.
        const Unsealed opened = seal.Open(sealed);
        EXPECT_EQ(opened.value, std::nullopt);
        EXPECT_EQ(opened.problem, refusal);
        EXPECT_EQ(seal.Unseal(sealed), std::nullopt);
        EXPECT_EQ(ReadFile(seal.KeyFile()), spoilt) << "the file was replaced";
        EXPECT_EQ(test::FileMode(seal.KeyFile()), fileMode) << "the file's mode was changed";
        EXPECT_EQ(test::FileMode(dir / "keys"), dirMode) << "the directory's mode was changed";
        // Undoing the damage must be enough. The original key bytes are back, the old value opens
        // again, and the reason is empty once more.
        c.mend(seal.KeyFile());
        EXPECT_EQ(ReadFile(seal.KeyFile()), key) << "the key was never replaced";
        EXPECT_EQ(seal.Unseal(sealed), "secret") << "what it sealed is not lost";
        EXPECT_EQ(seal.Open(sealed).problem, "");
    }

    TempDir dir;
    const Seal seal(dir.path());
    // Puts a directory at the path of the key file itself; sealing must raise and leave it in
    // place.
    fs::create_directories(seal.KeyFile());
    EXPECT_THROW(seal.SealValue("x"), Error) << "a directory in the key's place";
    EXPECT_TRUE(fs::is_directory(seal.KeyFile()));
}

// No key is made where others could swap it.
TEST(Seal, NoKeyIsMadeInADirectoryOthersMayWrite) {
    TempDir dir;
    // Unlike the cases above, no key exists yet, so the directory has to be judged before one is
    // made. The mode must still be 0777 afterwards: the seal refuses and does not tighten it.
    fs::create_directories(dir / "keys");
    ::chmod((dir / "keys").c_str(), 0777);
    const Seal seal(dir / "keys");
    try {
        seal.SealValue("secret");
        ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "密钥文件 " + seal.KeyFile().string() + " 所在的目录 " + (dir / "keys").string() +
                                             " 可被其他用户写入，拒绝使用");
    }
    EXPECT_FALSE(fs::exists(seal.KeyFile()));
    EXPECT_EQ(test::FileMode(dir / "keys"), 0777u);
}

// Without a key file, or with a value that is not ours, there is no value and
// nothing to report: the key or the value is simply not there.
TEST(Seal, AValueThatIsNotOursReportsNoProblem) {
    TempDir dir;
    const Seal seal(dir / "keys");
    const Seal elsewhere(dir / "other");
    const std::string sealed = elsewhere.SealValue("secret");
    // Asked before this directory has a key; an absent key is not a fault of the key file, so the
    // problem stays empty.
    const Unsealed withoutKey = seal.Open(sealed);
    EXPECT_EQ(withoutKey.value, std::nullopt);
    EXPECT_EQ(withoutKey.problem, "");
    seal.SealValue("makes the key");
    // With a key present, a value sealed under another key, plain text and an empty value all read
    // as no value. A problem text is kept for a key file that is refused.
    for (const std::string& value : {sealed, std::string("hand-written"), std::string()}) {
        const Unsealed opened = seal.Open(value);
        EXPECT_EQ(opened.value, std::nullopt) << value;
        EXPECT_EQ(opened.problem, "") << value;
    }
}

// What held a secret is zero afterwards, in the whole of its buffer.
TEST(Seal, AWipedSecretLeavesNothingBehind) {
    // The lengths are meant to cover both kinds of storage: common libraries keep 7 characters
    // inside the string object and put 100 on the heap.
    for (const std::size_t length : {std::size_t{7}, std::size_t{100}}) {
        SCOPED_TRACE(length);
        std::string secret(length, 'p');
        // Shrinking keeps the allocation: from 100 to 50, fifty old bytes stay beyond the end, and
        // wiping only size() bytes would miss them.
        secret.resize(length / 2);  // the tail still holds its bytes
        const std::size_t capacity = secret.capacity();
        const char* buffer = secret.data();
        WipeSecret(secret);
        EXPECT_TRUE(secret.empty());
        // These two must hold before the buffer is read again, because a reallocation would leave
        // the saved pointer dangling.
        ASSERT_EQ(secret.data(), buffer) << "the buffer moved";
        ASSERT_EQ(secret.capacity(), capacity);
        EXPECT_EQ(std::string(buffer, capacity), std::string(capacity, '\0'));
    }
    // A short text moved out leaves its bytes in the string's own buffer.
    std::string source = "hunter2";
    // The moved-to string must keep its text below, which shows that wiping the source does not
    // reach the copy.
    const std::string moved = std::move(source);
    const char* own = source.data();
    WipeSecret(source);
    EXPECT_EQ(std::string(own, source.capacity()), std::string(source.capacity(), '\0'));
    EXPECT_EQ(moved, "hunter2");
}

TEST(Seal, AKeyThatCannotBeMadeRaises) {
    TempDir dir;
    WriteFile(dir / "file", "not a directory");
    // A regular file stands where a parent directory is needed, so creation fails for root too,
    // which a permission bit would not ensure.
    const Seal seal(dir / "file" / "halvorn-dns");
    try {
        seal.SealValue("secret");
        ADD_FAILURE() << "no error raised";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "无法创建密钥文件 " + seal.KeyFile().string());
    }
}

TEST(Seal, FirstSealsRacingAgreeOnOneKey) {
    // Repeated because a race need not show in a single round; each round starts without a key.
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        constexpr int kThreads = 8;
        // Sized before the threads start, so that each writes only its own element and no lock is
        // needed.
        std::vector<std::string> sealed(kThreads);
        std::vector<std::string> errors(kThreads);
        {
            // The end of this block joins the threads, so the results are complete before they are
            // read below.
            std::vector<std::jthread> threads;
            for (int i = 0; i < kThreads; ++i) {
                threads.emplace_back([&, i] {
                    try {
                        // Each thread uses its own Seal object, so agreement on a key can come
                        // only through the directory.
                        sealed[i] = Seal(dir.path()).SealValue("v" + std::to_string(i));
                    } catch (const Error& e) {
                        errors[i] = e.what();
                    }
                });
            }
        }
        // A later object reads the key that stayed on disk. Had a thread sealed with a key that
        // lost the race, its value would not open here.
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
    // A null entry unsets the variable and "" sets it empty; both fall back to .config under HOME.
    // The overrides last for one round.
    for (const auto& c : cases) {
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(DefaultSealKeyDir(), fs::path(c.expected)) << (c.xdg ? c.xdg : "(unset)");
    }
}

}  // namespace
}  // namespace halvorn
