#include "music/tune_player.h"

#include <adplug/opl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <span>

#include "music/audio_output.h"
#include "music/fade_opl.h"
#include "music/hsc_format.h"
#include "music/hsc_module.h"
#include "music/opl_chip.h"
#include "music/resampler.h"

namespace zarox {
namespace {

// Every voice register, cleared so that nothing sounds: notes and drums keyed off, every
// operator at full attenuation with the fastest release.
void SilenceChip(Copl& chip) {
    for (int channel = 0; channel < opl::kChannels; ++channel) {
        chip.write(opl::kRegKeyOctave + channel, 0);
    }
    chip.write(opl::kRegRhythm, 0);
    for (int channel = 0; channel < opl::kChannels; ++channel) {
        chip.write(opl::kRegFrequency + channel, 0);
        chip.write(opl::kRegConnection + channel, 0);
        for (const int offset : {0, opl::kCarrierOffset}) {
            const int slot = opl::kModulatorSlot[static_cast<std::size_t>(channel)] + offset;
            chip.write(opl::kRegCharacter + slot, 0);
            chip.write(opl::kRegLevel + slot, opl::kMaxAttenuation);
            chip.write(opl::kRegAttackDecay + slot, 0xFF);
            chip.write(opl::kRegSustainRelease + slot, 0x0F);
            chip.write(opl::kRegWaveform + slot, 0);
        }
    }
}

}  // namespace

// The chip renders at its own rate and ticks the replay every chip_rate / 18.2 of its own
// samples; the resampler brings that to the output's rate, and the card's output capacitor
// comes last, as on the card.
struct TunePlayer::State final : AudioSource, ChipSamples {
    State(AudioOutput& audio, OplEmulator emulator)
        : output(audio),
          chip_rate_hz(static_cast<std::uint32_t>(EmulatorRateHz(emulator, audio.RateHz()))),
          chip(MakeChip(emulator, audio.RateHz())),
          fade(*chip),
          module(fade),
          resampler(static_cast<int>(chip_rate_hz), audio.RateHz()),
          dc_blocker(audio.RateHz()) {}

    // On the output's thread, with its lock held, only while replay runs.
    void Render(std::span<std::int16_t> samples) override {
        while (!samples.empty()) {
            const std::size_t count = std::min(samples.size(), resampled.size());
            const std::span<float> block(resampled.data(), count);
            resampler.Render(block, *this);
            dc_blocker.Filter(block, samples.first(count));
            samples = samples.subspan(count);
        }
    }

    // The chip's next samples, for the resampler.
    void Fill(std::span<std::int16_t> samples) override {
        while (!samples.empty()) {
            if (halted) {
                std::fill(samples.begin(), samples.end(), std::int16_t{0});
                return;
            }
            if (samples_to_tick == 0) Tick();
            const std::size_t count = std::min<std::size_t>(samples.size(), samples_to_tick);
            fade.update(samples.data(), static_cast<int>(count));
            samples = samples.subspan(count);
            samples_to_tick -= static_cast<std::uint32_t>(count);
        }
    }

    void Tick() {
        if (fade_requested.load(std::memory_order_relaxed) &&
            fade.Level() < FadeOpl::kSilentLevel) {
            fade.SetLevel(fade.Level() + 1);
            fade_level.store(fade.Level(), std::memory_order_relaxed);
        }
        if (!module.Tick()) halted = true;
        // chip_rate / 18.2 chip samples a tick, the remainder carried so that ticks never drift.
        tick_remainder += chip_rate_hz * 10;
        samples_to_tick = tick_remainder / HscModule::kTicksPerTenSeconds;
        tick_remainder %= HscModule::kTicksPerTenSeconds;
    }

    AudioOutput& output;
    const std::uint32_t chip_rate_hz;
    std::unique_ptr<Copl> chip;
    FadeOpl fade;
    HscModule module;
    Resampler resampler;
    DcBlocker dc_blocker;
    std::array<float, 256> resampled{};
    std::array<short, 1024> rewind_samples{};  // silence, never heard

    // Foreground only.
    std::unique_ptr<std::uint8_t[]> tune;
    std::uint16_t size = 0;
    bool running = false;

    // Shared with the output's thread.
    std::atomic<bool> fade_requested = false;
    std::atomic<int> fade_level = 0;

    // The output's thread while replay runs; the foreground before the tick is installed.
    std::uint32_t samples_to_tick = 0;
    std::uint32_t tick_remainder = 0;
    bool halted = false;
};

TunePlayer::TunePlayer(AudioOutput& output)
    : state_(std::make_unique<State>(output, EmulatorFromEnvironment())) {}

TunePlayer::~TunePlayer() {
    TuneStop();
}

bool TunePlayer::TuneLoad(std::span<const std::uint8_t> bytes) {
    TuneRelease();
    if (!CopyTune(bytes, state_->tune)) return false;
    state_->size = static_cast<std::uint16_t>(bytes.size());
    return true;
}

void TunePlayer::TunePlay() {
    State& s = *state_;
    if (s.size == 0) return;
    TuneStop();
    // The tick is not installed: the chip and the replay state are the foreground's here.
    s.fade_requested = false;
    s.fade.SetLevel(0);
    s.fade_level = 0;
    if (!s.module.Load(std::span<const std::uint8_t>(s.tune.get(), s.size))) return;
    // Nuked OPL3 takes each register write two chip samples after the one before, as the
    // chip needs them spaced. The player programmed the card before it started the timer;
    // here the rewind's writes (about 120) are played out first too, or the first tick's
    // notes would wait behind them and sound later against the rest than on every loop.
    s.fade.update(s.rewind_samples.data(), static_cast<int>(s.rewind_samples.size()));
    s.samples_to_tick = 0;
    s.tick_remainder = 0;
    s.resampler.Reset();
    s.dc_blocker.Reset();
    s.halted = false;
    s.running = true;
    s.output.SetSource(&s);
}

void TunePlayer::TuneStop() {
    State& s = *state_;
    if (!s.running) return;
    s.output.SetSource(nullptr);
    SilenceChip(s.fade);
    s.running = false;
}

void TunePlayer::TuneRelease() {
    State& s = *state_;
    TuneStop();
    s.tune.reset();
    s.size = 0;
}

void TunePlayer::TuneFade() {
    if (state_->running) state_->fade_requested = true;
}

bool TunePlayer::Loaded() const {
    return state_->size != 0;
}

bool TunePlayer::Running() const {
    return state_->running;
}

int TunePlayer::FadeLevel() const {
    return state_->fade_level.load();
}

}  // namespace zarox
