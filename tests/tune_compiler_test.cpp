/*
 * Compiles short scores held in strings and checks the module's bytes, the tick count and the
 * warnings, or the line and message of the ScoreError that stops the compiler. The helpers build
 * scores from blocks of known length, and expected line numbers are counted from them, so adding a
 * line to an instrument block shifts the numbers in the tests that use it. A module holds 128
 * instrument records of 12 bytes, 51 order bytes and then the patterns. CellAt counts patterns,
 * rows and channels from 0, while the scores count channels from 1.
 */
#include "score_compiler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "music/hsc_format.h"

namespace {

using zarox::hsc::kChannels;
using zarox::hsc::kOrderOffset;
using zarox::hsc::kPatternBytes;
using zarox::hsc::kPatternOffset;
using zarox::tunec::CompiledTune;
using zarox::tunec::CompileScore;
using zarox::tunec::ScoreError;

// Four lines: one plain instrument, which channel 1 starts with.
const std::string kPiano =
    "instrument piano\n"
    "  modulator multiplier=1 level=30 attack=15 decay=4\n"
    "  carrier   multiplier=1 attack=15 decay=3\n"
    "end\n";

// Four more: a second instrument, which channel 2 starts with.
const std::string kOrgan =
    "instrument organ\n"
    "  modulator level=1\n"
    "  carrier level=2\n"
    "end\n";

// The name passed here is what warnings and ScoreError::what() put before the line number, so
// expected texts start with "t.score:".
CompiledTune Compile(const std::string& score) {
    return CompileScore(score, "t.score");
}

// The note and effect bytes of one cell of pattern `pattern` in the module.
std::pair<int, int> CellAt(const CompiledTune& tune, int pattern, int row, int channel) {
    // Cells are two bytes, nine to a row. Row 32, channel 1 is (32 * 9 + 1) * 2 = 578 bytes into
    // its pattern. The pattern number is the one in the module, where patterns missing from the
    // order take no place.
    std::size_t at = kPatternOffset + pattern * kPatternBytes + (row * kChannels + channel) * 2;
    return {tune.module.at(at), tune.module.at(at + 1)};
}

// A score with one pattern whose channel 1 holds `tokens` (64 rows in total).
std::string OneChannel(const std::string& tokens) {
    return kPiano + "pattern p\n  1: " + tokens + "\nend\norder p\n";
}

TEST(TuneCompiler, InstrumentRecordHoldsTheRegisterFields) {
    CompiledTune tune = Compile(
        "instrument a\n"
        "  connection=additive feedback=5 finetune=3\n"
        "  modulator multiplier=2 level=33 ksl=2 attack=12 decay=5 sustain=7 release=4 "
        "waveform=2 tremolo=yes ksr=yes\n"
        "  carrier multiplier=15 level=7 ksl=1 attack=9 decay=1 sustain=2 release=11 "
        "waveform=3 vibrato=yes hold=yes\n"
        "end\n"
        "pattern p\nend\norder p\n");
    // Operator bytes come in pairs, carrier before modulator. Flags share a byte with the
    // multiplier: vibrato 0x40, hold 0x20 and 15 make 0x6F. Feedback sits above the connection
    // bit, so 5 and additive give 5 * 2 + 1 = 0x0B.
    const std::vector<std::uint8_t> expected = {
        0x6F,  // carrier: vibrato, hold, multiplier 15
        0x92,  // modulator: tremolo, key-scale rate, multiplier 2
        0xC7,  // carrier: chip KSL 1 (bits 01) is stored with bit 7 flipped, level 7
        0xA1,  // modulator: KSL 2 (bits 10) has bit 6 clear and is stored as it is, level 33
        0x91,  // carrier attack 9, decay 1
        0xC5,  // modulator attack 12, decay 5
        0x2B,  // carrier sustain 2, release 11
        0x74,  // modulator sustain 7, release 4
        0x0B,  // feedback 5, additive
        0x03,  // carrier waveform
        0x02,  // modulator waveform
        0x30,  // fine tune in the high nibble
    };
    EXPECT_EQ(std::vector<std::uint8_t>(tune.module.begin(), tune.module.begin() + 12), expected);
    // The other 127 records stay empty.
    for (std::size_t i = 12; i < static_cast<std::size_t>(kOrderOffset); ++i) {
        ASSERT_EQ(tune.module[i], 0) << "byte " << i;
    }
}

TEST(TuneCompiler, KeyScaleLevelIsStoredWithBitSevenFlippedWhenBitSixIsSet) {
    struct Case {
        int ksl;
        int stored;
    };
    // KSL 3 sets both top bits, 0xC0, and flipping bit 7 leaves 0x40. KSL 1 goes the other way,
    // from 0x40 to 0xC0.
    for (Case c : {Case{0, 0x00}, Case{1, 0xC0}, Case{2, 0x80}, Case{3, 0x40}}) {
        CompiledTune tune = Compile("instrument a\n  modulator ksl=" + std::to_string(c.ksl) +
                                    " level=1\n  carrier ksl=" + std::to_string(c.ksl) +
                                    " level=2\nend\npattern p\nend\norder p\n");
        // The operators have different levels, 2 for the carrier and 1 for the modulator, so that
        // swapped bytes would show.
        EXPECT_EQ(tune.module[2], c.stored | 2) << "ksl " << c.ksl;
        EXPECT_EQ(tune.module[3], c.stored | 1) << "ksl " << c.ksl;
    }
}

TEST(TuneCompiler, ModuleSizeAndOrderList) {
    CompiledTune tune = Compile(kPiano +
                                "pattern a\nend\n"
                                "pattern unused\nend\n"
                                "pattern b\nend\n"
                                "order a b\norder a b b\n");
    // 1587 is 128 * 12 record bytes plus 51 order bytes. Two of the three patterns are written,
    // because one is not in the order. The size is asserted first since the order is copied out
    // through iterators below.
    ASSERT_EQ(tune.module.size(), 1587u + 2 * 1152u);
    EXPECT_EQ(tune.pattern_count, 2);
    EXPECT_EQ(tune.position_count, 5);
    EXPECT_EQ(tune.loop_position, 0);
    const std::vector<std::uint8_t> order(tune.module.begin() + 1536, tune.module.begin() + 1587);
    // Both order lines join into one list, a b a b b. Pattern b is third in the score but gets
    // number 1, as the skipped pattern takes none. The rest of the 51 bytes stay 0xFF.
    std::vector<std::uint8_t> expected(51, 0xFF);
    expected[1] = 1;
    expected[2] = 0;
    expected[3] = 1;
    expected[4] = 1;
    expected[0] = 0;
    EXPECT_EQ(order, expected);
    ASSERT_EQ(tune.warnings.size(), 1u);
    EXPECT_EQ(tune.warnings[0], "t.score:7: pattern 'unused' is not in the order");
}

TEST(TuneCompiler, LoopEndsTheOrderWithAJumpBack) {
    CompiledTune tune =
        Compile(kPiano + "pattern a\nend\npattern b\nend\npattern c\nend\norder a loop b c\n");
    EXPECT_EQ(tune.loop_position, 1);
    EXPECT_EQ(tune.module[1536 + 0], 0);
    EXPECT_EQ(tune.module[1536 + 1], 1);
    EXPECT_EQ(tune.module[1536 + 2], 2);
    // A jump is 0x80 plus the position to go on from, here 1. It takes a place of its own in the
    // list, after the last pattern and before the 0xFF filling.
    EXPECT_EQ(tune.module[1536 + 3], 0x81);
    EXPECT_EQ(tune.module[1536 + 4], 0xFF);
    EXPECT_EQ(tune.module[1536 + 50], 0xFF);
    // The count starts at the beginning of the song, so pattern a is included although it lies
    // before the loop: 3 * 64 rows at the default 2 ticks make 384.
    EXPECT_EQ(tune.loop_ticks, 3 * 64 * 2);
}

TEST(TuneCompiler, NoteBytes) {
    struct Case {
        const char* token;
        int note;
    };
    // A note is octave * 12 + semitone + 1, which keeps 0 for an empty cell: c4 is 48 + 0 + 1 =
    // 49. A 'b' after the letter is a flat, so bb3 is 36 + 10 + 1 = 47, while B3 is the plain
    // note, 48.
    const Case cases[] = {
        {"c0", 1},   {"b7", 96}, {"c4", 49}, {"c#4", 50}, {"db4", 50},
        {"bb3", 47}, {"B3", 48}, {"a1", 22}, {"^", 0x7F}, {".", 0},
    };
    for (const Case& c : cases) {
        // Five empty rows, the token and 58 more make 64. The rows on both sides are checked too,
        // so a note that spills over or lands one row off shows.
        CompiledTune tune = Compile(OneChannel(std::string(".:5 ") + c.token + " .:58"));
        EXPECT_EQ(CellAt(tune, 0, 5, 0), std::make_pair(c.note, 0)) << c.token;
        EXPECT_EQ(CellAt(tune, 0, 4, 0), std::make_pair(0, 0)) << c.token;
        EXPECT_EQ(CellAt(tune, 0, 6, 0), std::make_pair(0, 0)) << c.token;
    }
}

TEST(TuneCompiler, CellsSitRowByRowThenChannelByChannel) {
    CompiledTune tune = Compile(kPiano +
                                "channel 9 drum\n"
                                "pattern p\n"
                                "  drum: @piano .:62 c4\n"
                                "  3: @piano . e4 .:61\n"
                                "end\norder p\n");
    // Channel 9 spends row 0 on its instrument and 62 rows resting, so c4 sits on row 63, in the
    // pattern's last cell. Both channels name an instrument because the score defines just one,
    // and that is given to channel 1.
    EXPECT_EQ(tune.module[kPatternOffset + (63 * 9 + 8) * 2], 49);
    EXPECT_EQ(tune.module[kPatternOffset + (2 * 9 + 2) * 2], 53);
}

TEST(TuneCompiler, InstrumentChangeTakesTheWholeCell) {
    CompiledTune tune = Compile(kPiano + kOrgan + "pattern p\n  1: @organ c4 .:62\nend\norder p\n");
    // 0x80 in the note byte marks an instrument change, and the effect byte holds the instrument's
    // number counted from 0, here 1 for organ. Both bytes are used up, so c4 moves to row 1.
    EXPECT_EQ(CellAt(tune, 0, 0, 0), std::make_pair(0x80, 1));
    EXPECT_EQ(CellAt(tune, 0, 1, 0), std::make_pair(49, 0));
}

TEST(TuneCompiler, EffectBytes) {
    struct Case {
        const char* effect;
        int byte;
    };
    // Effects such as !v, !c and !m put a code in the high half of the byte and their value in the
    // low half. Ticks are stored less one so that 1 to 16 fit into four bits: !t16 becomes 0xFF.
    const Case cases[] = {
        {"!v0", 0xC0},  {"!v15", 0xCF}, {"!c7", 0xA7}, {"!m3", 0xB3}, {"!u1", 0x11},
        {"!d15", 0x2F}, {"!f7", 0x67},  {"!t1", 0xF0}, {"!t6", 0xF5}, {"!t16", 0xFF},
        {"!j4", 0xD4},  {"!b", 0x01},   {"!p1", 0x05}, {"!p0", 0x06}, {"!x03", 0x03},
    };
    for (const Case& c : cases) {
        CompiledTune tune = Compile(OneChannel(std::string("c4") + c.effect + " .:63"));
        EXPECT_EQ(CellAt(tune, 0, 0, 0), std::make_pair(49, c.byte)) << c.effect;
    }
}

TEST(TuneCompiler, LengthsGroupsAndPhrases) {
    CompiledTune tune = Compile(kPiano +
                                "define up c4 e4:2\n"
                                "define twice [$up]*2\n"
                                "pattern p\n"
                                "  1: $twice+2 ^:2 .!u3:8 | $up-12 .:3 c4!v4:8 .:32 ^ @piano\n"
                                "end\norder p\n");
    // $up takes three rows, c4 and an e4 of length 2. $twice plays it two times, and +2 raises 49
    // and 53 to 51 and 55. The note ends on row 6, and .!u3:8 puts its effect on row 8, the first
    // of its eight rows. That makes 16 rows, so the bar line is accepted. $up-12 gives 37 and 41,
    // an octave lower, and c4!v4 follows on row 22.
    const std::vector<std::pair<int, int>> expected = {
        {51, 0},   {55, 0}, {0, 0}, {51, 0}, {55, 0}, {0, 0}, {0x7F, 0},  {0, 0},
        {0, 0x13}, {0, 0},  {0, 0}, {0, 0},  {0, 0},  {0, 0}, {0, 0},     {0, 0},
        {37, 0},   {41, 0}, {0, 0}, {0, 0},  {0, 0},  {0, 0}, {49, 0xC4}, {0, 0},
    };
    for (std::size_t row = 0; row < expected.size(); ++row) {
        EXPECT_EQ(CellAt(tune, 0, static_cast<int>(row), 0), expected[row]) << "row " << row;
    }
}

TEST(TuneCompiler, PatternFromCopiesAndReplacesWholeChannels) {
    CompiledTune tune = Compile(kPiano + kOrgan +
                                "pattern a ticks=3\n  1: c4:64\n  2: d4:64\nend\n"
                                "pattern b from a\n  2: e4:32\n  2: f4:32\nend\n"
                                "order a b\n");
    // Pattern b names just channel 2, so channel 1 keeps the copied c4. The first '2:' line
    // replaces the copied d4, and the second goes on where the first ended, which puts f4 on row
    // 32.
    EXPECT_EQ(CellAt(tune, 1, 0, 0).first, 49);
    EXPECT_EQ(CellAt(tune, 1, 0, 1).first, 53);
    EXPECT_EQ(CellAt(tune, 1, 32, 1).first, 54);
    // Pattern a still has its d4, so the changes in b worked on a copy.
    EXPECT_EQ(CellAt(tune, 0, 0, 1).first, 51);
    // The copy keeps the ticks: 128 rows of 3 ticks.
    EXPECT_EQ(tune.loop_ticks, 128 * 3);
}

TEST(TuneCompiler, SongEffectsGoIntoTheFirstFreeChannel) {
    CompiledTune tune = Compile(kPiano +
                                "ticks 3\npercussion on\n"
                                "pattern p rows=48\n"
                                "  1: c4!v2 .:47\n"
                                "  2: .:47 .!u1\n"
                                "end\norder p\n");
    // Channel 1 already has an effect on row 0, so the search moves on to channels 2 and 3. On row
    // 47 it is channel 2 that is taken, and the break goes into channel 1. The break is needed
    // because a stored pattern has 64 rows and this one plays 48.
    EXPECT_EQ(CellAt(tune, 0, 0, 0), std::make_pair(49, 0xC2));
    EXPECT_EQ(CellAt(tune, 0, 0, 1), std::make_pair(0, 0x05));   // percussion before the drums
    EXPECT_EQ(CellAt(tune, 0, 0, 2), std::make_pair(0, 0xF2));   // 3 ticks a row
    EXPECT_EQ(CellAt(tune, 0, 47, 0), std::make_pair(0, 0x01));  // the break ends row 47
    EXPECT_EQ(CellAt(tune, 0, 47, 1), std::make_pair(0, 0x11));
    EXPECT_EQ(CellAt(tune, 0, 48, 0), std::make_pair(0, 0));
    EXPECT_EQ(tune.loop_ticks, 48 * 3);
}

TEST(TuneCompiler, AlternatingTicksPutASpeedOnEveryRow) {
    // Song-wide 2 and 1; pattern b its own 3 and 2, except row 5, which sets 4 itself; c
    // keeps a single speed of its own.
    CompiledTune tune = Compile(kPiano +
                                "ticks 2 1\n"
                                "pattern a\n  1: c4:64\nend\n"
                                "pattern b ticks=3,2\n  1: .:5 .!t4 .:58\nend\n"
                                "pattern c ticks=5\n  1: .:64\nend\n"
                                "order a b c\n");
    // A cell with a note but no effect counts as free, so the speed shares c4's cell. Even rows
    // get the first value and odd rows the second, stored less one: 2 and 1 become 0xF1 and 0xF0.
    EXPECT_EQ(CellAt(tune, 0, 0, 0), std::make_pair(49, 0xF1));
    EXPECT_EQ(CellAt(tune, 0, 1, 0), std::make_pair(0, 0xF0));
    EXPECT_EQ(CellAt(tune, 0, 62, 0), std::make_pair(0, 0xF1));
    EXPECT_EQ(CellAt(tune, 0, 63, 0), std::make_pair(0, 0xF0));
    EXPECT_EQ(CellAt(tune, 1, 4, 0), std::make_pair(0, 0xF2));
    // Row 5 would get 2 ticks, but its own !t4 wins, and no second speed may appear beside it in
    // channel 2. Row 6 sets its speed again, so the 4 ticks last for one row.
    EXPECT_EQ(CellAt(tune, 1, 5, 0), std::make_pair(0, 0xF3));
    EXPECT_EQ(CellAt(tune, 1, 5, 1), std::make_pair(0, 0));
    EXPECT_EQ(CellAt(tune, 2, 1, 0), std::make_pair(0, 0));
    // 96 ticks for a, 96 + 62 + 4 = 162 for b and 320 for c make 578.
    EXPECT_EQ(tune.loop_ticks, (32 * 2 + 32 * 1) + (32 * 3 + 31 * 2 + 4) + 64 * 5);
}

TEST(TuneCompiler, LengthFollowsSpeedEffectsBreaksAndJumps) {
    // Row 0 at 2 ticks, from row 1 on 4 ticks; pattern b breaks after row 9; in c the jump to
    // position 0 goes on at position 1, the song's loop.
    CompiledTune tune = Compile(kPiano +
                                "pattern a\n  1: . .!t4 .:62\nend\n"
                                "pattern b\n  1: .:9 .!b .:54\nend\n"
                                "pattern c\n  1: .!j0 .:63\nend\n"
                                "order a b c\n");
    // Patterns b and c set no speed, so the 4 ticks from pattern a carry on through them: 254 + 40
    // + 4 = 298. Rows skipped by the break or the jump do not count.
    EXPECT_EQ(tune.loop_ticks, (2 + 63 * 4) + 10 * 4 + 1 * 4);
}

struct ErrorCase {
    const char* name;
    std::string score;
    int line;
    const char* message;
};

// Each score stops the compiler on its line with its message, said as "file:line: message".
void ExpectFaults(std::span<const ErrorCase> cases) {
    for (const ErrorCase& c : cases) {
        // A mismatch is reported without stopping, so the remaining cases still run. An exception
        // of another type is not caught here and fails the whole test.
        try {
            Compile(c.score);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const ScoreError& error) {
            EXPECT_EQ(error.Line(), c.line) << c.name;
            EXPECT_EQ(error.Message(), c.message) << c.name;
            EXPECT_EQ(std::string(error.what()),
                      "t.score:" + std::to_string(c.line) + ": " + c.message)
                << c.name;
        }
    }
}

TEST(TuneCompiler, FaultsNameTheirLine) {
    const std::string p = kPiano + "pattern p\n";  // the pattern's first line is line 6
    const ErrorCase cases[] = {
        {"unknown statement", "tempo 3\n", 1, "unknown statement 'tempo'"},
        {"ticks range", "\n\nticks 17\n", 3, "ticks must be a whole number from 1 to 16, not '17'"},
        {"operator field", "instrument a\n  carrier level=64\nend\n", 2,
         "level must be a whole number from 0 to 63, not '64'"},
        {"unknown field", "instrument a\n  modulator mult=1\nend\n", 2,
         "unknown operator field 'mult'"},
        {"twice", "instrument a\n  carrier level=1 level=2\nend\n", 2,
         "'carrier.level' is given twice"},
        {"no carrier", "instrument a\n  modulator level=1\nend\n", 3,
         "instrument 'a' has no carrier"},
        {"no end", "\ninstrument a\n  modulator level=1\n", 2, "instrument 'a' has no 'end'"},
        {"short channel", p + "  1: c4:60\nend\norder p\n", 6,
         "channel 1 has 60 rows, pattern 'p' has 64"},
        {"long channel", p + "  1: .:60\n  1: c4:8\nend\norder p\n", 7,
         "channel 1 runs past the pattern's 64 rows"},
        {"bad note", p + "  1: h4 .:63\nend\norder p\n", 6, "unknown token 'h4'"},
        {"note range", p + "  1: c8 .:63\nend\norder p\n", 6, "note 'c8' is outside c0 to b7"},
        {"transposed out", "define hi b7\n" + p + "  1: $hi+1 .:63\nend\norder p\n", 7,
         "'b7' moved by 1 semitones leaves c0 to b7"},
        {"unknown phrase", p + "  1: $nope .:63\nend\norder p\n", 6, "unknown phrase '$nope'"},
        {"unknown instrument", p + "  1: @organ .:63\nend\norder p\n", 6,
         "unknown instrument 'organ'"},
        {"effect on change", p + "  1: @piano!v3 .:63\nend\norder p\n", 6,
         "'@piano!v3': an instrument change fills its row, it takes no effect"},
        {"two effects", p + "  1: c4!v3!u1 .:63\nend\norder p\n", 6, "'c4!v3!u1' has two effects"},
        {"unknown effect", p + "  1: c4!q3 .:63\nend\norder p\n", 6,
         "'c4!q3': unknown effect '!q3'"},
        {"bar", p + "  1: c4:15 | .:49\nend\norder p\n", 6,
         "bar line after row 15 of channel 1 is not at the end of a bar (bars have 16 rows)"},
        {"group", p + "  1: [c4 .]3 .:58\nend\norder p\n", 6, "expected '*count' after ']'"},
        {"unknown channel", p + "  lead: c4:64\nend\norder p\n", 6, "unknown channel 'lead'"},
        {"order", kPiano + "pattern p\nend\norder p q\n", 7, "unknown pattern 'q' in the order"},
        {"no order", kPiano + "pattern p\nend\n", 7, "the score has no 'order'"},
        {"loop beyond patterns", kPiano + "pattern p\nend\norder p p loop p\n", 7,
         "the loop starts at position 2, but the player only jumps to positions below the "
         "number of patterns (1)"},
        {"no instrument", kPiano + "pattern p\n  2: .:3 c4 .:60\nend\norder p\n", 6,
         "channel 2 plays c4 at row 3 of 'p' without an instrument (channel k starts with the "
         "k-th instrument defined)"},
    };
    ExpectFaults(cases);
}

TEST(TuneCompiler, LoopThatComesBackWithAnotherInstrumentIsAFault) {
    const std::string instruments = kPiano + kOrgan;
    // Lines 9.. : pattern a plays piano, b switches to organ and never back.
    const std::string score = instruments +
                              "pattern a\n  1: c4:64\nend\n"
                              "pattern b\n  1: @organ c4:63\nend\n"
                              "order a b\n";
    try {
        Compile(score);
        ADD_FAILURE() << "no error";
    } catch (const ScoreError& error) {
        // The fault is placed at the note that would sound wrong, in pattern a, not at the switch
        // in pattern b. It cannot show on the first pass, where pattern a still plays with piano.
        EXPECT_EQ(error.Line(), 10);
        EXPECT_EQ(error.Message(),
                  "after the loop back to position 0 ('a'), channel 1 plays with instrument "
                  "'organ' instead of 'piano' at row 0 of 'a'; set the instrument at the loop "
                  "start");
    }
    // Switching back on the last row makes it sound.
    EXPECT_NO_THROW(Compile(instruments + "pattern a\n  1: c4:64\nend\n"
                                          "pattern b\n  1: @organ c4:62 @piano\nend\n"
                                          "order a b\n"));
}

TEST(TuneCompiler, LoopThatComesBackAtAnotherSpeedOrLevelIsAFault) {
    const ErrorCase cases[] = {
        {"speed",
         kPiano + "pattern a\n  1: c4:64\nend\npattern b\n  1: .:63 .!t3\nend\norder a b\n", 11,
         "after the loop back to position 0 ('a'), the rows run at 3 ticks instead of 2 at row 0 "
         "of 'a'; set the ticks at the loop start"},
        {"level",
         kPiano + "pattern a\n  1: c4:64\nend\npattern b\n  1: .:63 .!v9\nend\norder a b\n", 6,
         "after the loop back to position 0 ('a'), channel 1 plays with a level or feedback "
         "effect at row 0 of 'a' that differs from the first time; set the instrument or the "
         "effect again at the loop start"},
    };
    ExpectFaults(cases);
    // With song-wide ticks every pattern sets its speed, so a tempo change cannot leak.
    EXPECT_NO_THROW(Compile(kPiano + "ticks 2\npattern a\n  1: c4:64\nend\n"
                                     "pattern b\n  1: .:63 .!t3\nend\norder a b\n"));
}

TEST(TuneCompiler, NoteStillHeldWhenTheSongLoopsIsAFault) {
    const std::string holding =
        "instrument pad\n  modulator attack=15\n  carrier attack=15 hold=yes\nend\n";
    // Line 5: pattern a; line 6 its channel; pattern b holds e4 from line 9 to the loop.
    try {
        Compile(holding +
                "pattern a\n  1: .:8 c4:56\nend\npattern b\n  1: e4:64\nend\norder a b\n");
        ADD_FAILURE() << "no error";
    } catch (const ScoreError& error) {
        // Pattern a rests for eight rows, so that stretch is silent on the first pass, while on
        // the second e4 would ring through it. The line named is the one where e4 was struck.
        EXPECT_EQ(error.Line(), 9);
        EXPECT_EQ(error.Message(),
                  "channel 1 still holds e4 when the song loops back to position 0 ('a'), where "
                  "it was silent the first time; end it with '^'");
    }
    // Ended, or struck anew at the loop's first row, or on an instrument that does not hold.
    const std::string cases[] = {
        holding + "pattern a\n  1: .:8 c4:56\nend\npattern b\n  1: e4:63 ^\nend\norder a b\n",
        holding + "pattern a\n  1: c4:64\nend\npattern b\n  1: e4:64\nend\norder a b\n",
        kPiano + "pattern a\n  1: .:8 c4:56\nend\npattern b\n  1: e4:64\nend\norder a b\n",
    };
    for (const std::string& score : cases) EXPECT_NO_THROW(Compile(score)) << score;
}

// Nine instruments (channel k starts with instrument k), the last three a kit, and one
// pattern 'p' whose channel lines follow on line 40.
std::string DrumScore(const std::string& settings, const std::string& channels) {
    std::string score = settings;
    for (int i = 1; i <= 6; ++i) {
        score += "instrument m" + std::to_string(i) +
                 "\n  modulator attack=15 level=20\n  carrier attack=15 decay=2\nend\n";
    }
    // The kit must be instruments 7 to 9, because channel k starts with the k-th instrument and
    // the drums are on channels 7 to 9.
    score += "instrument kick\n  modulator attack=15\n  carrier attack=15 decay=4\nend\n";
    // The hi-hat is sounded by its modulator and the cymbal by its carrier, so the other operator
    // of each is set to 63, the quietest level. This is also why !m15 silences the one and !c15
    // the other.
    score += "instrument hat\n  modulator attack=15 decay=6\n  carrier level=63\nend\n";
    score += "instrument cymbal\n  modulator level=63\n  carrier attack=15 decay=3\nend\n";
    return score + "pattern p\n" + channels + "end\norder p\n";
}

TEST(TuneCompiler, PercussionThatCannotSoundAsWrittenIsAFault) {
    // Line 38 is the pattern's first line, 39 its first channel line.
    const ErrorCase cases[] = {
        {"cymbal before any hi-hat", DrumScore("percussion on\n", "  9: .:4 c5 .:59\n"), 39,
         "channel 9 strikes the cymbal at row 4 of 'p' while channel 8 has no pitch (no note "
         "yet, or none since its instrument changed): the hi-hat and the cymbal are made from "
         "the pitches of both channels, and without channel 8's the cymbal is a bare whistle; "
         "strike the hi-hat first, if need be on a silent level (!m15)"},
        {"hi-hat before any cymbal", DrumScore("percussion on\n", "  8: .:2 c6 .:61\n"), 39,
         "channel 8 strikes the hi-hat at row 2 of 'p' while channel 9 has no pitch (no note "
         "yet, or none since its instrument changed): the hi-hat and the cymbal are made from "
         "the pitches of both channels, and without channel 9's the hi-hat rings with fixed "
         "tones; strike the cymbal first, if need be on a silent level (!c15)"},
        {"hi-hat pitch lost to an instrument change",
         DrumScore("percussion on\n", "  8: c6!m15 .:7 @hat .:55\n  9: c5 .:15 c5 .:47\n"), 40,
         "channel 9 strikes the cymbal at row 16 of 'p' while channel 8 has no pitch (no note "
         "yet, or none since its instrument changed): the hi-hat and the cymbal are made from "
         "the pitches of both channels, and without channel 8's the cymbal is a bare whistle; "
         "strike the hi-hat first, if need be on a silent level (!m15)"},
        {"drum channel before percussion mode is on",
         DrumScore("percussion on\n",
                   "  1: .!v1 .:63\n  2: .!v1 .:63\n  3: .!v1 .:63\n"
                   "  4: .!v1 .:63\n  5: .!v1 .:63\n  6: .!v1 .:63\n"
                   "  7: c3!v2 .:63\n"),
         45,
         "channel 7 plays c3 at row 0 of 'p' outside percussion mode, where the score's "
         "'percussion on' makes channels 7 to 9 its drums; percussion mode is not on yet at "
         "this note"},
        {"melody on a drum channel after a drum",
         DrumScore("", "  1: .!p1 .:3 .!p0 .:59\n  7: c3 .:7 c4 .:55\n"), 39,
         "channel 7 plays c4 at row 8 of 'p' outside percussion mode, but a drum has already "
         "sounded and the player leaves the chip in percussion mode until the song is "
         "rewound: the note would not sound as a melody"},
    };
    ExpectFaults(cases);
    // A stroke on the other channel first, even a silent one, gives a drum its second pitch
    // (a silent stroke needs none); melodies on channels 7 to 9 are fine in a song that never
    // turns percussion on.
    const std::string sound[] = {
        DrumScore("percussion on\n", "  8: c6!m15 .:63\n  9: .:4 c5 .:59\n"),
        DrumScore("percussion on\n", "  8: c6!m15 c6!m3 .:62\n  9: c5!c7 .:63\n"),
        DrumScore("", "  7: c3 .:63\n  8: d3 .:63\n  9: e3 .:63\n"),
    };
    for (const std::string& score : sound) EXPECT_NO_THROW(Compile(score)) << score;
}

TEST(TuneCompiler, InstrumentChangeThatCutsANoteAtTheLoopIsAFault) {
    const std::string holding =
        "instrument pad\n  modulator attack=15\n  carrier attack=15 hold=yes\nend\n";
    const std::string plucked =  // fades out of hearing within a row
        "instrument pluck\n  modulator attack=15\n  carrier attack=15 decay=15 sustain=15\nend\n";
    // Line 13: pattern b's channel 1; the change is on its last row.
    try {
        Compile(holding + plucked +
                "pattern a\n  1: c4:64\nend\npattern b\n  1: @pluck c4:31 @pad c4:30 @pad\nend\n"
                "order a b\n");
        ADD_FAILURE() << "no error";
    } catch (const ScoreError& error) {
        // The last c4 is held through row 62, and @pad on row 63 cuts it even though the channel
        // already plays pad. The next note comes with row 0 of pattern a, so the gap is one row of
        // 2 ticks.
        EXPECT_EQ(error.Line(), 13);
        EXPECT_EQ(error.Message(),
                  "channel 1 changes its instrument on the last row before the song loops back "
                  "to position 0 ('a'): the change stops the note still sounding there, so the "
                  "channel is silent for that row's 2 ticks at the loop; end the note with '^' "
                  "first or change the instrument where the channel rests");
    }
    // A note that never fades (sustain at full level, no release) counts as sounding too.
    EXPECT_THROW(Compile(kPiano + holding +
                         "pattern a\n  1: c4:64\nend\npattern b\n  1: @pad c4:30 @piano c4:31 "
                         "@piano\nend\norder a b\n"),
                 ScoreError);
    // Ended first, or a note long faded, or the change on an earlier row: no gap.
    const std::string cases[] = {
        holding + "pattern a\n  1: c4:64\nend\npattern b\n  1: c4:62 ^ @pad\nend\norder a b\n",
        plucked + holding +
            "pattern a\n  1: c4:64\nend\npattern b\n  1: @pad c4:31 @pluck c4:30 @pluck\nend\n"
            "order a b\n",
        holding + "pattern a\n  1: c4:64\nend\npattern b\n  1: c4:61 ^ @pad .\nend\norder a b\n",
    };
    // These scores end on the instrument they began with, so the check for a changed instrument at
    // the loop passes and the gap alone is tested.
    for (const std::string& score : cases) EXPECT_NO_THROW(Compile(score)) << score;
}

TEST(TuneCompiler, CommentsAndSharps) {
    CompiledTune tune = Compile("# a score\n" + kPiano +
                                "pattern p   # the only one\n"
                                "  1: c#4 .:63 # the sharp stays\n"
                                "end\norder p\n");
    // 50 is c#4, so the '#' inside the note did not start a comment. Cutting the line there would
    // also have left the channel short of 64 rows.
    EXPECT_EQ(CellAt(tune, 0, 0, 0).first, 50);
}

}  // namespace

namespace {

// A drum-like instrument: `connection` and `feedback`, the modulator at `modulator_level`,
// the carrier at `carrier_level`.
std::string Noisy(const std::string& name, bool additive, int feedback, int modulator_level,
                  int carrier_level) {
    return "instrument " + name + "\n  connection=" + (additive ? "additive" : "fm") +
           " feedback=" + std::to_string(feedback) +
           "\n  modulator multiplier=3 level=" + std::to_string(modulator_level) +
           " attack=15 decay=6 sustain=15 release=6\n" +
           "  carrier multiplier=1 level=" + std::to_string(carrier_level) +
           " attack=15 decay=6 sustain=15 release=6\nend\n";
}

}  // namespace

// Feedback 6 or 7 on a loud modulator makes noise that swings the carrier through its whole
// range from sample to sample; the compiler warns where such an instrument is played loud
// enough for one sample to jump by more than an eighth of full scale, at the level it is
// played (level and feedback effects included; the bass drum of percussion mode doubled).
TEST(TuneCompiler, WarnsAboutNoisyStrokesThatClick) {
    std::string percussion_kit;  // instruments 0 to 5 for channels 1 to 6, then the bass drum
    for (int i = 0; i < 6; ++i)
        percussion_kit += Noisy("quiet" + std::to_string(i), false, 0, 63, 63);
    // With an additive connection the modulator is heard directly, so its level 4 is the one named
    // although the carrier is at 63. Where two strokes differ, !v10 is quiet and !v1 loud, and the
    // one warning is about the loud one.
    struct Case {
        const char* name;
        std::string score;
        const char* warning;  // the start of the one warning, or "" for none
    };
    // The limit is an eighth of 32767, about 4096. A level step is 0.75 dB, so 8 steps halve 8170
    // to just under it, hence "level 8 or above". Level effects count in fours: !v1 gives level 4,
    // !v2 gives 8 and passes, and !m5 gives modulator level 20, past the 17 needed. The bass
    // drum's 5798 includes the doubling; on a melodic channel it is 2899, below the limit.
    const Case cases[] = {
        {"noise at full level",
         Noisy("snare", false, 6, 2, 0) + "pattern p\n  1: c4 .:63\nend\norder p\n",
         "t.score:7: instrument 'snare' clicks at carrier level 0: feedback 6 turns its modulator "
         "(level 2) into noise, which jumps by up to 8170 of 32767 from one sample to the next; "
         "play it at level 8 or above (quieter), give the modulator level 17 or more, or "
         "feedback 5 or less"},
        {"played quieter by a level effect",
         Noisy("snare", false, 6, 2, 0) + "pattern p\n  1: c4!v2 .:63\nend\norder p\n", ""},
        {"made louder by a level effect",
         Noisy("snare", false, 6, 2, 40) + "pattern p\n  1: c4!v10 .:31 c4!v1 .:31\nend\norder p\n",
         "t.score:7: instrument 'snare' clicks at carrier level 4:"},
        {"made louder by a carrier-level effect",
         Noisy("snare", false, 6, 2, 40) + "pattern p\n  1: c4!c1 .:63\nend\norder p\n",
         "t.score:7: instrument 'snare' clicks at carrier level 4:"},
        {"made quieter by a carrier-level effect",
         Noisy("snare", false, 6, 2, 0) + "pattern p\n  1: c4!c3 .:63\nend\norder p\n", ""},
        {"a modulator-level effect calms the noise",
         Noisy("snare", false, 6, 2, 0) + "pattern p\n  1: c4!m5 .:63\nend\norder p\n", ""},
        {"feedback 5 is not noise",
         Noisy("snare", false, 5, 2, 0) + "pattern p\n  1: c4 .:63\nend\norder p\n", ""},
        {"a feedback effect makes it noise",
         Noisy("snare", false, 0, 2, 0) + "pattern p\n  1: c4!f7 .:63\nend\norder p\n",
         "t.score:7: instrument 'snare' clicks at carrier level 0: feedback 7 turns its modulator "
         "(level 2) into noise, which jumps by up to 8170 of 32767 from one sample to the next; "
         "play it at level 8 or above (quieter), give the modulator level 21 or more"},
        {"a quiet modulator does not swing the carrier",
         Noisy("snare", false, 7, 21, 0) + "pattern p\n  1: c4 .:63\nend\norder p\n", ""},
        {"additive: the modulator is heard",
         Noisy("noise", true, 6, 4, 63) + "pattern p\n  1: c4 .:63\nend\norder p\n",
         "t.score:7: instrument 'noise' clicks at level 4:"},
        {"the bass drum sounds twice as loud",
         percussion_kit + Noisy("kick", false, 6, 12, 12) +
             "percussion on\npattern p\n  7: c3 .:63\nend\norder p\n",
         "t.score:38: instrument 'kick' clicks at carrier level 12: feedback 6 turns its "
         "modulator (level 12) into noise, which jumps by up to 5798 of 32767 from one sample "
         "to the next (the bass drum sounds twice as loud); play it at level 17 or above"},
        {"the same on a melodic channel",
         percussion_kit + Noisy("kick", false, 6, 12, 12) +
             "pattern p\n  7: c3 .:63\nend\norder p\n",
         ""},
    };
    for (const Case& c : cases) {
        const CompiledTune tune = Compile(c.score);
        if (std::string(c.warning).empty()) {
            // The streamed text is evaluated when the check fails, so at(0) is reached with at
            // least one warning in the list and does not throw.
            EXPECT_TRUE(tune.warnings.empty()) << c.name << ": " << tune.warnings.at(0);
            continue;
        }
        // ASSERT_EQ leaves the test on a wrong count, because the next line reads the first
        // element. That line compares as many characters as the case gives, so a case may hold
        // just the start of a long warning.
        ASSERT_EQ(tune.warnings.size(), 1u) << c.name;
        EXPECT_EQ(tune.warnings[0].substr(0, std::string(c.warning).size()), c.warning) << c.name;
    }
}
