#include "shell/music_menu.h"

#include <string>

#include "music/tune_files.h"
#include "screens/menu_selector.h"
#include "screens/prompts.h"
#include "screens/screen_table.h"
#include "shell/tune_list.h"

namespace zarox {

void MusicMenu(TextConsole& console, TunePlayer& tunes) {
    console.ClearWindow();
    console.SetTextBackground(kMenuBackground);
    console.SetTextColor(kMenuText);
    HideCursor(console);
    const MenuSelector menu{
        .background = Image(ScreenId::ScrMusic),
        .column = 32,
        .top_row = 18,
        .labels = {std::string(kTunes[0].label), std::string(kTunes[1].label),
                   std::string(kTunes[2].label), std::string(kTunes[3].label), "  Quit to Main   "},
        .reshow_background = false,
        .action =
            [&](int item) {
                // Stop before release, load before play: replay never runs over a missing or
                // half-read tune. The highlight stays on the chosen item while the file is read.
                console.Present();
                tunes.TuneStop();
                tunes.TuneRelease();
                const Tune& tune = kTunes[static_cast<std::size_t>(item - 1)];
                tunes.TuneLoad(FindTuneFile(std::string(tune.file), InstalledDataFolder()));
                tunes.TunePlay();
            },
    };
    RunMenuSelector(console, menu);
}

}  // namespace zarox
