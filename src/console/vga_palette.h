#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zarox {

struct Rgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The sixteen text colours as the VGA's palette shows them; 6 is brown, not dark yellow.
// clang-format off
inline constexpr std::array<Rgb, 16> kVgaPalette = {{
    {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
    {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
    {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF},
}};

// The ANSI colour number (0 black, 1 red, 2 green, 3 yellow, 4 blue, 5 magenta, 6 cyan,
// 7 white) of each PC colour: the PC counts blue as 1, ANSI counts red as 1. Colours 8-15
// are the bright forms of the same numbers.
inline constexpr std::array<std::uint8_t, 16> kVgaToAnsi = {
    0, 4, 2, 6, 1, 5, 3, 7,
    0, 4, 2, 6, 1, 5, 3, 7,
};
// clang-format on

// How colours are written to the terminal.
enum class ColourMode : std::uint8_t {
    kTrueColour,  // 38;2;r;g;b: the palette exactly
    kXterm256,    // 38;5;n with n from the fixed cube and grey ramp (16-255)
    kAnsi16,      // 30-37 / 90-97 and 40-47: the terminal's own sixteen colours
};

// The mode a terminal supports, from the COLORTERM and TERM variables: 24-bit when
// COLORTERM says truecolor or 24bit or TERM names a terminal known to have it, 256 colours
// when TERM has 256color, else the sixteen ANSI colours.
ColourMode ChooseColourMode(std::string_view colorterm, std::string_view term);

// The xterm-256 colour nearest to `colour` among 16-255 (the fixed part of the palette, which
// themes do not change).
int NearestXterm256(Rgb colour);

// Appends the SGR parameters that set the foreground to PC colour `colour` (0-15), preceded
// by ';' when `params` is not empty. `previous` is the foreground the terminal has now, or -1
// when unknown: in the sixteen-colour mode a dark colour after a bright one also clears
// bold, since consoles that show bright colours as bold keep it otherwise.
void AppendForegroundParams(std::string& params, ColourMode mode, int colour, int previous);

// Appends the SGR parameters that set the background to PC colour `colour` (0-15).
void AppendBackgroundParams(std::string& params, ColourMode mode, int colour);

}  // namespace zarox
