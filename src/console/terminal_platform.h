#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/platform.h"
#include "console/screen_image.h"
#include "console/terminal_input.h"
#include "console/terminal_output.h"
#include "console/terminal_probe.h"
#include "console/terminal_signals.h"
#include "console/terminal_tty.h"

namespace zarox {

// How the terminal backend talks to its terminal.
struct TerminalSettings {
    int input_fd = 0;
    int output_fd = 1;
    TerminalStyle style;
    // How long a lone Esc waits for the rest of a sequence before it counts as the Esc key.
    std::int64_t escape_timeout_us = 10'000;
    // A terminal asked to grow answers within this time; a size change seen later is the
    // user's, and the program then leaves the size alone at exit.
    std::int64_t resize_answer_us = 3'000'000;
    // Whether start-up asks the terminal what it shows (colours, UTF-8) and draws by its
    // answers, waiting for them at most `probe_timeout_us`; the environment's values below
    // decide where it does not answer.
    bool probe = false;
    std::int64_t probe_timeout_us = 100'000;
    std::string colorterm;
    std::string term;
    std::string xterm_version;
    std::string konsole_version;
    // The locale is unset, C or POSIX: the terminal's UTF-8 is asked, not assumed.
    bool locale_neutral = false;

    // From TERM (and its terminfo entry), COLORTERM, XTERM_VERSION, KONSOLE_VERSION, the
    // locale (LC_ALL, LC_CTYPE, LANG) and SSH_CONNECTION/SSH_TTY (a sequence split over the
    // network may arrive later: 20 ms), read through `lookup`.
    static TerminalSettings FromEnvironment(const std::function<const char*(const char*)>& lookup);
};

// The platform of the real program: the PC screen on a VT-style terminal, the keyboard from
// its input. It ties together the signal bridge (terminal_signals), the device and its modes
// (terminal_tty), input polling (terminal_input) and the output layer (terminal_output, the
// only place that writes control sequences). While it owns the terminal (from Create to Restore)
// the terminal is in raw mode on the alternate screen with autowrap off, standard error is silenced
// if it is a terminal, and the termination, stop and crash signals are caught so that the terminal
// is given back on every way out. One instance at a time.
// The process has no controlling terminal to show the screen on; what() says so in words.
class NoTerminal : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class TerminalPlatform : public Platform {
  public:
    // Takes over the controlling terminal (/dev/tty) for the screen and the keys, whatever
    // standard input and output are, with the settings from the environment; throws
    // NoTerminal when the process has no controlling terminal.
    static std::unique_ptr<TerminalPlatform> Create();
    // Takes over `settings.input_fd` and `settings.output_fd` (raw mode only where the input
    // is a terminal; pipes work too). Both ask a terminal smaller than 80x25 to grow.
    static std::unique_ptr<TerminalPlatform> Create(const TerminalSettings& settings);

    TerminalPlatform(const TerminalPlatform&) = delete;
    TerminalPlatform& operator=(const TerminalPlatform&) = delete;
    // Restores, then closes the signal pipe.
    ~TerminalPlatform() override;

    // Gives the terminal back exactly as found: termios, cursor visible in its usual shape,
    // colours reset, autowrap on, main screen, standard error and the signal handlers, and
    // the size it had if the program grew it and nothing resized it since. Idempotent.
    void Restore();
    // Writes `text` to the terminal once it has been given back, as the last place left for
    // what standard error could not take; false when it is not given back yet or the write
    // failed.
    bool WriteAfterRestore(std::string_view text) const;

    // One write of only what changed, the screen centred in a larger terminal. While the
    // terminal is smaller than 80x25 the notice is shown instead and the screen is kept for
    // when it fits.
    void Present(const ScreenImage& screen, const CursorState& cursor) override;

    // Waits for input and signals. Keys that come while the terminal is too small for the
    // screen are dropped. Ctrl-C and SIGINT make a break pending; SIGWINCH is acted on
    // (notice or repaint); SIGTSTP and a typed Ctrl-Z give the terminal back and stop, SIGCONT
    // takes it again and repaints; SIGTERM, SIGHUP and SIGQUIT throw ProgramExit{128 + signal, "",
    // signal}. A lone Esc becomes key 27 once the escape timeout has passed without more bytes, so
    // the call may return with it after that timeout.
    void PollInput(std::deque<KeyEvent>& keys, std::int64_t timeout_us) override;

    std::int64_t NowUs() override;
    bool BreakPending() const override { return break_pending_; }
    void ClearBreak() override { break_pending_ = false; }

    // The terminal size as last measured.
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }

  private:
    TerminalPlatform(const TerminalSettings& settings, int owned_fd);

    void Enter();
    // Asks the terminal what it shows and sets the output's style and palette by the answers.
    void Probe();
    // The second questions of the probe, each a round trip of its own where it is asked: what
    // to give back of a palette passed through GNU screen, whether a loaded palette took
    // effect, whether the terminal decodes UTF-8 once switched to it.
    void CheckPalette(ProbeDecision& decision, ProbeAnswers& answers);
    bool SwitchToUtf8();
    // One of those round trips: `queries` asked, their answers, and what else came (typed
    // keys) kept for the input.
    ProbeAnswers AskAgain(const std::string& queries);
    // Sets the output's style, palette and leave sequences by `decision`, and the crash
    // handlers' leave sequence with them.
    void UseStyle(const ProbeDecision& decision, const ProbeAnswers& answers, bool utf8_switched);
    // Measures the size again; true when it changed. Keeps track of whose size it is.
    bool HandleResize();
    void HandleSignals();
    void Suspend();
    void Resume();
    void MeasureSize();
    void Refresh();
    bool Fits() const;

    TerminalSettings settings_;
    // The controlling terminal opened for this instance, closed with it (-1: none).
    int owned_fd_ = -1;
    // Declared first: it claims the one signal bridge, so a second instance fails at once.
    TerminalSignals signals_;
    TerminalTty tty_;
    TerminalInput input_;
    TerminalOutput output_;
    bool active_ = false;
    bool break_pending_ = false;
    int columns_ = kScreenColumns;
    int rows_ = kScreenRows;
    // The size found at start; whether the terminal was asked to grow from it, when, and
    // whether the size it has is the one it grew to when asked (and so the program's to give
    // back). Any later change makes the size the user's.
    int original_columns_ = kScreenColumns;
    int original_rows_ = kScreenRows;
    bool asked_to_grow_ = false;
    std::int64_t asked_at_us_ = 0;
    bool grown_by_request_ = false;
    // Whether the terminal was given back for a stop and must be taken again on SIGCONT.
    bool left_for_stop_ = false;
    bool notice_shown_ = false;
    bool has_screen_ = false;
    // Keys typed while start-up read the terminal's answers, for the first poll.
    std::string early_input_;
    ScreenImage screen_{};
    CursorState cursor_{};
};

}  // namespace zarox
