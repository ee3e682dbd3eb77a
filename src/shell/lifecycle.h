#pragma once

#include <string>
#include <vector>

#include "shell/program.h"

namespace zarox {

// True when the last command-line argument, splitting at blanks and control characters as
// the DOS command line does, is exactly "/#".
bool WantsIdentification(const std::vector<std::string>& args);

// Start-up (identification line on "/#", the first tune), the main menu, the closing credits
// and the shutdown; returns the exit code of a normal end, 0. The abnormal ends leave as
// ProgramExit.
int RunZarox(Program& program, const std::vector<std::string>& args);

}  // namespace zarox
