// Zarox '98: the group's information and membership program, in a terminal.

#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "console/terminal_platform.h"
#include "console/terminal_tty.h"
#include "console/text_console.h"
#include "music/audio_output.h"
#include "music/tune_player.h"
#include "runtime/program_exit.h"
#include "shell/lifecycle.h"
#include "shell/program.h"

namespace {

// After the terminal is given back: one line on stderr when the program was silent, naming
// what was missing, since nothing on the screen says so.
void ReportSilence(const zarox::AudioOutput& audio, const zarox::Program& program) {
    const std::string device = audio.SilenceReason();
    if (device.empty() && program.missing_tune.empty()) return;
    std::string line = "zarox: silent: " + program.missing_tune;
    if (!device.empty()) {
        if (!program.missing_tune.empty()) line += ", and ";
        line += "no audio device opened (" + device + ")";
    }
    zarox::WriteAll(STDERR_FILENO, line + "\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::unique_ptr<zarox::TerminalPlatform> terminal;
    try {
        terminal = zarox::TerminalPlatform::Create();
    } catch (const zarox::NoTerminal& no_terminal) {
        zarox::WriteAll(STDERR_FILENO, std::string(no_terminal.what()) + "\n");
        return 1;
    }
    zarox::TextConsole console(*terminal);
    auto audio = zarox::OpenSystemAudio();
    zarox::TunePlayer tunes(*audio);
    zarox::Program program{console, tunes};
    program.save = zarox::WriteApplicationFile;
    try {
        const int exit_code = zarox::RunZarox(program, args);
        audio->Finish();
        terminal->Restore();
        ReportSilence(*audio, program);
        return exit_code;
    } catch (const zarox::ProgramExit& exit) {
        tunes.TuneStop();
        audio->Finish();
        terminal->Restore();
        zarox::WriteAll(STDOUT_FILENO, exit.message);
        ReportSilence(*audio, program);
        // Last, so that the application it holds is the end of what the member sees.
        zarox::WriteAll(STDERR_FILENO, exit.report);
        if (exit.signal != 0) {
            std::signal(exit.signal, SIG_DFL);
            std::raise(exit.signal);
        }
        return exit.exit_code;
    } catch (...) {
        tunes.TuneStop();
        terminal->Restore();
        throw;
    }
}
