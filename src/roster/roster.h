#pragma once

#include <cstdint>
#include <string_view>

#include "console/text_console.h"
#include "roster/roster_state.h"

namespace zarox {

// The one-line roster: a separator before each section, exactly 253 printable characters.
extern const std::string_view RosterText;

// Writes `count` characters of RosterText (wrapping from its end to its start) at (column,
// row) in blue, from RosterScrollStart, then advances the scroll state by one step, turning
// at either end. Writes nothing when count is below 1 but still moves and advances.
void DrawRosterFrame(TextConsole& console, RosterState& roster, std::uint8_t column,
                     std::uint8_t row, std::int16_t count);

// The member list: the roster image and the scroller, a frame every 150 ms until a key is
// waiting; then exactly one key code is read and dropped.
void ShowRoster(TextConsole& console, RosterState& roster);

}  // namespace zarox
