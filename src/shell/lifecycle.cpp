/*
 * Runs the program from start-up to shutdown around the blocking call to MainMenu. The first tune
 * is loaded and started before the menu opens. One that does not run is no error: the reason is
 * kept in the Program and the menu opens all the same.
 */
#include "shell/lifecycle.h"

#include "music/tune_files.h"
#include "screens/prompts.h"
#include "shell/closing_credits.h"
#include "shell/main_menu.h"
#include "shell/tune_list.h"

namespace zarox {
namespace {

constexpr int kFadeOutMs = 2000;

bool IsSeparator(char ch) {
    return static_cast<unsigned char>(ch) <= ' ';
}

}  // namespace

bool WantsIdentification(const std::vector<std::string>& args) {
    std::string command_line;
    for (const std::string& arg : args) command_line += arg + ' ';
    // The arguments "a b" and "/#" join to "a b /# "; end drops from 7 to 6, begin walks back to
    // 4, and "/#" is left.
    std::size_t end = command_line.size();
    while (end > 0 && IsSeparator(command_line[end - 1])) --end;
    std::size_t begin = end;
    while (begin > 0 && !IsSeparator(command_line[begin - 1])) --begin;
    return command_line.substr(begin, end - begin) == "/#";
}

int RunZarox(Program& program, const std::vector<std::string>& args) {
    TextConsole& console = program.console;
    TunePlayer& tunes = program.tunes;
    if (WantsIdentification(args)) {
        console.WriteText("- " + TunePlayer::Identification() + "\r\n");
        console.Present();
    }
    const std::string data_folder = InstalledDataFolder();
    const std::string first_tune_name(kTunes.front().file);
    const std::string first_tune = FindTuneFile(first_tune_name, data_folder);
    tunes.TuneLoad(first_tune);
    tunes.TunePlay();
    if (!tunes.Running()) {
        program.missing_tune = TuneNotPlayedReason(first_tune_name, first_tune, data_folder);
    }
    MainMenu(program);
    ClosingCredits(console, tunes);
    // The credits have just begun the fade; stopping at once would cut it off.
    console.DelayMs(kFadeOutMs);
    tunes.TuneStop();
    tunes.TuneRelease();
    console.ClearWindow();
    ShowCursor(console);
    console.Present();
    return 0;
}

}  // namespace zarox
