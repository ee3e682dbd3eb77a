#pragma once

// Stage three of the tune compiler: the module walked as the HSC player plays it.

#include <string>

#include "module_layout.h"
#include "score.h"

namespace zarox::tunec {

// Plays `layout` row by row as the player does, from the start until the song first loops
// and once more from the loop's target, and returns the ticks of the first pass. Throws
// ScoreError naming `file_name` and the line that writes the first of these faults:
// - a note on a channel that has no instrument;
// - a hi-hat or cymbal heard (less than 45 dB down) while the other of channels 8 and 9 has
//   no pitch: both drums are made from the phases of both channels, and without the other's
//   the cymbal whistles and the hi-hat rings with fixed tones;
// - a note on channels 7 to 9 while percussion mode is off, in a score that declares
//   percussion or once a drum has sounded (the chip then stays in rhythm mode);
// - an instrument change on the last row before the loop on a channel whose note still
//   rings: it cuts the note a row early and the loop seam goes quiet for that row;
// - a note held from before the loop into a loop start that does not strike that channel;
// - a loop that plays any note with another instrument, level or feedback effect or
//   percussion mode than the first pass did, or any row at another speed.
long CheckPlayback(const Score& score, const ModuleLayout& layout, const std::string& file_name);

}  // namespace zarox::tunec
