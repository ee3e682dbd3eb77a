#pragma once

// Stage two of the tune compiler: a Score into the bytes of an HSC-Tracker module.

#include <cstdint>
#include <string>
#include <vector>

#include "score.h"

namespace zarox::tunec {

struct ModuleLayout {
    std::vector<std::uint8_t> module;
    std::vector<std::uint8_t> order;       // the module's order list
    std::vector<const Pattern*> patterns;  // by module pattern number, song effects in place
    int positions = 0;                     // order positions before the end marker
    int loop_position = 0;
    std::vector<std::string> warnings;  // "file:line: message"
};

// Numbers the patterns the order uses in the order of their definition (leaving the others
// out, with a warning), checks that the order and its loop fit what the player can address,
// puts the song-wide effects into each pattern's cells (the speed, percussion mode and the
// break that ends a short pattern go into the first free effect of their row) and writes
// instrument records, order list and patterns. `score` is changed only by those effects; the
// layout points into it. Throws ScoreError naming `file_name` and the line at fault.
ModuleLayout LayOutModule(Score& score, const std::string& file_name);

}  // namespace zarox::tunec
