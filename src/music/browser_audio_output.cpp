#include "music/browser_audio_output.h"

#include <emscripten.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "music/opl_chip.h"

// The page's side (web/zarox_library.js).
extern "C" {
// Makes `output` the page's sound source at `rate_hz`; 0 detaches it.
void zarox_audio_attach(void* output, int rate_hz);
}

namespace zarox {
namespace {

// The page plays at the chip's own rate (its audio context runs at it, and the browser
// brings that to the device's), so that the tune player hands the chip's samples through
// as they are, with no resampling in the page's thread.
constexpr int kPageRateHz = kOplRateHz;
// The most the page asks for at once: 100 ms.
constexpr int kMaxRenderSamples = kPageRateHz / 10;

class BrowserAudioOutput final : public AudioOutput {
  public:
    BrowserAudioOutput() : feed_(kPageRateHz) { zarox_audio_attach(this, kPageRateHz); }
    ~BrowserAudioOutput() override { zarox_audio_attach(nullptr, 0); }
    BrowserAudioOutput(const BrowserAudioOutput&) = delete;
    BrowserAudioOutput& operator=(const BrowserAudioOutput&) = delete;

    int RateHz() const override { return kPageRateHz; }
    // One thread: the page renders only while the program is suspended in a wait, so a
    // source is never installed or removed during a Render.
    void SetSource(AudioSource* source) override { feed_.SetSource(source); }
    std::uint64_t RenderedSamples() override { return feed_.Rendered(); }

    // The next `count` samples (at most 100 ms) as floats in [-1, 1).
    const float* Render(int count) {
        if (count <= 0) return nullptr;
        if (count > kMaxRenderSamples) count = kMaxRenderSamples;
        feed_.Render(std::span<std::int16_t>(samples_.data(), static_cast<std::size_t>(count)));
        for (int i = 0; i < count; ++i)
            floats_[static_cast<std::size_t>(i)] = samples_[static_cast<std::size_t>(i)] / 32768.0F;
        return floats_.data();
    }

  private:
    AudioFeed feed_;
    std::vector<std::int16_t> samples_ = std::vector<std::int16_t>(kMaxRenderSamples);
    std::vector<float> floats_ = std::vector<float>(kMaxRenderSamples);
};

}  // namespace

std::unique_ptr<AudioOutput> OpenBrowserAudio() {
    return std::make_unique<BrowserAudioOutput>();
}

std::string AudioLibraryVersion() {
    return "Web Audio";
}

}  // namespace zarox

// Called by the page's audio pump with the output it was given.
extern "C" EMSCRIPTEN_KEEPALIVE const float* zarox_audio_render(void* output, int count) {
    return static_cast<zarox::BrowserAudioOutput*>(output)->Render(count);
}
