// The resampler from the chip's 49716 Hz to the device's rate, on a stepped sine sweep: each
// tone (half full scale, 16-bit, 1 s) goes through it, and a least-squares sine fit at the
// tone's frequency over the settled middle of the output gives its gain and what is left
// over (noise, distortion, aliases). Counters:
//   ripple_db         max - min gain over 20 Hz .. 20 kHz (1/12-octave steps)
//   gain_20k_db       the gain at 20 kHz
//   residue_db        worst residue over those tones against the tone (the 16-bit input's
//                     own quantisation floor is about -98 dB there)
//   alias_db          worst alias, against the tone, of tones between the output's Nyquist
//                     frequency and the chip's (100 Hz steps), which would fold back
// and the cost: seconds of chip samples resampled per CPU second.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "music/opl_chip.h"
#include "music/resampler.h"

namespace zarox {
namespace {

constexpr double kAmplitude = 16384;

class Tone final : public ChipSamples {
  public:
    explicit Tone(double frequency_hz) : step_(2 * std::numbers::pi * frequency_hz / kOplRateHz) {}
    void Fill(std::span<std::int16_t> samples) override {
        for (std::int16_t& sample : samples) {
            sample = static_cast<std::int16_t>(std::lrint(kAmplitude * std::sin(step_ * n_++)));
        }
    }

  private:
    double step_;
    double n_ = 0;
};

struct Fit {
    double gain_db;
    double residue_db;  // RMS of what the fitted sine leaves, against the input tone's RMS
};

Fit MeasureTone(double frequency_hz, int rate_hz) {
    Resampler resampler(kOplRateHz, rate_hz);
    Tone tone(frequency_hz);
    std::vector<float> out(static_cast<std::size_t>(rate_hz));
    resampler.Render(std::span<float>(out), tone);
    // The settled middle: the filter's start and the last partial periods left out.
    const std::size_t begin = out.size() / 10;
    const std::size_t end = out.size() - out.size() / 10;
    const double w = 2 * std::numbers::pi * frequency_hz / rate_hz;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double s = std::sin(w * double(i));
        const double c = std::cos(w * double(i));
        const double y = out[i] * 32768.0;
        ss += s * s, cc += c * c, sc += s * c, ys += y * s, yc += y * c;
    }
    const double det = ss * cc - sc * sc;
    const double a = (ys * cc - yc * sc) / det;
    const double b = (yc * ss - ys * sc) / det;
    double residue = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const double y = out[i] * 32768.0;
        const double r = y - a * std::sin(w * double(i)) - b * std::cos(w * double(i));
        residue += r * r;
    }
    const double tone_rms = kAmplitude / std::numbers::sqrt2;
    const double residue_rms = std::sqrt(residue / double(end - begin));
    return {20 * std::log10(std::hypot(a, b) / kAmplitude),
            20 * std::log10(residue_rms / tone_rms + 1e-12)};
}

void Sweep(benchmark::State& state) {
    const auto rate_hz = static_cast<int>(state.range(0));
    double ripple = 0, gain_20k = 0, residue = -300, alias = -300;
    for (auto _ : state) {
        double low = 1e9, high = -1e9;
        for (double f = 20; f <= 20000 * 1.0001; f *= std::pow(2.0, 1.0 / 12)) {
            const Fit fit = MeasureTone(f, rate_hz);
            low = std::min(low, fit.gain_db);
            high = std::max(high, fit.gain_db);
            residue = std::max(residue, fit.residue_db);
        }
        gain_20k = MeasureTone(20000, rate_hz).gain_db;
        ripple = high - low;
        // Above the output's Nyquist frequency a tone can only come out as its alias at
        // rate - f, which sampled at the output's rate is the same sine as one at f: the
        // narrow-band fit at f measures it, below the input's broad quantisation floor.
        for (double f = rate_hz / 2.0 + 50; f < kOplRateHz / 2.0; f += 100) {
            alias = std::max(alias, MeasureTone(f, rate_hz).gain_db);
        }
    }
    state.counters["ripple_db"] = ripple;
    state.counters["gain_20k_db"] = gain_20k;
    state.counters["residue_db"] = residue;
    state.counters["alias_db"] = alias;
}
BENCHMARK(Sweep)->Arg(48000)->Arg(44100)->Iterations(1)->Unit(benchmark::kMillisecond);

void Cost(benchmark::State& state) {
    const auto rate_hz = static_cast<int>(state.range(0));
    Resampler resampler(kOplRateHz, rate_hz);
    Tone tone(440);
    std::vector<float> out(1024);
    std::size_t made = 0;
    for (auto _ : state) {
        resampler.Render(std::span<float>(out), tone);
        benchmark::DoNotOptimize(out.data());
        made += out.size();
    }
    state.counters["x_real_time"] =
        benchmark::Counter(double(made) / rate_hz, benchmark::Counter::kIsRate);
}
BENCHMARK(Cost)->Arg(48000)->Arg(44100);

}  // namespace
}  // namespace zarox

BENCHMARK_MAIN();
