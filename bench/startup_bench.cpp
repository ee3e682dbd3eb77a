// The program's start and end on an 80x25 pty, with each way of choosing the audio device:
// SDL's dummy driver, and no driver named at all (SDL then tries its drivers in turn, and on
// a machine without a sound device none opens), and ALSA named with no card behind it.
//
// Start-up: time from exec to the first screen presented. The clock stops at the last byte of
// the program's first burst of output (the alternate screen, then the whole main menu in one
// write), once no more output follows for a while. Target: 50 ms, and no more than 1.5 times
// the dummy driver's figure whichever way the device is chosen.
//
// Exit: time from the terminal being given back (the alternate screen left) to the process
// being gone, after Esc and the closing credits, or after Ctrl-C. Target: 10 ms.
//
// The median over the repetitions is the figure.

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
#include <string_view>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kQuietMs = 200;  // no output for this long: the first screen is complete
constexpr int kGiveUpMs = 5000;
constexpr int kCreditsGiveUpMs = 15000;
constexpr std::size_t kMinimumPaint = 2000;  // bytes: at least a cell's worth per column
constexpr std::string_view kEnterScreen = "\x1b[?1049h";
constexpr std::string_view kLeaveScreen = "\x1b[?1049l";
constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";
constexpr std::string_view kDeviceAttributes = "\x1b[?62;c";

// How the audio device is chosen: a driver name for SDL_AUDIODRIVER, or nullptr for none.
struct Driver {
    const char* name;
};

// The program started on a pty, the clock started just before the fork.
class Run {
  public:
    Run(const std::string& binary, Driver driver) {
        winsize size{};
        size.ws_col = 80;
        size.ws_row = 25;
        start_ = Clock::now();
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ != 0) return;
        if (chdir(ZAROX_BUILD_DIR) != 0) _exit(126);
        setenv("TERM", "xterm-256color", 1);
        setenv("COLORTERM", "truecolor", 1);
        setenv("LANG", "C.UTF-8", 1);
        if (driver.name != nullptr) {
            setenv("SDL_AUDIODRIVER", driver.name, 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
        }
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ~Run() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    bool Started() const { return pid_ > 0; }

    // Reads until the first screen is complete; its last byte's time after the start, or a
    // negative figure when no whole screen came.
    double SecondsToFirstScreen() {
        auto last_byte = start_;
        bool entered = false;
        for (;;) {
            if (!ReadSome(entered ? kQuietMs : kGiveUpMs)) break;
            last_byte = Clock::now();
            entered = entered || output_.find(kEnterScreen) != std::string::npos;
        }
        if (!entered || output_.size() < kMinimumPaint) return -1;
        return std::chrono::duration<double>(last_byte - start_).count();
    }

    // Sends `keys`, reads until the alternate screen is left, then waits for the process:
    // the time between the two, or a negative figure when the screen was never left.
    double SecondsFromLeaveToGone(std::string_view keys) {
        const std::size_t from = output_.size();
        if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
            return -1;
        const auto give_up = Clock::now() + std::chrono::milliseconds(kCreditsGiveUpMs);
        while (output_.find(kLeaveScreen, from) == std::string::npos) {
            if (Clock::now() > give_up || !ReadSome(kCreditsGiveUpMs)) return -1;
        }
        const auto left = Clock::now();
        // The pty keeps what the program writes after this (a "^C", a message) in its buffer,
        // so the program never waits for the reader here.
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
        return std::chrono::duration<double>(Clock::now() - left).count();
    }

    std::size_t Bytes() const { return output_.size(); }

  private:
    bool ReadSome(int timeout_ms) {
        pollfd readable{master_, POLLIN, 0};
        if (poll(&readable, 1, timeout_ms) <= 0) return false;
        char buffer[65536];
        const ssize_t count = read(master_, buffer, sizeof(buffer));
        if (count <= 0) return false;
        output_.append(buffer, static_cast<std::size_t>(count));
        // Every terminal answers the device attributes query that ends the program's start-up
        // questions; a pty nobody answers would cost the program its whole wait for them.
        if (!answered_ && output_.find(kDeviceAttributesQuery) != std::string::npos) {
            answered_ = write(master_, kDeviceAttributes.data(), kDeviceAttributes.size()) > 0;
        }
        return true;
    }

    Clock::time_point start_;
    pid_t pid_ = -1;
    int master_ = -1;
    bool reaped_ = false;
    bool answered_ = false;
    std::string output_;
};

std::string Binary(benchmark::State& state) {
    std::string binary = std::string(ZAROX_BUILD_DIR) + "/zarox";
    if (access(binary.c_str(), X_OK) != 0) state.SkipWithError("build the zarox program first");
    return binary;
}

void BM_StartupToFirstScreen(benchmark::State& state, Driver driver) {
    const std::string binary = Binary(state);
    std::size_t bytes = 0;
    for (auto _ : state) {
        Run run(binary, driver);
        const double seconds = run.Started() ? run.SecondsToFirstScreen() : -1;
        if (seconds < 0) {
            state.SkipWithError("no first screen");
            return;
        }
        state.SetIterationTime(seconds);
        bytes = run.Bytes();
    }
    state.counters["first_screen_bytes"] = static_cast<double>(bytes);
}

void BM_ExitAfterTerminalGivenBack(benchmark::State& state, Driver driver, const char* keys) {
    const std::string binary = Binary(state);
    for (auto _ : state) {
        Run run(binary, driver);
        double seconds = run.Started() ? run.SecondsToFirstScreen() : -1;
        if (seconds >= 0) seconds = run.SecondsFromLeaveToGone(keys);
        if (seconds < 0) {
            state.SkipWithError("the program did not end through its terminal");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void StartupArguments(benchmark::internal::Benchmark* bench) {
    bench->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(21)
        ->ReportAggregatesOnly(true);
}

void ExitArguments(benchmark::internal::Benchmark* bench) {
    // Each leave through the credits takes about four seconds of the program's own pauses.
    bench->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
}

BENCHMARK_CAPTURE(BM_StartupToFirstScreen, dummy, Driver{"dummy"})->Apply(StartupArguments);
BENCHMARK_CAPTURE(BM_StartupToFirstScreen, no_driver_named, Driver{nullptr})
    ->Apply(StartupArguments);
BENCHMARK_CAPTURE(BM_StartupToFirstScreen, alsa, Driver{"alsa"})->Apply(StartupArguments);

BENCHMARK_CAPTURE(BM_ExitAfterTerminalGivenBack, credits_dummy, Driver{"dummy"}, "\x1b")
    ->Apply(ExitArguments);
BENCHMARK_CAPTURE(BM_ExitAfterTerminalGivenBack, credits_no_driver_named, Driver{nullptr}, "\x1b")
    ->Apply(ExitArguments);
BENCHMARK_CAPTURE(BM_ExitAfterTerminalGivenBack, ctrl_c_dummy, Driver{"dummy"}, "\x03")
    ->Apply(ExitArguments);
BENCHMARK_CAPTURE(BM_ExitAfterTerminalGivenBack, ctrl_c_no_driver_named, Driver{nullptr}, "\x03")
    ->Apply(ExitArguments);

}  // namespace

BENCHMARK_MAIN();
