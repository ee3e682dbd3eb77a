/*
 * Drives a text console on a platform with a simulated clock and checks the cells, attributes,
 * cursor and key codes that result. A test schedules keys or a break for given milliseconds, calls
 * the console, then reads the state back from the console or the platform. Input has to be
 * scheduled before the call that reads it, since a waiting read finishes inside that call and
 * moves the clock. CharAt, AttrAt and Cursor count from 1 over the whole screen, while MoveCursor
 * counts from the corner of the active window.
 */
#include "console/text_console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/virtual_platform.h"
#include "runtime/program_exit.h"

namespace zarox {
namespace {

// The platform has to be declared before the console: members are built in this order, and the
// console is given a reference to it.
struct ConsoleFixture {
    VirtualPlatform platform;
    TextConsole console{platform};

    // Takes screen columns, not window columns, with both ends included, so a check on a window
    // passes its left and right edges.
    std::string RowText(int row, int from = 1, int to = kScreenColumns) const {
        std::string text;
        for (int column = from; column <= to; ++column)
            text.push_back(static_cast<char>(console.CharAt(column, row)));
        return text;
    }
};

TEST(TextConsole, StartsBlankGreyOnBlackWithWholeScreenWindow) {
    ConsoleFixture f;
    EXPECT_EQ(f.console.TextAttr(), 0x07);
    EXPECT_EQ(f.console.CharAt(80, 25), ' ');
    EXPECT_EQ(f.console.AttrAt(80, 25), 0x07);
    EXPECT_EQ(f.console.WhereX(), 1);
    EXPECT_EQ(f.console.WhereY(), 1);
    EXPECT_TRUE(f.console.Cursor().Visible());
}

TEST(TextConsole, SetWindowIgnoresInvalidRectangles) {
    struct Case {
        int l, t, r, b;
        bool accepted;
    };
    const Case cases[] = {
        {1, 1, 80, 25, true},  {31, 13, 61, 13, true}, {5, 5, 5, 5, true},
        {0, 1, 80, 25, false}, {1, 0, 80, 25, false},  {1, 1, 81, 25, false},
        {1, 1, 80, 26, false}, {10, 1, 9, 25, false},  {1, 10, 80, 9, false},
    };
    for (const Case& c : cases) {
        ConsoleFixture f;
        // A rejected call must leave this window and cursor alone. Cell (3, 2) of a window with
        // its corner at (20, 5) is screen cell (22, 6).
        f.console.SetWindow(20, 5, 30, 6);
        f.console.MoveCursor(3, 2);
        f.console.SetWindow(c.l, c.t, c.r, c.b);
        const auto& w = f.console.ActiveWindow();
        if (c.accepted) {
            EXPECT_EQ(w.left, c.l);
            EXPECT_EQ(w.bottom, c.b);
            EXPECT_EQ(f.console.Cursor().column, c.l);
            EXPECT_EQ(f.console.Cursor().row, c.t);
        } else {
            EXPECT_EQ(w.left, 20) << c.l << "," << c.t << "," << c.r << "," << c.b;
            EXPECT_EQ(f.console.Cursor().column, 22);
            EXPECT_EQ(f.console.Cursor().row, 6);
        }
    }
}

TEST(TextConsole, MoveCursorIsWindowRelativeAndIgnoresCellsOutside) {
    ConsoleFixture f;
    f.console.SetWindow(11, 6, 20, 8);
    f.console.MoveCursor(2, 3);
    EXPECT_EQ(f.console.Cursor().column, 12);
    EXPECT_EQ(f.console.Cursor().row, 8);
    // The window is 10 by 3, so column 11 and row 4 are one step outside. The cursor must stay
    // put; clamping (11, 1) would move it to screen column 20.
    for (auto [x, y] : {std::pair{0, 1}, {1, 0}, {11, 1}, {1, 4}, {-5, 2}}) {
        f.console.MoveCursor(x, y);
        EXPECT_EQ(f.console.Cursor().column, 12);
        EXPECT_EQ(f.console.Cursor().row, 8);
    }
}

TEST(TextConsole, ColoursKeepTheOtherFieldAndClearBlink) {
    ConsoleFixture f;
    f.console.SetTextBackground(1);
    f.console.SetTextColor(11);
    EXPECT_EQ(f.console.TextAttr(), 0x1B);
    f.console.SetTextColor(0x8F);  // only bits 0-3 count, bit 7 is cleared
    EXPECT_EQ(f.console.TextAttr(), 0x1F);
    // 0x0D is binary 1101. Its low three bits, 5, become 0x50, and the fourth, which would land on
    // the blink bit, is dropped.
    f.console.SetTextBackground(0x0D);  // only bits 4-6
    EXPECT_EQ(f.console.TextAttr(), 0x5F);
}

TEST(TextConsole, WriteTextFollowsTheDosRules) {
    struct Case {
        const char* name;
        int left, top, right, bottom;  // window
        int x, y;                      // start, window-relative
        std::string text;
        int end_column, end_row;  // screen-absolute cursor afterwards
        int check_row;
        std::string row_text;  // window row text afterwards (screen columns left..right)
    };
    // In the backspace case a and b go to columns 5 and 6, the cursor returns to 6, c replaces b,
    // and the cursor ends at 7. In the wrap case a and b take columns 9 and 10, so c opens row 2.
    const Case cases[] = {
        {"plain", 1, 1, 80, 25, 5, 3, "abc", 8, 3, 3, "    abc"},
        {"backspace moves left", 1, 1, 80, 25, 5, 3, "ab\bc", 7, 3, 3, "    ac"},
        {"backspace stops at the left edge", 10, 1, 20, 25, 1, 1, "\b\bx", 11, 1, 1, "x"},
        {"carriage return", 1, 1, 80, 25, 5, 3, "abc\rX", 2, 3, 3, "X   abc"},
        {"line feed keeps the column", 1, 1, 80, 25, 5, 3, "ab\nc", 8, 4, 4, "      c"},
        {"wrap after the last column", 1, 1, 10, 25, 9, 1, "abc", 2, 2, 2, "c"},
        {"bell and tab are glyphs", 1, 1, 80, 25, 1, 1, "\a\t", 3, 1, 1, "\a\t"},
    };
    for (const Case& c : cases) {
        ConsoleFixture f;
        f.console.SetWindow(c.left, c.top, c.right, c.bottom);
        f.console.MoveCursor(c.x, c.y);
        f.console.WriteText(c.text);
        EXPECT_EQ(f.console.Cursor().column, c.end_column) << c.name;
        EXPECT_EQ(f.console.Cursor().row, c.end_row) << c.name;
        const std::string row = f.RowText(c.check_row, c.left, c.right);
        EXPECT_EQ(row.substr(0, c.row_text.size()), c.row_text) << c.name;
    }
}

TEST(TextConsole, WritingTheBottomRightCellScrollsTheWindowAtOnce) {
    ConsoleFixture f;
    f.console.SetWindow(5, 10, 9, 11);
    f.console.SetTextBackground(2);
    // The tenth character scrolls the window as it is written, not when an eleventh arrives, so
    // "abcde" is already gone.
    f.console.WriteText("abcdefghij");  // fills both rows exactly
    EXPECT_EQ(f.RowText(10, 5, 9), "fghij");
    EXPECT_EQ(f.RowText(11, 5, 9), "     ");
    EXPECT_EQ(f.console.AttrAt(5, 11), 0x27);  // new row in the current attribute
    EXPECT_EQ(f.console.Cursor().column, 5);
    EXPECT_EQ(f.console.Cursor().row, 11);
    EXPECT_EQ(f.console.CharAt(4, 10), ' ');  // outside untouched
    EXPECT_EQ(f.console.AttrAt(10, 10), 0x07);
}

TEST(TextConsole, OneRowWindowBlanksAtEachMultipleOfItsWidth) {
    ConsoleFixture f;
    f.console.SetWindow(31, 13, 35, 13);
    // The fifth character completes the only row and scrolls it out. Four characters leave a cell
    // free, so they stay until the line feed below scrolls them out.
    f.console.WriteText("12345");
    EXPECT_EQ(f.RowText(13, 31, 35), "     ");
    EXPECT_EQ(f.console.Cursor().column, 31);
    f.console.WriteText("6789");
    EXPECT_EQ(f.RowText(13, 31, 35), "6789 ");
    f.console.WriteText("\r\n");
    EXPECT_EQ(f.RowText(13, 31, 35), "     ");
    EXPECT_EQ(f.console.Cursor().column, 31);
}

TEST(TextConsole, ClearWindowUsesTheWholeAttribute) {
    ConsoleFixture f;
    f.console.WriteText("hello");
    f.console.SetWindow(2, 2, 3, 3);
    f.console.SetTextBackground(4);
    f.console.SetTextColor(14);
    f.console.ClearWindow();
    EXPECT_EQ(f.console.AttrAt(2, 2), 0x4E);
    EXPECT_EQ(f.console.AttrAt(3, 3), 0x4E);
    EXPECT_EQ(f.console.AttrAt(4, 3), 0x07);
    EXPECT_EQ(f.console.CharAt(1, 1), 'h');
    EXPECT_EQ(f.console.Cursor().column, 2);
}

TEST(TextConsole, ShowScreenChangesNothingButTheCells) {
    ConsoleFixture f;
    ScreenImage image{};
    // Cells are pairs of bytes, character then attribute. The image's attribute 0x1E differs from
    // the current 0x05, so the check below would notice if the image's colours were taken over.
    for (std::size_t i = 0; i < image.size(); i += 2) {
        image[i] = static_cast<std::uint8_t>('A' + i % 26);
        image[i + 1] = 0x1E;
    }
    f.console.SetWindow(3, 3, 9, 9);
    f.console.MoveCursor(2, 2);
    f.console.SetTextColor(5);
    f.console.ShowScreen(image);
    EXPECT_EQ(f.console.Screen(), image);
    EXPECT_EQ(f.console.TextAttr(), 0x05);
    EXPECT_EQ(f.console.Cursor().column, 4);
    EXPECT_EQ(f.console.ActiveWindow().right, 9);
}

TEST(TextConsole, ExtendedKeyLeavesItsScanCodeForTheNextReader) {
    ConsoleFixture f;
    f.platform.ScheduleScan(0, 72);
    f.platform.ScheduleText(0, "x");
    // An extended key takes two reads, 0 and then its scan code. The console keeps the second half
    // between calls, and KeyWaiting counts it as a key.
    EXPECT_EQ(f.console.ReadKeyCode(), 0);
    EXPECT_TRUE(f.console.KeyWaiting());
    EXPECT_EQ(f.console.ReadKeyCode(), 72);
    EXPECT_EQ(f.console.ReadKeyCode(), 'x');
    EXPECT_FALSE(f.console.KeyWaiting());
}

// Esc and a key bunched into one read come as an Alt key that also carries the key: read as
// Esc and then the key, unless the reader acts on the Alt key's scan code.
TEST(TextConsole, BunchedEscAndKeyIsEscThenTheKeyWhereTheAltKeyMeansNothing) {
    struct Case {
        const char* name;
        KeyEvent key;
        std::vector<std::uint8_t> alt_scans;
        std::vector<std::uint8_t> codes;
    };
    const std::uint8_t answers[] = {'Y', 'y', 'N', 'n'};
    // The last value of a key is the character it also carries, 0 for none. Scan code 21 is not
    // among the answers, so that key reads as 27 and 'y'. Scan code 121 is, being the code of 'y',
    // so that key stays extended: 0, then 121.
    const Case cases[] = {
        {"Esc and Enter", {0, 28, 13}, {}, {27, 13}},
        {"Esc and a letter", {0, 45, 'x'}, {}, {27, 'x'}},
        {"Esc and a letter where other scan codes count",
         {0, 21, 'y'},
         {answers, answers + 4},
         {27, 'y'}},
        {"Esc and 2 where Alt-2's scan code counts",
         {0, 121, '2'},
         {answers, answers + 4},
         {0, 121}},
        {"Alt from the keyboard protocol", {0, 45, 0}, {}, {0, 45}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConsoleFixture f;
        f.platform.ScheduleKeys(0, {c.key});
        // A plain key follows, so that the last read shows whether half of the key before it was
        // left over.
        f.platform.ScheduleText(0, "z");
        for (const std::uint8_t code : c.codes) EXPECT_EQ(f.console.ReadKeyCode(c.alt_scans), code);
        EXPECT_EQ(f.console.ReadKeyCode(), 'z');
    }
}

TEST(TextConsole, KeyWaitingConsumesNothingAndDelayLeavesKeysQueued) {
    ConsoleFixture f;
    f.platform.ScheduleText(30, "ab");
    EXPECT_FALSE(f.console.KeyWaiting());
    f.console.DelayMs(100);
    EXPECT_EQ(f.platform.NowMs(), 100);
    EXPECT_TRUE(f.console.KeyWaiting());
    EXPECT_TRUE(f.console.KeyWaiting());
    EXPECT_EQ(f.console.ReadKeyCode(), 'a');
    EXPECT_EQ(f.console.ReadKeyCode(), 'b');
}

TEST(TextConsole, ReadKeyCodeWaitsForTheKeyAndPresentsFirst) {
    ConsoleFixture f;
    f.platform.ScheduleText(500, "k");
    f.console.WriteText("shown");
    EXPECT_EQ(f.console.ReadKeyCode(), 'k');
    EXPECT_EQ(f.platform.NowMs(), 500);
    // Byte 0 is the character of the top left cell. The text has reached the platform by the time
    // of the read, so a prompt is visible while the program waits.
    EXPECT_EQ(f.platform.PresentedScreen()[0], 's');
}

TEST(TextConsole, CtrlBreakActsAtTheNextReadOrWrite) {
    for (bool by_write : {false, true}) {
        ConsoleFixture f;
        f.platform.ScheduleText(0, "queued");
        f.platform.ScheduleBreak(10);
        f.console.DelayMs(20);  // the break is seen during the delay but not acted on
        // The delay stands outside this block, so an exception thrown by it would fail the test.
        // The write or read inside must throw before it does its work.
        try {
            if (by_write) {
                f.console.WriteChar('x');
            } else {
                f.console.ReadKeyCode();
            }
            FAIL() << "no break";
        } catch (const ProgramExit& exit) {
            EXPECT_EQ(exit.exit_code, 255);
            EXPECT_EQ(exit.message, "^C\r\n");
            EXPECT_EQ(exit.cause, ExitCause::kBreak);
        }
        EXPECT_EQ(f.console.CharAt(1, 1), ' ');
        EXPECT_FALSE(f.console.KeyWaiting()) << "the key queue is emptied";
    }
}

// A platform whose waits always end 1 ms late, like a real sleep.
class LateWakingPlatform : public VirtualPlatform {
  public:
    void PollInput(std::deque<KeyEvent>& keys, std::int64_t timeout_us) override {
        // A zero timeout passes unchanged, since a poll that does not wait cannot wake late.
        VirtualPlatform::PollInput(keys, timeout_us > 0 ? timeout_us + 1000 : timeout_us);
    }
};

TEST(TextConsole, ARunOfDelaysDoesNotDrift) {
    LateWakingPlatform platform;
    TextConsole console{platform};
    // The first delay ends at 41 ms. The second aims at 80 instead of 81, so it asks for 39 ms and
    // ends at 81. Just the last lateness remains after 100 delays; uncorrected, the total would be
    // 4100.
    for (int i = 0; i < 100; ++i) console.DelayMs(40);
    EXPECT_LE(platform.NowMs(), 4001) << "each delay gives back the previous one's lateness";
    EXPECT_GE(platform.NowMs(), 4000);
    // A delay after other work (here 50 ms) starts afresh and carries nothing over.
    platform.ScheduleText(platform.NowMs() + 50, "k");
    console.ReadKeyCode();
    const std::int64_t before = platform.NowMs();
    console.DelayMs(10);
    EXPECT_EQ(platform.NowMs() - before, 11);
}

// ReadLine, driven by typed keys: what it returns and what the row shows.
struct LineCase {
    const char* name;
    std::string keys;  // \x01.. control codes; "\0" + scan for extended keys
    // Entered first when not empty, because Ctrl-D and Ctrl-F copy from the line read before.
    std::string previous_line;
    std::string result;
    std::string row_prefix;  // row 1 text afterwards (before the line end when not ended)
};

TEST(TextConsole, ReadLineEditingKeys) {
    // Copying goes by position: after "x" over the earlier "abcd", Ctrl-F adds "bcd". Some
    // literals are split because a hex escape swallows any hex digits after it, as the c in
    // "\x13c". The string with a zero byte gives its length, since it would otherwise end there.
    const LineCase cases[] = {
        {"plain", "hello\r", "", "hello", ""},
        {"backspace", "helx\bp\r", "", "help", ""},
        {"ctrl-s is backspace",
         "ab\x13"
         "c\r",
         "", "ac", ""},
        {"backspace on empty", "\b\ba\r", "", "a", ""},
        {"esc removes all",
         "abc\x1b"
         "d\r",
         "", "d", ""},
        {"ctrl-a removes all",
         "abc\x01"
         "d\r",
         "", "d", ""},
        {"ctrl-d retypes the next", "\x04\x04\r", "xyz", "xy", ""},
        {"ctrl-f retypes the rest", "x\x06\r", "abcd", "xbcd", ""},
        {"ctrl-z and tab ignored", "a\x1a\tb\r", "", "ab", ""},
        {"extended keys and their scan codes dropped",
         std::string("a\0\x48"
                     "b\r",
                     5),
         "", "ab", ""},
        {"high codes kept", "\x82\xff\r", "", "\x82\xff", ""},
    };
    for (const LineCase& c : cases) {
        ConsoleFixture f;
        if (!c.previous_line.empty()) {
            f.platform.ScheduleText(0, c.previous_line + "\r");
            f.console.ReadLine();
        }
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            // A zero byte announces an extended key, and ++i takes the next byte as its scan code
            // so that it is not typed as text too.
            if (c.keys[i] == '\0') {
                f.platform.ScheduleScan(1, static_cast<std::uint8_t>(c.keys[++i]));
            } else {
                f.platform.ScheduleText(1, c.keys.substr(i, 1));
            }
        }
        EXPECT_EQ(f.console.ReadLine(), c.result) << c.name;
    }
}

TEST(TextConsole, ReadLineEchoAndTheLineEndInAOneRowWindow) {
    ConsoleFixture f;
    f.console.SetWindow(31, 13, 61, 13);
    f.platform.ScheduleText(0, "abc\bd");
    f.platform.ScheduleText(100, "\r");
    f.console.DelayMs(50);
    // nothing read yet: the echo appears only as the line input reads
    EXPECT_EQ(f.RowText(13, 31, 34), "    ");
    // Enter in a one-row window scrolls the row, so the echoed "abd" is gone when the call
    // returns.
    EXPECT_EQ(f.console.ReadLine(), "abd");
    EXPECT_EQ(f.RowText(13, 31, 61), std::string(31, ' '));
    EXPECT_EQ(f.console.Cursor().column, 31);
    EXPECT_EQ(f.console.Cursor().row, 13);
}

TEST(TextConsole, ReadLineHoldsAtMost126Characters) {
    ConsoleFixture f;
    f.platform.ScheduleText(0, std::string(130, 'q') + "\r");
    EXPECT_EQ(f.console.ReadLine(), std::string(126, 'q'));
    // The first Ctrl-F fills the line with the 126 earlier letters; the second one and the 'z'
    // find no room, yet Enter still ends the line.
    f.platform.ScheduleText(0,
                            "\x06"
                            "\x06"
                            "z\r");  // retyping stops at the limit too
    EXPECT_EQ(f.console.ReadLine(), std::string(126, 'q'));
}

TEST(TextConsole, ReadLineDropsAScanCodeLeftPending) {
    ConsoleFixture f;
    f.platform.ScheduleScan(0, 72);
    // This takes the 0 and leaves 72 pending. As a character 72 is 'H', so without the drop the
    // line would read "Hok".
    EXPECT_EQ(f.console.ReadKeyCode(), 0);
    f.platform.ScheduleText(1, "ok\r");
    EXPECT_EQ(f.console.ReadLine(), "ok");
}

TEST(TextConsole, BackspaceAfterTheFieldWentBlankStaysInTheFirstCell) {
    ConsoleFixture f;
    f.console.SetWindow(39, 12, 41, 12);
    // The third letter fills the field and blanks it, which puts the cursor back in column 39.
    // Both backspaces then shorten the line from "abc" to "a" without moving the cursor out of the
    // window.
    f.platform.ScheduleText(0, "abc\b\b\r");
    EXPECT_EQ(f.console.ReadLine(), "a");
    EXPECT_EQ(f.console.Cursor().column, 39);
    EXPECT_EQ(f.RowText(12, 39, 41), "   ");
}

}  // namespace
}  // namespace zarox
