// Time from exec to the first screen presented: the program is started on an 80x25 pty
// without a sound device, and the clock stops at the last byte of its first burst of output
// (the alternate screen, then the whole main menu in one write), once no more output follows
// for a while. The median over the repetitions is the figure; the target is 50 ms.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kQuietMs = 200;  // no output for this long: the first screen is complete
constexpr int kGiveUpMs = 5000;
constexpr std::size_t kMinimumPaint = 2000;  // bytes: at least a cell's worth per column

struct Startup {
    bool ok = false;
    double seconds = 0;
    std::size_t bytes = 0;
};

Startup MeasureOnce(const std::string& binary) {
    winsize size{};
    size.ws_col = 80;
    size.ws_row = 25;
    int master = -1;
    const auto start = Clock::now();
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return {};
    if (pid == 0) {
        if (chdir(ZAROX_BUILD_DIR) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string output;
    auto last_byte = start;
    bool entered = false;
    char buffer[65536];
    for (;;) {
        pollfd readable{master, POLLIN, 0};
        const int ready = poll(&readable, 1, entered ? kQuietMs : kGiveUpMs);
        if (ready <= 0) break;
        const ssize_t count = read(master, buffer, sizeof(buffer));
        if (count <= 0) break;
        last_byte = Clock::now();
        output.append(buffer, static_cast<std::size_t>(count));
        entered = entered || output.find("\x1b[?1049h") != std::string::npos;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    Startup result;
    result.bytes = output.size();
    result.ok = entered && output.size() >= kMinimumPaint;
    result.seconds = std::chrono::duration<double>(last_byte - start).count();
    return result;
}

void BM_StartupToFirstScreen(benchmark::State& state) {
    const std::string binary = std::string(ZAROX_BUILD_DIR) + "/zarox";
    if (access(binary.c_str(), X_OK) != 0) {
        state.SkipWithError("build the zarox program first");
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Startup startup = MeasureOnce(binary);
        if (!startup.ok) {
            state.SkipWithError("no first screen");
            return;
        }
        state.SetIterationTime(startup.seconds);
        bytes = startup.bytes;
    }
    state.counters["first_screen_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StartupToFirstScreen)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
