// The terminal backend in the real program on a pty: glyphs and exact colours, keys as a
// terminal sends them, every way out giving the terminal back, resizing.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include "console/cp437.h"
#include "console/screen_image.h"
#include "console/vga_palette.h"
#include "pty_harness.h"
#include "scratch_directory.h"
#include "screens/screen_table.h"

namespace zarox::e2e {
namespace {

using zarox::testing::ScratchDirectory;

namespace fs = std::filesystem;

constexpr std::array<const char*, 5> kMainMenuLabels = {
    "   About Zarox   ", "  Zarox App '98  ", "   Member List   ",
    "  Music Options  ", "      Leave      ",
};
constexpr int kMenuColumn = 32;
constexpr int kMenuTop = 16;
constexpr milliseconds kCreditsAndShutdown{15000};

PtyOptions Options(const ScratchDirectory& directory, int columns = 80, int rows = 25) {
    PtyOptions options;
    options.working_directory = directory.Path().string();
    options.columns = columns;
    options.rows = rows;
    return options;
}

void SetEnvironment(PtyOptions& options, const std::string& name, const std::string& value) {
    for (auto& [existing, existing_value] : options.environment) {
        if (existing == name) {
            existing_value = value;
            return;
        }
    }
    options.environment.emplace_back(name, value);
}

// The main menu as the program draws it: its image with the five labels over it, item
// `selected` highlighted in 11 on 1, the others in 8 on 0.
ScreenImage MainMenuScreen(int selected) {
    ScreenImage screen = Image(ScreenId::ScrMainMenu);
    for (int item = 1; item <= 5; ++item) {
        const std::uint8_t attribute = item == selected ? Attribute(11, 1) : Attribute(8, 0);
        const std::string_view label = kMainMenuLabels[static_cast<std::size_t>(item - 1)];
        for (std::size_t i = 0; i < label.size(); ++i) {
            const std::size_t offset =
                CellOffset(kMenuColumn + static_cast<int>(i), kMenuTop + item - 1);
            screen[offset] = static_cast<std::uint8_t>(label[i]);
            screen[offset + 1] = attribute;
        }
    }
    return screen;
}

// Where the terminal differs from `expected` in glyph or exact colour (up to a few cells).
// `left` and `top` are the margins of a larger terminal, where the screen is centred.
std::string Differences(const VtermScreen& terminal, const ScreenImage& expected, int left = 0,
                        int top = 0) {
    std::ostringstream differences;
    int count = 0;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            const std::uint8_t character = expected[CellOffset(column, row)];
            const std::uint8_t attribute = expected[CellOffset(column, row) + 1];
            const CellLook look = LookOfCell(character, attribute);
            const Rgb foreground = kVgaPalette[look.foreground & 0x0F];
            const Rgb background = kVgaPalette[look.background];
            const char32_t glyph = kCp437ToUnicode[look.glyph];
            const int x = left + column;
            const int y = top + row;
            const bool same = terminal.CellChar(x, y) == glyph &&
                              terminal.CellBackground(x, y) == background &&
                              (glyph == U' ' || terminal.CellForeground(x, y) == foreground);
            if (!same && count++ < 5) {
                differences << "cell " << column << "," << row << " code " << int{character}
                            << " attribute " << int{attribute} << " shows "
                            << terminal.CellText(x, y) << "; ";
            }
        }
    }
    if (count > 0) differences << count << " cells differ";
    return differences.str();
}

// The first resize request (CSI 8 ; rows ; columns t) in `output`, or "".
std::string ResizeRequest(std::string_view output) {
    for (std::size_t at = output.find("\x1b[8;"); at != std::string_view::npos;
         at = output.find("\x1b[8;", at + 1)) {
        const std::size_t end = output.find_first_not_of("0123456789;", at + 4);
        if (end != std::string_view::npos && output[end] == 't') {
            return std::string(output.substr(at, end + 1 - at));
        }
    }
    return "";
}

bool WaitForMainMenu(PtySession& session, int selected, milliseconds timeout = milliseconds(5000),
                     int left = 0, int top = 0) {
    const ScreenImage expected = MainMenuScreen(selected);
    return session.WaitFor(
        [&] { return Differences(session.Screen(), expected, left, top).empty(); }, timeout);
}

// The terminal was given back: modes in the output, termios of the pty, what is on screen.
void ExpectTerminalGivenBack(PtySession& session) {
    EXPECT_EQ(ModesLeftBehind(session.Output()), "");
    EXPECT_TRUE(SameModes(session.ModesBefore(), session.ModesNow()))
        << "the pty's termios differ from before the run";
    EXPECT_FALSE(session.Screen().AltScreen());
    EXPECT_TRUE(session.CursorVisible());
}

TEST(Terminal, MainMenuShowsEveryCellWithItsGlyphAndExactColour) {
    ScratchDirectory directory("zarox-e2e-term");
    PtySession session(Options(directory));
    ASSERT_TRUE(WaitForMainMenu(session, 1))
        << Differences(session.Screen(), MainMenuScreen(1)) << "\n"
        << session.Dump();
    EXPECT_TRUE(session.Screen().AltScreen());
    EXPECT_FALSE(session.CursorVisible());
    // The highlight, spelled out: light cyan on blue.
    EXPECT_EQ(session.CellFg(35, 16), (Rgb{0x55, 0xFF, 0xFF}));
    EXPECT_EQ(session.CellBg(35, 16), (Rgb{0x00, 0x00, 0xAA}));
    EXPECT_EQ(session.CellFg(35, 17), (Rgb{0x55, 0x55, 0x55}));
    EXPECT_EQ(session.CellBg(35, 17), (Rgb{0x00, 0x00, 0x00}));
}

// Centred with black margins, and centred again after a resize.
TEST(Terminal, LargerTerminalCentresTheScreen) {
    ScratchDirectory directory("zarox-e2e-term");
    PtySession session(Options(directory, 100, 30));
    const auto expect_margins_black = [&](int columns, int rows, int left, int top) {
        for (int row = 1; row <= rows; ++row) {
            for (int column = 1; column <= columns; ++column) {
                if (column > left && column <= left + kScreenColumns && row > top &&
                    row <= top + kScreenRows) {
                    continue;
                }
                ASSERT_EQ(session.CellBg(column, row), (Rgb{0, 0, 0})) << column << "," << row;
                ASSERT_EQ(session.CellChar(column, row), U' ') << column << "," << row;
            }
        }
    };
    ASSERT_TRUE(WaitForMainMenu(session, 1, milliseconds(5000), 10, 2))
        << Differences(session.Screen(), MainMenuScreen(1), 10, 2) << "\n"
        << session.Dump();
    expect_margins_black(100, 30, 10, 2);
    EXPECT_EQ(ResizeRequest(session.Output()), "") << "a larger terminal keeps its size";

    session.Resize(121, 40);
    ASSERT_TRUE(WaitForMainMenu(session, 1, milliseconds(5000), 20, 7))
        << Differences(session.Screen(), MainMenuScreen(1), 20, 7) << "\n"
        << session.Dump();
    expect_margins_black(121, 40, 20, 7);
    session.Send("\x1b[B");
    EXPECT_TRUE(WaitForMainMenu(session, 2, milliseconds(5000), 20, 7)) << session.Dump();

    session.Resize(80, 25);
    EXPECT_TRUE(WaitForMainMenu(session, 2)) << session.Dump();
}

TEST(Terminal, ColourModesFollowTheTerminal) {
    struct Case {
        const char* name;
        const char* term;
        const char* colorterm;
        int foreground_index;  // of the highlighted item's light cyan, -1 for 24-bit
        int background_index;  // of its blue
    };
    const Case cases[] = {
        {"24-bit", "xterm-256color", "truecolor", -1, -1},
        {"256 colours", "xterm-256color", "", 87, 19},
        {"16 colours", "linux", "", 14, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("zarox-e2e-term");
        PtyOptions options = Options(directory);
        SetEnvironment(options, "TERM", c.term);
        SetEnvironment(options, "COLORTERM", c.colorterm);
        PtySession session(options);
        ASSERT_TRUE(session.WaitForText(kMenuColumn, kMenuTop, kMainMenuLabels[0]))
            << session.Dump();
        const VtermScreen& screen = session.Screen();
        EXPECT_EQ(screen.CellForegroundIndex(35, 16), c.foreground_index);
        EXPECT_EQ(screen.CellBackgroundIndex(35, 16), c.background_index);
        if (c.foreground_index < 0) {
            EXPECT_EQ(screen.CellForeground(35, 16), (Rgb{0x55, 0xFF, 0xFF}));
        }
    }
}

void ExpectGlyphs(const char* locale, bool utf8_terminal, bool glyphs) {
    ScratchDirectory directory("zarox-e2e-term");
    PtyOptions options = Options(directory);
    SetEnvironment(options, "LANG", locale);
    options.utf8_terminal = utf8_terminal;
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(kMenuColumn, kMenuTop, kMainMenuLabels[0])) << session.Dump();
    const ScreenImage& image = Image(ScreenId::ScrMainMenu);
    const auto first_difference = [&]() -> std::string {
        for (int row = 1; row <= kScreenRows; ++row) {
            for (int column = 1; column <= kScreenColumns; ++column) {
                if (row >= kMenuTop && row < kMenuTop + 5 && column >= kMenuColumn &&
                    column < kMenuColumn + 17) {
                    continue;
                }
                const std::uint8_t character = image[CellOffset(column, row)];
                const std::uint8_t glyph =
                    LookOfCell(character, image[CellOffset(column, row) + 1]).glyph;
                const char32_t expected =
                    glyphs ? kCp437ToUnicode[glyph] : static_cast<char32_t>(Cp437Ascii(glyph));
                if (session.CellChar(column, row) != expected) {
                    return std::to_string(column) + "," + std::to_string(row) + " code " +
                           std::to_string(character) + " shows " + session.CellText(column, row);
                }
            }
        }
        return "";
    };
    EXPECT_TRUE(session.WaitFor([&] { return first_difference().empty(); }))
        << first_difference() << "\n"
        << session.Dump();
}

// Without a locale that names a charset the program asks the terminal whether it decodes
// UTF-8 (a two-byte character, then the cursor position): glyphs where it does, the ASCII
// stand-ins where it does not. A locale naming another charset gets the stand-ins unasked.
TEST(Terminal, GlyphsByWhatTheTerminalDecodesWithoutAUtf8Locale) {
    const struct {
        const char* locale;
        bool utf8_terminal;
        bool glyphs;
    } cases[] = {
        {"C", false, false},
        {"C", true, true},
        {"", true, true},
        {"POSIX", true, true},
        {"de_DE.ISO-8859-1", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("LANG=") + c.locale +
                     (c.utf8_terminal ? " in a UTF-8 terminal" : " in a Latin-1 terminal"));
        ExpectGlyphs(c.locale, c.utf8_terminal, c.glyphs);
    }
}

TEST(Terminal, FunctionAndEditingKeysOnlyRedraw) {
    ScratchDirectory directory("zarox-e2e-term");
    PtySession session(Options(directory));
    ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
    session.Send("\x1b[B");
    ASSERT_TRUE(WaitForMainMenu(session, 2));
    // None of these is Up, Down, Enter or Esc for the menu: it stays on item 2 and running.
    for (const char* keys : {"\x1bOP", "\x1b[15~", "\x1b[24~", "\x1b[H", "\x1b[4~", "\x1b[6~",
                             "\x1b[[A", "\x1b[99~", "\x1b[1;5H"}) {
        session.Send(keys);
    }
    session.Send("\x1b[B");  // a move after them shows they were all read
    EXPECT_TRUE(WaitForMainMenu(session, 3)) << session.Dump();
    EXPECT_TRUE(session.Running());
}

TEST(Terminal, LoneEscLeavesAndTheProgramEndsCleanly) {
    ScratchDirectory directory("zarox-e2e-term");
    PtySession session(Options(directory));
    ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
    session.Send("\x1b");
    EXPECT_TRUE(session.WaitForText(33, 12, "coded by quomby")) << session.Dump();
    const ExitStatus status = session.WaitExit(kCreditsAndShutdown);
    ASSERT_FALSE(status.timed_out);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    ExpectTerminalGivenBack(session);
}

TEST(Terminal, CtrlCEndsWith255AndCaretCAfterTheRestore) {
    struct Case {
        const char* name;
        bool from_outside;
    };
    for (const Case c : {Case{"Ctrl-C typed", false}, Case{"SIGINT from outside", true}}) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("zarox-e2e-term");
        PtySession session(Options(directory));
        ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
        if (c.from_outside) {
            session.Kill(SIGINT);
        } else {
            session.Send("\x03");
        }
        const ExitStatus status = session.WaitExit();
        ASSERT_FALSE(status.timed_out);
        EXPECT_TRUE(status.exited);
        EXPECT_EQ(status.code, 255);
        ExpectTerminalGivenBack(session);
        const std::string& output = session.Output();
        const std::size_t restored = output.rfind("\x1b[?1049l");
        ASSERT_NE(restored, std::string::npos);
        // Printed after the modes came back: the terminal's own output processing turns the
        // line feed into CR LF again.
        // Then, on stderr, why there was no music: no tune in the scratch folder.
        EXPECT_EQ(output.substr(restored + 8, 5), "^C\r\r\n") << Escaped(output.substr(restored));
        EXPECT_TRUE(output.substr(restored + 13).starts_with("zarox: silent: zrx-info.da1 "))
            << Escaped(output.substr(restored));
    }
}

TEST(Terminal, TerminationSignalsEndWithTheTerminalGivenBack) {
    for (int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(signal_number));
        ScratchDirectory directory("zarox-e2e-term");
        PtySession session(Options(directory));
        ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
        session.Kill(signal_number);
        const ExitStatus status = session.WaitExit();
        ASSERT_FALSE(status.timed_out);
        EXPECT_FALSE(status.exited);
        EXPECT_EQ(status.signal, signal_number) << "the parent sees the real cause";
        ExpectTerminalGivenBack(session);
    }
}

TEST(Terminal, CrashSignalsRestoreBeforeTheyKill) {
    for (int signal_number : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGXCPU}) {
        SCOPED_TRACE(strsignal(signal_number));
        ScratchDirectory directory("zarox-e2e-term");
        PtySession session(Options(directory));
        ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
        session.Kill(signal_number);
        const ExitStatus status = session.WaitExit();
        ASSERT_FALSE(status.timed_out);
        EXPECT_EQ(status.signal, signal_number);
        ExpectTerminalGivenBack(session);
    }
}

TEST(Terminal, StopAndContinueRepaintEverything) {
    ScratchDirectory directory("zarox-e2e-term");
    PtySession session(Options(directory));
    ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
    session.Send("\x1b[B");
    ASSERT_TRUE(WaitForMainMenu(session, 2));

    // SIGTSTP: the terminal is given back before the stop and taken again after it. (Started
    // in a session of its own, the program is in an orphaned process group, where the kernel
    // does not stop for SIGTSTP, so it continues at once.)
    std::size_t mark = session.BytesWritten();
    session.Kill(SIGTSTP);
    ASSERT_TRUE(session.WaitForOutput("\x1b[?1049h", mark))
        << Escaped(session.Output().substr(mark));
    const std::string around_stop = session.Output().substr(mark);
    const std::string given_back = around_stop.substr(0, around_stop.find("\x1b[?1049h"));
    for (const char* mode : {"\x1b[?1049l", "\x1b[?7h", "\x1b[?25h", "\x1b[0m"}) {
        EXPECT_NE(given_back.find(mode), std::string::npos) << Escaped(mode) << " before the stop";
    }
    EXPECT_TRUE(WaitForMainMenu(session, 2)) << session.Dump();

    // SIGSTOP cannot be caught; SIGCONT afterwards takes the terminal again and repaints it all.
    session.Kill(SIGSTOP);
    session.Pump(milliseconds(50));
    mark = session.BytesWritten();
    session.Kill(SIGCONT);
    ASSERT_TRUE(session.WaitForOutput("\x1b[2J", mark)) << "a full repaint";
    EXPECT_TRUE(WaitForMainMenu(session, 2)) << session.Dump();
    termios modes = session.ModesNow();
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";

    session.Send("\x1b[B");
    EXPECT_TRUE(WaitForMainMenu(session, 3)) << "keys still work";
    session.Send("\x1b");
    const ExitStatus status = session.WaitExit(kCreditsAndShutdown);
    EXPECT_EQ(status.code, 0);
    ExpectTerminalGivenBack(session);
}

TEST(Terminal, TooSmallTerminalGetsANoticeAndTheScreenComesBack) {
    ScratchDirectory directory("zarox-e2e-term");
    PtySession session(Options(directory, 80, 24));
    ASSERT_TRUE(session.WaitForScreenText("this window is 80x24.")) << session.Dump();
    EXPECT_TRUE(session.WaitForScreenText("Make the window one row taller.")) << session.Dump();
    EXPECT_TRUE(session.WaitForScreenText("Ctrl-C quits.")) << session.Dump();
    EXPECT_EQ(ResizeRequest(session.Output()), "\x1b[8;25;80t") << "asked to grow";
    // In the program's colours, not the terminal's theme.
    EXPECT_EQ(session.CellBg(1, 1), (Rgb{0, 0, 0}));
    EXPECT_EQ(session.CellFg(40, 12), (Rgb{0x55, 0xFF, 0xFF})) << session.Dump();

    // Keys for the hidden menu are dropped: neither the moves nor the Esc reach it.
    session.Send("\x1b[B");
    session.Send("\x1b[B");
    session.Send("\x1b");
    session.Pump(milliseconds(300));
    EXPECT_TRUE(session.Running());
    session.Resize(80, 25);
    EXPECT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
    session.Send("\x1b[B");
    EXPECT_TRUE(WaitForMainMenu(session, 2)) << session.Dump();

    // Too narrow, and back once more.
    session.Resize(60, 25);
    EXPECT_TRUE(session.WaitForScreenText("this window is 60x25.")) << session.Dump();
    EXPECT_TRUE(session.WaitForScreenText("Make the window 20 columns wider.")) << session.Dump();
    session.Resize(90, 26);
    EXPECT_TRUE(WaitForMainMenu(session, 2, milliseconds(5000), 5, 0)) << session.Dump();
    EXPECT_EQ(session.CellBg(85, 26), (Rgb{0, 0, 0}));
    EXPECT_EQ(session.CellBg(3, 10), (Rgb{0, 0, 0}));

    session.Send("\x1b");
    const ExitStatus status = session.WaitExit(kCreditsAndShutdown);
    EXPECT_EQ(status.code, 0);
    ExpectTerminalGivenBack(session);
}

TEST(Terminal, CtrlCEndsTheProgramWhileTheTerminalIsTooSmall) {
    ScratchDirectory directory("zarox-e2e-term");
    PtySession session(Options(directory, 80, 24));
    ASSERT_TRUE(session.WaitForScreenText("Ctrl-C quits.")) << session.Dump();
    session.Send("\x03");
    const ExitStatus status = session.WaitExit(milliseconds(5000));
    ASSERT_FALSE(status.timed_out);
    EXPECT_EQ(status.code, 255);
    ExpectTerminalGivenBack(session);
}

// Where the terminal has the progressive keyboard protocol, disambiguated keys are pushed
// after the start-up's question and popped on every way out, before the main screen comes
// back (the alternate screen has a stack of its own); Esc and Ctrl-C in its forms work.
TEST(Terminal, KeyboardProtocolIsPoppedOnEveryWayOut) {
    constexpr std::string_view kPush = "\x1b[>1u";
    constexpr std::string_view kPop = "\x1b[<u";
    struct Case {
        const char* name;
        std::string keys;  // "" for a signal
        int signal_number;
        int exit_code;  // -1: killed by the signal
    };
    const Case cases[] = {
        {"Esc in the protocol's form", "\x1b[27u", 0, 0},
        {"Ctrl-C in the protocol's form", "\x1b[99;5u", 0, 255},
        {"SIGTERM", "", SIGTERM, -1},
        {"SIGSEGV", "", SIGSEGV, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("zarox-e2e-term");
        PtyOptions options = Options(directory);
        options.keyboard_flags_answer = "\x1b[?0u";
        PtySession session(options);
        ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
        const std::string& output = session.Output();
        EXPECT_LT(output.find("\x1b[?u"), output.find(kPush)) << Escaped(output.substr(0, 80));
        if (c.signal_number != 0) {
            session.Kill(c.signal_number);
        } else {
            session.Send(c.keys);
        }
        const ExitStatus status = session.WaitExit(kCreditsAndShutdown);
        ASSERT_FALSE(status.timed_out);
        if (c.exit_code >= 0) {
            EXPECT_EQ(status.code, c.exit_code);
        } else {
            EXPECT_EQ(status.signal, c.signal_number);
        }
        ExpectTerminalGivenBack(session);
        const std::size_t pop = output.rfind(kPop);
        ASSERT_NE(pop, std::string::npos);
        EXPECT_GT(pop, output.rfind(kPush));
        EXPECT_LT(pop, output.rfind("\x1b[?1049l"));
    }
}

TEST(Terminal, KeyboardProtocolIsPoppedForAStopAndPushedAfter) {
    ScratchDirectory directory("zarox-e2e-term");
    PtyOptions options = Options(directory);
    options.keyboard_flags_answer = "\x1b[?0u";
    PtySession session(options);
    ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
    const std::size_t mark = session.BytesWritten();
    session.Kill(SIGTSTP);  // an orphaned process group: continues at once
    ASSERT_TRUE(session.WaitForOutput("\x1b[?1049h", mark));
    ASSERT_TRUE(session.WaitForOutput("\x1b[>1u", mark));
    const std::string around = session.Output().substr(mark);
    EXPECT_LT(around.find("\x1b[<u"), around.find("\x1b[?1049l")) << Escaped(around);
    EXPECT_LT(around.find("\x1b[?1049h"), around.find("\x1b[>1u")) << Escaped(around);
    session.Send("\x1b[66;1u\x1b[B");  // a plain letter in the protocol's form, then Down
    EXPECT_TRUE(WaitForMainMenu(session, 2)) << session.Dump();
    session.Send("\x1b[27u");
    EXPECT_EQ(session.WaitExit(kCreditsAndShutdown).code, 0);
    ExpectTerminalGivenBack(session);
}

// Where nothing answers the question, nothing is pushed or popped.
TEST(Terminal, NoKeyboardProtocolWhereTheTerminalHasNone) {
    ScratchDirectory directory("zarox-e2e-term");
    PtySession session(Options(directory));
    ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
    session.Send("\x03");
    session.WaitExit();
    EXPECT_NE(session.Output().find("\x1b[?u"), std::string::npos) << "asked";
    EXPECT_EQ(session.Output().find("\x1b[>1u"), std::string::npos);
    EXPECT_EQ(session.Output().find("\x1b[<u"), std::string::npos);
}

// Esc typed in a field, then more text before the escape timeout (over SSH too): Esc clears
// the field and the text follows, none of it lost to an Alt key.
TEST(Terminal, EscThenTypingInAFieldIsEscAndTheText) {
    for (const bool remote : {false, true}) {
        SCOPED_TRACE(remote ? "over SSH" : "local");
        ScratchDirectory directory("zarox-e2e-term");
        PtyOptions options = Options(directory);
        if (remote) SetEnvironment(options, "SSH_CONNECTION", "127.0.0.1 50000 127.0.0.1 22");
        PtySession session(options);
        ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
        session.Send("\x1b[B\r");
        ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
        session.Send(" ");
        ASSERT_TRUE(session.WaitForScreenText(".oO Personal Info Oo.")) << session.Dump();
        ASSERT_TRUE(session.WaitFor([&] {
            return session.Screen().CursorColumn() == 31 && session.Screen().CursorRow() == 13;
        })) << session.Dump();
        session.Send("abc");
        ASSERT_TRUE(session.WaitForText(31, 13, "abc")) << session.Dump();
        session.Send("\x1b");
        ASSERT_TRUE(session.WaitFor([&] { return session.PendingInput() == 0; }));
        session.Pump(milliseconds(70));
        session.Send("hello");
        EXPECT_TRUE(session.WaitForText(31, 13, "hello   ")) << session.Dump();
        session.Send("\x03");
        EXPECT_EQ(session.WaitExit().code, 255);
    }
}

// Without the keyboard protocol, Esc and the next key bunched into one read (fast typing, an
// SSH link) look like Alt with that key; where the Alt key means nothing they are Esc and
// the key: Esc then Enter leaves the main menu, Esc then a letter in a field clears it and
// types the letter.
TEST(Terminal, EscAndAKeyInOneReadAreEscThenTheKey) {
    {
        ScratchDirectory directory("zarox-e2e-term");
        PtySession session(Options(directory));
        ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
        session.Send("\x1b\r");
        EXPECT_TRUE(session.WaitForText(33, 12, "coded by quomby")) << session.Dump();
        EXPECT_EQ(session.WaitExit(kCreditsAndShutdown).code, 0);
    }
    ScratchDirectory directory("zarox-e2e-term");
    PtySession session(Options(directory));
    ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
    session.Send("\x1b[B\r");
    ASSERT_TRUE(session.WaitForText(36, 23, "hit a key")) << session.Dump();
    session.Send(" ");
    ASSERT_TRUE(session.WaitForScreenText(".oO Personal Info Oo.")) << session.Dump();
    session.Send("abc");
    ASSERT_TRUE(session.WaitForText(31, 13, "abc")) << session.Dump();
    session.Send("\x1bx");
    EXPECT_TRUE(session.WaitForText(31, 13, "x   ")) << session.Dump();
    session.Send("\x03");
    EXPECT_EQ(session.WaitExit().code, 255);
}

// The screen and the keys are the controlling terminal's, whatever standard output is;
// standard output gets only what is printed after the terminal is given back.
TEST(Terminal, StandardOutputElsewhereGetsOnlyWhatFollowsTheRestore) {
    struct Case {
        const char* name;
        bool file;
        bool read_end_open;
    };
    const Case cases[] = {
        {"a file", true, true},
        {"a pipe", false, true},
        {"a pipe nobody reads", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDirectory directory("zarox-e2e-term");
        int output[2] = {-1, -1};
        if (c.file) {
            output[1] = open((directory.Path() / "out.txt").c_str(),
                             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            output[0] = open((directory.Path() / "out.txt").c_str(), O_RDONLY | O_CLOEXEC);
        } else {
            ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
            fcntl(output[0], F_SETFL, O_NONBLOCK);
            if (!c.read_end_open) {
                close(output[0]);
                output[0] = -1;
            }
        }
        ASSERT_GE(output[1], 0);
        PtyOptions options = Options(directory);
        options.stdout_fd = output[1];
        {
            PtySession session(options);
            close(output[1]);
            ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
            session.Send("\x1b[B");
            EXPECT_TRUE(WaitForMainMenu(session, 2)) << session.Dump();
            session.Send("\x03");
            const ExitStatus status = session.WaitExit();
            ASSERT_FALSE(status.timed_out);
            ExpectTerminalGivenBack(session);
            if (c.read_end_open) {
                EXPECT_TRUE(status.exited);
                EXPECT_EQ(status.code, 255);
                EXPECT_EQ(session.Output().find("^C"), std::string::npos)
                    << "the line goes to standard output, not to the terminal";
            }
        }
        if (output[0] >= 0) {
            std::string printed;
            char buffer[4096];
            for (ssize_t count; (count = read(output[0], buffer, sizeof(buffer))) > 0;) {
                printed.append(buffer, static_cast<std::size_t>(count));
            }
            close(output[0]);
            EXPECT_EQ(printed, "^C\r\n") << Escaped(printed.substr(0, 200));
        }
    }
}

// Keys come from the controlling terminal in raw mode even when standard input is elsewhere.
TEST(Terminal, KeysComeFromTheTerminalWhateverStandardInputIs) {
    ScratchDirectory directory("zarox-e2e-term");
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null_fd, 0);
    PtyOptions options = Options(directory);
    options.stdin_fd = null_fd;
    PtySession session(options);
    close(null_fd);
    ASSERT_TRUE(WaitForMainMenu(session, 1)) << session.Dump();
    const termios modes = session.ModesNow();
    EXPECT_EQ(modes.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
    session.Send("xyz\x1b[B");
    EXPECT_TRUE(WaitForMainMenu(session, 2)) << "no echo, and the key arrived\n" << session.Dump();
    session.Send("\x1b");
    const ExitStatus status = session.WaitExit(kCreditsAndShutdown);
    EXPECT_EQ(status.code, 0);
    ExpectTerminalGivenBack(session);
}

// Started with no controlling terminal at all (detached: a session of its own, no tty), the
// program says so on standard error and ends at once.
TEST(Terminal, WithoutAControllingTerminalItSaysSoAndEnds) {
    ScratchDirectory directory("zarox-e2e-term");
    int output[2];
    int errors[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    const std::string binary = ZAROX_BINARY;
    const std::string working_directory = directory.Path().string();
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setsid();  // a new session has no controlling terminal
        const int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        if (chdir(working_directory.c_str()) != 0) _exit(126);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    close(errors[1]);
    int wait_status = 0;
    bool ended = false;
    for (int i = 0; i < 1000 && !ended; ++i) {
        ended = waitpid(pid, &wait_status, WNOHANG) == pid;
        if (!ended) usleep(10'000);
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &wait_status, 0);
    }
    const auto read_all = [](int fd) {
        std::string text;
        fcntl(fd, F_SETFL, O_NONBLOCK);
        char buffer[4096];
        for (ssize_t count; (count = read(fd, buffer, sizeof(buffer))) > 0;) {
            text.append(buffer, static_cast<std::size_t>(count));
        }
        close(fd);
        return text;
    };
    const std::string printed = read_all(output[0]);
    const std::string message = read_all(errors[0]);
    ASSERT_TRUE(ended) << "still running after 10 s";
    ASSERT_TRUE(WIFEXITED(wait_status));
    EXPECT_EQ(WEXITSTATUS(wait_status), 1);
    EXPECT_EQ(printed, "") << Escaped(printed.substr(0, 200));
    EXPECT_NE(message.find("terminal"), std::string::npos) << message;
    EXPECT_NE(message.find("/dev/tty"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << "one line: " << message;
}

}  // namespace
}  // namespace zarox::e2e
