#include "shell/closing_credits.h"

#include <string_view>

#include "screens/prompts.h"

namespace zarox {
namespace {

constexpr std::string_view kCredit = "coded by quomby";
constexpr std::string_view kSignature = "zarox '98";
constexpr int kCreditRow = 12;
constexpr int kTypingDelayMs = 40;
constexpr int kCreditStandsMs = 900;

// Types `text` centred on the credit row, one character every 40 ms.
void TypeCentered(TextConsole& console, std::string_view text) {
    console.MoveCursor(kCentreColumn - static_cast<int>(text.size() / 2), kCreditRow);
    for (char ch : text) {
        console.WriteChar(static_cast<std::uint8_t>(ch));
        console.DelayMs(kTypingDelayMs);
    }
}

}  // namespace

void ClosingCredits(TextConsole& console, TunePlayer& tunes) {
    HideCursor(console);
    console.SetTextBackground(kBlack);
    console.ClearWindow();
    console.SetTextColor(kWhite);
    TypeCentered(console, kCredit);
    console.DelayMs(kCreditStandsMs);
    // Typed again in black on black, the line vanishes letter by letter from the left.
    console.SetTextColor(kBlack);
    TypeCentered(console, kCredit);
    console.SetTextColor(kWhite);
    TypeCentered(console, kSignature);
    tunes.TuneFade();
    console.SetTextColor(kWhite);
    console.MoveCursor(1, 1);
}

}  // namespace zarox
