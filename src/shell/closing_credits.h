#pragma once

#include "console/text_console.h"
#include "music/tune_player.h"

namespace zarox {

// Types "coded by quomby" on a black screen, types it away again, types "zarox '98" in its
// place and starts the fade-out of the music. Reads no key; takes about 2.5 s.
void ClosingCredits(TextConsole& console, TunePlayer& tunes);

}  // namespace zarox
