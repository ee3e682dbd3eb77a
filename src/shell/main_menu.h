#pragma once

#include "shell/program.h"

namespace zarox {

// The home screen: about page, application, member list, music menu and Leave. Returns when
// the user chooses Leave or presses Esc. Every entry starts with the whole screen as window,
// the menu's colours (kMenuText on kMenuBackground) and the cursor hidden.
void MainMenu(Program& program);

// The about page: the newsletter image and the "hit a key" prompt.
void ShowAbout(TextConsole& console);

}  // namespace zarox
