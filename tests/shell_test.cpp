// Scenarios of the program shell on the virtual backend: main menu, about page, music menu,
// closing credits, start-up and shutdown.

#include <gtest/gtest.h>

#include <string>

#include "runtime/program_exit.h"
#include "scenario_fixture.h"
#include "screens/screen_table.h"
#include "shell/closing_credits.h"
#include "shell/lifecycle.h"
#include "shell/main_menu.h"
#include "shell/music_menu.h"

namespace zarox {
namespace {

using testing::Scenario;
using testing::SteadyNoteModule;
using testing::WriteFile;

// Which of the five items at `top_row` is highlighted (11 on 1); 0 for none, -1 for several.
int Highlighted(const TextConsole& console, int top_row) {
    int found = 0;
    // Only column 32, the first column of a label, is sampled, so one cell stands for the whole
    // item. A second match turns the result into -1, and since -1 is non-zero too, a third match
    // leaves it there.
    for (int item = 1; item <= 5; ++item)
        if (console.AttrAt(32, top_row + item - 1) == 0x1B) found = found ? -1 : item;
    return found;
}

// Compares characters and attributes of the whole 80 by 25 screen with the stored image and stops
// at the first difference. The label area is exempt because the menu draws its items over the
// background there.
bool ShowsImageOutside(const TextConsole& console, ScreenId id, int first_row, int last_row) {
    const ScreenImage& image = Image(id);
    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            // The exempt area is a rectangle: columns 32 to 48 of the given rows. The cells left
            // and right of the labels on those same rows must still match the image.
            if (row >= first_row && row <= last_row && column >= 32 && column <= 48) continue;
            // A cell takes two bytes, the character at the offset and its attribute right after
            // it.
            const std::size_t at = CellOffset(column, row);
            if (console.Screen()[at] != image[at] || console.Screen()[at + 1] != image[at + 1])
                return false;
        }
    }
    return true;
}

class MainMenuTest : public Scenario {
  protected:
    // Console state each time the menu waits for a key, as (highlighted item, attr, cursor).
    struct Wait {
        int highlighted;
        std::uint8_t attr;
        bool cursor_visible;
        bool main_image;
        int window_right;
        int window_bottom;
    };
    std::vector<Wait> waits;
    // Records one Wait for each listed time, given in milliseconds while the callback receives
    // microseconds. The match is exact, so a time at which the clock never stops yields no entry;
    // the tests therefore list times at which a key is scheduled, and see the screen as it stood
    // before that key was handled. The list is captured by value because the callback runs after
    // this method has returned.
    void WatchMenuWaits(std::vector<std::int64_t> at_ms) {
        platform.OnAdvance([this, at_ms](std::int64_t now_us) {
            heard_ms_ = now_us / 1000;
            for (std::int64_t t : at_ms) {
                if (now_us == t * 1000) {
                    waits.push_back({Highlighted(console, 16), console.TextAttr(),
                                     console.Cursor().Visible(),
                                     ShowsImageOutside(console, ScreenId::ScrMainMenu, 16, 20),
                                     console.ActiveWindow().right, console.ActiveWindow().bottom});
                }
            }
        });
    }
    std::int64_t heard_ms_ = 0;
};

// One arrow key serves two readers here: it closes the roster, and its scan code 72 is then taken
// by the menu as Up. The highlight is back on item 1 by then, so Up wraps round to item 5.
TEST_F(MainMenuTest, LeavingTheMemberListWithUpHighlightsLeaveAtOnce) {
    // The letter P works as Down because its character code is 80, the same number as the scan
    // code of the Down arrow.
    platform.ScheduleText(0, "PP\r");   // to "Member List"
    platform.ScheduleScan(500, 72);     // leaves the roster; its 72 moves the menu up
    platform.ScheduleText(2000, "\r");  // Enter on "Leave"
    WatchMenuWaits({2000});
    MainMenu(program);
    // The assertion ends the test when nothing was recorded, so waits[0] below is not read from an
    // empty vector.
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].highlighted, 5);
    EXPECT_TRUE(waits[0].main_image);
    EXPECT_EQ(platform.NowMs(), 2000) << "Enter on Leave returns at once";
}

TEST_F(MainMenuTest, ALetterAfterTheAboutPageIsConsumed) {
    platform.ScheduleText(0, "\r");
    platform.ScheduleText(1000, "P");  // would move the highlight down if it reached the menu
    platform.ScheduleText(3000, "\x1b");
    WatchMenuWaits({3000});
    MainMenu(program);
    ASSERT_EQ(waits.size(), 1u);
    // Had the P reached the menu, the highlight would be on item 2.
    EXPECT_EQ(waits[0].highlighted, 1);
    EXPECT_TRUE(waits[0].main_image);
    EXPECT_EQ(waits[0].attr, 0x08);
    EXPECT_FALSE(waits[0].cursor_visible) << "the about page hides the prompt's cursor";
}

TEST_F(MainMenuTest, AboutPageShowsTheNewsletterAndThePrompt) {
    platform.ScheduleText(0, "\r");
    // The x closes the about page and the Esc behind it leaves the menu, both at 1000 ms. The
    // check at 500 ms thus falls while the page is open.
    platform.ScheduleText(1000, "x\x1b");
    // Without this flag the test would pass with none of the checks in the callback made, if the
    // clock never stopped at exactly 500 ms.
    bool seen = false;
    platform.OnAdvance([&](std::int64_t now_us) {
        if (now_us == 500'000) {
            seen = true;
            const ScreenImage& about = Image(ScreenId::ScrAbout);
            EXPECT_EQ(console.CharAt(2, 2), about[CellOffset(2, 2)]);
            EXPECT_EQ(RowText(23, 36, 44), "hit a key");
            EXPECT_FALSE(console.Cursor().Visible());
        }
    });
    MainMenu(program);
    EXPECT_TRUE(seen);
}

TEST_F(MainMenuTest, BackFromTheMusicMenuRestoresTheWholeBackground) {
    platform.ScheduleText(0, "PPP\r");
    // The two Esc keys are 500 ms apart so that the main menu has to wait again in between; that
    // wait at 1000 ms is the state being checked.
    platform.ScheduleText(500, "\x1b");   // leaves the music menu
    platform.ScheduleText(1000, "\x1b");  // leaves the main menu
    WatchMenuWaits({1000});
    MainMenu(program);
    ASSERT_EQ(waits.size(), 1u);
    EXPECT_EQ(waits[0].highlighted, 1);
    EXPECT_TRUE(waits[0].main_image);
    EXPECT_EQ(waits[0].attr, 0x08);
    EXPECT_FALSE(waits[0].cursor_visible);
}

TEST_F(MainMenuTest, EscOnTheFirstKeyLeavesAfterOneRedraw) {
    platform.ScheduleText(0,
                          "\x1b"
                          "left");
    MainMenu(program);
    EXPECT_EQ(Highlighted(console, 16), 1);
    EXPECT_TRUE(ShowsImageOutside(console, ScreenId::ScrMainMenu, 16, 20));
    // The l is the character right after the Esc, so the menu took exactly one key and did not
    // empty the queue on its way out.
    EXPECT_EQ(console.ReadKeyCode(), 'l');
    EXPECT_EQ(platform.NowMs(), 0);
}

TEST_F(MainMenuTest, MenuShowsItsLabelsOnRows16To20) {
    platform.ScheduleText(0, "\x1b");
    MainMenu(program);
    EXPECT_EQ(RowText(16, 32, 48), "   About Zarox   ");
    EXPECT_EQ(RowText(17, 32, 48), "  Zarox App '98  ");
    EXPECT_EQ(RowText(18, 32, 48), "   Member List   ");
    EXPECT_EQ(RowText(19, 32, 48), "  Music Options  ");
    EXPECT_EQ(RowText(20, 32, 48), "      Leave      ");
    // Row 17 holds the second item, which is not highlighted at the start and so keeps the plain
    // attribute 0x08.
    EXPECT_EQ(console.AttrAt(32, 17), 0x08);
}

class MusicMenuTest : public Scenario {
  protected:
    void SetUp() override {
        WriteFile("zrx-info.da1", SteadyNoteModule(49));
        WriteFile("zrx-info.da2", SteadyNoteModule(61));  // an octave higher
        // Note 37 is twelve semitones below the 49 of the first tune, so it sounds at half the
        // frequency, as 61 sounds at double.
        WriteFile("zrx-info.da4", SteadyNoteModule(37));  // da3 is missing
    }
};

// Each choice puts the highlight back on item 1, so the number of P keys is counted from the top
// every time: one for item 2, two for item 3, three for item 4.
TEST_F(MusicMenuTest, ChoosingTunesSwitchesTheMusic) {
    tunes.TuneLoad("zrx-info.da1");
    tunes.TunePlay();
    platform.ScheduleText(1000, "P\r");    // Crisis
    platform.ScheduleText(2000, "PP\r");   // Rage: its file is missing
    platform.ScheduleText(3000, "PPP\r");  // Darkness
    platform.ScheduleText(4000, "\x1b");
    MusicMenu(console, tunes);
    // The measuring windows open 200 ms after a switch to keep the change itself out of the count.
    // Only ratios between tunes are compared, so the test needs no absolute frequency.
    const double first = CrossingsPerSecond(200, 1000);
    const double second = CrossingsPerSecond(1200, 2000);
    const double fourth = CrossingsPerSecond(3200, 4000);
    EXPECT_GT(Rms(200, 1000), 1000);
    EXPECT_NEAR(second / first, 2.0, 0.1);
    EXPECT_LT(Rms(2100, 3000), 1.0) << "a missing tune means silence";
    EXPECT_NEAR(fourth / first, 0.5, 0.05);
    EXPECT_TRUE(tunes.Running());
}

TEST_F(MusicMenuTest, ChoosingThePlayingTuneRestartsIt) {
    tunes.TuneLoad("zrx-info.da1");
    tunes.TunePlay();
    platform.ScheduleText(1000, "\r");
    platform.ScheduleText(2000, "\x1b");
    MusicMenu(console, tunes);
    // The rate is also the index of the sample heard at 1000 ms, when Enter restarts the tune, and
    // a twentieth of it is 50 ms. At 44100 Hz, for instance, samples 0 to 2204 are compared with
    // 44100 to 46304. The Esc at 2000 ms keeps the menu running long enough for those samples to
    // exist.
    const auto rate = static_cast<std::size_t>(audio.RateHz());
    // The first 50 ms after the restart sound like the first 50 ms of the tune.
    const std::vector<std::int16_t> start(heard.begin(), heard.begin() + long(rate / 20));
    const auto restart = heard.begin() + long(rate);
    const std::vector<std::int16_t> again(restart, restart + long(rate / 20));
    EXPECT_EQ(start, again);
}

TEST_F(MusicMenuTest, AfterATuneTheHighlightIsOnItemOneAndOnlyTheItemsAreRedrawn) {
    platform.ScheduleText(0, "PP");
    platform.ScheduleText(500, "\r");
    // Down and Esc become available at the same moment, in this order. The callback at 1000 ms
    // still sees item 1; the Down then moves to item 2, which is what the screen shows after the
    // menu has returned.
    platform.ScheduleScan(1000, 80);
    platform.ScheduleText(1000, "\x1b");
    std::vector<int> highlighted;
    platform.OnAdvance([&](std::int64_t now_us) {
        if (now_us == 500'000) {
            // Before the tune is chosen: it stays, since no background follows an action.
            console.MoveCursor(1, 1);
            console.WriteText("scribble");
        }
        if (now_us == 1'000'000) highlighted.push_back(Highlighted(console, 18));
    });
    MusicMenu(console, tunes);
    // Comparing with a one-element vector checks both the value and that the callback saw that
    // moment exactly once.
    EXPECT_EQ(highlighted, std::vector<int>{1});
    EXPECT_EQ(Highlighted(console, 18), 2) << "one Down from item 1";
    EXPECT_EQ(RowText(1, 1, 8), "scribble");
    EXPECT_EQ(RowText(22, 32, 48), "  Quit to Main   ");
}

TEST_F(MusicMenuTest, MovingOrLeavingNeverChangesTheMusicAndReentryStartsOnItemOne) {
    tunes.TuneLoad("zrx-info.da2");
    tunes.TunePlay();
    // Four Downs reach item 5, the Up goes to 4 and the Down back to 5, so the Enter at 200 ms
    // lands on the item that leaves.
    platform.ScheduleText(0, "PPPP");
    platform.ScheduleScan(100, 72);
    platform.ScheduleScan(150, 80);
    platform.ScheduleText(200, "\r");  // "Quit to Main"
    MusicMenu(console, tunes);
    EXPECT_TRUE(ShowsImageOutside(console, ScreenId::ScrMusic, 18, 22));
    platform.ScheduleText(1000, "\x1b");
    bool first_item = false;
    platform.OnAdvance([&](std::int64_t now_us) {
        if (now_us == 1'000'000) first_item = Highlighted(console, 18) == 1;
    });
    MusicMenu(console, tunes);
    EXPECT_TRUE(first_item);
    EXPECT_GT(Rms(0, 1000), 1000);
    // A steady note has the same crossing rate in the whole second as in its middle part; a switch
    // to another tune along the way would push the ratio away from 1.
    EXPECT_NEAR(CrossingsPerSecond(0, 1000) / CrossingsPerSecond(100, 900), 1.0, 0.05);
    EXPECT_TRUE(tunes.Running());
}

TEST_F(MainMenuTest, EscLeavesTheMemberListButNotTheMenu) {
    platform.ScheduleText(0, "PP\r");
    // The roster consumes this Esc. If it also ended the menu, no wait would be recorded at 2000
    // ms.
    platform.ScheduleText(500, "\x1b");
    platform.ScheduleText(2000, "\x1b");
    WatchMenuWaits({2000});
    MainMenu(program);
    ASSERT_EQ(waits.size(), 1u) << "the menu came back and waited for another key";
    EXPECT_EQ(waits[0].highlighted, 1);
    EXPECT_TRUE(waits[0].main_image);
}

TEST_F(MainMenuTest, OnlyTheApplicationIsAnnouncedAndBeforeItsIntroPage) {
    // About, member list, music menu, then the application: one announcement, made while
    // the menu was still on the screen.
    platform.ScheduleText(0, "\r");
    platform.ScheduleText(1000, "k");
    platform.ScheduleText(2000, "PP\r");
    platform.ScheduleText(3000, "k");
    platform.ScheduleText(4000, "PPP\r");
    platform.ScheduleText(5000, "\x1b");
    platform.ScheduleText(6000, "P\r");
    platform.ScheduleText(7000, "k");  // the intro
    platform.ScheduleText(8000, "\r\r\r\r\r\rnnn\r\r\r\r\r");
    platform.ScheduleText(9000, "k");  // the closing page
    platform.ScheduleText(10000, "\x1b");
    std::vector<std::int64_t> begun_ms;
    std::vector<bool> menu_shown;
    // The hook stores the time and the state of the screen together, so the size check on begun_ms
    // below also covers menu_shown[0].
    program.application_begun = [&] {
        begun_ms.push_back(platform.NowMs());
        menu_shown.push_back(ShowsImageOutside(console, ScreenId::ScrMainMenu, 16, 20));
    };
    MainMenu(program);
    ASSERT_EQ(begun_ms.size(), 1u);
    EXPECT_EQ(begun_ms[0], 6000);
    EXPECT_TRUE(menu_shown[0]);
}

TEST_F(MainMenuTest, AfterEveryEntryTheNextStartsWithTheWholeScreenGreyOnBlackAndNoCursor) {
    // About, member list (leaves blue), application (leaves white, all N), music menu; the
    // state at the menu's next wait is what the next entry starts with.
    platform.ScheduleText(0, "\r");
    platform.ScheduleText(1000, "k");
    platform.ScheduleText(2000, "PP\r");
    platform.ScheduleText(3000, "k");
    platform.ScheduleText(4000, "P\r");
    platform.ScheduleText(5000, "k");  // the intro
    platform.ScheduleText(6000, "\r\r\r\r\r\rnnn\r\r\r\r\r");
    platform.ScheduleText(7000, "k");  // the closing page
    platform.ScheduleText(8000, "PPP\r");
    platform.ScheduleText(9000, "\x1b");
    platform.ScheduleText(9500, "\x1b");
    // Each time is that of the first key after a page has closed: about, member list, application
    // and music menu in turn. Times inside a page, such as 5000 for the intro, would catch that
    // page instead of the menu.
    WatchMenuWaits({2000, 4000, 8000, 9500});
    MainMenu(program);
    ASSERT_EQ(waits.size(), 4u);
    for (const Wait& wait : waits) {
        EXPECT_EQ(wait.attr, 0x08);
        EXPECT_FALSE(wait.cursor_visible);
        // A page that narrowed the text window and did not restore it would show up here, even
        // with the right picture on the screen.
        EXPECT_EQ(wait.window_right, 80);
        EXPECT_EQ(wait.window_bottom, 25);
        EXPECT_EQ(wait.highlighted, 1);
    }
}

class CreditsTest : public Scenario {};

// A letter takes 40 ms. The 15 letters of the first line give 600 ms to type and 600 ms to erase,
// with a pause of 900 ms between, and the 9 letters of the second line give 360 ms. Erasing
// changes only the attribute, so the characters stay in screen memory.
TEST_F(CreditsTest, TypesErasesAndSignsInTime) {
    console.SetTextColor(8);
    console.WriteText("menu leftovers");
    struct Snapshot {
        std::int64_t at_ms;
        std::string row;  // columns 33-47
        std::uint8_t attr_33;
    };
    std::vector<Snapshot> snapshots;
    platform.OnAdvance([&](std::int64_t now_us) {
        snapshots.push_back({now_us / 1000, RowText(12, 33, 47), console.AttrAt(33, 12)});
    });
    ClosingCredits(console, tunes);
    EXPECT_EQ(platform.NowMs(), 600 + 900 + 600 + 360);
    // Finds the first snapshot taken at exactly that time. A missing one is reported with
    // ADD_FAILURE because the fatal assertions return without a value, which a lambda returning a
    // Snapshot cannot do.
    const auto at = [&](std::int64_t ms) {
        for (const Snapshot& s : snapshots)
            if (s.at_ms == ms) return s;
        ADD_FAILURE() << "no snapshot at " << ms;
        return Snapshot{};
    };
    // A letter is written first and its 40 ms follow, so the snapshot at 40 ms shows one letter
    // and the one at 80 ms shows two.
    EXPECT_EQ(at(40).row, "c              ");
    EXPECT_EQ(at(80).row, "co             ");
    EXPECT_EQ(at(600).row, "coded by quomby");
    EXPECT_EQ(at(600).attr_33, 0x0F);
    EXPECT_EQ(at(1500).row, "coded by quomby");
    EXPECT_EQ(at(1540).attr_33, 0x00) << "erased letter by letter from the left";
    EXPECT_EQ(console.AttrAt(34, 12), 0x00);
    EXPECT_EQ(at(2100).row, "coded by quomby");  // still there, but black on black
    // The second line covers only columns 36 to 44. The remains of the first line on both sides
    // must not be white, or they would be visible again.
    for (int column = 33; column <= 47; ++column)
        EXPECT_EQ(console.AttrAt(column, 12) == 0x0F, column >= 36 && column <= 44);
    EXPECT_EQ(RowText(12, 36, 44), "zarox '98");
    EXPECT_EQ(RowText(1, 1, 80), std::string(80, ' ')) << "the screen was cleared black";
    // The mask keeps the three background bits, so the text colour of the blank cell does not
    // matter.
    EXPECT_EQ(console.AttrAt(1, 1) & 0x70, 0x00) << "blank on black";
    EXPECT_EQ(console.TextAttr(), 0x0F);
    EXPECT_EQ(console.Cursor().column, 1);
    EXPECT_EQ(console.Cursor().row, 1);
    EXPECT_FALSE(console.Cursor().Visible());
    EXPECT_FALSE(console.KeyWaiting());
}

TEST_F(CreditsTest, WithoutMusicTheCreditsLookAndLastTheSame) {
    // The keys arrive while the credits are running, yet the duration stays at 2460 ms and the
    // first of them can still be read afterwards: the credits neither wait for keys nor discard
    // them.
    platform.ScheduleText(100, "keys are left unread");
    ClosingCredits(console, tunes);
    EXPECT_EQ(platform.NowMs(), 2460);
    EXPECT_EQ(tunes.FadeLevel(), 0);
    EXPECT_EQ(console.ReadKeyCode(), 'k');
}

class LifecycleTest : public Scenario {};

TEST_F(LifecycleTest, EscAndLeaveEndTheSameWayAndTheFadeIsCutAbout36StepsIn) {
    // Each way of leaving gets its own platform, console and player, so clock, screen and key
    // queue start afresh and the end times can be compared directly.
    for (const char* keys : {"\x1b", "PPPP\r"}) {
        VirtualPlatform run_platform;
        TextConsole run_console{run_platform};
        ManualAudioOutput run_audio;
        TunePlayer run_tunes{run_audio};
        Program run_program{run_console, run_tunes};
        WriteFile("zrx-info.da1", SteadyNoteModule(49));
        int level_at_stop = -1;
        std::int64_t last_ms = 0;
        // Audio is pulled up to the same moment as the clock, which keeps the tune and its fade in
        // step with the screen. The last call before RunZarox returns leaves the final time and
        // fade level in the two variables.
        run_platform.OnAdvance([&](std::int64_t now_us) {
            run_audio.PullUntilMs(static_cast<std::uint64_t>(now_us / 1000));
            last_ms = now_us / 1000;
            level_at_stop = run_tunes.FadeLevel();
        });
        run_platform.ScheduleText(100, keys);
        EXPECT_EQ(RunZarox(run_program, {}), 0);
        // The key comes at 100 ms, the credits take 2460 ms and the shutdown a further 2000 ms,
        // which makes 4560.
        EXPECT_EQ(last_ms, 100 + 2460 + 2000);
        EXPECT_NEAR(level_at_stop, 36, 1);
        EXPECT_FALSE(run_tunes.Running());
        EXPECT_FALSE(run_tunes.Loaded());
        for (int row = 1; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column) {
                ASSERT_EQ(run_console.CharAt(column, row), ' ');
                ASSERT_EQ(run_console.AttrAt(column, row), 0x0F);
            }
        EXPECT_TRUE(run_console.Cursor().Visible());
        EXPECT_EQ(run_console.Cursor().column, 1);
        // The blank screen must have been presented as well, not just written to the console's
        // memory.
        EXPECT_EQ(run_platform.PresentedScreen(), run_console.Screen());
    }
}

TEST_F(LifecycleTest, StartsSilentWithoutTheFirstTuneAndTheMusicMenuStillWorks) {
    WriteFile("zrx-info.da2", SteadyNoteModule(61));
    platform.ScheduleText(0, "PPP\r");   // music menu
    platform.ScheduleText(1000, "P\r");  // Crisis
    // The first Esc leaves the music menu and the second the main menu.
    platform.ScheduleText(2000, "\x1b\x1b");
    EXPECT_EQ(RunZarox(program, {}), 0);
    EXPECT_LT(Rms(0, 1000), 1.0);
    EXPECT_GT(Rms(1200, 2000), 1000);
}

TEST_F(LifecycleTest, IdentificationLineOnlyWithSlashHashLast) {
    // The cases amount to asking whether the last word of the command line is exactly "/#". Blanks
    // separate words even inside one argument, so "a /#" counts, and trailing blanks are ignored,
    // while "/#/#" is a single different word.
    const struct {
        std::vector<std::string> args;
        bool wanted;
    } cases[] = {{{}, false},          {{"/#"}, true},    {{"x", "/#"}, true},
                 {{"/#", "x"}, false}, {{"a /#"}, true},  {{"/#\t"}, true},
                 {{"/# "}, true},      {{"/#/#"}, false}, {{"#"}, false}};
    for (const auto& c : cases) EXPECT_EQ(WantsIdentification(c.args), c.wanted);
}

TEST_F(LifecycleTest, SlashHashWritesTheIdentificationBeforeTheMenu) {
    for (bool with_hash : {true, false}) {
        VirtualPlatform run_platform;
        TextConsole run_console{run_platform};
        ManualAudioOutput run_audio;
        TunePlayer run_tunes{run_audio};
        Program run_program{run_console, run_tunes};
        // Recording has to be on before the run, since the test looks at the very first screen
        // presented.
        run_platform.RecordPresents();
        run_platform.ScheduleText(10, "\x1b");
        const std::vector<std::string> args =
            with_hash ? std::vector<std::string>{"/#"} : std::vector<std::string>{};
        EXPECT_EQ(RunZarox(run_program, args), 0);
        const std::string line = "- " + TunePlayer::Identification();
        const ScreenImage& first = run_platform.PresentedScreens().front();
        std::string row;
        // Characters sit at the even offsets of the image, starting with the top left cell, so
        // this reads the beginning of row 1.
        for (std::size_t i = 0; i < line.size(); ++i) row.push_back(char(first[2 * i]));
        EXPECT_EQ(row == line, with_hash);
        EXPECT_EQ(first[1], 0x07) << "in the colours current at start";
        // Then the menu as usual.
        EXPECT_EQ(run_platform.PresentedScreens()[with_hash ? 1 : 0][CellOffset(32, 16) + 1], 0x1B);
    }
}

TEST_F(LifecycleTest, CtrlBreakInTheMenuEndsWith255) {
    platform.ScheduleBreak(500);
    try {
        RunZarox(program, {});
        // Reached only when RunZarox returns normally; the break is expected to leave it as a
        // ProgramExit exception, which carries the exit code and the text to print.
        FAIL() << "no break";
    } catch (const ProgramExit& exit) {
        EXPECT_EQ(exit.exit_code, 255);
        EXPECT_EQ(exit.message, "^C\r\n");
    }
}

}  // namespace
}  // namespace zarox
