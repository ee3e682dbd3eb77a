// The synthesis of a tune at the pace of a sound card: 1024 samples, then a wait of their
// duration, as the device callback does. A core that works in short bursts runs colder and
// slower than one in a tight loop, so this is the fair baseline for the whole program's
// CPU while music plays (bench/menu_journey.py compares the two in one run).
//
// The tune: ZAROX_BENCH_TUNE, else zrx-info.da1 in the build folder. The same span of the
// tune in both, since its cost follows how many voices sound.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "music/audio_output.h"
#include "music/tune_player.h"

namespace zarox {
namespace {

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

std::string TunePath() {
    const char* chosen = std::getenv("ZAROX_BENCH_TUNE");
    return chosen != nullptr ? chosen : std::string(ZAROX_BUILD_DIR) + "/zrx-info.da1";
}

void PacedSynthesis(benchmark::State& state, bool paced) {
    ManualAudioOutput output;
    TunePlayer tunes(output);
    if (!tunes.TuneLoad(TunePath()) || !tunes.Loaded()) {
        state.SkipWithError("no tune to play");
        return;
    }
    tunes.TunePlay();
    const auto skip_seconds = static_cast<int>(state.range(0));
    const auto seconds = static_cast<int>(state.range(1));
    std::vector<std::int16_t> block(kAudioBufferSamples);
    // The part of the tune to measure starts here.
    output.Pull(static_cast<std::size_t>(skip_seconds * output.RateHz()));
    const auto block_duration =
        std::chrono::microseconds(1'000'000LL * kAudioBufferSamples / output.RateHz());
    double cpu = 0;
    for (auto _ : state) {
        const auto blocks = seconds * output.RateHz() / kAudioBufferSamples;
        const double start = ThreadCpuSeconds();
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < blocks; ++i) {
            output.Pull(block);
            benchmark::DoNotOptimize(block.data());
            if (paced) {
                next += block_duration;
                std::this_thread::sleep_until(next);
            }
        }
        const double used = ThreadCpuSeconds() - start;
        state.SetIterationTime(used);
        cpu += used;
    }
    state.counters["cpu_ms_per_music_s"] =
        1000 * cpu / double(state.iterations()) / double(seconds);
}

// Arguments: seconds of the tune skipped, seconds measured (the span that
// bench/menu_journey.py measures the program over).
BENCHMARK_CAPTURE(PacedSynthesis, paced, true)->Args({2, 30})->Iterations(1)->UseManualTime();
BENCHMARK_CAPTURE(PacedSynthesis, tight_loop, false)->Args({2, 30})->Iterations(3)->UseManualTime();

}  // namespace
}  // namespace zarox

BENCHMARK_MAIN();
