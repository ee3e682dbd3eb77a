#pragma once

#include "shell/program.h"

namespace zarox {

// The membership application: every page, the three questions, the file, the closing page.
void RunQuestionnaire(Program& program);

}  // namespace zarox
