// Zarox '98: the group's information and membership program, in a terminal.

#include <unistd.h>

#include <csignal>
#include <exception>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "console/terminal_platform.h"
#include "console/terminal_tty.h"
#include "console/text_console.h"
#include "music/audio_output.h"
#include "music/tune_player.h"
#include "runtime/program_exit.h"
#include "runtime/standard_streams.h"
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
    zarox::WriteAll(STDERR_FILENO, zarox::HarmlessText(line) + "\n");
}

// What must reach the member (the application of a failed save): standard error if it was
// there at start and takes all of it, else the terminal, which is given back by now.
void Deliver(const std::string& report, const zarox::StandardStreams& streams,
             const zarox::TerminalPlatform& terminal) {
    if (report.empty()) return;
    if (!streams.closed[STDERR_FILENO] && zarox::WriteAll(STDERR_FILENO, report)) return;
    terminal.WriteAfterRestore(report);
}

// The one line of a start that failed, on standard error.
int StartFailed(const std::string& what) {
    zarox::WriteAll(STDERR_FILENO, "zarox: cannot start: " + zarox::HarmlessText(what) + "\n");
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything is opened: the terminal, the signal pipe and the files must never take
    // the numbers of the standard streams.
    const zarox::StandardStreams streams = zarox::OpenStandardStreams();
    if (streams.error != 0) {
        return StartFailed("standard streams: " + std::generic_category().message(streams.error));
    }
    const std::vector<std::string> args(argv + 1, argv + argc);
    std::unique_ptr<zarox::TerminalPlatform> terminal;
    try {
        terminal = zarox::TerminalPlatform::Create();
    } catch (const zarox::NoTerminal& no_terminal) {
        zarox::WriteAll(STDERR_FILENO, std::string(no_terminal.what()) + "\n");
        return 1;
    } catch (const std::exception& failure) {
        return StartFailed(failure.what());
    }
    std::unique_ptr<zarox::AudioOutput> audio;
    std::unique_ptr<zarox::TunePlayer> tunes;
    try {
        audio = zarox::OpenSystemAudio();
        tunes = std::make_unique<zarox::TunePlayer>(*audio);
    } catch (const std::exception& failure) {
        terminal->Restore();
        return StartFailed(failure.what());
    }
    zarox::TextConsole console(*terminal);
    zarox::Program program{console, *tunes};
    program.save = zarox::WriteApplicationFile;
    try {
        const int exit_code = zarox::RunZarox(program, args);
        audio->Finish();
        terminal->Restore();
        zarox::IgnoreBrokenOutput();
        ReportSilence(*audio, program);
        return exit_code;
    } catch (const zarox::ProgramExit& exit) {
        tunes->TuneStop();
        audio->Finish();
        terminal->Restore();
        // The run-time error line and the exit code hold whatever standard output is.
        zarox::IgnoreBrokenOutput();
        zarox::WriteAll(STDOUT_FILENO, exit.message);
        ReportSilence(*audio, program);
        // Last, so that the application it holds is the end of what the member sees.
        Deliver(exit.report, streams, *terminal);
        if (exit.signal != 0) {
            std::signal(exit.signal, SIG_DFL);
            std::raise(exit.signal);
        }
        return exit.exit_code;
    } catch (const std::exception& failure) {
        tunes->TuneStop();
        terminal->Restore();
        zarox::IgnoreBrokenOutput();
        zarox::WriteAll(STDERR_FILENO, "zarox: " + zarox::HarmlessText(failure.what()) + "\n");
        return 1;
    }
}
