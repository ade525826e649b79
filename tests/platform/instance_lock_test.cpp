#include "platform/InstanceLock.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace halvorn {
namespace {

using State = InstanceLock::State;

TEST(InstanceLock, OneHolderPerDirectoryAndTheNextStartLearnsItsMode) {
    for (const InstanceMode mode : {InstanceMode::Window, InstanceMode::Headless}) {
        SCOPED_TRACE(mode == InstanceMode::Window ? "window" : "headless");
        test::TempDir dir, other;
        {
            const InstanceLock first(dir.path(), mode);
            ASSERT_EQ(first.state(), State::Held) << first.problem();
            EXPECT_EQ(first.file(), dir / ".halvorn-dns.lock");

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
        EXPECT_EQ(InstanceLock(dir.path(), InstanceMode::Window).holder(), InstanceMode::Headless);
    }
}

TEST(InstanceLock, WithoutAPlaceForTheFileNothingIsEnforced) {
    test::TempDir dir;
    const InstanceLock lock(dir / "missing", InstanceMode::Window);
    EXPECT_EQ(lock.state(), State::Unavailable);
    EXPECT_NE(lock.problem().find((dir / "missing" / ".halvorn-dns.lock").string()), std::string::npos)
        << lock.problem();
}

}  // namespace
}  // namespace halvorn
