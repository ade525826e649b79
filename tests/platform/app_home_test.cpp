/*
 * Checks which directory the program takes as its home, and how a new per-user directory is filled
 * from the installed files. The fixture builds an installation and an unused user configuration
 * path under a temporary root, and the tests pass these paths to ChooseAppHome and then look at
 * the disk. Failures are expected as text in problems, with dir still naming the user's directory.
 * The last test ties the chosen directory to the one where the seal key is kept.
 */
#include "platform/AppHome.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Seal.h"
#include "support/read_only.h"
#include "support/temp_dir.h"

namespace halvorn {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// An installed program in a fresh root: <root>/usr/bin holds only the
// executable, <root>/usr/share/halvorn-dns the files new users start from,
// and each user has a home of their own.
class AppHomeTest : public ::testing::Test {
protected:
    // The modes are set explicitly so that they don't depend on the umask. With the sources known
    // to be 0644, a copy found at 0600 shows that the mode was not simply carried over.
    void SetUp() override {
        fs::create_directories(exeDir);
        fs::create_directories(dataDir);
        WriteFile(exeDir / "halvorn-dns", "program");
        WriteFile(dataDir / "Config.ini", kShippedConfig);
        WriteFile(dataDir / "data.mdb", kShippedStore);
        fs::permissions(dataDir / "Config.ini", fs::perms(0644));
        fs::permissions(dataDir / "data.mdb", fs::perms(0644));
    }
    // The data directory isn't an argument, so the installed files have to be found from exeDir.
    // The config directory doesn't exist until a test or this call creates it.
    AppHome Choose(const std::string& halvornHome = "") const { return ChooseAppHome({halvornHome, exeDir, config}); }

    static constexpr const char* kShippedConfig = "[WT0]\nM1=成功\n";
    static constexpr const char* kShippedStore = "an empty store";
    // Must stay ahead of the paths below: members are initialised in declaration order, and these
    // are built from root.
    TempDir root;
    const fs::path exeDir = root / "usr/bin";
    const fs::path dataDir = root / "usr/share/halvorn-dns";
    const fs::path config = root / "home/u/.config";
    const fs::path userDir = config / "halvorn-dns";
};

TEST_F(AppHomeTest, FirstMatchWins) {
    struct Case {
        bool halvornHome;
        bool configBesideProgram;
        const char* expected;  // "home", "exe" or "user"
    };
    const Case cases[] = {
        {true, true, "home"},
        {true, false, "home"},
        {false, true, "exe"},
        {false, false, "user"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.halvornHome ? "HALVORN_HOME, " : "") +
                     (c.configBesideProgram ? "Config.ini beside the program" : "bare program directory"));
        // The rows share one root, so each starts by clearing what the last one left. Without this
        // the Config.ini of the third row would still be beside the program in the fourth, which
        // would then give "exe" instead of "user".
        fs::remove_all(config);
        fs::remove(exeDir / "Config.ini");
        const fs::path home = root / "portable";
        if (c.configBesideProgram) WriteFile(exeDir / "Config.ini", "[LOGIN]\n");

        const AppHome chosen = Choose(c.halvornHome ? home.string() : "");
        const std::string expected = c.expected;
        const fs::path want = expected == "home" ? home : expected == "exe" ? exeDir : userDir;
        EXPECT_EQ(chosen.dir, want);
        EXPECT_EQ(chosen.problems, "");
        // Only the per-user case creates anything, and HALVORN_HOME is used as it is.
        EXPECT_EQ(fs::exists(config), expected == "user");
        EXPECT_FALSE(fs::exists(home));
    }
}

TEST_F(AppHomeTest, HalvornHomeIsMadeAbsoluteWithoutATrailingSeparator) {
    // The "." and the doubled slash both go, and a relative path is resolved against the current
    // directory.
    EXPECT_EQ(Choose("/srv/halvorn/./home//").dir, fs::path("/srv/halvorn/home"));
    EXPECT_EQ(Choose("rel/home/").dir, fs::current_path() / "rel/home");
}

TEST_F(AppHomeTest, FirstStartMakesAPrivateDirectoryWithPrivateCopies) {
    const AppHome chosen = Choose();
    ASSERT_EQ(chosen.dir, userDir);
    EXPECT_EQ(chosen.problems, "");
    // Missing parents are private too, as the base directory rules ask.
    EXPECT_EQ(test::FileMode(config), 0700u);
    EXPECT_EQ(test::FileMode(userDir), 0700u);
    for (const char* name : {"Config.ini", "data.mdb"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(test::FileMode(userDir / name), 0600u) << "the installed file is 0644; the copy is the user's alone";
        EXPECT_EQ(ReadFile(userDir / name), ReadFile(dataDir / name));
    }
    // Two entries are the two copies; a leftover from writing them would make it three.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(userDir)) ++entries;
    EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

TEST_F(AppHomeTest, NeverOverwritesWhatTheUserHas) {
    // What the user already has in the directory.
    for (const char* present : {"Config.ini", "data.mdb", "both", "seal.key"}) {
        SCOPED_TRACE(present);
        fs::remove_all(config);
        fs::create_directories(userDir);
        const std::string mine = std::string("mine: ") + present;
        const std::string what = present;
        // "both" means the two seeded files and leaves out seal.key, which has a row of its own.
        for (const char* name : {"Config.ini", "data.mdb", "seal.key"}) {
            if (what == name || (what == "both" && std::string(name) != "seal.key")) WriteFile(userDir / name, mine);
        }

        EXPECT_EQ(Choose().problems, "");
        for (const char* name : {"Config.ini", "data.mdb"}) {
            // False for both files in the seal.key row: a directory that already exists but lacks
            // them still gets the installed copies.
            const bool had = what == name || what == "both";
            EXPECT_EQ(ReadFile(userDir / name), had ? mine : ReadFile(dataDir / name)) << name;
        }
        if (what == "seal.key") {
            EXPECT_EQ(ReadFile(userDir / "seal.key"), mine);
        }

        // A later start, after the user has changed the seeded files, changes nothing.
        WriteFile(userDir / "Config.ini", "[LOGIN]\nUSERNAME=u\n");
        EXPECT_EQ(Choose().problems, "");
        EXPECT_EQ(ReadFile(userDir / "Config.ini"), "[LOGIN]\nUSERNAME=u\n");
    }
}

TEST_F(AppHomeTest, MissingInstalledFilesAreReportedNotInvented) {
    fs::remove_all(dataDir);
    const AppHome chosen = Choose();
    EXPECT_EQ(chosen.dir, userDir);
    // Each missing file must be named by its full installed path, so one message can't stand for
    // both. The user directory is still made, but stays empty with no placeholder files.
    EXPECT_NE(chosen.problems.find((dataDir / "Config.ini").string()), std::string::npos) << chosen.problems;
    EXPECT_NE(chosen.problems.find((dataDir / "data.mdb").string()), std::string::npos) << chosen.problems;
    EXPECT_TRUE(fs::is_directory(userDir));
    EXPECT_TRUE(fs::is_empty(userDir));
}

TEST_F(AppHomeTest, AnUncreatableDirectoryIsReported) {
    fs::create_directories(root / "home/u");
    // The parent is created first, because nothing can be added under it once it is read-only.
    // Permission bits don't stop root, so the assertion below ends the test early if the directory
    // can still be written to; otherwise the expected failure would never happen.
    test::MakeReadOnly(root / "home/u");
    test::WithoutRootOverride asUser;
    ASSERT_FALSE(test::CanCreateIn(root / "home/u"));
    const AppHome chosen = Choose();
    EXPECT_EQ(chosen.dir, userDir);
    EXPECT_NE(chosen.problems.find("cannot create " + userDir.string()), std::string::npos) << chosen.problems;
}

using test::ScopedEnv;

TEST_F(AppHomeTest, TheSealKeyLivesBesideTheUsersFiles) {
    // Set before UserConfigDir and DefaultSealKeyDir are called, so both look under the temporary
    // root and not in the real home of whoever runs the test.
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    const AppHome chosen = ChooseAppHome({"", exeDir, UserConfigDir()});
    ASSERT_EQ(chosen.dir, DefaultSealKeyDir());

    const Seal seal(DefaultSealKeyDir());
    // The key file's mode is checked after a value has been sealed and unsealed, and the seeded
    // Config.ini must come through that unchanged.
    const std::string sealed = seal.SealValue("password");
    EXPECT_EQ(seal.Unseal(sealed), "password");
    EXPECT_EQ(test::FileMode(seal.KeyFile()), 0600u);
    EXPECT_EQ(ReadFile(chosen.dir / "Config.ini"), kShippedConfig);
}

}  // namespace
}  // namespace halvorn
