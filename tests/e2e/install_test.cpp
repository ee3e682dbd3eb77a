// The program as a user gets it: installed with `cmake --install` under a prefix of its own,
// and as the Debian package, extracted (not installed) into a folder. Each runs from a folder
// without tunes, on a pty, through its first screen and the credits, and finds its tunes in
// its own data folder: the music is heard in SDL's disk capture.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "child_process.h"
#include "disk_audio.h"
#include "pty_harness.h"
#include "scratch_directory.h"

namespace zarox::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using zarox::testing::ScratchDirectory;

constexpr const char* kTunes[] = {"zrx-info.da1", "zrx-info.da2", "zrx-info.da3", "zrx-info.da4"};

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool IsExecutable(const fs::path& path) {
    struct stat info = {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXOTH);
}

// Runs `program` in the empty folder `work` through the main menu and the credits, with
// SDL's disk driver recording to `work`/audio.raw; checks that it ended well and that its
// first tune was heard.
void RunsThroughTheCreditsWithMusic(const fs::path& program, const fs::path& work) {
    fs::create_directories(work);
    const std::string audio = (work / "audio.raw").string();
    PtyOptions options;
    options.binary = program.string();
    options.working_directory = work.string();
    for (auto& [name, value] : options.environment)
        if (name == "SDL_AUDIODRIVER") value = "disk";
    options.environment.emplace_back("SDL_DISKAUDIOFILE", audio);
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();
    // A second of the first tune, then Esc: the credits, the fade, the end.
    const auto until = std::chrono::steady_clock::now() + milliseconds(1000);
    while (std::chrono::steady_clock::now() < until) session.Pump(milliseconds(20));
    session.Send("\x1b");
    ASSERT_TRUE(session.WaitForText(36, 12, "zarox '98", milliseconds(10000))) << session.Dump();
    const ExitStatus status = session.WaitExit(std::chrono::seconds(20));
    ASSERT_TRUE(status.exited) << session.Dump();
    EXPECT_EQ(status.code, 0);
    const std::string& output = session.Output();
    EXPECT_EQ(output.find("zarox: silent"), std::string::npos)
        << Escaped(output.substr(output.rfind("\x1b[?1049l")));
    EXPECT_FALSE(fs::exists(work / "zrx-info.da1")) << "nothing is copied into the working folder";

    const std::vector<std::int16_t> heard = ReadDiskAudio(audio);
    ASSERT_GT(heard.size(), 48000u);
    // The tunes start within their first half second; 0.2 to 1.0 s is music.
    EXPECT_GT(Rms(std::span<const std::int16_t>(heard).subspan(9600, 38400)), 300.0)
        << "the tunes were found in the data folder";
}

TEST(Installed, LaysOutLikeDebianGamesAndRunsWithItsTunes) {
    const ScratchDirectory root("zarox-e2e-install");
    ASSERT_FALSE(root.Path().empty());
    const fs::path prefix = root.Path() / "prefix";
    std::string log;
    ASSERT_EQ(
        RunToEnd({ZAROX_CMAKE, "--install", ZAROX_BUILD_DIR, "--prefix", prefix.string()}, log), 0)
        << log;

    EXPECT_TRUE(IsExecutable(prefix / "games" / "zarox"));
    for (const char* tune : kTunes) {
        const fs::path installed = prefix / "share" / "games" / "zarox" / tune;
        ASSERT_TRUE(fs::is_regular_file(installed)) << tune;
        EXPECT_EQ(ReadWhole(installed), ReadWhole(fs::path(ZAROX_BUILD_DIR) / tune)) << tune;
    }
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "man" / "man6" / "zarox.6.gz"));
    EXPECT_TRUE(fs::is_regular_file(prefix / "share" / "doc" / "zarox" / "copyright"));

    RunsThroughTheCreditsWithMusic(prefix / "games" / "zarox", root.Path() / "elsewhere");
}

TEST(Package, DebianPackageIsCleanAndItsProgramRunsFromTheExtractedTree) {
    const ScratchDirectory root("zarox-e2e-deb");
    ASSERT_FALSE(root.Path().empty());
    const fs::path out = root.Path() / "out";
    std::string log;
    ASSERT_EQ(RunToEnd({ZAROX_CPACK, "-G", "DEB", "--config",
                        std::string(ZAROX_BUILD_DIR) + "/CPackConfig.cmake", "-B", out.string()},
                       log),
              0)
        << log;
    std::string architecture;
    ASSERT_EQ(RunToEnd({"dpkg", "--print-architecture"}, architecture), 0);
    while (!architecture.empty() && architecture.back() == '\n') architecture.pop_back();
    const fs::path deb = out / ("zarox_" ZAROX_VERSION "_" + architecture + ".deb");
    ASSERT_TRUE(fs::is_regular_file(deb)) << log;

    // The run-time dependencies come from the program's own libraries.
    std::string depends;
    ASSERT_EQ(RunToEnd({"dpkg-deb", "--field", deb.string(), "Depends"}, depends), 0) << depends;
    for (const char* library : {"libsdl2-2.0-0", "libadplug", "libbinio", "libc6"}) {
        EXPECT_NE(depends.find(library), std::string::npos) << depends;
    }
    std::string section;
    ASSERT_EQ(RunToEnd({"dpkg-deb", "--field", deb.string(), "Section"}, section), 0);
    EXPECT_EQ(section, "games\n");

    std::string lint;
    const int lint_code = RunToEnd({ZAROX_LINTIAN, "--no-tag-display-limit", deb.string()}, lint);
    EXPECT_EQ(lint_code, 0) << lint;
    std::istringstream lines(lint);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_FALSE(line.starts_with("E: ")) << line;
    }

    const fs::path tree = root.Path() / "tree";
    ASSERT_EQ(RunToEnd({"dpkg-deb", "-x", deb.string(), tree.string()}, log), 0) << log;
    for (const char* tune : kTunes) {
        EXPECT_TRUE(fs::is_regular_file(tree / "usr" / "share" / "games" / "zarox" / tune));
    }
    EXPECT_TRUE(fs::is_regular_file(tree / "usr" / "share" / "man" / "man6" / "zarox.6.gz"));
    RunsThroughTheCreditsWithMusic(tree / "usr" / "games" / "zarox", root.Path() / "work");
}

}  // namespace
}  // namespace zarox::e2e
