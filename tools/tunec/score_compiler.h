#pragma once

// The tune compiler: turns a score (the plain-text form of a tune, described in
// tunes/README.md) into an HSC-Tracker module as the AdPlug HSC player reads it.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zarox::tunec {

// Module layout: 128 instrument records, the order list, then the patterns.
inline constexpr int kInstrumentSlots = 128;
inline constexpr int kInstrumentBytes = 12;
inline constexpr int kOrderOffset = kInstrumentSlots * kInstrumentBytes;  // 1536
inline constexpr int kOrderBytes = 51;
inline constexpr int kPatternOffset = kOrderOffset + kOrderBytes;  // 1587
inline constexpr int kChannels = 9;
inline constexpr int kRows = 64;
inline constexpr int kPatternBytes = kRows * kChannels * 2;  // 1152
inline constexpr int kMaxPatterns = 50;
inline constexpr double kTickRateHz = 18.2;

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

    double LoopSeconds() const { return static_cast<double>(loop_ticks) / kTickRateHz; }
};

// Compiles the score `source`; `file_name` only names it in messages. Throws ScoreError at the
// first fault, located at its line.
CompiledTune CompileScore(std::string_view source, const std::string& file_name);

}  // namespace zarox::tunec
