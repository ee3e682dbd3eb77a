#pragma once

#include "console/text_console.h"
#include "music/tune_player.h"

namespace zarox {

// The music options: four tunes and "Quit to Main". Enter on a tune stops the music,
// releases it, loads the tune's file and plays it; the menu stays open with item 1
// highlighted. Esc or "Quit to Main" returns without touching the music.
void MusicMenu(TextConsole& console, TunePlayer& tunes);

}  // namespace zarox
