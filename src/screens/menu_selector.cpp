#include "screens/menu_selector.h"

#include "console/key_codes.h"

namespace zarox {
namespace {

constexpr int kItemCount = 5;
// Compared as plain numbers: the scan codes of Up and Down are also the typed "H" and "P".
constexpr auto kUp = static_cast<std::uint8_t>(ScanCode::kUp);
constexpr auto kDown = static_cast<std::uint8_t>(ScanCode::kDown);

void DrawItem(TextConsole& console, const MenuSelector& menu, int item, bool highlighted) {
    if (highlighted) {
        console.SetTextColor(kHighlightText);
        console.SetTextBackground(kHighlightBackground);
    } else {
        console.SetTextColor(kMenuText);
        console.SetTextBackground(kMenuBackground);
    }
    console.MoveCursor(menu.column, menu.top_row + item - 1);
    console.WriteText(menu.labels[static_cast<std::size_t>(item - 1)]);
}

// Item 1 highlighted, the others plain: how the menu starts and comes back.
void DrawStart(TextConsole& console, const MenuSelector& menu) {
    DrawItem(console, menu, 1, true);
    for (int item = 2; item <= kItemCount; ++item) DrawItem(console, menu, item, false);
}

void Redraw(TextConsole& console, const MenuSelector& menu, int selection) {
    for (int item = 1; item < selection; ++item) DrawItem(console, menu, item, false);
    DrawItem(console, menu, selection, true);
    for (int item = selection + 1; item <= kItemCount; ++item) DrawItem(console, menu, item, false);
    // With the last item highlighted the loop ends on the highlight's colours; every draw
    // leaves the plain item's.
    console.SetTextColor(kMenuText);
    console.SetTextBackground(kMenuBackground);
}

}  // namespace

void RunMenuSelector(TextConsole& console, const MenuSelector& menu) {
    console.ShowScreen(menu.background);
    DrawStart(console, menu);
    int selection = 1;
    bool leave = false;
    while (!leave) {
        const std::uint8_t code = console.ReadKeyCode();
        if (code == kUp) {
            selection = selection == 1 ? kItemCount : selection - 1;
        } else if (code == kDown) {
            selection = selection == kItemCount ? 1 : selection + 1;
        } else if (code == key::kEscape) {
            leave = true;
        }
        Redraw(console, menu, selection);
        if (code == key::kEnter) {
            if (selection == kItemCount) {
                leave = true;
            } else {
                menu.action(selection);
                if (menu.reshow_background) console.ShowScreen(menu.background);
                DrawStart(console, menu);
                selection = 1;
            }
        }
    }
}

}  // namespace zarox
