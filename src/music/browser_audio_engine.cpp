// The page's audio engine: the tune player of tune_player.cpp, with its chip and fade, in a
// WebAssembly module of its own that the page runs on its audio thread (web/zarox_worklet.js,
// an AudioWorklet) or, where there is none, from its own thread. The program's module hands
// it its tune player's calls through the page (browser_tune_player.cpp); the page pulls the
// samples as the audio thread plays them, so a busy page never starves the sound and the
// tune's tick, counted in samples, keeps the audio clock's time. Built standalone, with no
// emscripten runtime (cmake/web.cmake): the audio thread's scope has none of what one needs.

#include <adplug/adplug.h>
#include <emscripten.h>

#include <cstdint>
#include <span>
#include <vector>

#include "music/audio_output.h"
#include "music/opl_chip.h"
#include "music/tune_player.h"

namespace zarox {
namespace {

// The engine plays at the chip's own rate (its audio context runs at it, and the browser
// brings that to the device's), so that the tune player hands the chip's samples through as
// they are.
constexpr int kEngineRateHz = kOplRateHz;
// The most the page asks for at once: 100 ms.
constexpr int kMaxRenderSamples = kEngineRateHz / 10;

class EngineOutput final : public AudioOutput {
  public:
    EngineOutput() : feed_(kEngineRateHz) {}

    int RateHz() const override { return kEngineRateHz; }
    // One thread: the page hands the engine a call only between two renders.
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

struct Engine {
    EngineOutput output;
    TunePlayer player{output};
    // Where the page writes a tune's bytes before it loads them.
    std::vector<std::uint8_t> incoming;
};

}  // namespace
}  // namespace zarox

// AdPlug's players take the song database from here (CPlayer's constructor); the browser has
// none. Defined here, AdPlug's own definition, which comes with its table of every player it
// has (some 290 KB of WebAssembly), is never linked into the module.
CAdPlugDatabase* CAdPlug::database = nullptr;

// The page's calls (web/zarox_worklet.js), on the engine that zarox_engine_new made; it lives
// as long as the module's instance.
extern "C" {

EMSCRIPTEN_KEEPALIVE zarox::Engine* zarox_engine_new() {
    return new zarox::Engine;
}

// Room for a tune of `size` bytes, for the page to write before zarox_engine_load.
EMSCRIPTEN_KEEPALIVE std::uint8_t* zarox_engine_tune_buffer(zarox::Engine* engine, int size) {
    engine->incoming.assign(static_cast<std::size_t>(size > 0 ? size : 0), 0);
    return engine->incoming.data();
}

EMSCRIPTEN_KEEPALIVE int zarox_engine_load(zarox::Engine* engine) {
    const bool loaded = engine->player.TuneLoad(std::span<const std::uint8_t>(engine->incoming));
    engine->incoming.clear();
    return loaded ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE void zarox_engine_play(zarox::Engine* engine) {
    engine->player.TunePlay();
}

EMSCRIPTEN_KEEPALIVE void zarox_engine_stop(zarox::Engine* engine) {
    engine->player.TuneStop();
}

EMSCRIPTEN_KEEPALIVE void zarox_engine_release(zarox::Engine* engine) {
    engine->player.TuneRelease();
}

EMSCRIPTEN_KEEPALIVE void zarox_engine_fade(zarox::Engine* engine) {
    engine->player.TuneFade();
}

EMSCRIPTEN_KEEPALIVE int zarox_engine_fade_level(zarox::Engine* engine) {
    return engine->player.FadeLevel();
}

EMSCRIPTEN_KEEPALIVE const float* zarox_engine_render(zarox::Engine* engine, int count) {
    return engine->output.Render(count);
}

}  // extern "C"
