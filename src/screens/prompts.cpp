/*
 * Small console helpers for cursor shape and centred text, and a blocking prompt built on them
 * that animates a mark until a key arrives.
 */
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
constexpr std::array<SpinnerFrame, 4> kSpinner{
    {{'|', kBlue}, {'/', kLightBlue}, {'-', kLightCyan}, {'\\', kCyan}}};
constexpr int kSpinnerFrameMs = 100;

}  // namespace

void ShowCursor(TextConsole& console) {
    console.SetCursorShape(kUnderlineCursorStart, kUnderlineCursorEnd);
}

void HideCursor(TextConsole& console) {
    console.SetCursorShape(kHiddenCursorStart, 0);
}

void WriteCentered(TextConsole& console, int row, int centre, std::string_view text) {
    // The half is rounded down: "hit a key" has 9 characters and starts 4 columns left of the
    // centre.
    console.MoveCursor(centre - static_cast<int>(text.size() / 2), row);
    console.WriteText(text);
}

void WaitKeyPrompt(TextConsole& console) {
    HideCursor(console);
    console.SetTextColor(kDarkGrey);
    WriteCentered(console, 23, kCentreColumn, "hit a key");
    console.MoveCursor(kCentreColumn - 1, 24);
    console.WriteText("[ ]");
    // Keys are tested only after a full cycle, so even a key already waiting is taken after about
    // 400 ms.
    do {
        for (const SpinnerFrame& frame : kSpinner) {
            console.SetTextColor(frame.colour);
            console.MoveCursor(kCentreColumn, 24);
            console.WriteChar(frame.mark);
            console.DelayMs(kSpinnerFrameMs);
        }
    } while (!console.KeyWaiting());
    // Removes the waiting code, which the next reader would otherwise get.
    console.ReadKeyCode();
    console.SetTextColor(kWhite);
    ShowCursor(console);
}

}  // namespace zarox
