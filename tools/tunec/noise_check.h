#pragma once

// Warns about strokes that will click: an instrument whose modulator the chip turns into
// noise, played loud enough for the noise to jump by an eighth of full scale or more from one
// sample to the next.

#include <string>
#include <vector>

#include "score.h"

namespace zarox::tunec {

// "file:line: message" for each instrument and level that would click, at the first note that
// plays it so, walking the order once.
std::vector<std::string> FindClickingStrokes(const Score& score, const std::string& file_name);

}  // namespace zarox::tunec
