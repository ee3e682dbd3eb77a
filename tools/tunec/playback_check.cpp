#include "playback_check.h"

#include <algorithm>
#include <array>
#include <optional>

#include "score_compiler.h"

namespace zarox::tunec {

namespace {

// What the player carries from row to row, and so across the loop.
struct PlayerState {
    std::array<int, kChannels> instrument{};
    std::array<int, kChannels> carrier_level{};  // -1: as the instrument sets it
    std::array<int, kChannels> modulator_level{};
    std::array<int, kChannels> feedback{};
    std::array<int, kChannels> held_note{};  // a note still keyed on a holding instrument
    std::array<int, kChannels> held_line{};
    int ticks = hsc::kDefaultTicks;
    bool percussion = false;
    // The chip's side of the percussion facts.
    bool rhythm = false;                   // a drum has sounded: the chip is in rhythm mode
    std::array<bool, kChannels> pitch{};   // the channel's frequency registers hold a note
    std::array<bool, kChannels> slides{};  // a slide would write the last note's pitch back
    std::array<int, kChannels> ringing{};  // the line of a note still sounding, or 0
    std::array<long, kChannels> struck_tick{};
    long clock_ticks = 0;  // at the start of the row being played
};

// One row's worth of what the player carries into a note: compared between the first pass
// over the loop and the pass after the loop back.
struct NoteEvent {
    long row = 0;      // rows since the recording began
    int channel = -1;  // -1: the row's own tick count
    int instrument = 0;
    int carrier_level = 0;
    int modulator_level = 0;
    int feedback = 0;
    bool percussion = false;
    int ticks = 0;
    int line = 0;
    std::string pattern;
    int pattern_row = 0;

    bool SameAs(const NoteEvent& other) const {
        return row == other.row && channel == other.channel && instrument == other.instrument &&
               carrier_level == other.carrier_level && modulator_level == other.modulator_level &&
               feedback == other.feedback && percussion == other.percussion && ticks == other.ticks;
    }
};

struct Pass {
    long ticks = 0;
    int loop_target = 0;
    std::vector<NoteEvent> events;
    std::optional<std::size_t> target_event;  // first event at the loop target, pass one
    std::optional<long> target_row;
    PlayerState target_state;  // the state the loop target was first reached in
};

// Where the walk goes after a row, and what the row cut.
struct RowOutcome {
    bool pattern_break = false;
    std::optional<int> jump;
    std::array<int, kChannels> cut_line{};  // an instrument change that cut a sounding note
};

// Seconds for an envelope to fall by `db` at the chip's decay or release `rate` (15 fastest,
// 0 never), from its timing of 96 dB: 2.4 ms at rate 15, doubling with each step down.
double FallSeconds(int rate, double db) {
    if (rate == 0 || db <= 0) return db <= 0 ? 0 : 1e9;
    return 0.0024 * static_cast<double>(1 << (15 - rate)) * db / 96.0;
}

// How long an operator struck without being keyed off stays within 48 dB of full level:
// through its decay to the sustain level, then at the release rate unless it holds.
double AudibleSeconds(const Operator& op) {
    constexpr double kAudibleDb = 48.0;
    const double headroom = kAudibleDb - 0.75 * op.level;
    if (op.attack == 0 || headroom <= 0) return 0;
    const double sustain_db = op.sustain == 15 ? 93.0 : 3.0 * op.sustain;
    if (sustain_db >= headroom) return FallSeconds(op.decay, headroom);
    if (op.hold) return 1e9;
    return FallSeconds(op.decay, sustain_db) + FallSeconds(op.release, headroom - sustain_db);
}

class Playback {
  public:
    Playback(const Score& score, const ModuleLayout& layout, const std::string& file_name)
        : score_(score), layout_(layout), file_name_(file_name) {}

    long Run() {
        PlayerState state;
        for (int c = 0; c < kChannels; ++c) {
            state.instrument[c] = c;
            state.carrier_level[c] = state.modulator_level[c] = state.feedback[c] = -1;
        }
        const int loop = layout_.loop_position;
        Pass first = Walk(0, state, loop);
        // The loop must sound as its first pass did: every note with the same instrument,
        // levels and percussion mode, every row as long.
        const int target = first.loop_target;
        if (target != loop || !first.target_event) return first.ticks;
        const Pattern& loop_pattern =
            *layout_.patterns[layout_.order[static_cast<std::size_t>(target)]];
        CheckHeldNotes(first.target_state, state, loop_pattern, target);
        Pass again = Walk(target, state, target);
        CompareLoop(first, *first.target_event, again, target);
        return first.ticks;
    }

  private:
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw ScoreError(file_name_, line, message);
    }

    std::string InstrumentName(int number) const {
        if (number < static_cast<int>(score_.instruments.size())) {
            return "'" + score_.instruments[static_cast<std::size_t>(number)].name + "'";
        }
        return "none";
    }

    std::string LoopPatternName(int target) const {
        return score_.order[static_cast<std::size_t>(target)].pattern;
    }

    bool Holds(int instrument) const {
        if (instrument >= static_cast<int>(score_.instruments.size())) return false;
        const Instrument& ins = score_.instruments[static_cast<std::size_t>(instrument)];
        return ins.carrier.hold || (ins.additive && ins.modulator.hold);
    }

    bool Additive(int instrument) const {
        return instrument < static_cast<int>(score_.instruments.size()) &&
               score_.instruments[static_cast<std::size_t>(instrument)].additive;
    }

    // Applies the effect byte of one cell to the state, as the player does before the note.
    void ApplyEffect(const Cell& cell, int c, PlayerState& state, RowOutcome& outcome) const {
        const int parameter = cell.effect & hsc::kEffectParameterMask;
        switch (cell.effect & hsc::kEffectCommandMask) {
            case hsc::kEffectGlobal:
                if (cell.effect == hsc::kEffectBreak) outcome.pattern_break = true;
                if (cell.effect == hsc::kEffectPercussionOn) state.percussion = true;
                if (cell.effect == hsc::kEffectPercussionOff) state.percussion = false;
                break;
            case hsc::kEffectFeedback:
                state.feedback[c] = parameter;
                break;
            case hsc::kEffectCarrierLevel:
                state.carrier_level[c] = parameter;
                break;
            case hsc::kEffectModulatorLevel:
                state.modulator_level[c] = parameter;
                break;
            case hsc::kEffectVolume:
                state.carrier_level[c] = parameter;
                if (Additive(state.instrument[c])) state.modulator_level[c] = parameter;
                break;
            case hsc::kEffectJump:
                outcome.jump = parameter;
                break;
            case hsc::kEffectSpeed:
                state.ticks = parameter + 1;
                break;
            default:
                break;
        }
    }

    // Whether the note last struck on melodic channel `c` is still heard: keyed and holding,
    // or not yet decayed out of hearing.
    bool StillSounds(const PlayerState& state, int c) const {
        if (state.ringing[c] == 0) return false;
        if (state.held_note[c] != 0) return true;
        const auto number = static_cast<std::size_t>(state.instrument[c]);
        if (number >= score_.instruments.size()) return false;
        const Instrument& ins = score_.instruments[number];
        double audible_s = AudibleSeconds(ins.carrier);
        if (ins.additive) audible_s = std::max(audible_s, AudibleSeconds(ins.modulator));
        const double elapsed_s =
            static_cast<double>(state.clock_ticks - state.struck_tick[c]) / hsc::kTickRateHz;
        return elapsed_s < audible_s;
    }

    // The chip's percussion facts, for a note on channel `c` before it sounds.
    void CheckPercussion(const Cell& cell, int c, int row, const Pattern& pattern,
                         PlayerState& state) const {
        const auto channel = static_cast<std::size_t>(c);
        if (channel < hsc::kFirstDrumChannel) return;
        const std::string note = "channel " + std::to_string(c + 1) + " plays " +
                                 NoteName(cell.note - 1) + " at row " + std::to_string(row) +
                                 " of '" + pattern.name + "'";
        if (!state.percussion) {
            if (state.rhythm) {
                Fail(cell.line, note +
                                    " outside percussion mode, but a drum has already sounded and "
                                    "the player leaves the chip in percussion mode until the song "
                                    "is rewound: the note would not sound as a melody");
            }
            if (score_.percussion) {
                Fail(cell.line, note +
                                    " outside percussion mode, where the score's 'percussion on' "
                                    "makes channels 7 to 9 its drums; percussion mode is not on "
                                    "yet at this note");
            }
            return;
        }
        state.rhythm = true;
        if (channel != hsc::kHiHatChannel && channel != hsc::kCymbalChannel) return;
        const bool hat = channel == hsc::kHiHatChannel;
        const std::size_t other = hat ? hsc::kCymbalChannel : hsc::kHiHatChannel;
        if (state.pitch[other] || Silent(state, c, hat)) return;
        // The cymbal has no noise of its own and the hi-hat only a little: both are made from
        // the phases of channel 8's modulator and channel 9's carrier.
        const std::string drum = hat ? "hi-hat" : "cymbal";
        const std::string number = std::to_string(other + 1);
        Fail(cell.line,
             "channel " + std::to_string(c + 1) + " strikes the " + drum + " at row " +
                 std::to_string(row) + " of '" + pattern.name + "' while channel " + number +
                 " has no pitch (no note yet, or none since its instrument changed): "
                 "the hi-hat and the cymbal are made from the pitches of both "
                 "channels, and without channel " +
                 number + "'s the " + drum +
                 (hat ? " rings with fixed tones" : " is a bare whistle") + "; strike the " +
                 (hat ? "cymbal" : "hi-hat") + " first, if need be on a silent level (" +
                 (hat ? "!c15" : "!m15") + ")");
    }

    // Whether the drum on channel `c` sounds at 45 dB or more below full level, so that it
    // only gives its channel a pitch: the hi-hat is the channel's modulator, the cymbal its
    // carrier, at a level effect's or else the instrument's attenuation.
    bool Silent(const PlayerState& state, int c, bool modulator) const {
        constexpr int kSilentLevel = 60;  // of 63, in 0.75 dB steps
        const int effect = modulator ? state.modulator_level[c] : state.carrier_level[c];
        if (effect >= 0) return effect * hsc::kLevelStep >= kSilentLevel;
        const auto number = static_cast<std::size_t>(state.instrument[c]);
        const Instrument& ins = score_.instruments[number];
        return (modulator ? ins.modulator.level : ins.carrier.level) >= kSilentLevel;
    }

    // An instrument change on the last row before the song loops silences the note that rang
    // there for that whole row: a gap at the seam that the score does not write.
    void CheckLastRow(const RowOutcome& outcome, const Pass& pass, long row_ticks) const {
        for (int c = 0; c < kChannels; ++c) {
            if (outcome.cut_line[c] == 0) continue;
            const int target = pass.loop_target;
            Fail(outcome.cut_line[c],
                 "channel " + std::to_string(c + 1) +
                     " changes its instrument on the last row before the song loops back to "
                     "position " +
                     std::to_string(target) + " ('" + LoopPatternName(target) +
                     "'): the change stops the note still sounding there, so the channel is "
                     "silent for that row's " +
                     std::to_string(row_ticks) +
                     " ticks at the loop; end the note with '^' first or change the instrument "
                     "where the channel rests");
        }
    }

    // Plays one row of `pattern` into `state`, recording each note in `pass`.
    RowOutcome PlayRow(const Pattern& pattern, int row, long rows_played, PlayerState& state,
                       Pass& pass) const {
        RowOutcome outcome;
        const long recorded_row = rows_played - pass.target_row.value_or(0);
        for (int c = 0; c < kChannels; ++c) {
            const Cell cell =
                row < pattern.rows ? pattern.channels[c][static_cast<std::size_t>(row)] : Cell{};
            if (cell.note & hsc::kNoteInstrument) {
                if (StillSounds(state, c)) outcome.cut_line[c] = cell.line;
                // The player writes the channel's octave register as 0 and leaves it so.
                state.pitch[c] = false;
                state.ringing[c] = 0;
                state.instrument[c] = cell.effect;
                state.carrier_level[c] = state.modulator_level[c] = state.feedback[c] = -1;
                state.held_note[c] = 0;
                continue;
            }
            if (cell.note == hsc::kNoteKeyOff) {
                state.held_note[c] = 0;
                state.ringing[c] = 0;
            }
            ApplyEffect(cell, c, state, outcome);
            if (cell.note == 0 && (cell.effect & hsc::kEffectCommandMask) != 0 &&
                (cell.effect & hsc::kEffectCommandMask) <= hsc::kEffectSlideDown) {
                state.pitch[c] = state.pitch[c] || state.slides[c];
            }
            if (cell.note < 1 || cell.note > hsc::kNoteCount) continue;
            // Drum channels in percussion mode are never keyed, so nothing holds there.
            const bool drum = c >= static_cast<int>(hsc::kFirstDrumChannel) && state.percussion;
            state.held_note[c] = !drum && Holds(state.instrument[c]) ? cell.note : 0;
            state.held_line[c] = cell.line;
            if (state.instrument[c] >= static_cast<int>(score_.instruments.size())) {
                Fail(cell.line, "channel " + std::to_string(c + 1) + " plays " +
                                    NoteName(cell.note - 1) + " at row " + std::to_string(row) +
                                    " of '" + pattern.name +
                                    "' without an instrument (channel k starts with the "
                                    "k-th instrument defined)");
            }
            CheckPercussion(cell, c, row, pattern, state);
            state.pitch[c] = state.slides[c] = true;
            state.ringing[c] = drum ? 0 : cell.line;
            state.struck_tick[c] = state.clock_ticks;
            pass.events.push_back(NoteEvent{recorded_row, c, state.instrument[c],
                                            state.carrier_level[c], state.modulator_level[c],
                                            state.feedback[c], drum, 0, cell.line, pattern.name,
                                            row});
        }
        pass.events.push_back(NoteEvent{recorded_row, -1, 0, 0, 0, 0, false, state.ticks,
                                        pattern.line, pattern.name, row});
        return outcome;
    }

    // Walks the song as the player does from `position` until it first loops, recording the
    // state each note is played with. `watch` names the position whose first arrival is marked.
    Pass Walk(int position, PlayerState& state, int watch) const {
        Pass pass;
        int row = 0;
        long rows_played = 0;
        RowOutcome last_row;
        for (;;) {
            const std::uint8_t entry = layout_.order[static_cast<std::size_t>(position)];
            if (entry > hsc::kOrderLastJump) {
                pass.loop_target = 0;
                break;
            }
            if (entry & hsc::kOrderJump) {
                pass.loop_target = entry & hsc::kOrderPositionMask;
                break;
            }
            if (row == 0 && position == watch && !pass.target_row) {
                pass.target_row = rows_played;
                pass.target_event = pass.events.size();
                pass.target_state = state;
            }
            const RowOutcome outcome =
                PlayRow(*layout_.patterns[entry], row, rows_played, state, pass);
            last_row = outcome;
            pass.ticks += state.ticks;
            state.clock_ticks += state.ticks;
            ++rows_played;
            if (outcome.pattern_break || outcome.jump) {
                row = 0;
                // The player sets the position of a jump and then, like a break, moves on one.
                if (outcome.jump) position = *outcome.jump;
                position = (position + 1) % kMaxPatterns;
                if (outcome.jump || position == 0) {
                    pass.loop_target = position;
                    break;
                }
            } else if (++row == kRows) {
                row = 0;
                position = (position + 1) % kMaxPatterns;
                if (position == 0) {
                    pass.loop_target = 0;
                    break;
                }
            }
        }
        CheckLastRow(last_row, pass, state.ticks);
        return pass;
    }

    // `target_event` is first.target_event, which the loop's first pass has set.
    void CompareLoop(const Pass& first, std::size_t target_event, const Pass& again,
                     int target) const {
        const std::size_t count = std::min(again.events.size(), first.events.size() - target_event);
        for (std::size_t i = 0; i < count; ++i) {
            const NoteEvent& was = first.events[target_event + i];
            const NoteEvent& now = again.events[i];
            if (now.SameAs(was)) continue;
            const std::string where = "after the loop back to position " + std::to_string(target) +
                                      " ('" + LoopPatternName(target) + "'), ";
            const std::string at =
                " at row " + std::to_string(now.pattern_row) + " of '" + now.pattern + "'";
            if (now.channel < 0 || was.channel < 0 || now.channel != was.channel) {
                Fail(score_.order_line, where + "the rows run at " + std::to_string(now.ticks) +
                                            " ticks instead of " + std::to_string(was.ticks) + at +
                                            "; set the ticks at the loop start");
            }
            const std::string channel = "channel " + std::to_string(now.channel + 1);
            if (now.instrument != was.instrument) {
                Fail(now.line, where + channel + " plays with instrument " +
                                   InstrumentName(now.instrument) + " instead of " +
                                   InstrumentName(was.instrument) + at +
                                   "; set the instrument at the loop start");
            }
            if (now.percussion != was.percussion) {
                Fail(now.line, where + "percussion mode is " + (now.percussion ? "on" : "off") +
                                   " for " + channel + at + ", unlike the first time");
            }
            Fail(now.line, where + channel + " plays with a level or feedback effect" + at +
                               " that differs from the first time; set the instrument or the "
                               "effect again at the loop start");
        }
    }

    // A note that still holds when the song jumps back rings on into the loop, unless the loop's
    // first row strikes, stops or re-instruments that channel.
    void CheckHeldNotes(const PlayerState& first, const PlayerState& back, const Pattern& pattern,
                        int target) const {
        for (int c = 0; c < kChannels; ++c) {
            if (back.held_note[c] == 0 || back.held_note[c] == first.held_note[c]) continue;
            if (pattern.channels[c][0].note != 0) continue;
            Fail(back.held_line[c],
                 "channel " + std::to_string(c + 1) + " still holds " +
                     NoteName(back.held_note[c] - 1) + " when the song loops back to position " +
                     std::to_string(target) + " ('" + LoopPatternName(target) + "'), where it " +
                     (first.held_note[c] == 0 ? "was silent"
                                              : "held " + NoteName(first.held_note[c] - 1)) +
                     " the first time; end it with '^'");
        }
    }

    const Score& score_;
    const ModuleLayout& layout_;
    std::string file_name_;
};

}  // namespace

long CheckPlayback(const Score& score, const ModuleLayout& layout, const std::string& file_name) {
    return Playback(score, layout, file_name).Run();
}

}  // namespace zarox::tunec
