/*
 * Drives DesktopNotices against a notification server on a private bus and checks what the server
 * received and which clicks come back. Pump plays the event loop, while Settle waits until no call
 * is outstanding. The order counts: a notice must be answered before a later one can replace it or
 * a click on it can be recognised, so tests settle first. Other cases take away the bus, the
 * service or its answers, and expect the notices to stay quiet and usable.
 */
#include "platform/DesktopNotices.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "support/notification_server.h"
#include "support/scoped_env.h"

namespace halvorn {
namespace {

using namespace std::chrono_literals;

// Runs the notices' side the way an event loop would, until `done`.
bool Pump(DesktopNotices& notices, const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    // The condition is tested before the clock, so a `done` that already holds succeeds without
    // any waiting.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Without a connection there is nothing to poll, so the loop just sleeps and looks again.
        // This lets a test wait for something unrelated to the descriptor.
        if (notices.fd() < 0) {
            std::this_thread::sleep_for(10ms);
            continue;
        }
        // Descriptor, events and timeout are asked for anew on each round, because Process may
        // change them or lose the connection.
        pollfd p{notices.fd(), notices.Events(), 0};
        // A negative value means that no deadline is pending. The wait is capped at 50 ms because
        // `done` may depend on the server, whose progress need not wake this descriptor: -1 waits
        // 50, 200 waits 50, 10 waits 10.
        const int due = notices.TimeoutMs();
        ::poll(&p, 1, due < 0 ? 50 : std::min(due, 50));
        // Runs after a timeout too, so that work which is merely due gets done without any input.
        notices.Process();
    }
    return true;
}

class DesktopNoticesTest : public ::testing::Test {
protected:
    // Made anew for each test. As a member of the fixture it outlives the servers and notices that
    // the test bodies create on it.
    test::PrivateBus bus_;
};

TEST_F(DesktopNoticesTest, ANoticeReachesTheServiceAsTheProgramsAndUpdatesTheLastOne) {
    test::NotificationServer server(bus_.address());
    DesktopNotices notices(bus_.address());
    notices.Show("2 条记录已更新为 203.0.113.7", "www.example.com、ftp.example.com");
    ASSERT_TRUE(Pump(notices, [&] { return server.Received().size() == 1; }));
    // The server has the notice by now, but its id comes back in the reply, and the replacement
    // below needs that id.
    ASSERT_TRUE(notices.Settle(5s));
    const test::ReceivedNotice first = server.Received()[0];
    EXPECT_EQ(first.appName, "Halvorn智能DNS");
    EXPECT_EQ(first.icon, "halvorn-dns");
    EXPECT_EQ(first.summary, "2 条记录已更新为 203.0.113.7");
    EXPECT_EQ(first.body, "www.example.com、ftp.example.com");
    EXPECT_EQ(first.replacesId, 0u);
    ASSERT_GE(first.actions.size(), 2u);
    EXPECT_EQ(first.actions[0], "default") << "a click would not be reported";
    EXPECT_EQ(first.hints.at("desktop-entry"), "halvorn-dns");

    // The last argument decides: with true the notice takes the place of the first one, with false
    // it stands alone and carries the id 0.
    notices.Show("更新已恢复正常", "本机当前IP：203.0.113.7", true);
    notices.Show("本机IP已变为 198.51.100.9", "记录无需更新", false);
    ASSERT_TRUE(Pump(notices, [&] { return server.Received().size() == 3; }));
    EXPECT_EQ(server.Received()[1].replacesId, first.id) << "did not take the place of the last notice";
    EXPECT_EQ(server.Received()[2].replacesId, 0u);
}

TEST_F(DesktopNoticesTest, TheSessionBusIsTheOneTheEnvironmentNames) {
    test::NotificationServer server(bus_.address());
    // Has to be set before the notices are made without an address. The server was given the
    // address directly and does not depend on the variable.
    const test::ScopedEnv session("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str());
    DesktopNotices notices;
    notices.Show("更新失败", "连接服务器失败");
    ASSERT_TRUE(Pump(notices, [&] { return server.Received().size() == 1; }));
    EXPECT_EQ(server.Received()[0].summary, "更新失败");
}

TEST_F(DesktopNoticesTest, AClickOnOneOfOurNoticesIsReported) {
    test::NotificationServer server(bus_.address());
    DesktopNotices notices(bus_.address());
    int clicks = 0;
    notices.OnActivated([&] { ++clicks; });
    notices.Show("更新失败", "未连接（获取IP失败）");
    ASSERT_TRUE(Pump(notices, [&] { return server.Received().size() == 1; }));
    ASSERT_TRUE(notices.Settle(5s));
    const std::uint32_t id = server.Received()[0].id;

    // Another program's notice, then ours: only ours counts.
    server.InvokeAction(id + 100, "default");
    server.InvokeAction(id, "default");
    ASSERT_TRUE(Pump(notices, [&] { return clicks >= 1; }));
    notices.Show("x", "y");
    ASSERT_TRUE(Pump(notices, [&] { return server.Received().size() == 2; }));
    EXPECT_EQ(clicks, 1);
    // The click closed the notice, so the next one cannot take its place.
    EXPECT_EQ(server.Received()[1].replacesId, 0u);
    // The click can be matched only once the reply has told the notices their new id.
    ASSERT_TRUE(notices.Settle(5s));
    server.InvokeAction(server.Received()[1].id, "other");
    server.InvokeAction(server.Received()[1].id, "default");
    ASSERT_TRUE(Pump(notices, [&] { return clicks >= 2; }));
    EXPECT_EQ(clicks, 2) << "an action other than the default one counted as a click";
}

TEST_F(DesktopNoticesTest, NoBusOrNoServiceIsSilence) {
    DesktopNotices nowhere("unix:path=/nonexistent/halvorn/bus");
    nowhere.Show("更新失败", "未连接");
    EXPECT_EQ(nowhere.fd(), -1);
    // With no connection nothing is outstanding, so settling succeeds at once and is not a
    // failure.
    EXPECT_TRUE(nowhere.Settle(1s));

    // A bus, but nobody serving notices yet: the call fails and is forgotten.
    DesktopNotices notices(bus_.address());
    notices.Show("更新失败", "未连接");
    EXPECT_TRUE(notices.Settle(5s));
    EXPECT_GE(notices.fd(), 0) << "the connection itself is fine";
    // A service that comes later gets the next notice.
    test::NotificationServer server(bus_.address());
    notices.Show("更新已恢复正常", "");
    ASSERT_TRUE(Pump(notices, [&] { return server.Received().size() == 1; }));
    EXPECT_EQ(server.Received()[0].summary, "更新已恢复正常");
}

TEST_F(DesktopNoticesTest, AServiceThatNeverAnswersIsGivenUpOn) {
    test::NotificationServer server(bus_.address());
    server.StopAnswering();
    DesktopNotices notices(bus_.address());
    notices.Show("更新失败", "未连接");
    ASSERT_TRUE(Pump(notices, [&] { return server.Received().size() == 1; }));
    // The server still records the call but does not reply, so settling within 10 s requires the
    // call to have a shorter time limit of its own.
    EXPECT_TRUE(notices.Settle(10s)) << "the call has no time limit";
}

TEST_F(DesktopNoticesTest, TheBusGoingAwayIsQuiet) {
    test::NotificationServer server(bus_.address());
    DesktopNotices notices(bus_.address());
    notices.Show("a", "b");
    ASSERT_TRUE(Pump(notices, [&] { return server.Received().size() == 1; }));
    // Kept to show later that Show made no new connection: a missing descriptor alone would not
    // tell that from a connection made and lost again.
    const std::uint64_t before = notices.ConnectionNumber();
    bus_.Stop();
    ASSERT_TRUE(Pump(notices, [&] { return notices.fd() < 0; })) << "the lost connection was kept";
    notices.Show("c", "d");
    EXPECT_EQ(notices.fd(), -1);
    EXPECT_EQ(notices.ConnectionNumber(), before) << "connected to a bus that is gone";
    EXPECT_TRUE(notices.Settle(1s));
}

// The same service in a process of its own, as a test of a whole program
// would use it.
TEST(NotificationServerProcess, RecordsNoticesAndClicksThem) {
    test::NotificationServerProcess server;
    DesktopNotices notices(server.address());
    int clicks = 0;
    notices.OnActivated([&] { ++clicks; });
    notices.Show("更新失败", "连接服务器失败\n第二行");
    std::string line;
    // NextLine does the waiting here, up to 50 ms a round, and the line is kept in the outer
    // variable for the check below.
    ASSERT_TRUE(Pump(notices, [&] { return !(line = server.NextLine(50ms)).empty(); }));
    // Fields are separated by tabs, and the newline inside the body is written as backslash-n, so
    // one notice stays one line. The 1 is the id that the invoke command below names.
    EXPECT_EQ(line, "notify\t1\t0\tHalvorn智能DNS\thalvorn-dns\t更新失败\t连接服务器失败\\n第二行\tdefault 显示窗口");
    ASSERT_TRUE(notices.Settle(5s));
    server.Command("invoke 1 default");
    EXPECT_TRUE(Pump(notices, [&] { return clicks == 1; }));
}

}  // namespace
}  // namespace halvorn
