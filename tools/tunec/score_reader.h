#pragma once

// Stage one of the tune compiler: the score's text into a Score.

#include <string>
#include <string_view>

#include "score.h"

namespace zarox::tunec {

// Reads the score `source` (the format of tunes/README.md) line by line: checks its syntax,
// every value against the range of its register field, the names it refers to, bar lines and
// the rows each channel fills, and expands phrases, groups and lengths into one cell per row.
// Song-wide effects (ticks, percussion, short patterns' breaks) are not yet in the cells.
// Throws ScoreError naming `file_name` and the line of the first fault.
Score ReadScore(std::string_view source, const std::string& file_name);

}  // namespace zarox::tunec
