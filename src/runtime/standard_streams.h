#pragma once

#include <string>
#include <string_view>

namespace zarox {

// Which of standard input, output and error were closed when the program started.
struct StandardStreams {
    bool closed[3] = {false, false, false};
    // The cause when one of them could not be opened on /dev/null (0: all are valid).
    int error = 0;
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that nothing the
// program opens later (the terminal, the signal pipe, a file) takes one of those numbers and
// is written to as if it were standard output or error. The first thing main does.
StandardStreams OpenStandardStreams();

// From here on, a write to a pipe that nobody reads or past the file size limit fails
// (EPIPE, EFBIG) instead of ending the program, so that what is still to be printed at the
// end goes elsewhere rather than being lost with the process.
void IgnoreBrokenOutput();

// `text` as it can be printed to a terminal without acting on it: control characters (C0,
// DEL, C1) and bytes that are no UTF-8 shown as \xNN, a backslash as \\; everything else,
// UTF-8 letters included, as it is. For paths and other text that comes from outside.
std::string HarmlessText(std::string_view text);

}  // namespace zarox
