#pragma once

#include <cstdint>
#include <deque>

#include "console/screen_image.h"

namespace zarox {

// One key as the PC BIOS gives it: a character code, or code 0 with the scan code of an
// extended key (Up 72, Down 80, ...).
struct KeyEvent {
    std::uint8_t code = 0;
    std::uint8_t scan = 0;
    // An Alt key that came as Esc and a key in one read, as terminals without the keyboard
    // protocol send Alt, and as fast typing or a network link bunching Esc with the next key
    // sends them too: the code of that key alone, for a reader to whom the Alt key means
    // nothing (the key is then Esc followed by this code). 0 for every other key.
    std::uint8_t escape_then = 0;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// The BIOS cursor's normal shape, an underline on scan lines 11 and 12 of the 16-line cell,
// and the start line that hides it (bit 5 set; any end line).
inline constexpr std::uint8_t kUnderlineCursorStart = 11;
inline constexpr std::uint8_t kUnderlineCursorEnd = 12;
inline constexpr std::uint8_t kHiddenCursorStart = 0x20;

// Where the cursor stands (1-based screen column and row) and its BIOS shape; bit 5 of
// `start_line` hides it.
struct CursorState {
    int column = 1;
    int row = 1;
    std::uint8_t start_line = kUnderlineCursorStart;
    std::uint8_t end_line = kUnderlineCursorEnd;
    bool Visible() const { return (start_line & kHiddenCursorStart) == 0; }
    friend bool operator==(const CursorState&, const CursorState&) = default;
};

// The whole platform under the console: a screen to present, keys, a monotonic clock.
class Platform {
  public:
    virtual ~Platform() = default;

    // Makes the terminal show exactly `screen` and `cursor`. Cheap when nothing changed.
    virtual void Present(const ScreenImage& screen, const CursorState& cursor) = 0;

    // Appends the keys that arrive to `keys`. Returns as soon as at least one key was
    // appended or a Ctrl-Break arrived during this call, or when `timeout_us` has passed
    // (0: only looks). A break that was already pending does not cut the wait short, so that
    // a delay still lasts its time while the break waits for the next key read or write.
    // May throw ProgramExit when the program is told to end from outside (SIGTERM, SIGHUP).
    virtual void PollInput(std::deque<KeyEvent>& keys, std::int64_t timeout_us) = 0;

    // Monotonic time in microseconds.
    virtual std::int64_t NowUs() = 0;

    // True while a Ctrl-Break (Ctrl-C, SIGINT) waits to be acted on.
    virtual bool BreakPending() const = 0;
    // Acknowledges the pending Ctrl-Break.
    virtual void ClearBreak() = 0;
};

}  // namespace zarox
