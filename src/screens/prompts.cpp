#include "screens/prompts.h"

#include <array>
#include <cstdint>

namespace zarox {
namespace {

struct SpinnerFrame {
    std::uint8_t mark;
    int colour;
};

// One cycle of the spinning mark, 100 ms a frame.
constexpr std::array<SpinnerFrame, 4> kSpinner{{{'|', 1}, {'/', 9}, {'-', 11}, {'\\', 3}}};
constexpr int kSpinnerFrameMs = 100;

}  // namespace

void ShowCursor(TextConsole& console) {
    console.SetCursorShape(11, 12);
}

void HideCursor(TextConsole& console) {
    console.SetCursorShape(32, 0);
}

void WriteCentered(TextConsole& console, int row, int centre, std::string_view text) {
    console.MoveCursor(centre - static_cast<int>(text.size() / 2), row);
    console.WriteText(text);
}

void WaitKeyPrompt(TextConsole& console) {
    HideCursor(console);
    console.SetTextColor(8);
    WriteCentered(console, 23, 40, "hit a key");
    console.MoveCursor(39, 24);
    console.WriteText("[ ]");
    do {
        for (const SpinnerFrame& frame : kSpinner) {
            console.SetTextColor(frame.colour);
            console.MoveCursor(40, 24);
            console.WriteChar(frame.mark);
            console.DelayMs(kSpinnerFrameMs);
        }
    } while (!console.KeyWaiting());
    console.ReadKeyCode();
    console.SetTextColor(15);
    ShowCursor(console);
}

}  // namespace zarox
