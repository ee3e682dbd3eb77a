#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarox {

inline constexpr int kScreenColumns = 80;
inline constexpr int kScreenRows = 25;
inline constexpr std::size_t kScreenBytes = std::size_t{2} * kScreenColumns * kScreenRows;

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
