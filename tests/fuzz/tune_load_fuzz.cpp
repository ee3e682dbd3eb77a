// Loads arbitrary bytes as a tune file and plays them for a bounded number of ticks: no crash,
// no hang, no sanitizer report, and no tick of an accepted module that would read outside the
// HSC player's tables (AdPlug itself is not instrumented, so that is checked tick by tick).
//
// Inputs shorter than one module are also tried as the order list and patterns of an
// otherwise empty three-pattern module, which lets small inputs reach the replay.
//
//   tune_load_seeds corpus/ && tune_load_fuzz -max_len=65540 -len_control=0 corpus/

#include <adplug/silentopl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "music/audio_output.h"
#include "music/hsc_format.h"
#include "music/hsc_module.h"
#include "music/tune_player.h"
#include "runtime/program_exit.h"

namespace {

using namespace zarox;

// Enough ticks to play 50 patterns at the fastest speed once, and into the loop.
constexpr int kModuleTicks = 3400;
// Through the whole player: ticks of play, then of fade.
constexpr int kPlayerTicks = 24;
constexpr int kFadeTicks = 70;
// A low rate keeps each tick cheap to synthesise.
constexpr int kRateHz = 4000;

void CheckModule(std::span<const std::uint8_t> bytes) {
    CSilentopl chip;
    HscModule module(chip);
    if (!module.Load(bytes)) return;
    for (int tick = 0; tick < kModuleTicks; ++tick) {
        if (!module.NextTickInBounds() || !module.Tick()) __builtin_trap();
    }
}

// The bytes as a file, through TuneLoad, TunePlay, TuneFade, TuneStop and TuneRelease.
void CheckPlayer(std::span<const std::uint8_t> bytes) {
    static ManualAudioOutput output(kRateHz);
    static TunePlayer player(output);
    static const int fd = memfd_create("tune", MFD_CLOEXEC);
    static const std::string name = "/proc/self/fd/" + std::to_string(fd);
    if (fd < 0 || ftruncate(fd, 0) != 0) __builtin_trap();
    if (pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        __builtin_trap();
    }
    try {
        const bool loaded = player.TuneLoad(name);
        if (loaded != (bytes.size() <= kMaxTuneBytes)) __builtin_trap();
    } catch (const ProgramExit&) {
        __builtin_trap();  // a memory file never fails to read
    }
    player.TunePlay();
    const std::size_t tick_samples = kRateHz * 10 / 182 + 1;
    output.Pull(tick_samples * kPlayerTicks);
    player.TuneFade();
    output.Pull(tick_samples * kFadeTicks);
    if (player.Running() && player.FadeLevel() != 63) __builtin_trap();
    player.TuneStop();
    player.TuneRelease();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    CheckModule(bytes);
    CheckPlayer(bytes);
    if (size < hsc::kMinModuleBytes) {
        std::vector<std::uint8_t> module(hsc::ModuleBytes(3), 0);
        std::copy(bytes.begin(), bytes.end(),
                  module.begin() + static_cast<std::ptrdiff_t>(hsc::kOrderOffset));
        CheckModule(module);
        CheckPlayer(module);
    }
    return 0;
}
