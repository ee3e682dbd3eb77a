#pragma once

#include <array>
#include <functional>
#include <string>

#include "console/screen_image.h"
#include "console/text_console.h"

namespace zarox {

// The colours of a plain item, which both menus set before they start and leave behind, and
// of the highlighted one.
inline constexpr PcColour kMenuText = kDarkGrey;
inline constexpr PcColour kMenuBackground = kBlack;
inline constexpr PcColour kHighlightText = kLightCyan;
inline constexpr PcColour kHighlightBackground = kBlue;

// One menu label: exactly 17 characters, blanks included.
using MenuItem = std::string;

// The five-item highlight menu shared by the main menu and the music menu.
struct MenuSelector {
    const ScreenImage& background;
    int column = 32;
    int top_row = 16;
    std::array<MenuItem, 5> labels;
    bool reshow_background = true;
    // Runs for Enter on items 1 to 4, with the item number.
    std::function<void(int item)> action;
};

// Shows the background and the items (item 1 highlighted), then reads key codes until Esc or
// Enter on item 5: 72 moves up and 80 down (wrapping), every code redraws all five items, and
// Enter on items 1 to 4 runs the action and comes back with item 1 highlighted. Returns with
// the colours at kMenuText on kMenuBackground.
void RunMenuSelector(TextConsole& console, const MenuSelector& menu);

}  // namespace zarox
