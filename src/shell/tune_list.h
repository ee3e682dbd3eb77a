#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace zarox {

// One tune: its module file, read beside the program (FindTuneFile), and its music menu item.
struct Tune {
    std::string_view file;
    std::string_view label;
};

// The music menu's items above "Quit to Main".
inline constexpr std::size_t kTuneCount = 4;

// The tunes in menu order; the first plays at start. Generated from the one list of the tunes
// in tunes/CMakeLists.txt, which fails to compile when it does not hold kTuneCount of them.
extern const std::array<Tune, kTuneCount> kTunes;

}  // namespace zarox
