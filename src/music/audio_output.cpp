/*
 * Plays the installed source and, once it is removed, scales its last sample down to zero. The
 * manual output guards that feed with a mutex and works out from virtual time how many samples to
 * pull.
 */
#include "music/audio_output.h"

#include <algorithm>

namespace zarox {
namespace {

constexpr int kRampsPerSecond = 500;  // 2 ms

}  // namespace

// At 48000 Hz the ramp is 96 samples; the minimum of 1 keeps the division in Render valid at very
// low rates.
AudioFeed::AudioFeed(int rate_hz) : ramp_samples_(std::max(1, rate_hz / kRampsPerSecond)) {}

void AudioFeed::SetSource(AudioSource* source) {
    // Removing a source when none is installed leaves a running ramp alone instead of restarting
    // it.
    if (source == nullptr && source_ != nullptr) ramp_left_ = ramp_samples_;
    if (source != nullptr) ramp_left_ = 0;
    source_ = source;
}

void AudioFeed::Render(std::span<std::int16_t> samples) {
    if (samples.empty()) return;
    rendered_ += samples.size();
    if (source_ != nullptr) {
        source_->Render(samples);
        last_sample_ = samples.back();
        return;
    }
    for (std::int16_t& sample : samples) {
        // Counting down first ends the ramp on exactly 0: 96 samples take the factors 95/96 to
        // 0/96, across calls if need be.
        if (ramp_left_ > 0) --ramp_left_;
        sample = static_cast<std::int16_t>(last_sample_ * ramp_left_ / ramp_samples_);
    }
    if (ramp_left_ == 0) last_sample_ = 0;
}

ManualAudioOutput::ManualAudioOutput(int rate_hz) : rate_hz_(rate_hz), feed_(rate_hz) {}

void ManualAudioOutput::SetSource(AudioSource* source) {
    const std::lock_guard lock(mutex_);
    feed_.SetSource(source);
}

void ManualAudioOutput::Pull(std::span<std::int16_t> samples) {
    const std::lock_guard lock(mutex_);
    feed_.Render(samples);
}

std::uint64_t ManualAudioOutput::RenderedSamples() {
    const std::lock_guard lock(mutex_);
    return feed_.Rendered();
}

std::vector<std::int16_t> ManualAudioOutput::Pull(std::size_t count) {
    std::vector<std::int16_t> samples(count);
    Pull(std::span<std::int16_t>(samples));
    return samples;
}

std::vector<std::int16_t> ManualAudioOutput::PullUntilMs(std::uint64_t time_ms) {
    // Computed from the start, so rounding doesn't add up: at 44100 Hz, 1 ms gives 44 samples but
    // 10 ms gives 441.
    const std::uint64_t due = time_ms * static_cast<std::uint64_t>(rate_hz_) / 1000;
    const std::uint64_t pulled = RenderedSamples();
    return Pull(static_cast<std::size_t>(due > pulled ? due - pulled : 0));
}

}  // namespace zarox
