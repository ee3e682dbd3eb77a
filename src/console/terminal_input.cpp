/*
 * Waits in ppoll for keyboard bytes or a signal, runs the bytes through the decoder and appends
 * the keys to the caller's queue. Read and Feed both stamp last_input_us_, from which Wait reckons
 * when an unfinished sequence expires and Read whether new bytes continue a burst. A Ctrl-C
 * travels in the return value, so cutting the queue to its bound cannot lose it.
 */
#include "console/terminal_input.h"

#include <errno.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "console/terminal_tty.h"

namespace zarox {
namespace {

// Input that comes within this time of the previous read continues it (a paste over reads).
constexpr std::int64_t kBurstGapUs = 5'000;

// Keeps the keys that were there before and the new ones up to the bound.
void DropPastTheBound(std::deque<KeyEvent>& keys, std::size_t keys_before) {
    // The newest keys are cut: 65,530 waiting and 10 new leave 65,536, while a queue already
    // longer keeps its length.
    const std::size_t bound = std::max(keys_before, TerminalInput::kMaxPendingKeys);
    if (keys.size() > bound) keys.resize(bound);
}

}  // namespace

TerminalInput::Wake TerminalInput::Wait(int signal_fd, std::int64_t deadline_us,
                                        std::deque<KeyEvent>& keys) {
    Wake wake;
    std::int64_t wake_at = deadline_us;
    if (decoder_.Incomplete()) wake_at = std::min(wake_at, last_input_us_ + escape_timeout_us_);
    // A deadline already past becomes a zero wait, as ppoll rejects a negative time.
    const std::int64_t wait_us = std::max<std::int64_t>(wake_at - MonotonicUs(), 0);
    const timespec wait{static_cast<time_t>(wait_us / 1'000'000),
                        static_cast<long>(wait_us % 1'000'000) * 1'000};
    pollfd fds[2] = {{signal_fd, POLLIN, 0}, {input_fd_, POLLIN, 0}};
    // An ended input could report a hang-up at once on every call, so it is left out.
    const nfds_t count = input_open_ ? 2 : 1;
    if (ppoll(fds, count, &wait, nullptr) > 0) {
        wake.signals = (fds[0].revents & POLLIN) != 0;
        if (input_open_ && (fds[1].revents & POLLNVAL) != 0) {
            input_open_ = false;
        } else if (input_open_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // A hang-up still goes to Read, since bytes may remain before the end.
            wake.break_seen = Read(keys);
        }
    }
    // Checked after the read, which renews last_input_us_, so bytes that just arrived get the full
    // timeout.
    if (decoder_.Incomplete() && MonotonicUs() >= last_input_us_ + escape_timeout_us_) {
        const std::size_t keys_before = keys.size();
        decoder_.Expire(keys);
        DropPastTheBound(keys, keys_before);
    }
    return wake;
}

bool TerminalInput::Feed(std::string_view bytes, std::deque<KeyEvent>& keys) {
    const std::size_t keys_before = keys.size();
    const bool break_seen = decoder_.Feed(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, keys, false);
    last_input_us_ = MonotonicUs();
    DropPastTheBound(keys, keys_before);
    return break_seen;
}

bool TerminalInput::Read(std::deque<KeyEvent>& keys) {
    std::uint8_t bytes[4096];
    const ssize_t count = read(input_fd_, bytes, sizeof(bytes));
    bool break_seen = false;
    if (count > 0) {
        const std::int64_t now = MonotonicUs();
        // A gap of 4,999 us continues the burst, one of 5,000 does not.
        const bool continues = now - last_input_us_ < kBurstGapUs;
        const std::size_t keys_before = keys.size();
        break_seen = decoder_.Feed({bytes, static_cast<std::size_t>(count)}, keys, continues);
        last_input_us_ = now;
        DropPastTheBound(keys, keys_before);
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of input (a pipe drained, a terminal hung up): nothing more will come from it.
        input_open_ = false;
    }
    return break_seen;
}

}  // namespace zarox
