#pragma once

#include <cstdint>
#include <string>

namespace zarox {

// Why the program ends abnormally, for a main that acts on it (the browser's offers the
// application of a failed save as a download).
enum class ExitCause : std::uint8_t {
    kBreak,       // Ctrl-Break, or a termination signal from outside (`signal` says which)
    kFileError,   // a fatal file error other than the save's (a tune that cannot be read)
    kFailedSave,  // the fatal file error of saving the application file
};

// The abnormal ends of the program (Ctrl-Break, a fatal file error, a termination signal)
// unwind to main as this one exception. main stops the music, gives the terminal back,
// prints `message` to standard output and `report` to standard error, and ends with
// `exit_code`; when `signal` is not 0 it re-raises that signal instead so that the parent
// sees the real cause.
struct ProgramExit {
    int exit_code = 0;
    std::string message;
    int signal = 0;
    // What the member needs besides the message: for a failed save, the cause in words and
    // everything that was to be saved.
    std::string report;
    ExitCause cause = ExitCause::kBreak;
};

}  // namespace zarox
