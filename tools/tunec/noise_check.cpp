#include "noise_check.h"

#include <cmath>
#include <set>
#include <utility>

#include "music/hsc_format.h"

// The chip's facts behind the rule:
// - A key-on starts both operators at phase 0, so a clean voice starts from silence even with
//   an instant attack: a sine at full level moves by a few hundred of 32767 a sample.
// - Feedback 6 and 7 feed the modulator's output back into its phase by 2 and 4 turns per full
//   swing, which makes it noise. Loud enough (level 16 or louder at feedback 6, 20 at 7) it
//   throws the carrier's phase about by half a turn and more from sample to sample, and the
//   carrier jumps between its extremes: up to twice its amplitude, from the stroke on. (On
//   Nuked OPL3 a carrier at level 0 so modulated jumps by 8149 and 8159 at most; with the
//   modulator 8 levels quieter, by 3694 and 3765.)
// - One operator at level 0 swings by 4085 of 32767; each level step is 0.75 dB. The bass
//   drum of percussion mode sounds at twice a melodic channel's level.
// - The mix ticks where its samples jump by more than 8192; one voice that jumps by more than
//   4096 gets there with any second loud voice.

namespace zarox::tunec {
namespace {

constexpr int kNoisyFeedback = 6;

// The quietest modulator level at which feedback `feedback` swings the carrier fully, or -1.
int NoisyModulatorLevel(int feedback) {
    return feedback >= 7 ? 20 : feedback == kNoisyFeedback ? 16 : -1;
}
constexpr double kFullSwing = 4085.0;
constexpr double kClickJump = 4096.0;

struct ChannelState {
    int instrument = 0;
    int carrier_level = -1;  // -1: the instrument's own
    int modulator_level = -1;
    int feedback = -1;
};

double Amplitude(int level) {
    return kFullSwing * std::pow(10.0, -0.75 * level / 20.0);
}

// Follows the level and feedback effects of `cell` on the channel's state.
void FollowEffect(ChannelState& s, const Cell& cell, const Instrument& instrument) {
    const int command = cell.effect & hsc::kEffectCommandMask;
    const int parameter = cell.effect & hsc::kEffectParameterMask;
    if (command == hsc::kEffectVolume) {
        s.carrier_level = parameter * hsc::kLevelStep;
        if (instrument.additive) s.modulator_level = s.carrier_level;
    } else if (command == hsc::kEffectCarrierLevel) {
        s.carrier_level = parameter * hsc::kLevelStep;
    } else if (command == hsc::kEffectModulatorLevel) {
        s.modulator_level = parameter * hsc::kLevelStep;
    } else if (command == hsc::kEffectFeedback) {
        s.feedback = parameter;
    }
}

// A stroke whose noise jumps too far, as it sounds.
struct Click {
    int feedback = 0;
    int modulator = 0;
    int heard = 0;  // the level of the operator heard
    bool percussion = false;
    double gain = 1.0;
    double jump = 0.0;
};

// What to say about `click` at `line`: why it clicks, and the ways out.
std::string ClickWarning(const std::string& file_name, int line, const Instrument& instrument,
                         const Click& click) {
    int quiet_level = click.heard;
    while (2.0 * click.gain * Amplitude(quiet_level) > kClickJump) ++quiet_level;
    return file_name + ":" + std::to_string(line) + ": instrument '" + instrument.name +
           "' clicks at " + (instrument.additive ? "level " : "carrier level ") +
           std::to_string(click.heard) + ": feedback " + std::to_string(click.feedback) +
           " turns its modulator (level " + std::to_string(click.modulator) +
           ") into noise, which jumps by up to " + std::to_string(std::lround(click.jump)) +
           " of 32767 from one sample to the next" +
           (click.percussion ? " (the bass drum sounds twice as loud)" : "") +
           "; play it at level " + std::to_string(quiet_level) +
           " or above (quieter), give the modulator level " +
           std::to_string(NoisyModulatorLevel(click.feedback) + 1) + " or more, or feedback " +
           std::to_string(kNoisyFeedback - 1) + " or less";
}

}  // namespace

std::vector<std::string> FindClickingStrokes(const Score& score, const std::string& file_name) {
    std::vector<std::string> warnings;
    std::set<std::pair<int, int>> reported;  // instrument, level
    ChannelState state[kChannels];
    for (int c = 0; c < kChannels; ++c) state[c].instrument = c;
    for (const OrderEntry& entry : score.order) {
        const int number = score.PatternNumber(entry.pattern);
        if (number < 0) continue;
        const Pattern& pattern = score.patterns[static_cast<std::size_t>(number)];
        for (int c = 0; c < kChannels; ++c) {
            const bool percussion = score.percussion && c >= int(hsc::kFirstDrumChannel);
            // The hi-hat and the cymbal are the chip's own noise, meant to be.
            if (percussion && c != int(hsc::kBassDrumChannel)) continue;
            ChannelState& s = state[c];
            for (int row = 0; row < pattern.rows; ++row) {
                const Cell& cell = pattern.channels[c][static_cast<std::size_t>(row)];
                if (cell.note & hsc::kNoteInstrument) {
                    s = ChannelState{cell.effect};
                    continue;
                }
                if (s.instrument >= int(score.instruments.size())) continue;
                const Instrument& instrument =
                    score.instruments[static_cast<std::size_t>(s.instrument)];
                FollowEffect(s, cell, instrument);
                if (cell.note < 1 || cell.note > hsc::kNoteCount) continue;
                Click click;
                click.feedback = s.feedback >= 0 ? s.feedback : instrument.feedback;
                click.modulator =
                    s.modulator_level >= 0 ? s.modulator_level : instrument.modulator.level;
                const int carrier =
                    s.carrier_level >= 0 ? s.carrier_level : instrument.carrier.level;
                if (click.modulator > NoisyModulatorLevel(click.feedback)) continue;
                // Additive: the noisy modulator is heard itself; FM: through the carrier.
                click.heard = instrument.additive ? click.modulator : carrier;
                click.percussion = percussion;
                click.gain = percussion ? 2.0 : 1.0;
                click.jump = 2.0 * click.gain * Amplitude(click.heard);
                if (click.jump <= kClickJump) continue;
                if (!reported.insert({s.instrument, click.heard}).second) continue;
                warnings.push_back(ClickWarning(file_name, cell.line, instrument, click));
            }
        }
    }
    return warnings;
}

}  // namespace zarox::tunec
