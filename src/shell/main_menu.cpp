/*
 * Shows the home screen and runs what the user picks from it. MainMenu sets colours and cursor,
 * then RunMenuSelector calls the action back with an item number. Answers, roster state and tune
 * player belong to the Program, so they outlast a single choice.
 */
#include "shell/main_menu.h"

#include "application/questionnaire.h"
#include "roster/roster.h"
#include "screens/menu_selector.h"
#include "screens/prompts.h"
#include "screens/screen_table.h"
#include "shell/music_menu.h"

namespace zarox {

void ShowAbout(TextConsole& console) {
    console.ShowScreen(Image(ScreenId::ScrAbout));
    WaitKeyPrompt(console);
    HideCursor(console);
}

void MainMenu(Program& program) {
    TextConsole& console = program.console;
    console.SetTextBackground(kMenuBackground);
    console.SetTextColor(kMenuText);
    HideCursor(console);
    const MenuSelector menu{
        .background = Image(ScreenId::ScrMainMenu),
        .column = 32,
        .top_row = 16,
        .labels = {"   About Zarox   ", "  Zarox App '98  ", "   Member List   ",
                   "  Music Options  ", "      Leave      "},
        .reshow_background = true,
        .action =
            [&program](int item) {
                // Items count from 1 in the order of the labels, so moving a label means moving
                // its case. Leave, item 5, has no case of its own.
                switch (item) {
                    case 1:
                        ShowAbout(program.console);
                        break;
                    case 2:
                        // Calling an empty std::function throws, so it is tested first.
                        if (program.application_begun) program.application_begun();
                        RunQuestionnaire(program.console, program.answers, program.save);
                        break;
                    case 3:
                        ShowRoster(program.console, program.roster);
                        break;
                    case 4:
                        MusicMenu(program.console, program.tunes);
                        break;
                    default:
                        break;
                }
            },
    };
    RunMenuSelector(console, menu);
}

}  // namespace zarox
