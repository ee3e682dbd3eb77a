#pragma once

#include <functional>
#include <string>

#include "application/application_answers.h"
#include "application/application_file.h"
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
    // Where a completed application goes; each main sets its own (the tests keep the file).
    SaveApplication save = WriteApplicationFile;
    // Told when the member starts an application, before its first page; the browser's page
    // asks before it is closed from then until the save. Empty: nobody is told.
    std::function<void()> application_begun{};
};

}  // namespace zarox
