/*
 * Turns a parsed score into module bytes in one pass of ordered steps: number the patterns in use,
 * check the order and loop against what the player can address, write song-wide effects into the
 * pattern cells, then serialise everything. Each step relies on the one before, sharing the
 * pattern number table and the growing result. The score's own cells are edited on the way, and
 * the result keeps pointers to its patterns, so the score must outlive the result and its pattern
 * list must not be resized meanwhile. Any fault is thrown as a ScoreError with a line.
 */
#include "module_layout.h"

#include <algorithm>
#include <array>

#include "score_compiler.h"

namespace zarox::tunec {

namespace {

using InstrumentRecord = std::array<std::uint8_t, hsc::kInstrumentBytes>;

// Packs one instrument into its record, mostly as carrier and modulator pairs, carrier first.
// Fields are shifted and joined without masking, so each must already fit its bits: a multiplier
// above 15 would spill into the flags. Attack 15 with decay 2 packs to 0xF2, and feedback 6 with
// additive set to 0x0D.
InstrumentRecord InstrumentBytes(const Instrument& ins) {
    auto flags = [](const Operator& op) {
        return static_cast<std::uint8_t>((op.tremolo ? 0x80 : 0) | (op.vibrato ? 0x40 : 0) |
                                         (op.hold ? 0x20 : 0) | (op.ksr ? 0x10 : 0) |
                                         op.multiplier);
    };
    // The file keeps key-scale level with bit 7 flipped whenever bit 6 is set; the player
    // flips it back before it writes the register.
    auto level = [](const Operator& op) {
        // With level 10, ksl 1 gives 0x4A and is stored as 0xCA, while ksl 3 gives 0xCA and is
        // stored as 0x4A. For ksl 0 and 2 bit 6 is clear and the byte stays as it is.
        int chip = (op.ksl << 6) | op.level;
        return static_cast<std::uint8_t>(chip ^ ((chip & 0x40) << 1));
    };
    auto nibbles = [](int high, int low) { return static_cast<std::uint8_t>(high << 4 | low); };
    return {flags(ins.carrier),
            flags(ins.modulator),
            level(ins.carrier),
            level(ins.modulator),
            nibbles(ins.carrier.attack, ins.carrier.decay),
            nibbles(ins.modulator.attack, ins.modulator.decay),
            nibbles(ins.carrier.sustain, ins.carrier.release),
            nibbles(ins.modulator.sustain, ins.modulator.release),
            static_cast<std::uint8_t>(ins.feedback << 1 | (ins.additive ? 1 : 0)),
            static_cast<std::uint8_t>(ins.carrier.waveform),
            static_cast<std::uint8_t>(ins.modulator.waveform),
            static_cast<std::uint8_t>(ins.finetune << 4)};
}

// Holds the state of a single layout. Run moves the result out, so an object serves for one call.
class Layout {
  public:
    Layout(Score& score, const std::string& file_name) : score_(score), file_name_(file_name) {}

    // Numbering comes first because the loop check needs the pattern count, and effects must be in
    // the cells before WriteModule copies them. Effects are placed once per used pattern, however
    // often the order repeats it.
    ModuleLayout Run() {
        if (score_.order.empty()) Fail(score_.line_count, "the score has no 'order'");
        NumberPatterns();
        CheckOrder();
        for (std::size_t i = 0; i < score_.patterns.size(); ++i) {
            if (module_number_[i] >= 0) PlaceSongEffects(score_.patterns[i]);
        }
        WriteModule();
        return std::move(layout_);
    }

  private:
    [[noreturn]] void Fail(int line, const std::string& message) const {
        throw ScoreError(file_name_, line, message);
    }

    // Patterns get numbers in the order of their definition; unused ones are left out.
    void NumberPatterns() {
        std::vector<bool> used(score_.patterns.size(), false);
        for (const OrderEntry& entry : score_.order) {
            const int found = score_.PatternNumber(entry.pattern);
            if (found < 0) Fail(entry.line, "unknown pattern '" + entry.pattern + "' in the order");
            used[static_cast<std::size_t>(found)] = true;
        }
        module_number_.assign(score_.patterns.size(), -1);
        for (std::size_t i = 0; i < score_.patterns.size(); ++i) {
            const Pattern& pattern = score_.patterns[i];
            if (!used[i]) {
                layout_.warnings.push_back(file_name_ + ":" + std::to_string(pattern.line) +
                                           ": pattern '" + pattern.name + "' is not in the order");
                continue;
            }
            module_number_[i] = static_cast<int>(layout_.patterns.size());
            layout_.patterns.push_back(&pattern);
        }
        if (layout_.patterns.size() > hsc::kMaxPatterns) {
            Fail(score_.order_line, "the order uses " + std::to_string(layout_.patterns.size()) +
                                        " patterns, a module holds at most 50");
        }
    }

    // A missing loop counts as position 0. That case needs no jump entry, so all 50 positions can
    // hold patterns, while a later loop start spends one entry on the jump.
    void CheckOrder() {
        const int positions = static_cast<int>(score_.order.size());
        const int loop = score_.loop_position.value_or(0);
        const int line = score_.order_line;
        if (loop >= positions) Fail(line, "'loop' must come before a pattern");
        // The player wraps its position at 50, so a jump back needs a position below that.
        if (loop == 0 && positions > kMaxPatterns) {
            Fail(line, "the order has " + std::to_string(positions) + " positions, at most 50 fit");
        }
        if (loop > 0 && positions > kMaxPatterns - 1) {
            Fail(line, "the order has " + std::to_string(positions) +
                           " positions, at most 49 fit before the jump back");
        }
        // The loader ends the order list at any entry, jumps included, that names a pattern
        // number the file does not hold.
        if (loop >= static_cast<int>(layout_.patterns.size())) {
            Fail(line, "the loop starts at position " + std::to_string(loop) +
                           ", but the player only jumps to positions below the number of "
                           "patterns (" +
                           std::to_string(layout_.patterns.size()) + ")");
        }
        layout_.positions = positions;
        layout_.loop_position = loop;
    }

    void PlaceSongEffects(Pattern& pattern) {
        // Both speeds come from the same source: a pattern with its own ticks but no odd ticks
        // does not inherit the song's alternation.
        const bool own = pattern.ticks != 0;
        const int ticks = own ? pattern.ticks : score_.song_ticks;
        const int odd_ticks = own ? pattern.odd_ticks : score_.song_odd_ticks;
        // Percussion mode is placed before the speed so that it gets the earlier free channel of
        // row 0.
        if (score_.percussion) {
            PlaceEffect(pattern, 0, hsc::kEffectPercussionOn, "percussion mode");
        }
        if (ticks != 0) {
            PlaceEffect(pattern, 0, SpeedEffect(ticks), "ticks");
        }
        // Alternating speeds: every row sets its own, unless the score gives it one.
        for (int row = 1; odd_ticks != 0 && row < pattern.rows; ++row) {
            if (HasSpeedEffect(pattern, row)) continue;
            PlaceEffect(pattern, row, SpeedEffect(row % 2 == 1 ? odd_ticks : ticks), "ticks");
        }
        // The break sits on the last row in use, so a pattern of 32 rows carries it on row 31. A
        // full-length pattern ends by itself.
        if (pattern.rows < kRows) {
            PlaceEffect(pattern, pattern.rows - 1, hsc::kEffectBreak, "end (rows=)");
        }
    }

    // The parameter is one less than the tick count: 6 ticks are stored as 5. The count must be at
    // least 1 and small enough not to reach the command bits.
    static std::uint8_t SpeedEffect(int ticks) {
        return static_cast<std::uint8_t>(hsc::kEffectSpeed | (ticks - 1));
    }

    static bool HasSpeedEffect(const Pattern& pattern, int row) {
        for (const std::vector<Cell>& cells : pattern.channels) {
            const Cell& cell = cells[static_cast<std::size_t>(row)];
            // In an instrument cell the effect byte is an instrument number, which could look like
            // a speed command by chance.
            if (!(cell.note & hsc::kNoteInstrument) &&
                (cell.effect & hsc::kEffectCommandMask) == hsc::kEffectSpeed) {
                return true;
            }
        }
        return false;
    }

    // Puts a song-wide effect (speed, percussion mode, the break of a short pattern) into the
    // first channel whose effect byte is free at that row; the player applies channels in
    // order, so an early channel makes percussion mode hold before the drum channels play.
    void PlaceEffect(Pattern& pattern, int row, std::uint8_t effect, const char* what) const {
        for (int c = 0; c < kChannels; ++c) {
            Cell& cell = pattern.channels[c][static_cast<std::size_t>(row)];
            // Writing an effect here would change which instrument the cell selects.
            if (cell.note & hsc::kNoteInstrument) continue;
            // The same effect met before a free cell counts as placed, so a score that already
            // sets it does not use up a second channel. Zero marks a free effect byte.
            if (cell.effect == effect) return;
            if (cell.effect == 0) {
                cell.effect = effect;
                return;
            }
        }
        Fail(pattern.line, "pattern '" + pattern.name + "' needs a free effect at row " +
                               std::to_string(row) + " for its " + what +
                               ", but every channel uses it");
    }

    void WriteModule() {
        std::vector<std::uint8_t>& module = layout_.module;
        // Zero filling leaves the unused instrument records and the rows after a short pattern's
        // end empty, as only existing data is copied in below.
        module.assign(hsc::ModuleBytes(layout_.patterns.size()), 0);
        for (std::size_t i = 0; i < score_.instruments.size(); ++i) {
            const InstrumentRecord bytes = InstrumentBytes(score_.instruments[i]);
            std::copy(bytes.begin(), bytes.end(),
                      module.begin() + static_cast<std::ptrdiff_t>(i * hsc::kInstrumentBytes));
        }
        std::vector<std::uint8_t>& order = layout_.order;
        // Filling with the end marker first terminates a short list without a separate write.
        order.assign(hsc::kOrderLength, hsc::kOrderEnd);
        for (int p = 0; p < layout_.positions; ++p) {
            const int number =
                score_.PatternNumber(score_.order[static_cast<std::size_t>(p)].pattern);
            order[static_cast<std::size_t>(p)] =
                static_cast<std::uint8_t>(module_number_[static_cast<std::size_t>(number)]);
        }
        // The jump takes the entry just after the last position: five positions looping to 2 put
        // it in entry 5. CheckOrder has kept the count to 49 at most here.
        if (layout_.loop_position > 0) {
            order[static_cast<std::size_t>(layout_.positions)] =
                static_cast<std::uint8_t>(hsc::kOrderJump | layout_.loop_position);
        }
        std::copy(order.begin(), order.end(),
                  module.begin() + static_cast<std::ptrdiff_t>(hsc::kOrderOffset));
        for (std::size_t n = 0; n < layout_.patterns.size(); ++n) {
            const Pattern& pattern = *layout_.patterns[n];
            for (int row = 0; row < pattern.rows; ++row) {
                for (int c = 0; c < kChannels; ++c) {
                    const Cell& cell = pattern.channels[c][static_cast<std::size_t>(row)];
                    const std::size_t at = hsc::CellOffset(n, static_cast<std::size_t>(row),
                                                           static_cast<std::size_t>(c));
                    // A cell takes two bytes, note first. Row and channel order are left to
                    // CellOffset.
                    module[at] = cell.note;
                    module[at + 1] = cell.effect;
                }
            }
        }
    }

    Score& score_;
    std::string file_name_;
    ModuleLayout layout_;
    std::vector<int> module_number_;  // by score pattern number, -1 when left out
};

}  // namespace

ModuleLayout LayOutModule(Score& score, const std::string& file_name) {
    return Layout(score, file_name).Run();
}

}  // namespace zarox::tunec
