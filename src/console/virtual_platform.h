#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "console/platform.h"

namespace zarox {

// Thrown by PollInput when a test's script has no key or break left and the program has gone
// on waiting for longer than the idle limit of virtual time, so that a scenario that reads
// more keys than it scheduled fails instead of hanging.
struct VirtualInputExhausted {};

// The platform for tests: keys scheduled at virtual times, a virtual clock that waits advance
// at once, and a record of what was presented.
class VirtualPlatform : public Platform {
  public:
    // Keys that arrive when the virtual clock reaches `at_ms`.
    void ScheduleKeys(std::int64_t at_ms, const std::vector<KeyEvent>& keys);
    // Typed text, one key per byte (CP437 codes).
    void ScheduleText(std::int64_t at_ms, std::string_view text);
    // An extended key: code 0 and its scan code.
    void ScheduleScan(std::int64_t at_ms, std::uint8_t scan);
    // A Ctrl-Break that becomes pending at `at_ms`.
    void ScheduleBreak(std::int64_t at_ms);

    // Adds a listener called with the new time whenever the virtual clock moves forward (the
    // audio sink of a test uses one to pull the samples of the elapsed time). Every listener
    // added is called, in the order added; a listener adds none.
    void OnAdvance(std::function<void(std::int64_t now_us)> listener) {
        on_advance_.push_back(std::move(listener));
    }

    // Virtual time the program may wait after the script ran out (default 10 minutes).
    void SetIdleLimitMs(std::int64_t ms) { idle_limit_us_ = ms * 1000; }

    std::int64_t NowMs() const { return now_us_ / 1000; }
    int PresentCount() const { return present_count_; }
    // Keeps every presented screen from now on (off by default: a long scenario presents
    // thousands).
    void RecordPresents() { record_presents_ = true; }
    const std::vector<ScreenImage>& PresentedScreens() const { return presented_screens_; }
    const ScreenImage& PresentedScreen() const { return presented_; }
    const CursorState& PresentedCursor() const { return presented_cursor_; }

    void Present(const ScreenImage& screen, const CursorState& cursor) override;
    void PollInput(std::deque<KeyEvent>& keys, std::int64_t timeout_us) override;
    std::int64_t NowUs() override { return now_us_; }
    bool BreakPending() const override { return break_pending_; }
    void ClearBreak() override { break_pending_ = false; }

  private:
    void AdvanceTo(std::int64_t now_us);
    void Deliver(std::deque<KeyEvent>& keys);

    std::int64_t now_us_ = 0;
    std::int64_t last_event_us_ = 0;
    std::int64_t idle_limit_us_ = 600'000'000;
    std::multimap<std::int64_t, KeyEvent> scheduled_;  // by arrival time in us
    std::vector<std::int64_t> breaks_us_;
    bool break_pending_ = false;
    std::vector<std::function<void(std::int64_t)>> on_advance_;
    ScreenImage presented_{};
    CursorState presented_cursor_{};
    int present_count_ = 0;
    bool record_presents_ = false;
    std::vector<ScreenImage> presented_screens_;
};

}  // namespace zarox
