#pragma once

// The sound card's chip: a YM3812 (OPL2) emulated by one of AdPlug's emulators, seen as one
// mono AdPlug `Copl`. Nuked OPL3 is the exact one; the others against it, behind the same
// replay on SMKEREM.HSC (bench/synthesis_bench: cost in one run on a loaded machine, and the
// mean deviation of the loudness per tick over the first minute; bench/emulator_bands.py:
// both, through the whole tune player, over 120 s, and 1/3-octave band levels):
//
// | Emulator                  | x real time | loudness per tick vs Nuked | 1/3-octave bands |
// | ------------------------- | ----------- | -------------------------- | ---------------- |
// | Nuked OPL3, 49716 Hz      | 24-28       | reference                  | reference        |
// | Woody (DOSBox), 48000 Hz  | 115         | 0.37 dB (0.43 dB in 120 s) | 1.15 dB          |
// | Satoh (MAME fmopl)        | 169         | 1.19 dB                    |                  |
// | Ken Silverman's           | 119         | 4.05 dB                    |                  |
//
// Nuked costs about 4 % of one core with everything around it; Woody, a third of that, is
// kept for machines where that matters.

#include <adplug/opl.h>

#include <cstdint>
#include <memory>

namespace zarox {

// The YM3812's own sample rate: its 3.579545 MHz clock over 72, which Nuked OPL3 rounds to
// 49716 Hz.
inline constexpr int kOplRateHz = 49716;

enum class OplEmulator : std::uint8_t {
    kNuked,  // Nuked OPL3, cycle-exact, run as an OPL2 at the chip's own rate
    kWoody,  // the lighter one (DOSBox's OPL core), run at the output's rate
};

// ZAROX_OPL=woody picks the lighter emulator; unset, empty or anything else, Nuked OPL3.
OplEmulator EmulatorFromEnvironment();

// "Nuked OPL3" or "Woody OPL2".
const char* EmulatorName(OplEmulator emulator);

// The rate the emulator is run at: Nuked at kOplRateHz (its internal resampler then does
// nothing), Woody at `output_rate_hz`.
int EmulatorRateHz(OplEmulator emulator, int output_rate_hz);

// A new chip in its reset state, rendering one channel of 16-bit samples at
// EmulatorRateHz(emulator, output_rate_hz). Its update() never allocates.
std::unique_ptr<Copl> MakeChip(OplEmulator emulator, int output_rate_hz);

}  // namespace zarox
