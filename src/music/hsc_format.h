#pragma once

// HSC-Tracker module layout and the OPL2 register map, as the HSC player reads and writes them.
// Shared by the tune player, its tests and the tools that write modules.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zarox::hsc {

// | Part               | Offset | Bytes            |
// | ------------------ | ------ | ---------------- |
// | instrument records | 0      | 128 x 12         |
// | order list         | 1536   | 51               |
// | patterns           | 1587   | 1152 each, 1..50 |
inline constexpr std::size_t kInstrumentCount = 128;
inline constexpr std::size_t kInstrumentBytes = 12;
inline constexpr std::size_t kOrderOffset = kInstrumentCount * kInstrumentBytes;
inline constexpr std::size_t kOrderLength = 51;
inline constexpr std::size_t kPatternOffset = kOrderOffset + kOrderLength;
inline constexpr std::size_t kRows = 64;
inline constexpr std::size_t kChannels = 9;
inline constexpr std::size_t kCellBytes = 2;  // note byte, effect byte
inline constexpr std::size_t kPatternBytes = kRows * kChannels * kCellBytes;
inline constexpr std::size_t kMaxPatterns = 50;
// The player refuses shorter and longer files; one trailing byte past 50 patterns is allowed.
inline constexpr std::size_t kMinModuleBytes = kPatternOffset + kPatternBytes;
inline constexpr std::size_t kMaxModuleBytes = kPatternOffset + kMaxPatterns * kPatternBytes + 1;

constexpr std::size_t ModuleBytes(std::size_t patterns) {
    return kPatternOffset + patterns * kPatternBytes;
}
constexpr std::size_t CellOffset(std::size_t pattern, std::size_t row, std::size_t channel) {
    return kPatternOffset + pattern * kPatternBytes + (row * kChannels + channel) * kCellBytes;
}

// Order list entries: a pattern number below 50, a jump, or anything from 0xB2 up (the end).
inline constexpr std::uint8_t kOrderEnd = 0xFF;
inline constexpr std::uint8_t kOrderJump = 0x80;  // 0x80 + position, up to 0xB1
inline constexpr std::uint8_t kOrderLastJump = kOrderJump + kMaxPatterns - 1;
inline constexpr std::uint8_t kOrderPositionMask = 0x7F;

// Note byte values: 1..96 a note (n - 1 is octave * 12 + semitone, c0 to b7), 0 none.
inline constexpr std::uint8_t kNoteNone = 0;
inline constexpr int kNoteCount = 96;
inline constexpr int kSemitones = 12;
inline constexpr std::uint8_t kNoteKeyOff = 0x7F;
inline constexpr std::uint8_t kNoteInstrument = 0x80;  // bit 7: the effect byte is an instrument

// The frequency number of each semitone, c to b; the octave goes into the block bits.
inline constexpr std::array<int, kSemitones> kNoteFrequency{363, 385, 408, 432, 458, 485,
                                                            514, 544, 577, 611, 647, 686};

// Effect byte: the high nibble is the command, the low nibble its parameter. The commands
// of the 0x00 group take no parameter of their own, the low nibble picks the command.
inline constexpr std::uint8_t kEffectCommandMask = 0xF0;
inline constexpr std::uint8_t kEffectParameterMask = 0x0F;
inline constexpr std::uint8_t kEffectGlobal = 0x00;
inline constexpr std::uint8_t kEffectBreak = 0x01;  // go on at row 0 of the next position
inline constexpr std::uint8_t kEffectFadeIn = 0x03;
inline constexpr std::uint8_t kEffectPercussionOn = 0x05;
inline constexpr std::uint8_t kEffectPercussionOff = 0x06;
inline constexpr std::uint8_t kEffectSlideUp = 0x10;    // + p, adds up row by row
inline constexpr std::uint8_t kEffectSlideDown = 0x20;  // - p
inline constexpr std::uint8_t kEffectFeedback = 0x60;
inline constexpr std::uint8_t kEffectCarrierLevel = 0xA0;    // attenuation p * 4
inline constexpr std::uint8_t kEffectModulatorLevel = 0xB0;  // attenuation p * 4
inline constexpr std::uint8_t kEffectVolume = 0xC0;  // the carrier, and an additive modulator
inline constexpr std::uint8_t kEffectJump = 0xD0;    // to position p, then on one as a break
inline constexpr std::uint8_t kEffectSpeed = 0xF0;   // a row every p + 1 ticks
inline constexpr int kLevelStep = 4;                 // a level effect's p is attenuation / 4

// Timing: the player ticks at 18.2 Hz (182 ticks in ten seconds); after a rewind a row lasts
// 2 ticks, and channel k starts with instrument k.
inline constexpr double kTickRateHz = 18.2;
inline constexpr int kTicksPerTenSeconds = 182;
inline constexpr int kDefaultTicks = 2;
inline constexpr int kMaxTicks = 16;

// Percussion mode. The player's drum keys need the OPL's rhythm mode; it maps channels 7, 8
// and 9 (0-based 6, 7, 8) to the bass drum, the hi-hat and the cymbal, and never keys the
// snare or the tom-tom. It sets the chip's rhythm bit with the first drum it strikes and only
// writes that register again to strike drums, so once a drum has sounded the chip stays in
// rhythm mode until the song is rewound, whatever the 0x06 effect says.
inline constexpr std::size_t kFirstDrumChannel = 6;
inline constexpr std::size_t kBassDrumChannel = 6;
inline constexpr std::size_t kHiHatChannel = 7;
inline constexpr std::size_t kCymbalChannel = 8;

// Instrument record bytes (register written, for the channel's operators).
// | Byte | Register        | Byte | Register        |
// | ---- | --------------- | ---- | --------------- |
// | 0    | 0x20 carrier    | 6    | 0x80 carrier    |
// | 1    | 0x20 modulator  | 7    | 0x80 modulator  |
// | 2    | 0x40 carrier    | 8    | 0xC0 channel    |
// | 3    | 0x40 modulator  | 9    | 0xE0 carrier    |
// | 4    | 0x60 carrier    | 10   | 0xE0 modulator  |
// | 5    | 0x60 modulator  | 11   | fine tune (high nibble) |
enum class InstrumentByte : std::uint8_t {
    kCarrierCharacter = 0,
    kModulatorCharacter = 1,
    kCarrierLevel = 2,
    kModulatorLevel = 3,
    kCarrierAttackDecay = 4,
    kModulatorAttackDecay = 5,
    kCarrierSustainRelease = 6,
    kModulatorSustainRelease = 7,
    kFeedbackConnection = 8,
    kCarrierWaveform = 9,
    kModulatorWaveform = 10,
    kFineTune = 11,
};

}  // namespace zarox::hsc

namespace zarox::opl {

inline constexpr int kChannels = 9;
// Operator slot offset of each channel's modulator; its carrier is at +3.
inline constexpr std::array<int, kChannels> kModulatorSlot{0, 1, 2, 8, 9, 10, 16, 17, 18};
inline constexpr int kCarrierOffset = 3;

// | Register     | Per      | Content                                              |
// | ------------ | -------- | ---------------------------------------------------- |
// | 0x20 + slot  | operator | tremolo, vibrato, sustain, key-scale rate, multiplier |
// | 0x40 + slot  | operator | key-scale level (bits 6-7), attenuation (bits 0-5)    |
// | 0x60 + slot  | operator | attack, decay                                        |
// | 0x80 + slot  | operator | sustain level, release                               |
// | 0xA0 + ch    | channel  | frequency number, low 8 bits                         |
// | 0xB0 + ch    | channel  | key on (bit 5), octave, frequency number high bits   |
// | 0xBD         | chip     | depths, rhythm mode (bit 5), drum keys (bits 0-4)    |
// | 0xC0 + ch    | channel  | feedback, connection (bit 0: 1 = both operators heard)|
// | 0xE0 + slot  | operator | waveform                                             |
inline constexpr int kRegTest = 0x01;  // bit 5: waveform select enable
inline constexpr int kRegCharacter = 0x20;
inline constexpr int kRegLevel = 0x40;
inline constexpr int kRegAttackDecay = 0x60;
inline constexpr int kRegSustainRelease = 0x80;
inline constexpr int kRegFrequency = 0xA0;
inline constexpr int kRegKeyOctave = 0xB0;
inline constexpr int kRegRhythm = 0xBD;
inline constexpr int kRegConnection = 0xC0;
inline constexpr int kRegWaveform = 0xE0;

inline constexpr int kLevelMask = 0x3F;  // attenuation in 0.75 dB steps, 63 = quietest
inline constexpr int kMaxAttenuation = 63;
inline constexpr int kConnectionAdditive = 0x01;
inline constexpr int kWaveformSelect = 0x20;  // in kRegTest; without it every operator is sine
inline constexpr int kKeyOn = 0x20;
inline constexpr int kBlockShift = 2;  // octave bits in kRegKeyOctave

// 0xBD: bit 7 deep tremolo (4.8 dB instead of 1 dB), bit 6 deep vibrato (14 cents instead
// of 7), bit 5 rhythm mode, then one key bit per drum.
inline constexpr int kDeepTremolo = 0x80;
inline constexpr int kDeepVibrato = 0x40;
inline constexpr int kRhythmMode = 0x20;
inline constexpr int kBassDrumKey = 0x10;
inline constexpr int kSnareKey = 0x08;
inline constexpr int kTomTomKey = 0x04;
inline constexpr int kCymbalKey = 0x02;
inline constexpr int kHiHatKey = 0x01;
// In rhythm mode the modulators of channels 7 and 8 sound on their own (hi-hat, tom-tom),
// the bass drum is channel 6's two operators, and the carriers of 7 and 8 are the snare and
// the cymbal. The hi-hat and the cymbal are both made from the phases of channel 7's
// modulator and channel 8's carrier: each needs a pitch on both channels, or it is a bare
// tone and its overtones instead of a noise.
inline constexpr int kBassDrumChannel = 6;
inline constexpr int kHiHatChannel = 7;
inline constexpr int kTomTomChannel = 8;

}  // namespace zarox::opl
