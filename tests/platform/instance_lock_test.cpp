/*
 * Constructs InstanceLock objects on temporary directories and reads back state(), holder(),
 * file() and problem(). A hold lasts as long as its object, so the nested blocks decide when the
 * next start may succeed. Held, Busy with the holder's mode, and Unavailable with a reason are
 * told apart. The read-only cases strip the directory's permissions first, then root's override,
 * and only then construct the lock.
 */
#include "platform/InstanceLock.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/read_only.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;
using State = InstanceLock::State;

TEST(InstanceLock, OneHolderPerDirectoryAndTheNextStartLearnsItsMode) {
    for (const InstanceMode mode : {InstanceMode::Window, InstanceMode::Headless}) {
        SCOPED_TRACE(mode == InstanceMode::Window ? "window" : "headless");
        test::TempDir dir, other;
        {
            // Must outlive the refused attempts below; the end of this block releases it for the
            // start that follows.
            const InstanceLock first(dir.path(), mode);
            ASSERT_EQ(first.state(), State::Held) << first.problem();
            EXPECT_EQ(first.file(), dir / ".halvorn-dns.lock");

            // The holder's mode is reported, not the caller's: under a Window holder both attempts
            // read Window. The second attempt would also show if the first refused one had
            // overwritten the record.
            for (const InstanceMode second : {InstanceMode::Window, InstanceMode::Headless}) {
                const InstanceLock refused(dir.path(), second);
                EXPECT_EQ(refused.state(), State::Busy);
                EXPECT_EQ(refused.holder(), mode);
            }
            EXPECT_EQ(InstanceLock(other.path(), mode).state(), State::Held) << "another AppPath is another lock";
        }
        // Released with its holder; the next one writes its own mode.
        const InstanceLock next(dir.path(), InstanceMode::Headless);
        EXPECT_EQ(next.state(), State::Held);
        // Next is still alive, so this temporary is refused. In the window round it must read
        // Headless, which fails if the first holder's mode were left in the file.
        EXPECT_EQ(InstanceLock(dir.path(), InstanceMode::Window).holder(), InstanceMode::Headless);
    }
}

TEST(InstanceLock, WithoutAPlaceForTheFileNothingIsEnforced) {
    test::TempDir dir;
    // The parent directory does not exist, so the lock file cannot be opened there, and the
    // problem has to name the full path that was tried.
    const InstanceLock lock(dir / "missing", InstanceMode::Window);
    EXPECT_EQ(lock.state(), State::Unavailable);
    EXPECT_NE(lock.problem().find((dir / "missing" / ".halvorn-dns.lock").string()), std::string::npos)
        << lock.problem();
}

// A data directory that cannot be written: the lock goes to the runtime
// directory, one per AppPath however it is spelt, and still one holder.
TEST(InstanceLock, AReadOnlyAppPathIsLockedInTheRuntimeDirectory) {
    test::TempDir app, otherApp, runtime;
    test::MakeReadOnly(app.path());
    test::MakeReadOnly(otherApp.path());
    // Root passes permission checks, so without this the lock would land in the application
    // directory and the runtime fallback would go untested. The assertion below confirms the setup
    // took effect.
    const test::WithoutRootOverride asUser;
    ASSERT_FALSE(test::CanCreateIn(app.path())) << "the directory is still writable";
    for (const InstanceMode mode : {InstanceMode::Window, InstanceMode::Headless}) {
        SCOPED_TRACE(mode == InstanceMode::Window ? "window" : "headless");
        {
            const InstanceLock first(app.path(), mode, runtime.path());
            ASSERT_EQ(first.state(), State::Held) << first.problem();
            EXPECT_EQ(first.file().parent_path(), runtime.path());
            EXPECT_TRUE(first.file().filename().string().starts_with("halvorn-dns-")) << first.file();
            // Different spellings of one directory must lead to one runtime file. A name derived
            // from the raw text would give each spelling its own lock, and two starts could both
            // be Held.
            for (const fs::path& spelt : {app.path(), fs::path(app.withSlash()), app.path() / "." / ""}) {
                const InstanceLock refused(spelt, InstanceMode::Headless, runtime.path());
                EXPECT_EQ(refused.state(), State::Busy) << spelt;
                EXPECT_EQ(refused.holder(), mode) << spelt;
            }
            // Both locks live in the same runtime directory here, so only the file name can keep
            // the two application directories apart.
            const InstanceLock other(otherApp.path(), mode, runtime.path());
            EXPECT_EQ(other.state(), State::Held) << "another AppPath is another lock";
            EXPECT_NE(other.file(), first.file());
        }
        EXPECT_EQ(InstanceLock(app.path(), mode, runtime.path()).state(), State::Held) << "released with its holder";
    }
    EXPECT_FALSE(fs::exists(app / ".halvorn-dns.lock")) << "nothing could be written there";
}

// Nowhere to lock: the lock says so, and a start refuses rather than run unlocked.
TEST(InstanceLock, AReadOnlyAppPathWithoutARuntimeDirectoryIsUnavailable) {
    test::TempDir app;
    test::MakeReadOnly(app.path());
    const test::WithoutRootOverride asUser;
    // The empty runtime path leaves no fallback, so the problem reports both the failed open and
    // the lack of another place.
    const InstanceLock lock(app.path(), InstanceMode::Headless, {});
    EXPECT_EQ(lock.state(), State::Unavailable);
    EXPECT_EQ(lock.problem(), "cannot open " + (app / ".halvorn-dns.lock").string() +
                                  ": Permission denied, and $XDG_RUNTIME_DIR names no private directory to hold "
                                  "the lock instead");
}

// A holder that took the file in AppPath before the directory became read-only
// is seen by a start that has to lock in the runtime directory.
TEST(InstanceLock, AHolderInAppPathIsSeenFromTheRuntimeDirectory) {
    test::TempDir app, runtime;
    const InstanceLock first(app.path(), InstanceMode::Window, runtime.path());
    ASSERT_EQ(first.state(), State::Held);
    ASSERT_EQ(first.file(), app / ".halvorn-dns.lock");
    ::chmod(first.file().c_str(), 0400);
    // Done only once first holds its lock. The file stays readable at 0400, so the second start
    // can still learn the mode, but it cannot write there. Looking in the runtime directory alone,
    // it would find no holder and report Held beside first.
    test::MakeReadOnly(app.path());
    const test::WithoutRootOverride asUser;
    const InstanceLock second(app.path(), InstanceMode::Headless, runtime.path());
    EXPECT_EQ(second.state(), State::Busy) << second.problem();
    EXPECT_EQ(second.holder(), InstanceMode::Window);
}

TEST(InstanceLock, TheRuntimeDirectoryIsTakenOnlyWhenPrivate) {
    test::TempDir home;
    // The modes are set by chmod because those of create_directories depend on the umask.
    fs::create_directories(home / "private");
    ::chmod((home / "private").c_str(), 0700);
    fs::create_directories(home / "shared");
    ::chmod((home / "shared").c_str(), 0755);
    const struct {
        const char* what;
        std::string value;
        fs::path expected;
    } cases[] = {
        {"private", (home / "private").string(), home / "private"},
        {"others may enter", (home / "shared").string(), {}},
        {"relative", "private", {}},
        {"missing", (home / "missing").string(), {}},
        {"empty", "", {}},
    };
    for (const auto& c : cases) {
        const test::ScopedEnv runtime("XDG_RUNTIME_DIR", c.value.c_str());
        EXPECT_EQ(UserRuntimeDir(), c.expected) << c.what;
    }
    // A null value removes the variable, a different case from the empty string in the table.
    const test::ScopedEnv unset("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(UserRuntimeDir(), fs::path()) << "unset";
}

}  // namespace
}  // namespace halvorn
