// A long paste into a one-row field of the real terminal backend: the bytes come through a
// pipe as a terminal would send them, the field keeps its 126 characters and drops the rest,
// and the screen goes to /dev/null. The figure is the time for the whole paste (keys that
// come faster than they can be shown are drawn once per batch, not once per key).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "console/terminal_platform.h"
#include "console/text_console.h"

namespace zarox {
namespace {

void BM_PasteIntoAField(benchmark::State& state) {
    const auto bytes = static_cast<std::size_t>(state.range(0)) * 1024 * 1024;
    const std::string paste = std::string(bytes, 'x') + "\r";
    for (auto _ : state) {
        int keys[2] = {-1, -1};
        if (pipe2(keys, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const int screen = open("/dev/null", O_WRONLY | O_CLOEXEC);
        TerminalSettings settings;
        settings.input_fd = keys[0];
        settings.output_fd = screen;
        std::string line;
        {
            const auto terminal = TerminalPlatform::Create(settings);
            TextConsole console(*terminal);
            console.SetWindow(31, 13, 79, 13);
            std::thread typist([&] {
                std::string_view rest = paste;
                while (!rest.empty()) {
                    const ssize_t written = write(keys[1], rest.data(), rest.size());
                    if (written <= 0) break;
                    rest.remove_prefix(static_cast<std::size_t>(written));
                }
            });
            line = console.ReadLine();
            typist.join();
        }
        close(keys[0]);
        close(keys[1]);
        close(screen);
        if (line.size() != 126) state.SkipWithError("the field did not keep 126 characters");
    }
    state.counters["MiB"] = static_cast<double>(state.range(0));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(paste.size()));
}
BENCHMARK(BM_PasteIntoAField)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zarox

BENCHMARK_MAIN();
