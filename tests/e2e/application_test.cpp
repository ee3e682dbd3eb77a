// The membership application in the real program on a pty: typed as a terminal sends it,
// saved as "zarox.app" in the program's working directory.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "../scratch_directory.h"
#include "pty_harness.h"

namespace zarox::e2e {
namespace {

using zarox::testing::ScratchDirectory;

namespace fs = std::filesystem;

constexpr std::string_view kDown = "\x1b[B";

std::string ReadWhole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PtyOptions InDirectory(const fs::path& dir) {
    PtyOptions options;
    options.working_directory = dir.string();
    return options;
}

bool WaitForCursor(PtySession& session, int column, int row) {
    return session.WaitFor([&] {
        const VtermScreen& screen = session.Screen();
        return screen.CursorColumn() == column && screen.CursorRow() == row;
    });
}

// The personal page's answers as a UTF-8 terminal sends them; é and ä become CP437 130 and 132.
constexpr std::string_view kPersonalKeys =
    "Glyphmoth\r"
    "Ren\xC3\xA9"
    "e Ex\xC3\xA4mple\r"
    "7 Sample Lane\r"
    "Exampleville\r"
    "555 123 456\r"
    "555 123 457\r";

constexpr std::string_view kArtistKeys = "Ansi\r3\rPabloDraw\r7\rKryptik\rZarox\ryes\rno\r";

constexpr std::string_view kAssetKeys =
    "J'aime l'art \xC3\xA0 la main.\r"
    "\r"
    "\r"
    "\r"
    "\r";

constexpr std::string_view kExpectedFile =
    "----------------------------------\r\n"
    "::> application for membership <::\r\n"
    "----------------------------------\r\n"
    "        ALIAS: Glyphmoth\r\n"
    "    REAL NAME: Ren\x82"
    "e Ex\x84mple\r\n"
    "      ADDRESS: 7 Sample Lane\r\n"
    "               Exampleville\r\n"
    "        VOICE: 555 123 456\r\n"
    "         DATA: 555 123 457\r\n"
    "---------------------------------\r\n"
    "       ARTIST: Y\r\n"
    "         TYPE: Ansi\r\n"
    "      YRS EXP: 3\r\n"
    "      PROGRAM: PabloDraw\r\n"
    "   OUT OF TEN: 7\r\n"
    "  FAVE ARTIST: Kryptik\r\n"
    "   FAVE GROUP: Zarox\r\n"
    "        LOGOS: yes\r\n"
    "         PICS: no\r\n"
    "---------------------------------\r\n"
    "        CODER: N\r\n"
    "---------------------------------\r\n"
    "       DISTRO: N\r\n"
    "---------------------------------\r\n"
    "J'aime l'art \x85 la main.\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "---------------------------------\r\n"
    "          end of file\r\n";

TEST(Application, WholeApplicationTypedInATerminal) {
    ScratchDirectory dir("zarox-e2e-app");
    ASSERT_FALSE(dir.Path().empty());
    PtySession session(InDirectory(dir.Path()));
    ASSERT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();
    session.Send(kDown);
    session.Send("\r");

    ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
    session.Send(" ");
    ASSERT_TRUE(session.WaitForScreenText(".oO Personal Info Oo.")) << session.Dump();
    ASSERT_TRUE(WaitForCursor(session, 31, 13)) << session.Dump();
    EXPECT_TRUE(session.CursorVisible());
    session.Send(kPersonalKeys);

    ASSERT_TRUE(session.WaitForText(31, 20, "Are you an artist?")) << session.Dump();
    EXPECT_TRUE(session.WaitForText(38, 21, "[y/n]")) << session.Dump();
    // The field shows its answer again after Enter, accented letters as typed.
    EXPECT_TRUE(session.WaitForText(31, 14,
                                    "Ren\xC3\xA9"
                                    "e Ex\xC3\xA4mple"))
        << session.Dump();
    EXPECT_FALSE(session.CursorVisible());
    session.Send("y");

    ASSERT_TRUE(session.WaitForScreenText(".oO Artist Oo.")) << session.Dump();
    ASSERT_TRUE(WaitForCursor(session, 39, 12)) << session.Dump();
    session.Send(kArtistKeys);

    ASSERT_TRUE(session.WaitForText(32, 20, "Are you a coder?")) << session.Dump();
    session.Send("N");
    ASSERT_TRUE(session.WaitForText(23, 20, "Do you want to run a distro board?"))
        << session.Dump();
    session.Send("n");

    ASSERT_TRUE(session.WaitForScreenText(".oO In 5 lines or less")) << session.Dump();
    ASSERT_TRUE(WaitForCursor(session, 3, 12)) << session.Dump();
    session.Send(kAssetKeys);

    ASSERT_TRUE(session.WaitForScreenText("Rename the completed file")) << session.Dump();
    ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
    EXPECT_EQ(ReadWhole(dir.Path() / "zarox.app"), kExpectedFile);
    session.Send(" ");

    // Back on the main menu, item 1 highlighted.
    ASSERT_TRUE(session.WaitFor([&] {
        return session.Row(16).find("About Zarox") != std::string::npos &&
               session.Screen().CellBackground(32, 16) == Rgb{0x00, 0x00, 0xAA};
    })) << session.Dump();
    EXPECT_EQ(session.Screen().CellBackground(32, 17), (Rgb{0x00, 0x00, 0x00}));
    EXPECT_TRUE(session.Running());

    session.Send("\x1b");
    const ExitStatus status = session.WaitExit(std::chrono::seconds(30));
    EXPECT_TRUE(status.exited) << session.Dump();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(ReadWhole(dir.Path() / "zarox.app"), kExpectedFile);
}

// A directory named "zarox.app" refuses the save: the run-time error after the terminal is
// given back, exit code 5, nothing else of the shutdown.
TEST(Application, FailedSaveEndsTheProgramWithTheRuntimeError) {
    ScratchDirectory dir("zarox-e2e-app");
    ASSERT_FALSE(dir.Path().empty());
    fs::create_directory(dir.Path() / "zarox.app");
    PtySession session(InDirectory(dir.Path()));
    ASSERT_TRUE(session.WaitForText(32, 16, "   About Zarox   ")) << session.Dump();
    session.Send(kDown);
    session.Send("\r");
    ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
    // The whole application typed ahead in one burst.
    session.Send(" " + std::string(kPersonalKeys) + "nnn" + std::string(kAssetKeys));

    const ExitStatus status = session.WaitExit(std::chrono::seconds(30));
    ASSERT_TRUE(status.exited) << session.Dump();
    EXPECT_EQ(status.code, 5);
    const std::string& output = session.Output();
    // The program writes CR LF; with the terminal's modes given back, the line discipline
    // turns that LF into CR LF once more.
    const std::string message = "Runtime error 005 at 02A7:00B5.\r\r\n";
    // No tune in the scratch folder: the line that says so on stderr comes last.
    const std::size_t at = output.rfind(message);
    ASSERT_NE(at, std::string::npos)
        << Escaped(output.substr(output.size() > 200 ? output.size() - 200 : 0));
    EXPECT_TRUE(output.substr(at + message.size()).starts_with("zarox: silent: zrx-info.da1 "))
        << Escaped(output.substr(at));
    EXPECT_EQ(ModesLeftBehind(output.substr(0, at)), "");
    EXPECT_TRUE(SameModes(session.ModesBefore(), session.ModesNow()));
    EXPECT_TRUE(fs::is_directory(dir.Path() / "zarox.app"));
    EXPECT_TRUE(fs::is_empty(dir.Path() / "zarox.app"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace zarox::e2e
