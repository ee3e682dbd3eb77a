#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vterm_screen.h"

namespace zarox::e2e {

using std::chrono::milliseconds;
using zarox::testing::CellLook;
using zarox::testing::Escaped;
using zarox::testing::LookOfCell;
using zarox::testing::VtermScreen;

// How to start the program on a pty.
struct PtyOptions {
    std::string binary = ZAROX_BINARY;
    std::vector<std::string> args;
    // Empty: the test's own working directory.
    std::string working_directory;
    // Set in the child's environment on top of the test's own; an empty value removes.
    std::vector<std::pair<std::string, std::string>> environment = DefaultEnvironment();
    int columns = 80;
    int rows = 25;
    // Whether the emulated terminal decodes UTF-8 (else it reads bytes as Latin-1).
    bool utf8_terminal = true;
    // Descriptors given to the program as standard input and output instead of the pty
    // (-1: the pty), as a shell's redirections would; the pty stays its controlling terminal.
    int stdin_fd = -1;
    int stdout_fd = -1;
    // Sent back when the program asks for the progressive keyboard protocol's flags (CSI ? u),
    // as a terminal that has the protocol answers ("\x1b[?0u"); empty: not answered, as by
    // libvterm and most terminals.
    std::string keyboard_flags_answer;

    // A 24-bit UTF-8 xterm and no sound device: TERM=xterm-256color, COLORTERM=truecolor,
    // LANG=C.UTF-8, SDL_AUDIODRIVER=dummy; SSH_CONNECTION and SSH_TTY emptied.
    static std::vector<std::pair<std::string, std::string>> DefaultEnvironment();
};

// How the program ended.
struct ExitStatus {
    bool timed_out = false;
    bool exited = false;  // with `code`
    int code = -1;
    int signal = 0;  // killed by it
};

// One run of a program on a pseudo-terminal, its output read through libvterm. The harness
// holds the pty's slave side open too, so that the terminal modes can be read before and
// after the run. Every wait pumps the program's output into the emulator; nothing runs in
// the background.
class PtySession {
  public:
    explicit PtySession(PtyOptions options = {});
    ~PtySession();  // kills the program if it still runs
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Types `bytes` as a terminal sends them.
    void Send(std::string_view bytes);
    // How many typed bytes the program has not read yet.
    int PendingInput() const;

    // Pumps output until `predicate` holds or `timeout` passes; true if it held.
    bool WaitFor(const std::function<bool()>& predicate, milliseconds timeout = milliseconds(5000));
    // Waits until the row shows `text` starting at `column`.
    bool WaitForText(int column, int row, std::string_view text,
                     milliseconds timeout = milliseconds(5000));
    // Waits until `text` appears anywhere on the screen.
    bool WaitForScreenText(std::string_view text, milliseconds timeout = milliseconds(5000));
    // Waits until the raw output holds `bytes` at or after `from`.
    bool WaitForOutput(std::string_view bytes, std::size_t from = 0,
                       milliseconds timeout = milliseconds(5000));
    // Reads what the program wrote within `timeout`, then whatever else is ready.
    void Pump(milliseconds timeout = milliseconds(0));
    // Keeps reading what the program writes for `duration`, as time goes on while it plays.
    void PumpFor(milliseconds duration);

    // The emulator's view, after pumping what is ready.
    const VtermScreen& Screen();
    char32_t CellChar(int column, int row) { return Screen().CellChar(column, row); }
    std::string CellText(int column, int row) { return Screen().CellText(column, row); }
    Rgb CellFg(int column, int row) { return Screen().CellForeground(column, row); }
    Rgb CellBg(int column, int row) { return Screen().CellBackground(column, row); }
    std::string Row(int row) { return Screen().Row(row); }
    bool CursorVisible() { return Screen().CursorVisible(); }
    // The whole screen, one line per row, for failure messages.
    std::string Dump();

    // Sets the pty's size (the kernel sends SIGWINCH) and the emulator's.
    void Resize(int columns, int rows);
    // Sends `signal_number` to the program.
    void Kill(int signal_number);
    // Waits for the program to end, pumping its output; drains what it wrote last.
    ExitStatus WaitExit(milliseconds timeout = milliseconds(10000));
    bool Running();

    // Everything the program wrote, and how much.
    const std::string& Output() const { return output_; }
    std::size_t BytesWritten() const { return output_.size(); }

    // The pty's modes as they were before the program started, and as they are now.
    const termios& ModesBefore() const { return modes_before_; }
    termios ModesNow() const;

    pid_t Pid() const { return pid_; }

  private:
    void ReadReady();

    PtyOptions options_;
    int master_fd_ = -1;
    int slave_fd_ = -1;
    pid_t pid_ = -1;
    bool reaped_ = false;
    int wait_status_ = 0;
    termios modes_before_{};
    std::string output_;
    std::unique_ptr<VtermScreen> screen_;
};

// Whether two sets of terminal modes are the same in every flag and control character.
bool SameModes(const termios& a, const termios& b);

// What is missing from the end of `output` for the terminal to be given back: after the last
// switch to the alternate screen there must be the main screen (?1049l), autowrap (?7h) and
// a visible cursor (?25h), and no mode may be set again afterwards. Empty when all is well.
std::string ModesLeftBehind(std::string_view output);

}  // namespace zarox::e2e
