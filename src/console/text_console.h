#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "console/screen_image.h"

namespace zarox {

// The PC colour text screen, the BIOS keyboard and a millisecond delay, as the screens of the
// program use them. All coordinates are 1-based; cursor positions are relative to the active
// window. Strings are code page 437 bytes.
class TextConsole {
  public:
    struct Window {
        int left = 1;
        int top = 1;
        int right = kScreenColumns;
        int bottom = kScreenRows;
    };

    // Starts with blanks in light grey on black, the whole screen as window, the cursor at
    // the top-left in its normal shape and attribute 7.
    explicit TextConsole(Platform& platform);

    // Copies the whole image onto the screen; cursor, colours and window stay as they were.
    void ShowScreen(const ScreenImage& image);
    // Ignored unless 1 <= left <= right <= 80 and 1 <= top <= bottom <= 25; otherwise makes
    // that the window and puts the cursor in its top-left cell.
    void SetWindow(int left, int top, int right, int bottom);
    // Blanks the window in the current attribute; cursor to its top-left cell.
    void ClearWindow();
    // Window-relative; ignored when (x, y) lies outside the window.
    void MoveCursor(int x, int y);
    // Foreground bits 0-3 := colour, bit 7 := 0.
    void SetTextColor(int colour);
    // Background bits 4-6 := colour.
    void SetTextBackground(int colour);
    // Writes at the cursor in the current attribute: 8 moves left (not past the window's left
    // edge), 10 down, 13 to the left edge; after the last column the next row's left edge;
    // past the last row the window scrolls up one row. Acts on a pending Ctrl-Break first.
    void WriteText(std::string_view text);
    void WriteChar(std::uint8_t ch);
    // True if a scan code is pending or a key is queued; consumes nothing.
    bool KeyWaiting();
    // A pending scan code, else waits for a key: its character code, or 0 for an extended
    // key, whose scan code is then pending for the next call. Acts on Ctrl-Break. An Alt key
    // that came as Esc and a key in one read is Esc (27), and that key the next key, unless
    // its scan code is among `alt_scans`, the scan codes the caller acts on.
    std::uint8_t ReadKeyCode(std::span<const std::uint8_t> alt_scans = {});
    // Waits `ms` milliseconds; keys typed meanwhile stay queued.
    void DelayMs(int ms);
    // BIOS cursor shape; bit 5 of `start_line` hides the cursor.
    void SetCursorShape(std::uint8_t start_line, std::uint8_t end_line);
    // The DOS line input: echoes under the WriteText rules, holds at most 126 characters,
    // with the editing keys Backspace/Ctrl-S, Esc/Ctrl-A, Ctrl-D/Ctrl-F and Enter.
    std::string ReadLine();

    // What the screen and cursor are now (for the platform and for tests).
    const ScreenImage& Screen() const { return screen_; }
    std::uint8_t CharAt(int column, int row) const { return screen_[CellOffset(column, row)]; }
    std::uint8_t AttrAt(int column, int row) const { return screen_[CellOffset(column, row) + 1]; }
    // Cursor position relative to the window, and on the screen.
    int WhereX() const { return column_ - window_.left + 1; }
    int WhereY() const { return row_ - window_.top + 1; }
    CursorState Cursor() const { return {column_, row_, cursor_start_, cursor_end_}; }
    std::uint8_t TextAttr() const { return attr_; }
    const Window& ActiveWindow() const { return window_; }
    // Makes the platform show the screen as it is now.
    void Present();

    static constexpr std::size_t kLineLimit = 126;

  private:
    void CheckBreak();
    void PutChar(std::uint8_t ch);
    void ScrollUp();
    void LineFeed();
    void WaitForKey();
    void Poll(std::int64_t timeout_us);

    Platform& platform_;
    ScreenImage screen_{};
    Window window_{};
    int column_ = 1;
    int row_ = 1;
    std::uint8_t attr_ = 0x07;
    std::uint8_t cursor_start_ = kUnderlineCursorStart;
    std::uint8_t cursor_end_ = kUnderlineCursorEnd;
    int pending_scan_ = -1;
    std::deque<KeyEvent> keys_;
    std::string last_line_;
    // The previous delay: when it ended and by how much it overshot its deadline.
    std::int64_t last_delay_end_us_ = INT64_MIN / 2;
    std::int64_t delay_overshoot_us_ = 0;
};

}  // namespace zarox
