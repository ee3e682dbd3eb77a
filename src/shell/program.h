#pragma once

#include "application/application_answers.h"
#include "console/text_console.h"
#include "music/tune_player.h"
#include "roster/roster_state.h"

namespace zarox {

// Everything that lives for the whole run, passed by reference to every screen procedure.
struct Program {
    TextConsole& console;
    TunePlayer& tunes;
    ApplicationAnswers answers{};
    RosterState roster{};
};

}  // namespace zarox
