#pragma once

#include <string_view>

#include "console/text_console.h"

namespace zarox {

// The normal underline cursor (kUnderlineCursorStart, kUnderlineCursorEnd).
void ShowCursor(TextConsole& console);
// Hides the cursor (kHiddenCursorStart, end line 0).
void HideCursor(TextConsole& console);
// Writes `text` starting at column centre - length div 2 of `row` (window-relative); when
// that cell lies outside the window the move does nothing and the text goes at the cursor.
void WriteCentered(TextConsole& console, int row, int centre, std::string_view text);
// The "hit a key" prompt: spins a mark between brackets on rows 23-24 in whole cycles of
// four 100 ms frames until a key is waiting, consumes one key code, and leaves the cursor
// shown with foreground kWhite.
void WaitKeyPrompt(TextConsole& console);

}  // namespace zarox
