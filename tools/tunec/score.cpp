/*
 * Finds instruments and patterns by name with a linear scan, and spells note indexes as text.
 */
#include "score.h"

#include <algorithm>

namespace zarox::tunec {

int Score::InstrumentNumber(const std::string& name) const {
    // The match is exact, and of duplicate names the first defined wins.
    auto found = std::find_if(instruments.begin(), instruments.end(),
                              [&](const Instrument& ins) { return ins.name == name; });
    return found == instruments.end() ? -1 : static_cast<int>(found - instruments.begin());
}

int Score::PatternNumber(const std::string& name) const {
    auto found = std::find_if(patterns.begin(), patterns.end(),
                              [&](const Pattern& pattern) { return pattern.name == name; });
    return found == patterns.end() ? -1 : static_cast<int>(found - patterns.begin());
}

std::string NoteName(int index) {
    static constexpr std::array<const char*, hsc::kSemitones> kNames = {
        "c", "c#", "d", "d#", "e", "f", "f#", "g", "g#", "a", "a#", "b"};
    // Rounds the octave down where plain division would truncate toward zero, so the semitone
    // below stays within kNames: index -1 gives octave -1 and semitone 11, "b-1".
    int octave = index >= 0 ? index / hsc::kSemitones : -1 - (-index - 1) / hsc::kSemitones;
    int semitone = index - octave * hsc::kSemitones;
    return std::string(kNames[static_cast<std::size_t>(semitone)]) + std::to_string(octave);
}

}  // namespace zarox::tunec
