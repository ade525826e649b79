// What a second window start and the running window say to each other.
#include "shell/SingleInstance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QSignalSpy>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <cstring>
#include <future>

#include "platform/InstanceLock.h"
#include "platform/LocalSocket.h"
#include "support/recording_prompt.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

// Runs `work` on a thread of its own while this one serves the events the
// server needs, and gives what it returned.
template <typename Work>
auto Beside(Work work) {
    auto result = std::async(std::launch::async, work);
    while (result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QCoreApplication::processEvents();
    return result.get();
}

class SingleInstance : public ::testing::Test {
protected:
    SingleInstance() : saved_(qgetenv("XDG_RUNTIME_DIR")) { qputenv("XDG_RUNTIME_DIR", runtime_.path().c_str()); }
    ~SingleInstance() override { qputenv("XDG_RUNTIME_DIR", saved_); }

    test::TempDir runtime_;
    test::TempDir home_;
    QByteArray saved_;
};

TEST_F(SingleInstance, TheWindowComesForwardOnlyWhenAskedToRaise) {
    // What a window killed earlier left at the name: a socket nobody serves.
    const QString name = RaiseSocketName(home_.withSlash());
    ASSERT_TRUE(name.startsWith(QString::fromStdString(runtime_.path().string()) + "/")) << name.toStdString();
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, name.toLocal8Bit().constData(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    RaiseServer server(home_.withSlash());
    ASSERT_TRUE(server.Listening());
    QSignalSpy raised(&server, &RaiseServer::RaiseRequested);

    const std::string path = QFile::encodeName(name).toStdString();
    const auto answer = [&](const std::string& request) {
        return Beside([&] { return AskLocal(path, request, std::chrono::milliseconds(2000)); });
    };
    EXPECT_EQ(answer("show\n"), std::nullopt);
    EXPECT_EQ(answer(std::string(100, 'r')), std::nullopt) << "a line too long is dropped";
    EXPECT_EQ(raised.count(), 0);

    EXPECT_TRUE(Beside([&] { return AskToRaise(home_.withSlash(), 2000); }));
    EXPECT_EQ(raised.count(), 1);

    test::TempDir elsewhere;
    EXPECT_FALSE(AskToRaise(elsewhere.withSlash(), 500)) << "another AppPath has no window";
}

// The socket goes when the window's server does; a socket another start put
// at the name since is that start's and stays.
TEST_F(SingleInstance, TheSocketFileGoesWithTheServer) {
    const std::string path = QFile::encodeName(RaiseSocketName(home_.withSlash())).toStdString();
    {
        RaiseServer server(home_.withSlash());
        ASSERT_TRUE(server.Listening());
        EXPECT_TRUE(std::filesystem::exists(path));
    }
    EXPECT_FALSE(std::filesystem::exists(path)) << "left in the runtime directory";

    std::optional<RaiseServer> first(std::in_place, home_.withSlash());
    ASSERT_TRUE(first->Listening());
    RaiseServer second(home_.withSlash());  // replaces the socket, as a start after a killed one does
    ASSERT_TRUE(second.Listening());
    first.reset();
    EXPECT_TRUE(std::filesystem::exists(path)) << "the first server removed the second one's socket";
    EXPECT_TRUE(Beside([&] { return AskToRaise(home_.withSlash(), 2000); }));
}

TEST_F(SingleInstance, AWindowStartBesideTheUpdaterSaysSoAndStops) {
    test::RecordingPrompt prompt;
    {
        const InstanceLock updater(home_.path(), InstanceMode::Headless);
        ASSERT_EQ(updater.state(), InstanceLock::State::Held);
        const InstanceLock window(home_.path(), InstanceMode::Window);
        EXPECT_EQ(DeferToRunningInstance(window, home_.withSlash(), prompt), 3);
        EXPECT_EQ(prompt.messages, std::vector<std::string>{kUpdaterRunsText});
    }
    prompt.messages.clear();
    const InstanceLock alone(home_.path(), InstanceMode::Window);
    EXPECT_EQ(DeferToRunningInstance(alone, home_.withSlash(), prompt), std::nullopt) << "alone, it opens";
    EXPECT_EQ(prompt.messages, std::vector<std::string>{});
}

}  // namespace
}  // namespace halvorn
