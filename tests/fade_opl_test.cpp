/*
 * Checks the chip wrapper that fades a tune by raising the attenuation of the operators that are
 * heard. Each test puts a FadeOpl in front of a recording fake, sends register writes and fade
 * levels through the wrapper, and reads from the fake what reached the chip. Level 0 leaves the
 * tune as written and 63 is silence. The wrapper has to remember what the tune wrote, because a
 * later change of level, connection or rhythm mode scales those values afresh.
 */
#include "music/fade_opl.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "music/hsc_format.h"

namespace zarox {
namespace {

// Keeps the last value of every register and the writes in order; renders a constant.
class RecordingOpl final : public Copl {
  public:
    void write(int reg, int val) override {
        registers[static_cast<std::size_t>(reg & 0xFF)] = val;
        writes.emplace_back(reg, val);
    }
    // The register image goes back to zero but the list of writes stays, so a test that counts
    // writes clears the list itself.
    void init() override {
        registers.fill(0);
        ++inits;
    }
    void update(short* buf, int samples) override {
        for (int i = 0; i < samples; ++i) buf[i] = 1000;
    }

    std::array<int, 256> registers{};
    std::vector<std::pair<int, int>> writes;
    int inits = 0;
};

// Modulator slots are not consecutive, so they come from a table; the carrier lies at a fixed
// distance above. On the OPL2, channel 4 has its modulator level at 0x49 and its carrier level at
// 0x4C.
int LevelRegister(int channel, bool carrier) {
    return opl::kRegLevel + opl::kModulatorSlot[static_cast<std::size_t>(channel)] +
           (carrier ? opl::kCarrierOffset : 0);
}

// The low six bits are attenuation, the top two key scaling. The remaining loudness shrinks in
// proportion: 0x80 at level 21 gives 63 - 63 * 42 / 63 = 21, or 0x15, and the kept top bits make
// it 0x95.
TEST(FadeOpl, ScalesAttenuationAndKeepsKeyScaleBits) {
    struct Case {
        int value, level, expected;
    };
    const Case cases[] = {
        {0x00, 0, 0x00},  {0x15, 0, 0x15},  {0x3F, 0, 0x3F},   // level 0: as written
        {0x00, 63, 0x3F}, {0x15, 63, 0x3F}, {0xC7, 63, 0xFF},  // level 63: all the way down
        {0x00, 1, 0x01},  {0x00, 32, 0x20},                    // loudest voice: one step a level
        {0x14, 10, 0x1B},                                      // 63 - 43 * 53 / 63 = 27
        {0x3F, 30, 0x3F},                                      // silent stays silent
        {0x80, 21, 0x95}, {0x40, 21, 0x55},                    // key-scale bits kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FadeOpl::ScaledLevelRegister(c.value, c.level), c.expected)
            << "value " << c.value << " level " << c.level;
    }
}

TEST(FadeOpl, ScalesOnlyAudibleOperators) {
    RecordingOpl chip;
    FadeOpl fade(chip);
    fade.write(opl::kRegConnection + 0, 0x00);  // channel 0: FM, modulator not heard
    // Bit 0 alone selects additive; the feedback bits set beside it must not matter.
    fade.write(opl::kRegConnection + 1, 0x0F);  // channel 1: additive, both heard
    fade.SetLevel(63);
    for (int channel : {0, 1}) {
        fade.write(LevelRegister(channel, false), 0x10);
        fade.write(LevelRegister(channel, true), 0x10);
    }
    EXPECT_EQ(chip.registers[LevelRegister(0, true)], 0x3F);
    EXPECT_EQ(chip.registers[LevelRegister(0, false)], 0x10);
    EXPECT_EQ(chip.registers[LevelRegister(1, true)], 0x3F);
    EXPECT_EQ(chip.registers[LevelRegister(1, false)], 0x3F);
}

TEST(FadeOpl, RaisingTheLevelReappliesEveryAudibleOperator) {
    RecordingOpl chip;
    FadeOpl fade(chip);
    for (int channel = 0; channel < opl::kChannels; ++channel) {
        fade.write(opl::kRegConnection + channel, channel % 2);
        fade.write(LevelRegister(channel, false), 0x00);
        fade.write(LevelRegister(channel, true), 0x00);
    }
    chip.writes.clear();
    fade.SetLevel(5);
    for (int channel = 0; channel < opl::kChannels; ++channel) {
        EXPECT_EQ(chip.registers[LevelRegister(channel, true)], 5) << channel;
        EXPECT_EQ(chip.registers[LevelRegister(channel, false)], channel % 2 ? 5 : 0) << channel;
    }
    EXPECT_EQ(chip.writes.size(), 9u + 4u);  // nine carriers, four additive modulators
    // Setting the level already in force must cost no register writes.
    chip.writes.clear();
    fade.SetLevel(5);
    EXPECT_TRUE(chip.writes.empty());
    EXPECT_EQ(fade.Level(), 5);
}

TEST(FadeOpl, ConnectionChangeReappliesTheModulator) {
    RecordingOpl chip;
    FadeOpl fade(chip);
    fade.SetLevel(63);
    fade.write(LevelRegister(4, false), 0x08);
    EXPECT_EQ(chip.registers[LevelRegister(4, false)], 0x08);
    fade.write(opl::kRegConnection + 4, 0x01);
    EXPECT_EQ(chip.registers[LevelRegister(4, false)], 0x3F);
    // The way back to 0x08 needs the tune's own value, since the chip now holds 0x3F.
    fade.write(opl::kRegConnection + 4, 0x00);
    EXPECT_EQ(chip.registers[LevelRegister(4, false)], 0x08);
}

// In rhythm mode the modulators of channels 7 and 8 sound as drums of their own, although their
// connection still says FM. Channel 6 keeps following its connection.
TEST(FadeOpl, RhythmModeMakesTheDrumModulatorsAudible) {
    RecordingOpl chip;
    FadeOpl fade(chip);
    for (int channel = 6; channel < 9; ++channel) fade.write(LevelRegister(channel, false), 0x02);
    fade.SetLevel(63);
    fade.write(opl::kRegRhythm, opl::kRhythmMode);
    EXPECT_EQ(chip.registers[LevelRegister(6, false)], 0x02);  // bass drum: FM as set
    EXPECT_EQ(chip.registers[LevelRegister(7, false)], 0x3F);  // hi-hat
    EXPECT_EQ(chip.registers[LevelRegister(8, false)], 0x3F);  // tom-tom
    EXPECT_EQ(chip.registers[opl::kRegRhythm], opl::kRhythmMode);
    fade.write(opl::kRegRhythm, 0);
    EXPECT_EQ(chip.registers[LevelRegister(7, false)], 0x02);
    EXPECT_EQ(chip.registers[LevelRegister(8, false)], 0x02);
}

TEST(FadeOpl, OtherRegistersPassUnchanged) {
    RecordingOpl chip;
    FadeOpl fade(chip);
    fade.SetLevel(40);
    // 0x46 lies among the level registers but belongs to no operator, so it must not be scaled.
    const std::pair<int, int> writes[] = {{0x20, 0x21}, {0x46, 0x12}, {0x60, 0xF0}, {0xA3, 0x44},
                                          {0xB3, 0x31}, {0xE5, 0x02}, {0x01, 0x20}, {0x08, 0x80}};
    for (const auto& [reg, val] : writes) {
        fade.write(reg, val);
        EXPECT_EQ(chip.registers[reg], val) << reg;
    }
}

TEST(FadeOpl, InitForgetsTheTuneButKeepsTheLevel) {
    RecordingOpl chip;
    FadeOpl fade(chip);
    fade.write(opl::kRegConnection + 2, 0x01);
    fade.write(LevelRegister(2, false), 0x00);
    fade.SetLevel(20);
    fade.init();
    EXPECT_EQ(chip.inits, 1);
    EXPECT_EQ(fade.Level(), 20);
    chip.writes.clear();
    fade.SetLevel(21);
    // After the reset no channel is additive: only the nine carriers are written.
    EXPECT_EQ(chip.writes.size(), 9u);
}

TEST(FadeOpl, SilentLevelMutesTheChip) {
    RecordingOpl chip;
    FadeOpl fade(chip);
    std::array<short, 16> samples{};
    fade.SetLevel(62);
    fade.update(samples.data(), static_cast<int>(samples.size()));
    EXPECT_EQ(samples[15], 1000);
    // The fake renders 1000 whatever its registers hold, so the zeros must come from the wrapper's
    // own update, which also has to replace the 1000s left in the buffer.
    fade.SetLevel(63);
    fade.update(samples.data(), static_cast<int>(samples.size()));
    for (short sample : samples) EXPECT_EQ(sample, 0);
}

}  // namespace
}  // namespace zarox
