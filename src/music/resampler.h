#pragma once

// From the chip's sample rate to the device's: libsoxr's very-high-quality linear-phase
// filter (28-bit), and the sound card's output capacitor after it. On a stepped sine sweep
// from 49716 Hz (bench/resampler_bench.cpp):
//
// | To       | ripple 20 Hz-20 kHz | at 20 kHz  | aliases of 24.05-24.85 kHz | left over |
// | -------- | ------------------- | ---------- | -------------------------- | --------- |
// | 48000 Hz | 0.0007 dB           | -0.001 dB  | -144 dB                    | -92 dB    |
// | 44100 Hz | 0.005 dB            | -0.007 dB  | -121 dB (from 22.1 kHz up) | -92 dB    |
//
// "Left over" is everything but the tone, which is the 16-bit input's own quantisation; at
// 700x real time it costs about 0.14 % of one core.
//
// Equal rates take a plain pass-through: output sample n is input sample n. A build that
// defines ZAROX_RESAMPLER_WITHOUT_SOXR (the browser's, whose page plays at the chip's own rate
// and leaves any conversion to the device to the browser) compiles that path alone and does
// not link libsoxr; there, unequal rates are refused.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

typedef struct soxr* soxr_t;  // NOLINT(readability-identifier-naming): <soxr.h>'s own

namespace zarox {

// Where the resampler's input comes from: the chip, on the output's thread.
class ChipSamples {
  public:
    // Fills all of `samples` with the next samples at the input rate. Must neither block nor
    // allocate.
    virtual void Fill(std::span<std::int16_t> samples) = 0;

  protected:
    ~ChipSamples() = default;
};

class Resampler {
  public:
    // The most input samples asked for at once.
    static constexpr std::size_t kInputBlock = 256;

    // Mono, from `input_rate_hz` to `output_rate_hz`; equal rates pass the samples through.
    // Allocates everything it will need, and leaves it as Reset does. Built without libsoxr,
    // throws std::invalid_argument for unequal rates.
    Resampler(int input_rate_hz, int output_rate_hz);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Forgets all input: the next Render starts a new signal whose first input sample falls
    // on the first output sample, exactly as after construction. Allocates: never call it
    // while Render may run.
    void Reset();

    // Fills `out` with the next output samples (full scale ±1), asking `input` for samples
    // in blocks of kInputBlock as the filter needs them (which is up to about 5 ms ahead of
    // what it returns). Never blocks, never allocates.
    void Render(std::span<float> out, ChipSamples& input);

  private:
    static constexpr std::size_t kOutputBlock = 512;

    void Create();
    void Destroy();

    int input_rate_hz_;
    int output_rate_hz_;
    soxr_t soxr_ = nullptr;  // null for equal rates (and always, built without libsoxr)
    std::array<std::int16_t, kInputBlock> input_{};
    std::size_t input_begin_ = 0;
    std::size_t input_end_ = 0;
    [[maybe_unused]] std::array<float, kOutputBlock> discarded_{};  // libsoxr's path alone
    std::size_t to_discard_ = 0;
    bool untouched_ = true;  // nothing rendered since Create: Reset has nothing to forget
};

// The sound card's output capacitor: a first-order high-pass at about 4 Hz. The chip's
// half- and quarter-sine waveforms are positive only, so tunes that use them carry a DC
// offset; the card never passed it to the speakers, and here it would cost headroom and
// make a click wherever the sound starts or stops.
class DcBlocker {
  public:
    explicit DcBlocker(int rate_hz);

    void Reset();
    // `in` (full scale ±1) filtered into `out`, rounded and clipped to 16 bits; the spans are
    // the same length.
    void Filter(std::span<const float> in, std::span<std::int16_t> out);

  private:
    static constexpr float kCornerHz = 4.0F;
    float pole_;
    float previous_in_ = 0;
    float previous_out_ = 0;
};

}  // namespace zarox
