// What the start-up questions to the terminal cost: AskTerminal on a raw pty whose other end
// answers the way xterm does (everything, as soon as the device attributes query is read),
// and on one that answers nothing (the whole bounded wait, 100 ms as the program sets it).
// The median over the repetitions is the figure. Target: a few milliseconds where the
// terminal answers (this pty answers from a thread, so the figure includes two pty hops and a
// thread wake-up; real terminals answer in 0.1 to 5 ms); the wait exactly, and no more, where
// it does not.

#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "console/terminal_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kWaitUs = 100'000;

// xterm 379's answers to the queries (with the sixteen palette entries of its default theme).
std::string XtermAnswers() {
    static constexpr const char* kPalette[16] = {
        "0000/0000/0000", "cdcd/0000/0000", "0000/cdcd/0000", "cdcd/cdcd/0000",
        "0000/0000/eeee", "cdcd/0000/cdcd", "0000/cdcd/cdcd", "e5e5/e5e5/e5e5",
        "7f7f/7f7f/7f7f", "ffff/0000/0000", "0000/ffff/0000", "ffff/ffff/0000",
        "5c5c/5c5c/ffff", "ffff/0000/ffff", "0000/ffff/ffff", "ffff/ffff/ffff"};
    std::string answers = "\x1bP>|XTerm(379)\x1b\\\x1bP1$r0;38:2::1:2:3m\x1b\\";
    for (int index = 0; index < 16; ++index) {
        answers += "\x1b]4;" + std::to_string(index) + ";rgb:" + kPalette[index] + "\x07";
    }
    return answers + "\x1b[1;2R\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
}

// A raw pty pair; the terminal's side answers (or not) on a thread of its own.
class Pty {
  public:
    explicit Pty(bool answers) {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        terminal_ = std::thread([this, answers] { Answer(answers); });
    }
    ~Pty() {
        stop_ = true;
        if (terminal_.joinable()) terminal_.join();
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    int Fd() const { return slave_; }

  private:
    void Answer(bool answers) {
        std::string seen;
        const std::string reply = XtermAnswers();
        while (!stop_) {
            pollfd readable{master_, POLLIN, 0};
            if (poll(&readable, 1, 10) <= 0) continue;
            char buffer[4096];
            const ssize_t count = read(master_, buffer, sizeof(buffer));
            if (count <= 0) return;
            seen.append(buffer, static_cast<std::size_t>(count));
            if (answers && seen.ends_with("\x1b[c")) {
                [[maybe_unused]] const ssize_t written = write(master_, reply.data(), reply.size());
                seen.clear();
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::atomic<bool> stop_{false};
    std::thread terminal_;
};

void BM_AskTerminal(benchmark::State& state, bool answers) {
    Pty pty(answers);
    if (pty.Fd() < 0) {
        state.SkipWithError("no pty");
        return;
    }
    zarox::ProbeEnvironment environment;
    environment.term = "xterm";
    environment.locale_neutral = true;
    const std::string queries = zarox::ProbeQueries(environment);
    bool complete = true;
    for (auto _ : state) {
        const auto start = Clock::now();
        const zarox::ProbeAnswers got = zarox::AskTerminal(pty.Fd(), pty.Fd(), queries, kWaitUs);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        complete = complete && got.device_attributes == answers;
    }
    if (!complete) state.SkipWithError("the answers were not what the terminal sent");
}

BENCHMARK_CAPTURE(BM_AskTerminal, answering_like_xterm, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(BM_AskTerminal, answering_nothing, false)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(21)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
