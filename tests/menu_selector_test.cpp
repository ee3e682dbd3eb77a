/*
 * Checks the five-item menu selector by running it on a virtual console whose keys are scheduled
 * at fixed times. A fixture holds the platform, the console and a patterned background; each test
 * schedules its keys first and then calls Run, because Run returns only once a key has ended the
 * selector. The tests then read back the screen cells, the log of actions and the keys left in the
 * queue.
 */
#include "screens/menu_selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/virtual_platform.h"

namespace zarox {
namespace {

// Each label is 17 characters wide and starts with a blank, so the items cover columns 32 to 48
// and a scribbled first cell can be told from a repainted one.
const std::array<MenuItem, 5> kLabels{"   About Zarox   ", "  Zarox App '98  ", "   Member List   ",
                                      "  Music Options  ", "      Leave      "};

// Cells alternate a character byte and an attribute byte. No label contains '#' and no item is
// drawn in 0x2A, so a cell that holds them is not covered by an item.
ScreenImage PatternImage() {
    ScreenImage image{};
    for (std::size_t i = 0; i < image.size(); i += 2) {
        image[i] = '#';
        image[i + 1] = 0x2A;
    }
    return image;
}

struct SelectorFixture {
    VirtualPlatform platform;
    TextConsole console{platform};
    ScreenImage background = PatternImage();
    std::vector<int> actions;
    std::vector<int> highlighted_at_action;

    // The highlighted item as the screen shows it (11 on 1), 0 when none is.
    int Highlighted(int top_row = 16) const {
        // A second match turns the result into -1 and further matches keep it there, so two
        // highlighted items can't pass for one.
        int found = 0;
        for (int item = 1; item <= 5; ++item) {
            if (console.AttrAt(32, top_row + item - 1) == 0x1B) found = found ? -1 : item;
        }
        return found;
    }

    // The highlight is logged before `extra` runs, since `extra` may wipe the screen it is read
    // from.
    void Run(bool reshow = true, std::function<void(int)> extra = {}) {
        const MenuSelector menu{background, 32, 16, kLabels, reshow, [&, extra](int item) {
                                    highlighted_at_action.push_back(Highlighted());
                                    actions.push_back(item);
                                    if (extra) extra(item);
                                }};
        RunMenuSelector(console, menu);
    }
};

TEST(MenuSelector, StartDrawsTheItemsOverTheBackground) {
    SelectorFixture f;
    f.platform.ScheduleText(0, "\x1b");
    f.Run();
    for (int item = 1; item <= 5; ++item) {
        for (int i = 0; i < 17; ++i) {
            EXPECT_EQ(f.console.CharAt(32 + i, 15 + item), kLabels[item - 1][i]);
            EXPECT_EQ(f.console.AttrAt(32 + i, 15 + item), item == 1 ? 0x1B : 0x08);
        }
        // Columns 31 and 49 are the cells just beside a 17-wide item that starts at 32.
        EXPECT_EQ(f.console.CharAt(31, 15 + item), '#');
        EXPECT_EQ(f.console.AttrAt(49, 15 + item), 0x2A);
    }
    EXPECT_EQ(f.console.CharAt(32, 15), '#');
    EXPECT_EQ(f.console.TextAttr(), 0x08);
}

// A key script and the item highlighted when the selector ends with a final Esc.
TEST(MenuSelector, KeyTable) {
    struct Case {
        const char* name;
        std::vector<KeyEvent> keys;
        int highlighted;
    };
    // An extended key gives code 0 and then its scan code; 72 and 80 are also the characters 'H'
    // and 'P', which is why those capitals move the highlight too.
    const KeyEvent up{0, 72}, down{0, 80};
    const auto ch = [](char c) { return KeyEvent{static_cast<std::uint8_t>(c), 0}; };
    const Case cases[] = {
        {"up wraps from 1 to 5", {up}, 5},
        {"down", {down, down}, 3},
        {"down wraps from 5 to 1", {down, down, down, down, down}, 1},
        {"H moves up", {ch('H')}, 5},
        {"P moves down", {ch('P')}, 2},
        {"lower case h and p only redraw", {ch('h'), ch('p')}, 1},
        {"letters, digits, tab, backspace only redraw", {ch('x'), ch('7'), ch('\t'), ch('\b')}, 1},
        {"a function key only redraws", {KeyEvent{0, 59}}, 1},
        {"F10 (scan 68) only redraws", {KeyEvent{0, 68}}, 1},
        {"a raw 0 only redraws", {KeyEvent{0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SelectorFixture f;
        f.platform.ScheduleKeys(0, c.keys);
        f.platform.ScheduleText(1, "\x1b");
        f.Run();
        EXPECT_EQ(f.Highlighted(), c.highlighted) << c.name;
        EXPECT_TRUE(f.actions.empty()) << c.name;
        EXPECT_EQ(f.console.TextAttr(), 0x08) << c.name;
    }
}

TEST(MenuSelector, EveryKeyCodeRedrawsAllItems) {
    // While the selector waits, scribble over every item; the next key code, whatever it
    // is, must repaint all five.
    for (const KeyEvent key : {KeyEvent{'x', 0}, KeyEvent{0, 59}, KeyEvent{0, 72}}) {
        SelectorFixture f;
        f.platform.ScheduleKeys(100, {key});
        f.platform.ScheduleText(200, "\x1b");
        bool repainted = false;
        f.platform.OnAdvance([&](std::int64_t now_us) {
            if (now_us == 100'000) {
                for (int row = 16; row <= 20; ++row)
                    f.console.MoveCursor(32, row), f.console.WriteText("~");
            } else if (now_us == 200'000) {
                // By 200 ms the key has been handled, so a '~' still in column 32 means that its
                // row wasn't repainted.
                repainted = true;
                for (int row = 16; row <= 20; ++row)
                    repainted = repainted && f.console.CharAt(32, row) == ' ';
            }
        });
        f.Run();
        EXPECT_TRUE(repainted) << int(key.code) << "/" << int(key.scan);
        EXPECT_EQ(f.Highlighted(), key.scan == 72 ? 5 : 1) << "an arrow moves once";
    }
}

TEST(MenuSelector, EnterRunsTheActionAndComesBackOnItemOne) {
    for (bool reshow : {true, false}) {
        SelectorFixture f;
        // Two Downs lead from item 1 to item 3, and Enter runs that action. The Down at 10 ms then
        // gives item 2 only if the selector restarted on item 1; had it stayed on 3, the result
        // would be 4.
        f.platform.ScheduleScan(0, 80);
        f.platform.ScheduleScan(0, 80);
        f.platform.ScheduleText(0, "\r");
        f.platform.ScheduleScan(10, 80);  // after the action: from item 1 to item 2
        f.platform.ScheduleText(10, "\x1b");
        f.Run(reshow, [&](int) {
            // The action covers the screen; the selector must restore what it needs.
            f.console.ClearWindow();
        });
        ASSERT_EQ(f.actions, std::vector<int>{3});
        EXPECT_EQ(f.highlighted_at_action, std::vector<int>{3}) << "redraw before the action";
        EXPECT_EQ(f.Highlighted(), 2);
        // With `reshow` the background comes back; without it the cell cleared by the action stays
        // blank, though the items are redrawn either way.
        EXPECT_EQ(f.console.CharAt(1, 1), reshow ? '#' : ' ');
    }
}

TEST(MenuSelector, EnterOnTheLastItemLeavesWithoutAnAction) {
    SelectorFixture f;
    f.platform.ScheduleScan(0, 72);
    f.platform.ScheduleText(0, "\r");
    f.Run();
    EXPECT_TRUE(f.actions.empty());
    EXPECT_EQ(f.Highlighted(), 5);
    EXPECT_EQ(f.console.TextAttr(), 0x08);
    EXPECT_FALSE(f.console.KeyWaiting());
}

TEST(MenuSelector, EscLeavesFromAnyItem) {
    for (int downs = 0; downs < 5; ++downs) {
        SelectorFixture f;
        for (int i = 0; i < downs; ++i) f.platform.ScheduleText(0, "P");
        f.platform.ScheduleText(0, "\x1b");
        f.platform.ScheduleText(0, "left over");
        f.Run();
        EXPECT_EQ(f.Highlighted(), downs + 1);
        EXPECT_EQ(f.console.ReadKeyCode(), 'l') << "nothing read past the Esc";
    }
}

}  // namespace
}  // namespace zarox
