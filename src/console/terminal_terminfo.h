#pragma once

#include <string>

namespace zarox {

// Whether the terminfo entry of `term` says the terminal erases in the current background
// colour (bce). False where it says not (GNU screen, tmux) and where there is no entry: a
// terminal nobody describes is not trusted to.
bool TerminfoBackgroundErase(const std::string& term);

}  // namespace zarox
