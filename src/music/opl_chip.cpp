#include "music/opl_chip.h"

#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

namespace zarox {
namespace {

// Nuked OPL3 as the YM3812: nothing ever writes the OPL3 enable bit (register 0x105, which
// the HSC player does not know), so the chip stays in its OPL2 mode, where it ignores the
// OPL3's other new registers and sends every channel to both outputs whatever register 0xC0
// says. The two outputs still differ: like the real OPL3, Nuked mixes the left one after 15
// of its 36 operator slots have made the new sample, so there the carriers of channels 7-9
// (slots 15-17) are one sample behind the rest, and the right one after 33, when all nine
// OPL2 channels are current (on the tunes, left minus right is 12 to 16 dB below left). The
// YM3812 had no such split, so the right output is its mono one; an average of the two
// would comb-filter channels 7-9 (-1.8 dB at 10 kHz, -10 dB at 20 kHz).
class MonoNukedOpl final : public Copl {
  public:
    MonoNukedOpl() : chip_(kOplRateHz) { currType = TYPE_OPL2; }

    void write(int reg, int val) override { chip_.write(reg, val); }
    void setchip(int n) override {
        Copl::setchip(n);
        chip_.setchip(n);
    }
    int getchip() override { return chip_.getchip(); }
    void init() override { chip_.init(); }
    void update(short* buf, int samples) override {
        while (samples > 0) {
            const int count = std::min(samples, kBlockFrames);
            chip_.update(stereo_.data(), count);
            for (int i = 0; i < count; ++i) buf[i] = stereo_[2 * static_cast<std::size_t>(i) + 1];
            buf += count;
            samples -= count;
        }
    }

  private:
    static constexpr int kBlockFrames = 256;
    CNemuopl chip_;
    std::array<short, std::size_t{2} * kBlockFrames> stereo_{};
};

}  // namespace

OplEmulator EmulatorFromEnvironment() {
    const char* chosen = std::getenv("ZAROX_OPL");
    return chosen != nullptr && std::string_view(chosen) == "woody" ? OplEmulator::kWoody
                                                                    : OplEmulator::kNuked;
}

const char* EmulatorName(OplEmulator emulator) {
    return emulator == OplEmulator::kWoody ? "Woody OPL2" : "Nuked OPL3";
}

int EmulatorRateHz(OplEmulator emulator, int output_rate_hz) {
    return emulator == OplEmulator::kWoody ? output_rate_hz : kOplRateHz;
}

std::unique_ptr<Copl> MakeChip(OplEmulator emulator, int output_rate_hz) {
    if (emulator == OplEmulator::kWoody) {
        return std::make_unique<CWemuopl>(output_rate_hz, true, false);
    }
    return std::make_unique<MonoNukedOpl>();
}

}  // namespace zarox
