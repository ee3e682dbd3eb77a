/*
 * Pins down the colour parameters that terminals receive for the sixteen VGA colours. In each of
 * the three colour modes, foreground and background parameters are appended to a string and
 * compared with literal tables, so a changed palette entry or index shows up by its colour number.
 * The nearest-colour search and the choice of mode from the environment are checked on their own.
 * The appenders add to the string they are given, which is why the table loops use a fresh string
 * per call.
 */
#include "console/vga_palette.h"

#include <gtest/gtest.h>

#include <string>

namespace zarox {
namespace {

// Passes -1, an unknown previous colour, and still expects no bold reset: in this mode only the
// RGB triple is written. Colour 6 is the exception in the dark half, with green halved to 85,
// which makes it brown instead of dark yellow.
TEST(VgaPalette, TrueColourIsThePaletteExactly) {
    const char* expected[16] = {
        "38;2;0;0;0",     "38;2;0;0;170",    "38;2;0;170;0",    "38;2;0;170;170",
        "38;2;170;0;0",   "38;2;170;0;170",  "38;2;170;85;0",   "38;2;170;170;170",
        "38;2;85;85;85",  "38;2;85;85;255",  "38;2;85;255;85",  "38;2;85;255;255",
        "38;2;255;85;85", "38;2;255;85;255", "38;2;255;255;85", "38;2;255;255;255",
    };
    for (int colour = 0; colour < 16; ++colour) {
        std::string params;
        AppendForegroundParams(params, ColourMode::kTrueColour, colour, -1);
        EXPECT_EQ(params, expected[colour]) << colour;
        std::string background;
        AppendBackgroundParams(background, ColourMode::kTrueColour, colour);
        // Foreground and background differ only in the first digit, so "38;2;0;0;170" becomes
        // "48;2;0;0;170".
        EXPECT_EQ(background, "4" + std::string(expected[colour]).substr(1)) << colour;
    }
}

// Cube entries are 16 + 36r + 6g + b with levels 0 to 5. Colour 6 is (170, 85, 0), levels 3, 1 and
// 0, so 16 + 108 + 6 = 130. Grey 170 goes to 248, whose value 168 is closer than the cube's 175.
TEST(VgaPalette, Xterm256UsesTheNearestFixedColour) {
    // 0xAA is nearest the cube level 0xAF, 0x55 nearest 0x5F; the greys fall on the ramp.
    const int expected[16] = {16,  19, 34, 37, 124, 127, 130, 248,
                              240, 63, 83, 87, 203, 207, 227, 231};
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(NearestXterm256(kVgaPalette[colour]), expected[colour]) << colour;
        std::string params;
        AppendForegroundParams(params, ColourMode::kXterm256, colour, -1);
        EXPECT_EQ(params, "38;5;" + std::to_string(expected[colour])) << colour;
        std::string background;
        AppendBackgroundParams(background, ColourMode::kXterm256, colour);
        EXPECT_EQ(background, "48;5;" + std::to_string(expected[colour])) << colour;
    }
}

// Terminals let users restyle indices 0 to 15, so a match there would have no dependable colour.
// The grid takes 16 reds by 6 greens with blue at 0.
TEST(VgaPalette, NearestXterm256NeverPicksTheThemedSixteen) {
    for (int red = 0; red < 256; red += 17) {
        for (int green = 0; green < 256; green += 51) {
            const Rgb colour{static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green), 0};
            const int index = NearestXterm256(colour);
            EXPECT_GE(index, 16);
            EXPECT_LE(index, 255);
        }
    }
}

// VGA numbers give blue bit 0 and red bit 2, while ANSI has them the other way round: VGA 1
// becomes 34 and VGA 4 becomes 31. Colours 8 to 15 move to the 90 and 100 ranges.
TEST(VgaPalette, AnsiSixteenSwapsBlueAndRed) {
    struct Case {
        int colour;
        int previous;
        const char* foreground;
        const char* background;
    };
    // The first sixteen rows use a dark previous colour, so none of them expects the "22" prefix.
    const Case cases[] = {
        {0, 7, "30", "40"},
        {1, 7, "34", "44"},
        {2, 7, "32", "42"},
        {3, 7, "36", "46"},
        {4, 7, "31", "41"},
        {5, 7, "35", "45"},
        {6, 7, "33", "43"},
        {7, 1, "37", "47"},
        {8, 7, "90", "100"},
        {9, 7, "94", "104"},
        {10, 7, "92", "102"},
        {11, 7, "96", "106"},
        {12, 7, "91", "101"},
        {13, 7, "95", "105"},
        {14, 7, "93", "103"},
        {15, 7, "97", "107"},
        // Dark after bright (or after an unknown colour) clears the bold that consoles use
        // for bright colours.
        {1, 9, "22;34", "44"},
        {7, -1, "22;37", "47"},
    };
    for (const Case& c : cases) {
        std::string foreground;
        AppendForegroundParams(foreground, ColourMode::kAnsi16, c.colour, c.previous);
        EXPECT_EQ(foreground, c.foreground) << c.colour << " after " << c.previous;
        std::string background;
        AppendBackgroundParams(background, ColourMode::kAnsi16, c.colour);
        EXPECT_EQ(background, c.background) << c.colour;
    }
}

TEST(VgaPalette, ParamsAreJoinedWithSemicolons) {
    std::string params;
    // Repeating colour 14 still writes its parameter, and the second call supplies the semicolon
    // because the string already holds text.
    AppendForegroundParams(params, ColourMode::kAnsi16, 14, 14);
    AppendBackgroundParams(params, ColourMode::kAnsi16, 1);
    EXPECT_EQ(params, "93;44");
}

// A recognised COLORTERM wins over TERM and is matched without regard to case. An unrecognised one
// such as "yes" leaves the decision to TERM.
TEST(VgaPalette, ChoosesTheModeFromTheEnvironment) {
    struct Case {
        const char* colorterm;
        const char* term;
        ColourMode mode;
    };
    const Case cases[] = {
        {"truecolor", "xterm-256color", ColourMode::kTrueColour},
        {"24bit", "xterm", ColourMode::kTrueColour},
        {"TrueColor", "screen", ColourMode::kTrueColour},
        {"", "xterm-direct", ColourMode::kTrueColour},
        {"", "xterm-kitty", ColourMode::kTrueColour},
        {"", "alacritty", ColourMode::kTrueColour},
        {"", "foot-extra", ColourMode::kTrueColour},
        {"", "xterm-256color", ColourMode::kXterm256},
        {"", "screen-256color", ColourMode::kXterm256},
        {"yes", "tmux-256color", ColourMode::kXterm256},
        {"", "xterm", ColourMode::kAnsi16},
        {"", "linux", ColourMode::kAnsi16},
        {"", "vt100", ColourMode::kAnsi16},
        {"", "", ColourMode::kAnsi16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseColourMode(c.colorterm, c.term), c.mode)
            << "COLORTERM=" << c.colorterm << " TERM=" << c.term;
    }
}

}  // namespace
}  // namespace zarox
