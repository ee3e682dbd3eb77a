/*
 * Checks the cursor shapes, centred text and the animated key prompt on a virtual console, with
 * virtual time so that delays can be measured exactly. Keys and breaks are scheduled before the
 * prompt is called, since the call runs the clock forward until a key lets it return. What it
 * drew, when it ended and which key codes it left are then read from the platform and the console.
 */
#include "screens/prompts.h"

#include <gtest/gtest.h>

#include <string>

#include "console/virtual_platform.h"
#include "runtime/program_exit.h"

namespace zarox {
namespace {

struct PromptFixture {
    VirtualPlatform platform;
    TextConsole console{platform};
};

TEST(Prompts, CursorShapes) {
    PromptFixture f;
    HideCursor(f.console);
    EXPECT_EQ(f.console.Cursor().start_line, 32);
    EXPECT_EQ(f.console.Cursor().end_line, 0);
    EXPECT_FALSE(f.console.Cursor().Visible());
    ShowCursor(f.console);
    EXPECT_EQ(f.console.Cursor().start_line, 11);
    EXPECT_EQ(f.console.Cursor().end_line, 12);
}

TEST(Prompts, WriteCenteredDropsTheRemainder) {
    struct Case {
        std::string text;
        int first_column;
    };
    // The first column is 40 minus half the length, rounded down: 9 characters give 40 - 4 = 36,
    // and a single one gives 40 - 0 = 40.
    const Case cases[] = {{"hit a key", 36}, {"0123456789", 35}, {"[y/n]", 38}, {"x", 40}};
    for (const Case& c : cases) {
        PromptFixture f;
        WriteCentered(f.console, 20, 40, c.text);
        EXPECT_EQ(f.console.CharAt(c.first_column, 20), static_cast<std::uint8_t>(c.text[0]))
            << c.text;
        EXPECT_EQ(f.console.CharAt(c.first_column - 1, 20), ' ') << c.text;
    }
}

TEST(Prompts, WriteCenteredOfALongTextWritesAtTheCursor) {
    PromptFixture f;
    // From column 5, 76 of the 80 characters fill row 3 and the last four land in columns 1 to 4
    // of row 4.
    f.console.MoveCursor(5, 3);
    WriteCentered(f.console, 20, 40, std::string(80, 'w'));  // column 0: the move does nothing
    EXPECT_EQ(f.console.CharAt(5, 3), 'w');
    EXPECT_EQ(f.console.CharAt(4, 4), 'w');  // wrapped onto the next row
    EXPECT_EQ(f.console.CharAt(1, 20), ' ');
}

TEST(Prompts, WaitKeyPromptDrawsItsFramesAndLeavesItsState) {
    PromptFixture f;
    f.console.SetTextBackground(0);
    // The key falls in frame 2, yet the prompt runs on to the end of frame 4, so the mark left on
    // the screen is the backslash in 0x03.
    f.platform.ScheduleText(150, "k");
    WaitKeyPrompt(f.console);
    const std::string hit = "hit a key";
    for (std::size_t i = 0; i < hit.size(); ++i) {
        EXPECT_EQ(f.console.CharAt(36 + static_cast<int>(i), 23), hit[i]);
        EXPECT_EQ(f.console.AttrAt(36 + static_cast<int>(i), 23), 0x08);
    }
    EXPECT_EQ(f.console.CharAt(39, 24), '[');
    EXPECT_EQ(f.console.AttrAt(39, 24), 0x08);
    EXPECT_EQ(f.console.CharAt(41, 24), ']');
    EXPECT_EQ(f.console.CharAt(40, 24), '\\');
    EXPECT_EQ(f.console.AttrAt(40, 24), 0x03);
    EXPECT_EQ(f.console.TextAttr(), 0x0F);
    EXPECT_TRUE(f.console.Cursor().Visible());
    EXPECT_EQ(f.console.Cursor().column, 41);
    EXPECT_EQ(f.console.Cursor().row, 24);
}

TEST(Prompts, WaitKeyPromptEndsOnlyAfterAWholeCycle) {
    struct Case {
        std::int64_t key_at_ms;
        std::int64_t ends_at_ms;
    };
    // Each frame is 100 ms; the key test comes after frame 4's delay only.
    const Case cases[] = {{0, 400}, {50, 400}, {399, 400}, {400, 400}, {401, 800}, {1234, 1600}};
    // A key due exactly at a test still counts: 400 ends at 400, while 401 misses it and waits for
    // the test at 800. 1234 falls in the fourth cycle, which ends at 1600.
    for (const Case& c : cases) {
        PromptFixture f;
        f.platform.ScheduleText(c.key_at_ms, "k");
        WaitKeyPrompt(f.console);
        EXPECT_EQ(f.platform.NowMs(), c.ends_at_ms) << "key at " << c.key_at_ms;
    }
}

TEST(Prompts, WaitKeyPromptShowsEachMarkInItsColour) {
    PromptFixture f;
    f.platform.ScheduleText(1000, "k");
    struct Frame {
        std::int64_t ends_at_ms;
        std::uint8_t mark;
        std::uint8_t attr;
    };
    // Each mark is presented before its 100 ms delay; look when each delay ends.
    const Frame expected[] = {
        {100, '|', 0x01}, {200, '/', 0x09}, {300, '-', 0x0B}, {400, '\\', 0x03}};
    int index = 0;
    f.platform.OnAdvance([&](std::int64_t now_us) {
        // Later cycles still call this, so the bound must be tested before `expected[index]` is
        // read.
        if (index < 4 && now_us / 1000 == expected[index].ends_at_ms) {
            EXPECT_EQ(f.platform.PresentedScreen()[CellOffset(40, 24)], expected[index].mark);
            EXPECT_EQ(f.platform.PresentedScreen()[CellOffset(40, 24) + 1], expected[index].attr);
            ++index;
        }
    });
    WaitKeyPrompt(f.console);
    EXPECT_EQ(index, 4);
}

TEST(Prompts, CtrlBreakDuringThePromptActsAtTheNextFramesWrite) {
    PromptFixture f;
    f.platform.ScheduleBreak(150);  // during frame 2's delay
    try {
        WaitKeyPrompt(f.console);
        FAIL() << "no break";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.exit_code, 255);
    }
    EXPECT_EQ(f.platform.NowMs(), 200) << "frame 2's delay runs out first";
    EXPECT_EQ(f.console.CharAt(40, 24), '/') << "frame 3's mark is not written";
}

TEST(Prompts, WaitKeyPromptConsumesOneKeyCode) {
    PromptFixture f;
    f.platform.ScheduleText(50, "abc");
    WaitKeyPrompt(f.console);
    EXPECT_EQ(f.console.ReadKeyCode(), 'b');
    EXPECT_EQ(f.console.ReadKeyCode(), 'c');

    // The prompt takes one key code, not one key: an arrow gives 0 and then 72, and only the 0 is
    // consumed. A caller that goes on to read text would find 72 waiting and take it for 'H'.
    PromptFixture arrow;
    arrow.platform.ScheduleScan(50, 72);
    WaitKeyPrompt(arrow.console);
    EXPECT_TRUE(arrow.console.KeyWaiting());
    EXPECT_EQ(arrow.console.ReadKeyCode(), 72);
}

}  // namespace
}  // namespace zarox
