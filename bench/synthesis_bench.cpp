// Tune synthesis cost: seconds of music rendered per CPU second ("x_real_time"), through the
// tune player as the program runs it (HSC replay, fade decorator, Nuked OPL3 at 49716 Hz,
// resampler to 48 kHz, output capacitor, 1024-sample device buffers), and for each of
// AdPlug's emulators on its own behind the same replay, each at the rate it runs at.
// bench/compare_adplay.sh sets the player beside AdPlug's adplay.

#include <adplug/emuopl.h>
#include <adplug/kemuopl.h>
#include <adplug/nemuopl.h>
#include <adplug/wemuopl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/hsc_fixture.h"
#include "music/audio_output.h"
#include "music/hsc_module.h"
#include "music/opl_chip.h"
#include "music/tune_player.h"

namespace {

using namespace zarox;

// Length of music rendered in one iteration; the speed counters scale by it, so changing it alters
// the run time but not the meaning of the figures.
constexpr int kSecondsPerIteration = 10;

// SMKEREM.HSC when it is here (a real ten-pattern module), else a busy four-channel fixture.
std::string ModulePath() {
    const std::string real = std::string(ZAROX_SHARED_TESTDATA) + "/SMKEREM.HSC";
    if (std::filesystem::exists(real)) return real;
    testing::HscFixture module(2);
    module.SetInstrument(0, testing::HeldTone());
    module.SetInstrument(1, testing::HeldTone(true));
    module.SetInstrument(2, testing::HeldTone());
    module.SetInstrument(3, testing::HeldTone(true));
    // Even rows only, with the first SetCell argument alternating between 0 and 1. Row 14 on
    // channel 2, for instance, gives 1 (14 % 4 is 2) and Note(5, 2).
    for (std::size_t row = 0; row < 64; row += 2) {
        for (std::size_t channel = 0; channel < 4; ++channel) {
            module.SetCell(
                row % 4 == 0 ? 0 : 1, row, channel,
                testing::Note(3 + static_cast<int>(channel), static_cast<int>(row % 12)));
        }
    }
    const std::string path = std::filesystem::temp_directory_path() / "zarox-bench-tune.hsc";
    module.WriteTo(path);
    return path;
}

// The static makes the choice once, on the first call, so the fixture is written at most once per
// process and the benchmarks all work on the same path.
const std::string& Module() {
    static const std::string path = ModulePath();
    return path;
}

// A file that cannot be opened gives an empty vector rather than an error, which leaves it to the
// caller's Load to report the failure.
std::vector<std::uint8_t> ModuleBytes() {
    std::ifstream in(Module(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void TunePlayerSynthesis(benchmark::State& state) {
    ManualAudioOutput output;
    TunePlayer player(output);
    if (!player.TuneLoad(Module())) state.SkipWithError("the module does not load");
    player.TunePlay();
    std::vector<std::int16_t> buffer(kAudioBufferSamples);
    // The division rounds down to whole device buffers: 10 * 48000 / 1024 gives 468, which is
    // 9.984 s of music.
    const std::size_t buffers =
        static_cast<std::size_t>(kSecondsPerIteration) * kAudioRateHz / buffer.size();
    for (auto _ : state) {
        for (std::size_t i = 0; i < buffers; ++i) output.Pull(std::span<std::int16_t>(buffer));
        benchmark::DoNotOptimize(buffer.data());
    }
    // Taken from the samples really pulled, not from kSecondsPerIteration, so the rounding above
    // does not inflate the speed.
    const double seconds = double(buffers * buffer.size()) / kAudioRateHz;
    // kIsRate divides the total by the CPU time of the run: 9.984 s of music in 0.1 s of CPU shows
    // as 99.84.
    state.counters["x_real_time"] =
        benchmark::Counter(seconds * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(TunePlayerSynthesis)->Unit(benchmark::kMillisecond);

// The replay ticked at 18.2 Hz over one emulator, without the player's plumbing.
template <typename MakeChip>
void EmulatorSynthesis(benchmark::State& state, MakeChip make_chip, int rate_hz, int channels) {
    // The chip is declared before the module that plays through it, so it is destroyed after it.
    std::unique_ptr<Copl> chip = make_chip();
    HscModule module(*chip);
    // SkipWithError does not return; it leaves the measuring loop below with no iterations, so a
    // module that failed to load is not ticked.
    if (!module.Load(ModuleBytes())) state.SkipWithError("the module does not load");
    // The emulators' update() counts sample frames, and a stereo one writes two shorts for each,
    // hence the factor.
    std::vector<short> buffer(static_cast<std::size_t>(kAudioBufferSamples * channels));
    // Both counters live outside the measuring loop, so an iteration that stops in the middle of a
    // tick is continued by the next with the tick spacing intact.
    std::uint32_t remainder = 0;
    std::uint32_t to_tick = 0;
    const std::size_t total = static_cast<std::size_t>(kSecondsPerIteration * rate_hz);
    for (auto _ : state) {
        for (std::size_t done = 0; done < total;) {
            if (to_tick == 0) {
                module.Tick();
                // A tick is rarely a whole number of samples, so the fraction is carried over. At
                // 48000 Hz, 480000 / 182 gives 2637 and leaves 66, the next tick 2637 leaving 132,
                // the third 2638 leaving 16; without the carry the tune would run slightly fast.
                remainder += static_cast<std::uint32_t>(rate_hz) * 10;
                to_tick = remainder / HscModule::kTicksPerTenSeconds;
                remainder %= HscModule::kTicksPerTenSeconds;
            }
            // Rendering stops at each tick boundary, so that the next Tick() acts on the right
            // sample, and never exceeds the buffer: 2637 samples go as 1024, 1024 and 589. The
            // total is not a limit here, so an iteration may run up to 1023 samples past it.
            const std::uint32_t count =
                std::min<std::uint32_t>(to_tick, static_cast<std::uint32_t>(kAudioBufferSamples));
            chip->update(buffer.data(), static_cast<int>(count));
            to_tick -= count;
            done += count;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["x_real_time"] = benchmark::Counter(
        double(kSecondsPerIteration) * double(state.iterations()), benchmark::Counter::kIsRate);
}
// The tick spacing has to follow the rate of the samples that come out, so kOplRateHz is passed
// here although the chip is made with kAudioRateHz.
BENCHMARK_CAPTURE(
    EmulatorSynthesis, nuked_49716_mono,
    [] { return zarox::MakeChip(OplEmulator::kNuked, kAudioRateHz); }, kOplRateHz, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    EmulatorSynthesis, nuked_48000_stereo, [] { return std::make_unique<CNemuopl>(kAudioRateHz); },
    kAudioRateHz, 2)
    ->Unit(benchmark::kMillisecond);
// The constructor flags ask for 16-bit samples, as the short buffer needs, and for mono, which
// must agree with the channel count of 1.
BENCHMARK_CAPTURE(
    EmulatorSynthesis, woody, [] { return std::make_unique<CWemuopl>(kAudioRateHz, true, false); },
    kAudioRateHz, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    EmulatorSynthesis, satoh, [] { return std::make_unique<CEmuopl>(kAudioRateHz, true, false); },
    kAudioRateHz, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    EmulatorSynthesis, ken, [] { return std::make_unique<CKemuopl>(kAudioRateHz, true, false); },
    kAudioRateHz, 1)
    ->Unit(benchmark::kMillisecond);

// Accuracy beside cost: the mean deviation, in dB, of each emulator's loudness per replay tick
// from Nuked OPL3's (as the program runs it, at 49716 Hz) over the first minute of the module
// (ticks quieter than -70 dB in both left out). Runs once; the time it reports is of no
// interest.
std::vector<double> TickLoudnessDb(Copl& chip, int rate_hz, int channels) {
    HscModule module(chip);
    std::vector<double> loudness;
    if (!module.Load(ModuleBytes())) return loudness;
    std::uint32_t remainder = 0;
    std::vector<short> buffer;
    // The multiplication comes first, so the integer arithmetic is exact: 10920 / 10 = 1092 ticks,
    // one minute at 18.2 Hz.
    for (int tick = 0; tick < 60 * 182 / 10; ++tick) {
        module.Tick();
        remainder += static_cast<std::uint32_t>(rate_hz) * 10;
        const std::uint32_t count = remainder / HscModule::kTicksPerTenSeconds;
        remainder %= HscModule::kTicksPerTenSeconds;
        // Sized to this tick exactly, because the sum below runs to the end of the buffer.
        buffer.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(channels));
        chip.update(buffer.data(), static_cast<int>(count));
        double sum = 0;
        // Steps by whole frames, so only the first channel is measured.
        for (std::size_t i = 0; i < buffer.size(); i += static_cast<std::size_t>(channels)) {
            sum += double(buffer[i]) * buffer[i];
        }
        // Mean square against 16-bit full scale: a steady level of 16384 gives about -6 dB. The
        // 1e-12 keeps the logarithm finite and puts silence at -120 dB.
        loudness.push_back(10 * std::log10(sum / count / (32768.0 * 32768.0) + 1e-12));
    }
    return loudness;
}

// Entry i of both lists covers the same stretch of music whatever the sample rate, since a tick
// lasts 1/18.2 s in each: about 2731 samples for the reference and 2637 for the emulator under
// test. That is what lets them be compared without resampling.
template <typename MakeChip>
void EmulatorAccuracy(benchmark::State& state, MakeChip make_chip, int channels) {
    const std::unique_ptr<Copl> reference_chip = zarox::MakeChip(OplEmulator::kNuked, kAudioRateHz);
    const std::vector<double> reference = TickLoudnessDb(*reference_chip, kOplRateHz, 1);
    double deviation = 0;
    for (auto _ : state) {
        // A new chip for every pass, so no registers or envelopes remain from the one before.
        std::unique_ptr<Copl> chip = make_chip();
        const std::vector<double> loudness = TickLoudnessDb(*chip, kAudioRateHz, channels);
        double sum = 0;
        int counted = 0;
        for (std::size_t i = 0; i < loudness.size() && i < reference.size(); ++i) {
            // Both must be quiet to be left out: -90 against -75 is skipped, but -120 against -40
            // counts as 80 dB, since a note that one emulator misses is a real difference.
            if (loudness[i] < -70 && reference[i] < -70) continue;
            sum += std::abs(loudness[i] - reference[i]);
            ++counted;
        }
        // When no tick was counted the result is 0 instead of a division by zero.
        deviation = counted > 0 ? sum / counted : 0;
    }
    state.counters["tick_loudness_dev_db"] = deviation;
}
BENCHMARK_CAPTURE(
    EmulatorAccuracy, woody, [] { return std::make_unique<CWemuopl>(kAudioRateHz, true, false); },
    1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    EmulatorAccuracy, satoh, [] { return std::make_unique<CEmuopl>(kAudioRateHz, true, false); }, 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(
    EmulatorAccuracy, ken, [] { return std::make_unique<CKemuopl>(kAudioRateHz, true, false); }, 1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
