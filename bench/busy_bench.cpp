// Whether the window looks hung during a long pass: the whole program signs
// in to an account of N domains (one flagged record each) on the stand-in,
// and its first pass runs, one Record.List per domain. Every frame the busy
// clip paints is timed while the busy panel shows; printed are the longest
// stretch without a frame (from the panel's showing, between frames, to its
// hiding), the frames painted and how long the panel showed.
//
//   bench_busy [domains]     (default 10000)
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/ComVar.h"
#include "platform/IniFile.h"
#include "shell/Main.h"
#include "shell/Program.h"
#include "support/modal.h"
#include "support/recording_prompt.h"
#include "support/standin_process.h"
#include "support/store_file.h"
#include "support/temp_dir.h"
#include "widgets/BusyPanel.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Times the clip's frames and the panel's showing and hiding.
class FrameClock final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const Clock::time_point now = Clock::now();
        if (watched->objectName() == QStringLiteral("MsgPan")) {
            if (event->type() == QEvent::Show && !shown_) {
                shown_ = true;
                last_ = now;
                since_ = now;
            } else if (event->type() == QEvent::Hide && shown_) {
                shown_ = false;
                Gap(now);
                showingMs_ += Ms(now - since_);
            }
        } else if (event->type() == QEvent::Paint && shown_) {
            Gap(now);
            ++frames_;
        }
        return false;
    }

    double longestMs() const { return longestMs_; }
    int frames() const { return frames_; }
    double showingMs() const { return showingMs_; }

private:
    void Gap(Clock::time_point now) {
        longestMs_ = std::max(longestMs_, Ms(now - last_));
        last_ = now;
    }

    bool shown_ = false;
    Clock::time_point last_{}, since_{};
    double longestMs_ = 0, showingMs_ = 0;
    int frames_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const int domains = argc > 1 ? std::atoi(argv[1]) : 10'000;
    QApplication app(argc, argv);
    halvorn::test::TempDir dir;
    {
        std::string seed = "account\tdemo@qelvio.example\tdemo-pass\t0\n";
        long id = 1;
        for (int d = 0; d < domains; ++d) {
            const std::string domainId = std::to_string(id++);
            seed += "domain\t" + domainId + "\tdemo@qelvio.example\tzone" + std::to_string(d) + ".example\tenable\n";
            seed += "record\t" + std::to_string(id++) + "\t" + domainId + "\twww\tA\tdefault\t198.51.100.7\t10\t600\t1\n";
        }
        halvorn::test::WriteFile(dir / "bench.seed", seed);
    }
    halvorn::test::StandinProcess standin(halvorn::test::StandinProcess::Options{.seed = (dir / "bench.seed").string()});
    standin.SetEchoAddress("198.51.100.7");
    const std::filesystem::path config = dir / "Config.ini";
    halvorn::test::WriteFile(config,
                             halvorn::test::ReadFile(std::filesystem::path(HALVORN_SOURCE_DIR) / "resources/Config.ini"));
    {
        halvorn::IniFile ini(config.string());
        ini.WriteString("SERVICE", "ApiBaseUrl", standin.baseUrl());
        ini.WriteString("SERVICE", "AddressPageUrl", standin.baseUrl() + "/ip2city.asp");
    }
    halvorn::test::StoreFile::Shipped(dir / "data.mdb");

    halvorn::test::RecordingPrompt prompt;
    halvorn::SessionState session;
    halvorn::test::WhenModal login([](QWidget* dialog) {
        QTest::keyClicks(dialog->findChild<QLineEdit*>("UName"), QStringLiteral("demo@qelvio.example"));
        QTest::keyClicks(dialog->findChild<QLineEdit*>("UPwd"), QStringLiteral("demo-pass"));
        QTest::mouseClick(dialog->findChild<QAbstractButton*>("LoginBtn"), Qt::LeftButton);
    });
    halvorn::Program program(session, halvorn::AppLocation{"/usr/bin/halvorn-dns", dir.withSlash()}, prompt,
                             halvorn::ProgramPlaces{dir / "key", dir / "autostart", [] { return false; }});
    halvorn::TMainFrm& w = program.MainFrm();
    FrameClock clock;
    auto* panel = w.findChild<halvorn::BusyPanel*>(QStringLiteral("MsgPan"));
    if (panel == nullptr) {
        std::fprintf(stderr, "bench_busy: no busy panel\n");
        return 1;
    }
    panel->installEventFilter(&clock);
    panel->Animate1->installEventFilter(&clock);
    const Clock::time_point start = Clock::now();
    w.show();
    // The sign-in, then the session start's pass, all within the first turns of the loop.
    for (int i = 0; i < 20 && !session.IsLogin; ++i) QApplication::processEvents();
    QApplication::processEvents();
    if (!session.IsLogin) {
        std::fprintf(stderr, "bench_busy: the sign-in did not succeed\n");
        return 1;
    }
    std::printf("pass over %d domains: panel 0 \"%s\", sign-in to the end %.0f ms, busy panel shown %.0f ms, "
                "%d frames, longest stretch without a frame %.1f ms\n",
                domains, w.PanelText(0).c_str(), Ms(Clock::now() - start), clock.showingMs(), clock.frames(),
                clock.longestMs());
    return 0;
}
