#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarox {

// The VGA text mode's character cell: 9 pixels wide (the ninth column repeats the eighth for
// the line-drawing codes 0xC0-0xDF, blank for the others) and 16 high.
inline constexpr int kVgaCellWidth = 9;
inline constexpr int kVgaCellHeight = 16;
inline constexpr std::size_t kVgaGlyphRows = 256 * kVgaCellHeight;

// The IBM VGA font, row `y` of code `code` at [code * 16 + y]; bit 8 is the leftmost pixel.
// Generated at build time (tools/vga_atlas).
extern const std::array<std::uint16_t, kVgaGlyphRows> kVgaFont;

}  // namespace zarox
