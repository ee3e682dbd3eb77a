#pragma once

// A score as the reader leaves it: instruments with their register fields, patterns whose
// channels are already expanded into one cell per row, and the order. The layout stage turns
// it into module bytes and the playback check walks it as the player would.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/hsc_format.h"

namespace zarox::tunec {

inline constexpr int kChannels = static_cast<int>(hsc::kChannels);
inline constexpr int kRows = static_cast<int>(hsc::kRows);
inline constexpr int kMaxPatterns = static_cast<int>(hsc::kMaxPatterns);

// One row of one channel, the bytes the module gets.
struct Cell {
    std::uint8_t note = hsc::kNoteNone;
    std::uint8_t effect = 0;
    int line = 0;  // the score line that wrote it
};

struct Operator {
    int multiplier = 0;
    int level = 0;
    int ksl = 0;
    int attack = 0;
    int decay = 0;
    int sustain = 0;
    int release = 0;
    int waveform = 0;
    bool tremolo = false;
    bool vibrato = false;
    bool hold = false;
    bool ksr = false;
};

struct Instrument {
    std::string name;
    int line = 0;
    Operator modulator;
    Operator carrier;
    bool additive = false;
    int feedback = 0;
    int finetune = 0;
};

struct Pattern {
    std::string name;
    int line = 0;
    int rows = kRows;
    int ticks = 0;      // 0: the song's ticks
    int odd_ticks = 0;  // rows 1, 3, 5 ... when they alternate with `ticks`, else 0
    std::array<std::vector<Cell>, kChannels> channels;
};

struct OrderEntry {
    std::string pattern;
    int line = 0;
};

struct Score {
    std::string title;
    int song_ticks = 0;      // 0: none given, the player's default of 2 stands
    int song_odd_ticks = 0;  // odd rows' ticks when they alternate, else 0
    bool percussion = false;
    std::vector<Instrument> instruments;  // numbered in the order of their definition
    std::vector<Pattern> patterns;        // likewise
    std::vector<OrderEntry> order;
    std::optional<int> loop_position;
    int order_line = 0;  // the line of the 'loop', or else of the first 'order'
    int line_count = 0;

    // The instrument's number in `instruments`, or -1.
    int InstrumentNumber(const std::string& name) const;
    int PatternNumber(const std::string& name) const;
};

// "c4", "f#2": the name of note index `index` (0 = c0).
std::string NoteName(int index);

}  // namespace zarox::tunec
