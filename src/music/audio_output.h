#pragma once

// The audio seam: what plays the tune player's samples. The system output (SDL2, or silence
// when there is no device) and a manual output for tests, which renders on demand.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace zarox {

// Mono, signed 16-bit samples at this rate, for every output but the browser's, which plays
// at the chip's own rate (and the system output, when its device plays another rate).
inline constexpr int kAudioRateHz = 48000;
// The device buffer: about 21 ms, short enough that a tune switch is heard at once.
inline constexpr int kAudioBufferSamples = 1024;

// What an output plays.
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Fills `samples`. Called from the output's own thread with the output's lock held; must
    // neither block nor allocate.
    virtual void Render(std::span<std::int16_t> samples) = 0;
};

class AudioOutput {
  public:
    virtual ~AudioOutput() = default;

    virtual int RateHz() const = 0;
    // Installs `source` (nullptr removes it) under the output's lock, so never during a
    // Render: once this returns, the previous source is never called again. Without a source
    // the output fades its last sample to 0 within about 2 ms, then plays silence.
    virtual void SetSource(AudioSource* source) = 0;
    // Samples handed to the device since it opened, the silence around the source included.
    virtual std::uint64_t RenderedSamples() = 0;
    // For the program's end, with no source installed: waits (a few device buffers at most)
    // until the device has played everything it was handed, then stops it for good. What
    // is left to close is left to the process's exit, so that leaving takes no time.
    virtual void Finish() {}
    // Why there is no sound: the reason the device could not be opened; empty when it plays.
    virtual std::string SilenceReason() const { return {}; }
};

// The part every output shares: the installed source, and the short ramp from its last sample
// down to silence when it is removed (a hard cut would click). Not locked itself: its owner
// calls it under the output's lock.
class AudioFeed {
  public:
    explicit AudioFeed(int rate_hz);
    void SetSource(AudioSource* source);
    // Never blocks, never allocates.
    void Render(std::span<std::int16_t> samples);
    std::uint64_t Rendered() const { return rendered_; }

  private:
    AudioSource* source_ = nullptr;
    std::uint64_t rendered_ = 0;
    int ramp_samples_;
    int ramp_left_ = 0;
    std::int16_t last_sample_ = 0;
};

// A test output on virtual time: nothing renders until the caller pulls samples, on the
// caller's thread, exactly as a device callback would.
class ManualAudioOutput final : public AudioOutput {
  public:
    explicit ManualAudioOutput(int rate_hz = kAudioRateHz);

    int RateHz() const override { return rate_hz_; }
    void SetSource(AudioSource* source) override;

    // Renders the next samples.
    void Pull(std::span<std::int16_t> samples);
    std::vector<std::int16_t> Pull(std::size_t count);
    // Renders the samples due from the previous pull up to `time_ms` of virtual time (counted
    // from the output's creation), so that pulls at any steps add up without drift. Nothing
    // when `time_ms` lies before samples already pulled.
    std::vector<std::int16_t> PullUntilMs(std::uint64_t time_ms);
    std::uint64_t RenderedSamples() override;

  private:
    int rate_hz_;
    std::mutex mutex_;
    AudioFeed feed_;
};

// No device: accepts a source and never calls it.
class SilentAudioOutput final : public AudioOutput {
  public:
    SilentAudioOutput() = default;
    explicit SilentAudioOutput(std::string reason) : reason_(std::move(reason)) {}

    int RateHz() const override { return kAudioRateHz; }
    void SetSource(AudioSource*) override {}
    std::uint64_t RenderedSamples() override { return 0; }
    std::string SilenceReason() const override { return reason_; }

  private:
    std::string reason_;
};

// Opens the system's audio device once, for the whole run: mono 16-bit at kAudioRateHz (or
// the device's own rate, when it plays another) with a buffer of kAudioBufferSamples, playing
// at once. The driver named in SDL_AUDIODRIVER, or else
// the first of SDL's drivers that opens a device (SDL itself would stop at the first that
// starts). Without a usable device returns a SilentAudioOutput that names each driver's
// reason. The audio libraries' own messages are kept off the terminal. One output at a time:
// a failed open leaves SDL's audio started (stopping it waits on its device watcher), and the
// next call stops it first.
std::unique_ptr<AudioOutput> OpenSystemAudio();

// "SDL x.y.z": the audio library and the version the program runs with.
std::string AudioLibraryVersion();

}  // namespace zarox
