/*
 * Scrolls one line of text back and forth behind a fixed window until a key is waiting. ShowRoster
 * draws the image once and then calls DrawRosterFrame for each frame, which draws from the
 * position held in RosterState and moves it on for the next call.
 */
#include "roster/roster.h"

#include "screens/prompts.h"
#include "screens/screen_table.h"

namespace zarox {
namespace {

// Sections, each after the separator "  ..  ": the group, the president, the members with
// their crafts, and the headquarters board with its number (see src/screens/art/cast.md).
constexpr std::string_view kRosterText =
    "  ..  Zarox '98"
    "  ..  Prezident - Nightowl"
    "  ..  Memberz - Kryptik (Ansi/Ascii),  Sable (Ansi/Vga),  Rezin (Vga),  Glasseye (Ansi),  "
    "Tundra (Ansi/Ascii),  Morrowe (Ansi/Vga),  Vandal (Ansi),  Cinderix (Vga),  quomby (code)"
    "  ..  HQ - Nullzone < 5550 1998 >";
// Ties the text to kRosterLength: a change in length needs both numbers changed, and the positions
// must still fit in eight bits.
static_assert(kRosterText.size() == 253);

constexpr std::uint8_t kRosterLength = 253;
constexpr int kFrameDelayMs = 150;

}  // namespace

const std::string_view RosterText = kRosterText;

void DrawRosterFrame(TextConsole& console, RosterState& roster, std::uint8_t column,
                     std::uint8_t row, std::int16_t count) {
    console.MoveCursor(column, row);
    console.SetTextColor(kBlue);
    std::uint8_t p = roster.RosterScrollStart;
    for (std::int16_t i = 0; i < count; ++i) {
        // Positions count from 1 and substr from 0, so `p` must never be 0.
        console.WriteText(RosterText.substr(p - 1, 1));
        p = p == kRosterLength ? 1 : static_cast<std::uint8_t>(p + 1);
    }
    // The turn comes before the move, which keeps the start within 1 to 253: at 253 the step
    // becomes -1 and the next start is 252.
    if (roster.RosterScrollStep == 1 && roster.RosterScrollStart == kRosterLength)
        roster.RosterScrollStep = -1;
    if (roster.RosterScrollStep == -1 && roster.RosterScrollStart == 1) roster.RosterScrollStep = 1;
    roster.RosterScrollStart =
        static_cast<std::uint8_t>(roster.RosterScrollStart + roster.RosterScrollStep);
}

void ShowRoster(TextConsole& console, RosterState& roster) {
    console.ShowScreen(Image(ScreenId::ScrRoster));
    HideCursor(console);
    // A step of -1 left by an earlier showing needs no reset, as the first frame turns it at
    // position 1.
    roster.RosterScrollStart = 1;
    do {
        DrawRosterFrame(console, roster, 7, 21, 67);
        console.DelayMs(kFrameDelayMs);
    } while (!console.KeyWaiting());
    console.ReadKeyCode();
}

}  // namespace zarox
