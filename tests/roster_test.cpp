/*
 * Checks the scrolling roster line: its text, the frame drawn from a given start, the
 * back-and-forth movement of that start, and the visit that draws frames until a key arrives.
 * RosterFixture joins a console to a virtual platform, so keys are scheduled by millisecond and
 * elapsed time is read from NowMs. The tests set the scroll state, call DrawRosterFrame or
 * ShowRoster, then read back cells, cursor, attribute and state. DrawRosterFrame changes the start
 * as well as drawing from it, so a test that needs a particular start sets it before the call.
 */
#include "roster/roster.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/virtual_platform.h"
#include "screens/screen_table.h"

namespace zarox {
namespace {

struct RosterFixture {
    VirtualPlatform platform;
    // The console is built on the platform, and members are constructed in declaration order, so
    // platform must stay above it.
    TextConsole console{platform};
    RosterState roster;

    // Reads columns 7 to 73 of row 21, the 67 cells a full frame covers, without their attributes.
    std::string Window() const {
        std::string text;
        for (int column = 7; column <= 73; ++column)
            text.push_back(static_cast<char>(console.CharAt(column, 21)));
        return text;
    }
};

TEST(Roster, TextIsBuiltOfItsSections) {
    ASSERT_EQ(RosterText.size(), 253u);
    const struct {
        std::size_t from, to;  // 1-based, inclusive
        std::string_view starts_with;
    } sections[] = {{1, 6, "  ..  "},         {7, 15, "Zarox '98"}, {16, 21, "  ..  "},
                    {22, 41, "Prezident - "}, {42, 47, "  ..  "},   {48, 220, "Memberz - "},
                    {221, 226, "  ..  "},     {227, 253, "HQ - "}};
    for (const auto& s : sections) {
        const auto text = RosterText.substr(s.from - 1, s.to - s.from + 1);
        EXPECT_EQ(text.substr(0, s.starts_with.size()), s.starts_with) << s.from;
    }
    // The table counts from 1 but substr from 0, so characters 7 to 15 start at offset 6.
    EXPECT_EQ(RosterText.substr(6, 9), "Zarox '98");
    EXPECT_EQ(RosterText.substr(207, 13), "quomby (code)");
    EXPECT_EQ(RosterText.substr(240), "< 5550 1998 >");
    for (char ch : RosterText) EXPECT_TRUE(ch >= 32 && ch < 127);
    // The members: nine entries joined by a comma and two blanks.
    const auto members = RosterText.substr(57, 220 - 57);
    // The members start at offset 57 because the ten characters of the section's heading stand at
    // 48 to 57. Nine entries make eight joins.
    int joins = 0;
    for (std::size_t i = members.find(",  "); i != std::string_view::npos;
         i = members.find(",  ", i + 1))
        ++joins;
    EXPECT_EQ(joins, 8);
}

TEST(Roster, FramesAtTheEndsAndTheWrap) {
    // The 67 characters a frame drawn from each start shows: from 188 on the text runs out
    // before the window ends and goes on from its first character.
    const struct {
        int start;
        std::string_view window;
    } cases[] = {
        {1, "  ..  Zarox '98  ..  Prezident - Nightowl  ..  Memberz - Kryptik (A"},
        {2, " ..  Zarox '98  ..  Prezident - Nightowl  ..  Memberz - Kryptik (An"},
        {187, "),  Cinderix (Vga),  quomby (code)  ..  HQ - Nullzone < 5550 1998 >"},
        {188, ",  Cinderix (Vga),  quomby (code)  ..  HQ - Nullzone < 5550 1998 > "},
        {252, " >  ..  Zarox '98  ..  Prezident - Nightowl  ..  Memberz - Kryptik "},
        {253, ">  ..  Zarox '98  ..  Prezident - Nightowl  ..  Memberz - Kryptik ("},
    };
    for (const auto& [start, window] : cases) {
        RosterFixture f;
        f.roster.RosterScrollStart = static_cast<std::uint8_t>(start);
        DrawRosterFrame(f.console, f.roster, 7, 21, 67);
        EXPECT_EQ(f.Window(), window) << start;
        EXPECT_EQ(f.console.AttrAt(7, 21), 0x01);
        EXPECT_EQ(f.console.AttrAt(73, 21), 0x01);
        EXPECT_EQ(f.console.CharAt(74, 21), ' ') << "one blank left inside the bracket";
        EXPECT_EQ(f.console.CharAt(6, 21), ' ');
    }
    RosterFixture f;
    f.roster.RosterScrollStart = 188;
    DrawRosterFrame(f.console, f.roster, 7, 21, 67);
    // From start 188 the 67th cell would need character 188 + 66 = 254, one past the end of 253,
    // so it shows the first.
    EXPECT_EQ(f.console.CharAt(73, 21), RosterText[0]);
    // The draw above has already moved the start, so it is set afresh.
    f.roster.RosterScrollStart = 253;
    DrawRosterFrame(f.console, f.roster, 7, 21, 67);
    EXPECT_EQ(f.console.CharAt(7, 21), RosterText[252]);
    EXPECT_EQ(f.console.CharAt(8, 21), RosterText[0]);
}

TEST(Roster, AWholeCycleTurnsAtBothEndsShowingEachEndOnce) {
    RosterFixture f;
    std::vector<int> starts;
    // The start is noted before the draw, which advances it. 1010 frames exceed two cycles of 504,
    // so starts[i + 504] exists for each i below 504.
    for (int frame = 1; frame <= 1010; ++frame) {
        starts.push_back(f.roster.RosterScrollStart);
        DrawRosterFrame(f.console, f.roster, 7, 21, 67);
    }
    ASSERT_EQ(starts[0], 1);
    EXPECT_EQ(starts[186], 187);
    EXPECT_EQ(starts[252], 253);  // frame 253
    EXPECT_EQ(starts[253], 252);  // frame 254 moves back
    EXPECT_EQ(starts[504], 1);    // frame 505
    EXPECT_EQ(starts[505], 2);    // frame 506
    int ones = 0, ends = 0;
    for (std::size_t i = 0; i < 504; ++i) {
        EXPECT_GE(starts[i], 1);
        EXPECT_LE(starts[i], 253);
        ones += starts[i] == 1;
        ends += starts[i] == 253;
        EXPECT_EQ(starts[i + 504], starts[i]) << "a cycle is 504 frames";
    }
    // Neither end is repeated at a turn: 253 frames go up from 1 to 253 and 251 come down from 252
    // to 2, together 504.
    EXPECT_EQ(ones, 1);
    EXPECT_EQ(ends, 1);
}

TEST(Roster, CountBelowOneWritesNothingButStillMovesAndAdvances) {
    for (std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
        RosterFixture f;
        // Parking the cursor elsewhere makes the later check of column 7, row 21 prove that the
        // draw moved it.
        f.console.MoveCursor(1, 1);
        f.roster.RosterScrollStart = 10;
        DrawRosterFrame(f.console, f.roster, 7, 21, count);
        EXPECT_EQ(f.Window(), std::string(67, ' '));
        EXPECT_EQ(f.console.Cursor().column, 7);
        EXPECT_EQ(f.console.Cursor().row, 21);
        EXPECT_EQ(f.console.TextAttr() & 0x0F, 1);
        EXPECT_EQ(f.roster.RosterScrollStart, 11);
    }
}

TEST(Roster, ShowRosterDrawsAFrameEvery150MsUntilAKeyIsWaiting) {
    struct Case {
        std::int64_t key_at_ms;
        int frames;  // frames drawn
    };
    // The key test comes after each frame's delay: a key during frame n ends the visit then.
    const Case cases[] = {{0, 1}, {149, 1}, {150, 1}, {151, 2}, {1000, 7}};
    for (const Case& c : cases) {
        RosterFixture f;
        f.roster.RosterScrollStep = -1;  // left moving right last time: the visit starts alike
        f.platform.ScheduleText(c.key_at_ms, "q");
        ShowRoster(f.console, f.roster);
        EXPECT_EQ(f.platform.NowMs(), 150 * c.frames) << c.key_at_ms;
        EXPECT_EQ(f.roster.RosterScrollStart, c.frames + 1) << c.key_at_ms;
        // The last frame was drawn from start `frames`, far from the wrap.
        EXPECT_EQ(f.Window(), RosterText.substr(static_cast<std::size_t>(c.frames - 1), 67))
            << c.key_at_ms;
        EXPECT_FALSE(f.console.KeyWaiting());
        EXPECT_FALSE(f.console.Cursor().Visible());
        EXPECT_EQ(f.console.TextAttr() & 0x0F, 1);
    }
}

TEST(Roster, ShowRosterConsumesExactlyOneKeyCode) {
    RosterFixture f;
    f.platform.ScheduleScan(10, 72);
    f.platform.ScheduleText(10, "z");
    ShowRoster(f.console, f.roster);
    // The visit takes just the first code the scan key delivers, so 72 is still queued ahead of
    // the letter.
    EXPECT_EQ(f.console.ReadKeyCode(), 72);
    EXPECT_EQ(f.console.ReadKeyCode(), 'z');
}

TEST(Roster, ShowRosterStartsOnTheRosterImage) {
    RosterFixture f;
    f.platform.ScheduleText(0, "q");
    ShowRoster(f.console, f.roster);
    const ScreenImage& image = Image(ScreenId::ScrRoster);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // The one frame drawn before the key was noticed has replaced these cells of the
            // image.
            if (row == 21 && column >= 7 && column <= 73) continue;
            ASSERT_EQ(f.console.CharAt(column, row), image[CellOffset(column, row)])
                << column << "," << row;
        }
    }
}

}  // namespace
}  // namespace zarox
