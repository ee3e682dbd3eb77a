/*
 * Picks a colour mode for a terminal and writes the SGR parameters that select a VGA colour in
 * that mode. ChooseColourMode settles the mode from two strings, and the two append functions take
 * it and extend a parameter string, adding neither the escape introducer nor the final letter. For
 * the 256-colour mode the nearest entries are worked out at compile time, so that appending a
 * colour costs only a table lookup.
 */
#include "console/vga_palette.h"

#include <algorithm>

#include "console/ignoring_case.h"

namespace zarox {
namespace {

// Terminals that draw 24-bit colour but do not always say so in COLORTERM (over ssh or sudo
// the variable is often lost while TERM survives). Matched as a prefix of TERM.
constexpr std::string_view kTrueColourTerms[] = {
    "xterm-kitty", "alacritty", "foot", "wezterm", "contour", "xterm-ghostty", "iterm2",
};

// The six levels of each axis of xterm's 6x6x6 colour cube (indices 16-231).
constexpr int kCubeLevels[6] = {0x00, 0x5F, 0x87, 0xAF, 0xD7, 0xFF};

// Takes indices from 16 up; a lower one would give a negative cube number. Cube indices are base-6
// digits, red first: 110 leaves 94, digits 2, 3 and 4, so 0x87, 0xAF, 0xD7. From 232 the greys
// rise in steps of 10, from 8 to 238 at index 255.
constexpr Rgb Xterm256Colour(int index) {
    if (index < 232) {
        const int cube = index - 16;
        return {static_cast<std::uint8_t>(kCubeLevels[cube / 36]),
                static_cast<std::uint8_t>(kCubeLevels[(cube / 6) % 6]),
                static_cast<std::uint8_t>(kCubeLevels[cube % 6])};
    }
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
}

constexpr int DistanceSquared(Rgb a, Rgb b) {
    const int red = a.red - b.red;
    const int green = a.green - b.green;
    const int blue = a.blue - b.blue;
    return red * red + green * green + blue * blue;
}

// The search starts at 16 because users' themes commonly redefine the first sixteen entries. The
// strict comparison keeps the lowest index on a tie.
constexpr int NearestXterm256Constexpr(Rgb colour) {
    int best = 16;
    for (int index = 17; index < 256; ++index) {
        if (DistanceSquared(Xterm256Colour(index), colour) <
            DistanceSquared(Xterm256Colour(best), colour)) {
            best = index;
        }
    }
    return best;
}

constexpr std::array<int, 16> kVgaToXterm256 = [] {
    std::array<int, 16> indices{};
    for (std::size_t colour = 0; colour < 16; ++colour) {
        indices[colour] = NearestXterm256Constexpr(kVgaPalette[colour]);
    }
    return indices;
}();

void AppendSeparator(std::string& params) {
    if (!params.empty()) params += ';';
}

void AppendRgb(std::string& params, Rgb colour) {
    params += std::to_string(colour.red);
    params += ';';
    params += std::to_string(colour.green);
    params += ';';
    params += std::to_string(colour.blue);
}

}  // namespace

ColourMode ChooseColourMode(std::string_view colorterm, std::string_view term) {
    if (EqualsIgnoringCase(colorterm, "truecolor") || EqualsIgnoringCase(colorterm, "24bit")) {
        return ColourMode::kTrueColour;
    }
    if (term.ends_with("-direct")) return ColourMode::kTrueColour;
    // Tested before the 256color search, so a name that fits both gets true colour; xterm-256color
    // fits no prefix here and falls through to kXterm256.
    for (std::string_view known : kTrueColourTerms) {
        if (term.starts_with(known)) return ColourMode::kTrueColour;
    }
    if (term.find("256color") != std::string_view::npos) return ColourMode::kXterm256;
    return ColourMode::kAnsi16;
}

int NearestXterm256(Rgb colour) {
    return NearestXterm256Constexpr(colour);
}

void AppendForegroundParams(std::string& params, ColourMode mode, int colour, int previous) {
    // Keeps the table index within 0 to 15: 17 becomes 1.
    colour &= 0x0F;
    AppendSeparator(params);
    switch (mode) {
        case ColourMode::kTrueColour:
            params += "38;2;";
            AppendRgb(params, kVgaPalette[colour]);
            return;
        case ColourMode::kXterm256:
            params += "38;5;";
            params += std::to_string(kVgaToXterm256[colour]);
            return;
        case ColourMode::kAnsi16:
            if (colour >= 8) {
                params += std::to_string(90 + kVgaToAnsi[colour]);
            } else {
                // 22 sets normal intensity. It is left out only when the previous colour was a
                // dark one, 0 to 7; a negative `previous` is handled like a bright one.
                if (previous < 0 || previous >= 8) params += "22;";
                params += std::to_string(30 + kVgaToAnsi[colour]);
            }
            return;
    }
}

void AppendBackgroundParams(std::string& params, ColourMode mode, int colour) {
    colour &= 0x0F;
    AppendSeparator(params);
    switch (mode) {
        case ColourMode::kTrueColour:
            params += "48;2;";
            AppendRgb(params, kVgaPalette[colour]);
            return;
        case ColourMode::kXterm256:
            params += "48;5;";
            params += std::to_string(kVgaToXterm256[colour]);
            return;
        case ColourMode::kAnsi16:
            params += std::to_string((colour >= 8 ? 100 : 40) + kVgaToAnsi[colour]);
            return;
    }
}

}  // namespace zarox
