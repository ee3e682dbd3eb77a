#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>

#include "console/key_decoder.h"
#include "console/platform.h"

namespace zarox {

// Input polling: waits on the keyboard and the signal pipe together, reads what the keyboard
// sent and decodes it into keys, and settles a lone Esc once its timeout has passed.
class TerminalInput {
  public:
    // At most this many keys wait to be read: a pasted application of every page with each
    // field full is about 4,000; past the bound new keys are dropped, so that a flood while
    // nothing reads keys costs no memory (a Ctrl-C still counts).
    static constexpr std::size_t kMaxPendingKeys = std::size_t{64} * 1024;

    // Keys from `input_fd`; a lone Esc waits `escape_timeout_us` for the rest of a sequence.
    TerminalInput(int input_fd, std::int64_t escape_timeout_us)
        : input_fd_(input_fd), escape_timeout_us_(escape_timeout_us) {}

    // What one wait saw.
    struct Wake {
        bool signals = false;     // the signal pipe is readable
        bool break_seen = false;  // a Ctrl-C among the bytes
    };

    // Waits until the keyboard or `signal_fd` is ready, `deadline_us` passes or a pending
    // lone Esc times out, whichever comes first; appends the keys that were decoded to `keys`
    // while it holds fewer than kMaxPendingKeys.
    // An input that ended (a pipe drained, a hang-up) is not waited on again.
    Wake Wait(int signal_fd, std::int64_t deadline_us, std::deque<KeyEvent>& keys);

    // Decodes `bytes` that were read elsewhere (keys typed while start-up read the
    // terminal's answers) as if they had just been read; true when a Ctrl-C was among them.
    bool Feed(std::string_view bytes, std::deque<KeyEvent>& keys);

  private:
    bool Read(std::deque<KeyEvent>& keys);

    int input_fd_ = 0;
    std::int64_t escape_timeout_us_ = 0;
    bool input_open_ = true;
    KeyDecoder decoder_;
    std::int64_t last_input_us_ = 0;
};

}  // namespace zarox
