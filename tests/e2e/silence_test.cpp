// Without a tune or a sound device the program runs silently, and once the terminal is the
// shell's again it says on standard error, in one line, what was missing.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "music/tune_files.h"
#include "pty_harness.h"
#include "scratch_directory.h"

namespace zarox::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using zarox::testing::ScratchDirectory;

// What the program wrote after it gave the terminal back, when it ran in an empty folder
// with `driver` as SDL's audio driver and left through the credits.
std::string SaidAtTheEnd(const fs::path& folder, const std::string& driver) {
    PtyOptions options;
    options.working_directory = folder.string();
    for (auto& [name, value] : options.environment)
        if (name == "SDL_AUDIODRIVER") value = driver;
    PtySession session(options);
    EXPECT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();
    session.Send("\x1b");
    const ExitStatus status = session.WaitExit(std::chrono::seconds(20));
    EXPECT_TRUE(status.exited) << session.Dump();
    EXPECT_EQ(status.code, 0) << "silence changes nothing else";
    const std::string& output = session.Output();
    const std::size_t restored = output.rfind("\x1b[?1049l");
    return restored == std::string::npos ? "(never restored)" : output.substr(restored + 8);
}

TEST(Silence, OneLineNamesTheMissingTuneAndDevice) {
    const ScratchDirectory folder("zarox-e2e-silence");
    ASSERT_FALSE(folder.Path().empty());
    const std::string here = fs::canonical(folder.Path()).string();
    const std::string data = DataFolderFor(fs::canonical(ZAROX_BINARY).string());
    const std::string tune = "zrx-info.da1 is neither in " + here + " nor in " + data;

    // The terminal's output processing turns each line feed into CR LF.
    EXPECT_EQ(SaidAtTheEnd(folder.Path(), "dummy"), "zarox: silent: " + tune + "\r\n");
    // Then the driver's own reason, in SDL's words.
    const std::string both = SaidAtTheEnd(folder.Path(), "no-such-driver");
    const std::string start =
        "zarox: silent: " + tune + ", and no audio device opened (no-such-driver: ";
    EXPECT_TRUE(both.starts_with(start)) << both;
    EXPECT_TRUE(both.ends_with(")\r\n")) << both;
    EXPECT_GT(both.size(), start.size() + 3) << both;
    EXPECT_EQ(both.find('\n'), both.size() - 1) << "one line";
}

}  // namespace
}  // namespace zarox::e2e
