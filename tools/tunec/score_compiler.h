#pragma once

// The tune compiler: turns a score (the plain-text form of a tune, described in
// tunes/README.md) into an HSC-Tracker module as the AdPlug HSC player reads it. It works in
// three stages, a file each: score_reader (the text into a Score), module_layout (the Score
// into module bytes) and playback_check (the module walked as the player plays it, to refuse
// what would not sound as written and to time the loop).

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "music/hsc_format.h"

namespace zarox::tunec {

// A fault in a score. what() reads "file:line: message".
class ScoreError : public std::runtime_error {
  public:
    ScoreError(const std::string& file_name, int line, const std::string& message);
    int Line() const { return line_; }
    const std::string& Message() const { return message_; }

  private:
    int line_ = 0;
    std::string message_;
};

struct CompiledTune {
    std::vector<std::uint8_t> module;  // 1587 + 1152 * pattern_count bytes
    std::string title;
    int pattern_count = 0;
    int position_count = 0;             // order positions before the end marker
    int loop_position = 0;              // the order position the song goes on at after its end
    int instrument_count = 0;           // instruments declared
    long loop_ticks = 0;                // player ticks from the start until the song first loops
    std::vector<std::string> warnings;  // "file:line: message", the module is still sound

    double LoopSeconds() const { return static_cast<double>(loop_ticks) / hsc::kTickRateHz; }
};

// Compiles the score `source`; `file_name` only names it in messages. Throws ScoreError at the
// first fault, located at its line.
CompiledTune CompileScore(std::string_view source, const std::string& file_name);

}  // namespace zarox::tunec
