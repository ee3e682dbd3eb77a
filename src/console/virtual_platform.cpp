/*
 * Replays scripted keys and breaks against a clock that moves only when PollInput waits. The
 * Schedule methods queue events in microseconds; PollInput hands over what is due, or else jumps
 * to the next event or the deadline, whichever is earlier, and delivers again. Listeners hear of
 * the jump before its keys are delivered.
 */
#include "console/virtual_platform.h"

#include <algorithm>
#include <cstdint>

namespace zarox {

void VirtualPlatform::ScheduleKeys(std::int64_t at_ms, const std::vector<KeyEvent>& keys) {
    // A multimap keeps equal times in insertion order, so keys scheduled for one moment arrive as
    // listed.
    for (const KeyEvent& key : keys) scheduled_.emplace(at_ms * 1000, key);
    last_event_us_ = std::max(last_event_us_, at_ms * 1000);
}

void VirtualPlatform::ScheduleText(std::int64_t at_ms, std::string_view text) {
    for (char ch : text)
        scheduled_.emplace(at_ms * 1000, KeyEvent{static_cast<std::uint8_t>(ch), 0});
    last_event_us_ = std::max(last_event_us_, at_ms * 1000);
}

void VirtualPlatform::ScheduleScan(std::int64_t at_ms, std::uint8_t scan) {
    scheduled_.emplace(at_ms * 1000, KeyEvent{0, scan});
    last_event_us_ = std::max(last_event_us_, at_ms * 1000);
}

void VirtualPlatform::ScheduleBreak(std::int64_t at_ms) {
    breaks_us_.push_back(at_ms * 1000);
    last_event_us_ = std::max(last_event_us_, at_ms * 1000);
}

void VirtualPlatform::Present(const ScreenImage& screen, const CursorState& cursor) {
    presented_ = screen;
    presented_cursor_ = cursor;
    ++present_count_;
    if (record_presents_) presented_screens_.push_back(screen);
}

void VirtualPlatform::AdvanceTo(std::int64_t now_us) {
    if (now_us <= now_us_) return;
    now_us_ = now_us;
    for (const auto& listener : on_advance_) listener(now_us_);
}

void VirtualPlatform::Deliver(std::deque<KeyEvent>& keys) {
    while (!scheduled_.empty() && scheduled_.begin()->first <= now_us_) {
        keys.push_back(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
    }
    // Breaks due together merge into one pending flag, which stays set until ClearBreak.
    const auto due = [&](std::int64_t at) { return at <= now_us_; };
    if (std::any_of(breaks_us_.begin(), breaks_us_.end(), due)) {
        break_pending_ = true;
        breaks_us_.erase(std::remove_if(breaks_us_.begin(), breaks_us_.end(), due),
                         breaks_us_.end());
    }
}

void VirtualPlatform::PollInput(std::deque<KeyEvent>& keys, std::int64_t timeout_us) {
    const std::size_t before = keys.size();
    // A break still pending from an earlier poll must not count as an arrival, or waits would
    // return at once until it was cleared.
    const bool break_before = break_pending_;
    Deliver(keys);
    const auto arrived = [&] { return keys.size() > before || (break_pending_ && !break_before); };
    if (arrived() || timeout_us <= 0) return;

    std::int64_t next_us = scheduled_.empty() ? INT64_MAX : scheduled_.begin()->first;
    for (std::int64_t at : breaks_us_) next_us = std::min(next_us, at);
    const std::int64_t deadline_us = now_us_ + timeout_us;
    // Tested before the clock moves, so a wait that crosses the limit still completes and a later
    // one throws.
    if (next_us == INT64_MAX && now_us_ - last_event_us_ > idle_limit_us_) {
        throw VirtualInputExhausted{};
    }
    // From 0, with a timeout of 50,000 us and a key due at 20 ms, the clock stops at 20,000.
    AdvanceTo(std::min(deadline_us, next_us));
    Deliver(keys);
}

}  // namespace zarox
