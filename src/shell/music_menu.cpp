#include "shell/music_menu.h"

#include <array>

#include "music/tune_files.h"
#include "screens/menu_selector.h"
#include "screens/prompts.h"
#include "screens/screen_table.h"

namespace zarox {
namespace {

constexpr std::array<const char*, 4> kTuneFiles{"zrx-info.da1", "zrx-info.da2", "zrx-info.da3",
                                                "zrx-info.da4"};

}  // namespace

void MusicMenu(TextConsole& console, TunePlayer& tunes) {
    console.ClearWindow();
    console.SetTextBackground(0);
    console.SetTextColor(8);
    HideCursor(console);
    const MenuSelector menu{
        .background = Image(ScreenId::ScrMusic),
        .column = 32,
        .top_row = 18,
        .labels = {"  Schizophrenia  ", "     Crisis      ", "      Rage       ",
                   "    Darkness     ", "  Quit to Main   "},
        .reshow_background = false,
        .action =
            [&](int item) {
                // Stop before release, load before play: replay never runs over a missing or
                // half-read tune. The highlight stays on the chosen item while the file is read.
                console.Present();
                tunes.TuneStop();
                tunes.TuneRelease();
                tunes.TuneLoad(FindTuneFile(kTuneFiles[static_cast<std::size_t>(item - 1)],
                                            InstalledDataFolder()));
                tunes.TunePlay();
            },
    };
    RunMenuSelector(console, menu);
}

}  // namespace zarox
