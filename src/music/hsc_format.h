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

// Order list entries.
inline constexpr std::uint8_t kOrderEnd = 0xFF;
inline constexpr std::uint8_t kOrderJump = 0x80;  // 0x80 + position, up to 0xB1

// Note byte values.
inline constexpr std::uint8_t kNoteKeyOff = 0x7F;
inline constexpr std::uint8_t kNoteInstrument = 0x80;  // bit 7: the effect byte is an instrument

// Instrument record bytes (register written, for the channel's operators).
// | Byte | Register        | Byte | Register        |
// | ---- | --------------- | ---- | --------------- |
// | 0    | 0x20 carrier    | 6    | 0x80 carrier    |
// | 1    | 0x20 modulator  | 7    | 0x80 modulator  |
// | 2    | 0x40 carrier    | 8    | 0xC0 channel    |
// | 3    | 0x40 modulator  | 9    | 0xE0 carrier    |
// | 4    | 0x60 carrier    | 10   | 0xE0 modulator  |
// | 5    | 0x60 modulator  | 11   | fine tune (high nibble) |
enum class InstrumentByte : std::size_t {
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
inline constexpr int kRhythmMode = 0x20;
inline constexpr int kKeyOn = 0x20;
// In rhythm mode the modulators of channels 7 and 8 sound on their own (hi-hat, tom-tom).
inline constexpr int kHiHatChannel = 7;
inline constexpr int kTomTomChannel = 8;

}  // namespace zarox::opl
