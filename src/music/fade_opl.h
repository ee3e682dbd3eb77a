#pragma once

// The fade: a chip decorator that turns every audible operator down to (63 - level) / 63 of the
// loudness the tune asks for, counted on the chip's own attenuation scale.

#include <adplug/opl.h>

#include <array>
#include <cstdint>

#include "music/hsc_format.h"

namespace zarox {

class FadeOpl final : public Copl {
  public:
    static constexpr int kSilentLevel = opl::kMaxAttenuation;

    // Writes go through to `chip`, which must outlive the decorator.
    explicit FadeOpl(Copl& chip);

    // Passes the write on; an output level of an audible operator goes out scaled, and a
    // change of connection or rhythm mode re-applies the operators whose audibility it changes.
    // At level 0 the chip sees exactly the tune's writes, no more: an exact chip spaces its
    // writes in time, so one extra write would move every later one in that tick.
    void write(int reg, int val) override;
    // Resets the chip and what the decorator knows of its registers; the level stays.
    void init() override;
    // The chip's samples; silence at kSilentLevel, where the chip itself would still let every
    // voice through some 43 dB down.
    void update(short* buf, int samples) override;
    void setchip(int n) override;
    int getchip() override;

    // 0 plays the tune as written, 63 (kSilentLevel) turns every audible operator fully down.
    // Values outside 0..63 are clamped. Re-applies every audible operator's level.
    void SetLevel(int level);
    int Level() const { return level_; }

    // The attenuation written for a tune's register value `value` (key-scale bits kept) at
    // fade level `level`: 63 - (63 - attenuation) * (63 - level) / 63.
    static int ScaledLevelRegister(int value, int level);

  private:
    static constexpr int kSlots = 22;  // 0x40..0x55; slots 6, 7, 14, 15 are not operators

    bool Audible(int channel, bool carrier) const;
    void WriteLevel(int channel, bool carrier);

    Copl& chip_;
    std::array<std::uint8_t, kSlots> level_register_{};
    std::array<std::uint8_t, opl::kChannels> connection_{};
    std::uint8_t rhythm_ = 0;
    int level_ = 0;
};

}  // namespace zarox
