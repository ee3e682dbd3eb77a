#include "music/resampler.h"

// Built with ZAROX_RESAMPLER_WITHOUT_SOXR (the browser's build, cmake/web.cmake), this unit
// has the pass-through of equal rates alone and needs no libsoxr.
#ifndef ZAROX_RESAMPLER_WITHOUT_SOXR
#include <soxr.h>
#endif

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <numeric>
#include <stdexcept>

namespace zarox {
namespace {

#ifndef ZAROX_RESAMPLER_WITHOUT_SOXR
// Input samples of silence run through a new filter, at least this many: enough for libsoxr
// to grow every internal buffer to the size that blocks of kInputBlock keep it at.
constexpr std::size_t kWarmUpInput = 8192;
#endif

}  // namespace

Resampler::Resampler(int input_rate_hz, int output_rate_hz)
    : input_rate_hz_(input_rate_hz), output_rate_hz_(output_rate_hz) {
    Create();
}

Resampler::~Resampler() {
    Destroy();
}

void Resampler::Destroy() {
#ifndef ZAROX_RESAMPLER_WITHOUT_SOXR
    if (soxr_ != nullptr) soxr_delete(soxr_);
#endif
    soxr_ = nullptr;
}

// libsoxr allocates as it goes: its filter when it is made, its buffers the first times they
// fill. So a new filter is fed silence here, an exact whole number of periods of the two
// rates long (there input and output samples fall at the same instant), and what it gives
// back is drained. The output samples still owed for that silence are thrown away in Render:
// after them, output sample 0 falls exactly on the first real input sample, as on a filter
// that never saw the silence, and libsoxr has nothing left to allocate.
void Resampler::Create() {
    input_begin_ = 0;
    input_end_ = 0;
    to_discard_ = 0;
    untouched_ = true;
    if (input_rate_hz_ == output_rate_hz_) return;
#ifdef ZAROX_RESAMPLER_WITHOUT_SOXR
    throw std::invalid_argument("built without libsoxr: the output must run at the input's rate");
#else
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // no threads of its own
    soxr_error_t error = nullptr;
    soxr_ = soxr_create(input_rate_hz_, output_rate_hz_, 1, &error, &io, &quality, &runtime);
    if (error != nullptr || soxr_ == nullptr) throw std::bad_alloc();

    const int common = std::gcd(input_rate_hz_, output_rate_hz_);
    const std::size_t period_in = static_cast<std::size_t>(input_rate_hz_ / common);
    const std::size_t period_out = static_cast<std::size_t>(output_rate_hz_ / common);
    const std::size_t periods = (kWarmUpInput + period_in - 1) / period_in;
    std::size_t silence_left = periods * period_in;
    std::size_t drained = 0;
    input_.fill(0);
    for (;;) {
        const std::size_t offered = std::min(silence_left, kInputBlock);
        std::size_t used = 0;
        std::size_t made = 0;
        soxr_process(soxr_, input_.data(), offered, &used, discarded_.data(), kOutputBlock, &made);
        silence_left -= used;
        drained += made;
        if (silence_left == 0 && made == 0) break;
    }
    to_discard_ = periods * period_out - std::min(drained, periods * period_out);
#endif
}

// A filter that has rendered nothing is already as Create leaves it. Making it again would
// cost its design once more (about 1.4 ms of the very-high-quality filter's, on the first
// process), and the tune player resets it before the first tune at start-up.
void Resampler::Reset() {
    if (untouched_) return;
    Destroy();
    Create();
}

void Resampler::Render(std::span<float> out, ChipSamples& input) {
    untouched_ = false;
    if (soxr_ == nullptr) {  // equal rates
        while (!out.empty()) {
            const std::size_t count = std::min(out.size(), kInputBlock);
            input.Fill(std::span<std::int16_t>(input_.data(), count));
            for (std::size_t i = 0; i < count; ++i)
                out[i] = static_cast<float>(input_[i]) * (1.0F / 32768.0F);
            out = out.subspan(count);
        }
        return;
    }
#ifndef ZAROX_RESAMPLER_WITHOUT_SOXR
    while (!out.empty()) {
        if (input_begin_ == input_end_) {
            input.Fill(std::span<std::int16_t>(input_));
            input_begin_ = 0;
            input_end_ = input_.size();
        }
        const bool discarding = to_discard_ > 0;
        float* const target = discarding ? discarded_.data() : out.data();
        const std::size_t room = std::min(discarding ? to_discard_ : out.size(), kOutputBlock);
        std::size_t used = 0;
        std::size_t made = 0;
        soxr_process(soxr_, input_.data() + input_begin_, input_end_ - input_begin_, &used, target,
                     room, &made);
        input_begin_ += used;
        if (discarding) {
            to_discard_ -= made;
        } else {
            out = out.subspan(made);
        }
    }
#endif
}

DcBlocker::DcBlocker(int rate_hz)
    : pole_(1.0F - 2.0F * std::numbers::pi_v<float> * kCornerHz / static_cast<float>(rate_hz)) {}

void DcBlocker::Reset() {
    previous_in_ = 0;
    previous_out_ = 0;
}

void DcBlocker::Filter(std::span<const float> in, std::span<std::int16_t> out) {
    for (std::size_t i = 0; i < in.size() && i < out.size(); ++i) {
        const float sample = in[i] * 32768.0F;
        const float filtered = sample - previous_in_ + pole_ * previous_out_;
        previous_in_ = sample;
        previous_out_ = filtered;
        out[i] = static_cast<std::int16_t>(std::lrint(std::clamp(filtered, -32768.0F, 32767.0F)));
    }
}

}  // namespace zarox
