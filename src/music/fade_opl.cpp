/*
 * Passes register writes on to the chip and fades the sound by rewriting operator levels on the
 * way. It remembers the unscaled level, connection and rhythm values, so SetLevel recomputes each
 * audible operator from what was written and successive fade steps don't pile up rounding. At
 * kSilentLevel the chip is no longer asked for samples.
 */
#include "music/fade_opl.h"

#include <algorithm>

namespace zarox {
namespace {

int SlotOf(int channel, bool carrier) {
    return opl::kModulatorSlot[static_cast<std::size_t>(channel)] +
           (carrier ? opl::kCarrierOffset : 0);
}

}  // namespace

FadeOpl::FadeOpl(Copl& chip) : chip_(chip) {}

// Scales the loudness, not the raw attenuation, and keeps the bits outside the level mask. With a
// maximum of 63, value 0x4A at level 21 has attenuation 10 and loudness 53; 53 * 42 / 63 gives 35,
// so the attenuation becomes 28 and the register 0x5C.
int FadeOpl::ScaledLevelRegister(int value, int level) {
    const int attenuation = value & opl::kLevelMask;
    const int loudness = opl::kMaxAttenuation - attenuation;
    const int scaled =
        opl::kMaxAttenuation - loudness * (opl::kMaxAttenuation - level) / opl::kMaxAttenuation;
    return (value & ~opl::kLevelMask & 0xFF) | scaled;
}

bool FadeOpl::Audible(int channel, bool carrier) const {
    if (carrier) return true;
    // Without the additive connection a modulator only shapes its carrier's tone, so scaling it
    // would change the timbre rather than the volume.
    if (connection_[static_cast<std::size_t>(channel)] & opl::kConnectionAdditive) return true;
    // Rhythm mode plays the modulators of channels 7 and 8 as drums of their own.
    return (rhythm_ & opl::kRhythmMode) &&
           (channel == opl::kHiHatChannel || channel == opl::kTomTomChannel);
}

void FadeOpl::WriteLevel(int channel, bool carrier) {
    const int slot = SlotOf(channel, carrier);
    const int value = level_register_[static_cast<std::size_t>(slot)];
    chip_.write(opl::kRegLevel + slot,
                Audible(channel, carrier) ? ScaledLevelRegister(value, level_) : value);
}

void FadeOpl::write(int reg, int val) {
    // While another chip is selected, writes go through unscaled and leave the remembered values
    // alone.
    if (chip_.getchip() != 0) {
        chip_.write(reg, val);
        return;
    }
    if (reg >= opl::kRegLevel && reg < opl::kRegLevel + kSlots) {
        const int slot = reg - opl::kRegLevel;
        const int in_group = slot % 8;
        level_register_[static_cast<std::size_t>(slot)] = static_cast<std::uint8_t>(val);
        if (in_group >= 6) {  // no operator there
            chip_.write(reg, val);
            return;
        }
        // Each group of eight slots holds three modulators, then three carriers: slot 12 is group
        // 1, place 4, hence the carrier of channel 4.
        WriteLevel(slot / 8 * 3 + in_group % 3, in_group >= 3);
        return;
    }
    if (reg >= opl::kRegConnection && reg < opl::kRegConnection + opl::kChannels) {
        const int channel = reg - opl::kRegConnection;
        auto& connection = connection_[static_cast<std::size_t>(channel)];
        const bool was_additive = connection & opl::kConnectionAdditive;
        connection = static_cast<std::uint8_t>(val);
        chip_.write(reg, val);
        // A modulator that becomes audible needs its scaled level now, and one that stops being
        // audible gets its raw level back; at level 0 the two are equal.
        if (level_ != 0 &&
            was_additive != static_cast<bool>(connection & opl::kConnectionAdditive)) {
            WriteLevel(channel, false);
        }
        return;
    }
    if (reg == opl::kRegRhythm) {
        const bool was_rhythm = rhythm_ & opl::kRhythmMode;
        rhythm_ = static_cast<std::uint8_t>(val);
        chip_.write(reg, val);
        if (level_ != 0 && was_rhythm != static_cast<bool>(rhythm_ & opl::kRhythmMode)) {
            WriteLevel(opl::kHiHatChannel, false);
            WriteLevel(opl::kTomTomChannel, false);
        }
        return;
    }
    chip_.write(reg, val);
}

// The fade level survives the reset, so levels written afterwards are still scaled.
void FadeOpl::init() {
    chip_.init();
    level_register_.fill(0);
    connection_.fill(0);
    rhythm_ = 0;
}

void FadeOpl::update(short* buf, int samples) {
    if (level_ < kSilentLevel) {
        chip_.update(buf, samples);
    } else if (samples > 0) {
        std::fill(buf, buf + samples, short{0});
    }
}

void FadeOpl::setchip(int n) {
    chip_.setchip(n);
}

int FadeOpl::getchip() {
    return chip_.getchip();
}

void FadeOpl::SetLevel(int level) {
    level = std::clamp(level, 0, kSilentLevel);
    if (level == level_) return;
    level_ = level;
    for (int channel = 0; channel < opl::kChannels; ++channel) {
        for (const bool carrier : {false, true}) {
            if (Audible(channel, carrier)) WriteLevel(channel, carrier);
        }
    }
}

}  // namespace zarox
