#include "console/text_console.h"

#include <algorithm>
#include <cstring>

#include "console/key_codes.h"
#include "runtime/program_exit.h"

namespace zarox {
namespace {

// How long one wait for a key blocks before the console looks again; only bounds the
// latency of nothing in particular, since a key or a break ends the wait at once.
constexpr std::int64_t kKeyWaitSliceUs = 1'000'000;

// A delay that starts within this time of the previous one's end continues a run of delays.
constexpr std::int64_t kDelayFollowsUs = 2'000;

}  // namespace

TextConsole::TextConsole(Platform& platform) : platform_(platform) {
    for (std::size_t i = 0; i < screen_.size(); i += 2) {
        screen_[i] = kBlankCharacter;
        screen_[i + 1] = attr_;
    }
}

void TextConsole::ShowScreen(const ScreenImage& image) {
    screen_ = image;
}

void TextConsole::SetWindow(int left, int top, int right, int bottom) {
    if (left < 1 || left > right || right > kScreenColumns) return;
    if (top < 1 || top > bottom || bottom > kScreenRows) return;
    window_ = {left, top, right, bottom};
    column_ = left;
    row_ = top;
}

void TextConsole::ClearWindow() {
    for (int row = window_.top; row <= window_.bottom; ++row) {
        for (int column = window_.left; column <= window_.right; ++column) {
            screen_[CellOffset(column, row)] = kBlankCharacter;
            screen_[CellOffset(column, row) + 1] = attr_;
        }
    }
    column_ = window_.left;
    row_ = window_.top;
}

void TextConsole::MoveCursor(int x, int y) {
    const int column = window_.left + x - 1;
    const int row = window_.top + y - 1;
    if (x < 1 || y < 1 || column > window_.right || row > window_.bottom) return;
    column_ = column;
    row_ = row;
}

void TextConsole::SetTextColor(int colour) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (colour & 0x0F));
}

void TextConsole::SetTextBackground(int colour) {
    attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((colour & 0x07) << 4));
}

void TextConsole::WriteText(std::string_view text) {
    CheckBreak();
    for (char ch : text) PutChar(static_cast<std::uint8_t>(ch));
}

void TextConsole::WriteChar(std::uint8_t ch) {
    CheckBreak();
    PutChar(ch);
}

void TextConsole::PutChar(std::uint8_t ch) {
    switch (ch) {
        case key::kBackspace:
            if (column_ > window_.left) --column_;
            return;
        case key::kLineFeed:
            LineFeed();
            return;
        case key::kEnter:
            column_ = window_.left;
            return;
        default:
            break;
    }
    screen_[CellOffset(column_, row_)] = ch;
    screen_[CellOffset(column_, row_) + 1] = attr_;
    if (++column_ > window_.right) {
        column_ = window_.left;
        LineFeed();
    }
}

void TextConsole::LineFeed() {
    if (row_ < window_.bottom) {
        ++row_;
    } else {
        ScrollUp();
    }
}

void TextConsole::ScrollUp() {
    const std::size_t width_bytes = 2 * static_cast<std::size_t>(window_.right - window_.left + 1);
    for (int row = window_.top; row < window_.bottom; ++row) {
        std::memmove(&screen_[CellOffset(window_.left, row)],
                     &screen_[CellOffset(window_.left, row + 1)], width_bytes);
    }
    for (int column = window_.left; column <= window_.right; ++column) {
        screen_[CellOffset(column, window_.bottom)] = kBlankCharacter;
        screen_[CellOffset(column, window_.bottom) + 1] = attr_;
    }
}

void TextConsole::Poll(std::int64_t timeout_us) {
    platform_.PollInput(keys_, timeout_us);
}

bool TextConsole::KeyWaiting() {
    if (pending_scan_ >= 0 || !keys_.empty()) return true;
    Poll(0);
    return !keys_.empty();
}

void TextConsole::WaitForKey() {
    // Keys that came faster than they could be shown are read without a picture each: the
    // screen is shown once the queue is empty, before the wait for more.
    if (!keys_.empty()) return;
    Present();
    while (keys_.empty()) {
        CheckBreak();
        Poll(kKeyWaitSliceUs);
    }
}

std::uint8_t TextConsole::ReadKeyCode(std::span<const std::uint8_t> alt_scans) {
    CheckBreak();
    if (pending_scan_ >= 0) {
        const auto scan = static_cast<std::uint8_t>(pending_scan_);
        pending_scan_ = -1;
        return scan;
    }
    WaitForKey();
    CheckBreak();
    const KeyEvent key = keys_.front();
    keys_.pop_front();
    if (key.code == 0 && key.escape_then != 0 &&
        std::find(alt_scans.begin(), alt_scans.end(), key.scan) == alt_scans.end()) {
        // Read as Esc and then the key: the Alt key would mean nothing here.
        keys_.push_front({key.escape_then, 0});
        return key::kEscape;
    }
    if (key.code == 0) pending_scan_ = key.scan;
    return key.code;
}

void TextConsole::DelayMs(int ms) {
    Present();
    const std::int64_t start_us = platform_.NowUs();
    // A wait ends a little after its deadline. When delays follow one another (typing, the
    // roster's frames), the next one gives that back, so that a run of them does not drift.
    const bool follows = start_us - last_delay_end_us_ <= kDelayFollowsUs;
    const std::int64_t deadline_us =
        start_us + static_cast<std::int64_t>(ms) * 1000 - (follows ? delay_overshoot_us_ : 0);
    std::int64_t now = start_us;
    for (; now < deadline_us; now = platform_.NowUs()) Poll(deadline_us - now);
    delay_overshoot_us_ = std::clamp<std::int64_t>(now - deadline_us, 0, kDelayFollowsUs);
    last_delay_end_us_ = now;
}

void TextConsole::SetCursorShape(std::uint8_t start_line, std::uint8_t end_line) {
    cursor_start_ = start_line;
    cursor_end_ = end_line;
}

std::string TextConsole::ReadLine() {
    std::string line;
    // A scan code left by an earlier reader is not typed text.
    pending_scan_ = -1;
    const auto erase_last = [&] {
        line.pop_back();
        WriteChar(key::kBackspace);
        WriteChar(kBlankCharacter);
        WriteChar(key::kBackspace);
    };
    const auto append = [&](std::uint8_t ch) {
        if (line.size() >= kLineLimit) return;
        line.push_back(static_cast<char>(ch));
        WriteChar(ch);
    };
    for (;;) {
        const std::uint8_t code = ReadKeyCode();
        if (code == 0) {
            // An extended key: its scan code is not part of the line.
            ReadKeyCode();
            continue;
        }
        if (code >= 32) {
            append(code);
            continue;
        }
        switch (code) {
            case key::kBackspace:
            case key::kCtrlS:
                if (!line.empty()) erase_last();
                break;
            case key::kEscape:
            case key::kCtrlA:
                while (!line.empty()) erase_last();
                break;
            case key::kCtrlD:
                if (line.size() < last_line_.size())
                    append(static_cast<std::uint8_t>(last_line_[line.size()]));
                break;
            case key::kCtrlF:
                while (line.size() < last_line_.size() && line.size() < kLineLimit)
                    append(static_cast<std::uint8_t>(last_line_[line.size()]));
                break;
            case key::kEnter:
                WriteChar(key::kEnter);
                WriteChar(key::kLineFeed);
                last_line_ = line;
                return line;
            default:
                break;  // Ctrl-Z and the other control codes do nothing.
        }
    }
}

void TextConsole::Present() {
    platform_.Present(screen_, Cursor());
}

void TextConsole::CheckBreak() {
    if (!platform_.BreakPending()) return;
    platform_.ClearBreak();
    keys_.clear();
    pending_scan_ = -1;
    Present();
    throw ProgramExit{255, "^C\r\n", 0};
}

}  // namespace zarox
