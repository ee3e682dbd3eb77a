#pragma once

#include <termios.h>

#include <cstdint>
#include <string_view>

namespace zarox {

// The monotonic clock the terminal backend runs on, in microseconds.
std::int64_t MonotonicUs();

// Writes all of `bytes` to `fd`; every write of the terminal backend goes through it, the
// crash handlers' included (it is async-signal-safe). A write cut short by a signal (EINTR)
// is retried; a terminal that takes no more for now (EAGAIN) is waited for with poll. A
// terminal that is gone or broken (EPIPE, EIO, a hang-up or error seen by poll, any other
// failure) gets nothing more: the rest is dropped and false returned. A hang-up signal
// follows, or the caller goes on without the terminal's answers.
bool WriteAll(int fd, std::string_view bytes);

// The terminal device and its modes: where the screen's bytes go, where keys come from, the
// termios found at start and the raw mode the program runs in, the size, and standard error
// kept off the screen. It knows nothing of what the bytes mean.
class TerminalTty {
  public:
    // Uses `input_fd` for keys and modes, `output_fd` for the screen; neither is closed here.
    TerminalTty(int input_fd, int output_fd) : input_fd_(input_fd), output_fd_(output_fd) {}

    int InputFd() const { return input_fd_; }
    int OutputFd() const { return output_fd_; }

    // Reads the modes the input has now (the user's, to give back); false when the input is
    // not a terminal, which then gets no mode changes at all.
    bool SaveModes();
    bool InputIsTerminal() const { return input_is_terminal_; }
    const termios& SavedModes() const { return saved_modes_; }

    // Raw mode: no echo, no canonical input, no signals from keys, no flow control, no
    // output post-processing, 8-bit characters, reads that return each byte.
    void EnterRawMode();
    // The saved modes, as they were.
    void RestoreModes();
    // Takes the modes the input has now as the ones to give back (after a stop, the shell
    // may have changed them: they are what the user has now). False if they cannot be read.
    bool ResaveModes();

    // Sends standard error to /dev/null while it is a terminal (libraries' messages would land
    // on the screen); a redirected standard error is left alone.
    void SilenceStandardError();
    void RestoreStandardError();
    // The saved standard error (-1: none), for a crash handler to put back.
    int SavedStandardError() const { return saved_stderr_; }
    // Closes the saved standard error.
    void ReleaseStandardError();

    // The terminal's size from the output, else the input; false when neither has one.
    bool MeasureSize(int& columns, int& rows) const;

    // Writes all of `bytes` to the output (WriteAll).
    void Write(std::string_view bytes) const { WriteAll(output_fd_, bytes); }

  private:
    int input_fd_ = 0;
    int output_fd_ = 1;
    bool input_is_terminal_ = false;
    termios saved_modes_{};
    int saved_stderr_ = -1;
};

}  // namespace zarox
