#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarox {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kScreenBytes = std::size_t{2} * kScreenColumns * kScreenRows;
// The column that centred text is centred on.
inline constexpr int kCentreColumn = kScreenColumns / 2;

// The sixteen PC text colours by name, as the BIOS numbers them: any of them a foreground,
// kBlack to kLightGrey a background.
enum PcColour : std::uint8_t {
    kBlack = 0,
    kBlue = 1,
    kGreen = 2,
    kCyan = 3,
    kRed = 4,
    kMagenta = 5,
    kBrown = 6,
    kLightGrey = 7,
    kDarkGrey = 8,
    kLightBlue = 9,
    kLightGreen = 10,
    kLightCyan = 11,
    kLightRed = 12,
    kLightMagenta = 13,
    kYellow = 14,
    kWhite = 15,
};

// A byte-for-byte picture of the 80x25 colour text screen: for each cell, row by row, the
// code page 437 character and then the attribute (foreground bits 0-3, background bits 4-6).
using ScreenImage = std::array<std::uint8_t, kScreenBytes>;

// The character of a cleared cell: the blank, code page 437's space.
inline constexpr std::uint8_t kBlankCharacter = 0x20;

// Offset of the character byte of the cell at 1-based (column, row).
constexpr std::size_t CellOffset(int column, int row) {
    return 2 * static_cast<std::size_t>(kScreenColumns * (row - 1) + (column - 1));
}

constexpr std::uint8_t Attribute(int foreground, int background) {
    return static_cast<std::uint8_t>((foreground & 0x0F) | ((background & 0x07) << 4));
}

}  // namespace zarox
