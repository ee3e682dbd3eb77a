#pragma once

// The audio output of the browser build: the page's Web Audio graph plays what the tune player
// renders. The page asks for samples ahead of its audio clock and schedules them on it
// (web/zarox_page.js), so the tune's tick, counted in samples, keeps the audio clock's time.

#include <memory>

#include "music/audio_output.h"

namespace zarox {

// Opens the page's output: mono at the chip's own rate, kOplRateHz. Sound starts with the
// page's first key or click (browsers allow no sound before); until then nothing is rendered,
// so the tune waits at its beginning.
std::unique_ptr<AudioOutput> OpenBrowserAudio();

}  // namespace zarox
