// The PC's colours loaded into the terminal's palette and the terminal's own given back, on
// every way out and around a stop, as the bytes the real program writes to its pty. libvterm
// answers no palette query and names no version, so TERM decides: rxvt loads the palette with
// OSC 4 and gives it back with OSC 104, the Linux console uses ESC ] P and ESC ] R, and an
// xterm-256color without COLORTERM leaves the palette alone.

#include <signal.h>

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pty_harness.h"
#include "scratch_directory.h"

namespace zarox::e2e {
namespace {

using zarox::testing::ScratchDirectory;

constexpr milliseconds kCreditsAndShutdown{15000};
constexpr int kMenuColumn = 32;
constexpr int kMenuTop = 16;
constexpr std::string_view kFirstItem = "   About Zarox   ";

// Brown, PC colour 6, is the palette entry that the sixteen-colour SGR calls yellow (3).
struct PaletteBytes {
    const char* term;
    std::string_view load_brown;
    std::string_view give_back;
};
constexpr PaletteBytes kOsc4 = {"rxvt-unicode-256color", "\x1b]4;3;rgb:aa/55/00\x1b\\",
                                "\x1b]104\x1b\\"};
constexpr PaletteBytes kLinuxConsole = {"linux", "\x1b]P3AA5500", "\x1b]R"};

PtyOptions Options(const ScratchDirectory& directory, const char* term) {
    PtyOptions options;
    options.working_directory = directory.Path().string();
    for (auto& [name, value] : options.environment) {
        if (name == "TERM") value = term;
        if (name == "COLORTERM") value = "";
    }
    return options;
}

// The palette is loaded before the first picture and given back after the last load.
void ExpectGivenBack(const PtySession& session, const PaletteBytes& bytes) {
    const std::string& output = session.Output();
    const std::size_t loaded = output.rfind(bytes.load_brown);
    ASSERT_NE(loaded, std::string::npos) << Escaped(output.substr(0, 400));
    EXPECT_NE(output.find(bytes.give_back, loaded), std::string::npos)
        << "after the last load: " << Escaped(output.substr(loaded, 600));
}

TEST(Palette, LoadedAtStartAndGivenBackOnEveryWayOut) {
    const struct {
        const char* way_out;
        const char* keys;
        int signal_number;
    } cases[] = {
        {"Esc and the credits", "\x1b", 0},
        {"Ctrl-C", "\x03", 0},
        {"SIGTERM", "", SIGTERM},
        {"SIGHUP", "", SIGHUP},
        {"SIGINT", "", SIGINT},
        {"SIGSEGV", "", SIGSEGV},
        {"SIGABRT", "", SIGABRT},
    };
    for (const PaletteBytes& bytes : {kOsc4, kLinuxConsole}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(bytes.term) + ", " + c.way_out);
            ScratchDirectory directory("zarox-e2e-palette");
            PtySession session(Options(directory, bytes.term));
            ASSERT_TRUE(session.WaitForText(kMenuColumn, kMenuTop, kFirstItem)) << session.Dump();
            const std::size_t loaded = session.Output().find(bytes.load_brown);
            ASSERT_NE(loaded, std::string::npos);
            EXPECT_LT(loaded, session.Output().find("\x1b[2J")) << "loaded before the picture";
            if (c.signal_number != 0) {
                session.Kill(c.signal_number);
            } else {
                session.Send(c.keys);
            }
            const ExitStatus status = session.WaitExit(kCreditsAndShutdown);
            EXPECT_FALSE(status.timed_out);
            ExpectGivenBack(session, bytes);
        }
    }
}

TEST(Palette, GivenBackForAStopAndLoadedAgainAfterIt) {
    ScratchDirectory directory("zarox-e2e-palette");
    PtySession session(Options(directory, kOsc4.term));
    ASSERT_TRUE(session.WaitForText(kMenuColumn, kMenuTop, kFirstItem)) << session.Dump();
    const std::size_t mark = session.BytesWritten();
    // In a session of its own the program is in an orphaned process group: SIGTSTP gives the
    // terminal back and it continues at once.
    session.Kill(SIGTSTP);
    ASSERT_TRUE(session.WaitForOutput("\x1b[?1049h", mark))
        << Escaped(session.Output().substr(mark));
    const std::string around_stop = session.Output().substr(mark);
    const std::size_t entered = around_stop.find("\x1b[?1049h");
    EXPECT_NE(around_stop.substr(0, entered).find(kOsc4.give_back), std::string::npos)
        << Escaped(around_stop);
    EXPECT_TRUE(session.WaitForOutput(kOsc4.load_brown, mark + entered)) << Escaped(around_stop);
    ASSERT_TRUE(session.WaitForText(kMenuColumn, kMenuTop, kFirstItem)) << session.Dump();
    session.Send("\x03");
    session.WaitExit(kCreditsAndShutdown);
    ExpectGivenBack(session, kOsc4);
}

TEST(Palette, LeftAloneWhereColoursAreSentAsTheyAre) {
    ScratchDirectory directory("zarox-e2e-palette");
    PtySession session(Options(directory, "xterm-256color"));
    ASSERT_TRUE(session.WaitForText(kMenuColumn, kMenuTop, kFirstItem)) << session.Dump();
    session.Send("\x03");
    session.WaitExit(kCreditsAndShutdown);
    // The start-up questions read palette entries (OSC 4 with "?"); nothing sets one.
    for (std::string_view palette : {";rgb:", "\x1b]104", "\x1b]P", "\x1b]R"}) {
        EXPECT_EQ(session.Output().find(palette), std::string::npos) << Escaped(palette);
    }
}

}  // namespace
}  // namespace zarox::e2e
