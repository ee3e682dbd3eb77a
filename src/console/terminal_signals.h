#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace zarox {

// The signal side of the terminal backend. Termination, stop, continue, resize and interrupt
// signals are only noted (a byte in a self-pipe that the input poll watches), so that the
// program acts on them at its own pace. Crash signals give the terminal back from the
// handler itself, with async-signal-safe calls and bytes composed in advance, and are then
// raised again so that the parent sees the real cause. One instance at a time: signal
// handlers can reach only static storage, and there is one terminal to give back.
class TerminalSignals {
  public:
    // Claims the one signal bridge and opens the self-pipe; throws std::logic_error while
    // another instance exists, std::system_error when the pipe cannot be made.
    TerminalSignals();
    TerminalSignals(const TerminalSignals&) = delete;
    TerminalSignals& operator=(const TerminalSignals&) = delete;
    // Uninstalls, closes the pipe, frees the bridge.
    ~TerminalSignals();

    // What a crash handler writes to `output_fd` (`leave`, cut to a fixed size) and the modes
    // it sets on `termios_fd` (-1: none) to give the terminal back.
    void PrepareRestore(int output_fd, std::string_view leave, int termios_fd,
                        const termios& modes);
    // The modes a crash handler sets, once they changed (the user's, after a stop).
    void UpdateModes(const termios& modes);
    // The descriptor a crash handler puts back as standard error (-1: none).
    void SetSavedStandardError(int fd);
    // Whether a crash handler is to give the terminal back (only while the program owns it).
    void SetOwnsTerminal(bool owns);

    // Installs the handlers, saving the ones they replace, and an alternate stack for them.
    void Install();
    // Puts the saved handlers and stack back. Idempotent.
    void Uninstall();

    // The descriptor that becomes readable when signals were noted.
    int WakeFd() const { return wake_read_fd_; }
    // Reads the noted signals into `signals`; returns how many.
    std::size_t Take(unsigned char (&signals)[64]);

    // Whether `signal_number` ends the program (the music stops, the terminal is given back,
    // the signal is raised again).
    static bool EndsProgram(int signal_number);
    // Stops the process as SIGTSTP's default would, returning once it is continued (at once in
    // an orphaned process group).
    static void StopNow();

  private:
    int wake_read_fd_ = -1;
    int wake_write_fd_ = -1;
    bool installed_ = false;
    std::vector<char> alternate_stack_;
    stack_t saved_stack_{};
    std::vector<std::pair<int, struct sigaction>> saved_actions_;
};

}  // namespace zarox
