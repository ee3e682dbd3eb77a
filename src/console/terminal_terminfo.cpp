#include "console/terminal_terminfo.h"

// The terminfo header defines macros named after every capability (columns, lines, ...):
// it is kept to this file.
#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace zarox {

bool TerminfoBackgroundErase(const std::string& term) {
    if (term.empty()) return false;
    int error = 0;
    // With an error pointer, setupterm says nothing on a missing entry.
    if (setupterm(term.c_str(), STDOUT_FILENO, &error) != OK) return false;
    const bool erase = tigetflag("bce") > 0;
    del_curterm(cur_term);
    return erase;
}

}  // namespace zarox
