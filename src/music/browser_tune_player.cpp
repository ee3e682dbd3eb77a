// The tune player of the browser's program: the tune plays in the page's audio engine (an
// AudioWorklet, or the page's own thread where there is none: web/zarox_audio.js), which runs
// the tune player of tune_player.cpp, chip and fade included, in a WebAssembly instance of
// its own (browser_audio_engine.cpp). This one holds what the program asks about (the tune
// loaded, whether replay runs) and hands every call on to the page, in order, as it is made.

#include <adplug/adplug.h>
#include <adplug/silentopl.h>

#include <memory>
#include <span>

#include "music/audio_output.h"
#include "music/hsc_module.h"
#include "music/tune_player.h"

// The page's side (web/zarox_library.js), each on to the audio engine's player.
extern "C" {
// Loads the `size` bytes at `data` (copied) as the tune.
void zarox_tune_load(const std::uint8_t* data, int size);
void zarox_tune_play();
void zarox_tune_stop();
void zarox_tune_release();
void zarox_tune_fade();
// The engine's fade level, as it last reported it (0 before it plays).
int zarox_tune_fade_level();
}

// AdPlug's players take the song database from here (CPlayer's constructor); the browser has
// none. Defined here, AdPlug's own definition, which comes with its table of every player it
// has (some 290 KB of WebAssembly), is never linked into the module.
CAdPlugDatabase* CAdPlug::database = nullptr;

namespace zarox {

// The module is checked as the engine's player checks it, with AdPlug's HSC player on a chip
// that plays nothing, so that Running() answers as the engine's player would.
struct TunePlayer::State {
    CSilentopl silent_chip;
    HscModule checker{silent_chip};
    std::unique_ptr<std::uint8_t[]> tune;
    std::uint16_t size = 0;
    bool running = false;
};

// Nothing plays through `output`: the engine has an output of its own.
TunePlayer::TunePlayer(AudioOutput& /*output*/) : state_(std::make_unique<State>()) {}

TunePlayer::~TunePlayer() {
    TuneRelease();
}

bool TunePlayer::TuneLoad(std::span<const std::uint8_t> bytes) {
    TuneRelease();
    if (!CopyTune(bytes, state_->tune)) return false;
    state_->size = static_cast<std::uint16_t>(bytes.size());
    if (state_->size != 0) zarox_tune_load(state_->tune.get(), state_->size);
    return true;
}

void TunePlayer::TunePlay() {
    State& s = *state_;
    if (s.size == 0) return;
    TuneStop();
    if (!s.checker.Load(std::span<const std::uint8_t>(s.tune.get(), s.size))) return;
    s.running = true;
    zarox_tune_play();
}

void TunePlayer::TuneStop() {
    if (!state_->running) return;
    state_->running = false;
    zarox_tune_stop();
}

void TunePlayer::TuneRelease() {
    State& s = *state_;
    TuneStop();
    if (s.size == 0) return;
    s.tune.reset();
    s.size = 0;
    zarox_tune_release();
}

void TunePlayer::TuneFade() {
    if (state_->running) zarox_tune_fade();
}

bool TunePlayer::Loaded() const {
    return state_->size != 0;
}

bool TunePlayer::Running() const {
    return state_->running;
}

int TunePlayer::FadeLevel() const {
    return zarox_tune_fade_level();
}

std::string AudioLibraryVersion() {
    return "Web Audio";
}

}  // namespace zarox
