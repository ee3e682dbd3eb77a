#pragma once

#include <string>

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
    // Why start-up found no tune to play (see TuneNotPlayedReason); empty when it plays.
    std::string missing_tune{};
};

}  // namespace zarox
