#include "console/terminal_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include "console/ignoring_case.h"
#include "console/key_codes.h"
#include "console/terminal_probe.h"
#include "console/terminal_sequences.h"
#include "console/terminal_terminfo.h"
#include "runtime/program_exit.h"

namespace zarox {
namespace {

// A terminal writes the whole sequence of a key at once, and the pty hands it over in one
// read, so a lone Esc needs to wait only for a terminal that writes a sequence in pieces:
// 10 ms, as tmux waits, keeps Esc within a frame. Over SSH a sequence written at once also
// arrives in one read (none of 800 keys split on a loopback session); pieces written apart
// arrive up to 9.5 ms further apart than they were sent (the same session, the machine
// loaded), so the wait there is that much longer.
constexpr std::int64_t kEscapeTimeoutUs = 10'000;
constexpr std::int64_t kRemoteEscapeTimeoutUs = 20'000;
// The start-up questions' answers come within a millisecond from a local terminal (xterm,
// kitty, rxvt-unicode, tmux); a terminal that answers nothing costs this once.
constexpr std::int64_t kProbeTimeoutUs = 100'000;
constexpr std::int64_t kRemoteProbeTimeoutUs = 300'000;

}  // namespace

TerminalSettings TerminalSettings::FromEnvironment(
    const std::function<const char*(const char*)>& lookup) {
    const auto get = [&lookup](const char* name) -> std::string_view {
        const char* value = lookup(name);
        return value != nullptr ? value : "";
    };
    TerminalSettings settings;
    const std::string_view term = get("TERM");
    settings.style.colour_mode = ChooseColourMode(get("COLORTERM"), term);
    // The Linux console takes DECSCUSR for a different command.
    settings.style.cursor_shapes = !term.starts_with("linux");
    std::string_view locale = get("LC_ALL");
    if (locale.empty()) locale = get("LC_CTYPE");
    if (locale.empty()) locale = get("LANG");
    settings.style.utf8 =
        ContainsIgnoringCase(locale, "utf-8") || ContainsIgnoringCase(locale, "utf8");
    const bool remote = !get("SSH_CONNECTION").empty() || !get("SSH_TTY").empty();
    settings.escape_timeout_us = remote ? kRemoteEscapeTimeoutUs : kEscapeTimeoutUs;
    settings.probe = true;
    settings.probe_timeout_us = remote ? kRemoteProbeTimeoutUs : kProbeTimeoutUs;
    settings.colorterm = get("COLORTERM");
    settings.term = term;
    settings.xterm_version = get("XTERM_VERSION");
    settings.konsole_version = get("KONSOLE_VERSION");
    settings.style.background_erase = TerminfoBackgroundErase(settings.term);
    settings.locale_neutral = locale.empty() || locale == "C" || locale == "POSIX";
    return settings;
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::Create() {
    TerminalSettings settings =
        TerminalSettings::FromEnvironment([](const char* name) { return getenv(name); });
    // Not made the controlling terminal if it is none yet: only an existing one is used.
    const int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno != ENXIO && errno != ENOENT) {
        // There is a terminal, but it cannot be opened (too many open files, ...).
        throw std::system_error(errno, std::generic_category(), "/dev/tty");
    }
    if (fd < 0) {
        throw NoTerminal(std::string("Zarox '98 shows its screen on a terminal, and this process "
                                     "has none (/dev/tty: ") +
                         std::generic_category().message(errno) +
                         "). Start it in a terminal window.");
    }
    settings.input_fd = fd;
    settings.output_fd = fd;
    std::unique_ptr<TerminalPlatform> platform;
    try {
        platform.reset(new TerminalPlatform(settings, fd));
    } catch (...) {
        close(fd);
        throw;
    }
    platform->Enter();
    return platform;
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::Create(const TerminalSettings& settings) {
    std::unique_ptr<TerminalPlatform> platform(new TerminalPlatform(settings, -1));
    platform->Enter();
    return platform;
}

TerminalPlatform::TerminalPlatform(const TerminalSettings& settings, int owned_fd)
    : settings_(settings),
      owned_fd_(owned_fd),
      tty_(settings.input_fd, settings.output_fd),
      input_(settings.input_fd, settings.escape_timeout_us),
      output_(settings.style) {}

TerminalPlatform::~TerminalPlatform() {
    Restore();
    tty_.ReleaseStandardError();
    if (owned_fd_ >= 0) close(owned_fd_);
}

void TerminalPlatform::Enter() {
    const bool input_is_terminal = tty_.SaveModes();
    MeasureSize();
    original_columns_ = columns_;
    original_rows_ = rows_;

    signals_.PrepareRestore(tty_.OutputFd(), output_.SignalLeaveSequence(),
                            input_is_terminal ? tty_.InputFd() : -1, tty_.SavedModes());
    signals_.Install();

    active_ = true;
    signals_.SetOwnsTerminal(true);
    tty_.EnterRawMode();
    tty_.SilenceStandardError();
    signals_.SetSavedStandardError(tty_.SavedStandardError());
    std::string enter = TerminalOutput::EnterSequence();
    if (columns_ < kScreenColumns || rows_ < kScreenRows) {
        // Never shrinks: a larger terminal keeps its size and the rest stays black.
        enter += TerminalOutput::ResizeRequest(std::max(columns_, kScreenColumns),
                                               std::max(rows_, kScreenRows));
        asked_to_grow_ = true;
        asked_at_us_ = NowUs();
    }
    tty_.Write(enter);
    if (settings_.probe && input_is_terminal) Probe();
}

void TerminalPlatform::Probe() {
    ProbeEnvironment environment;
    environment.colorterm = settings_.colorterm;
    environment.term = settings_.term;
    environment.xterm_version = settings_.xterm_version;
    environment.konsole_version = settings_.konsole_version;
    environment.locale_utf8 = settings_.style.utf8;
    environment.locale_neutral = settings_.locale_neutral;
    ProbeAnswers answers = AskTerminal(tty_.InputFd(), tty_.OutputFd(), ProbeQueries(environment),
                                       settings_.probe_timeout_us);
    early_input_ = std::move(answers.other);
    ProbeDecision decision = DecideTerminalStyle(&answers, environment);
    // What the second questions may change is given back on a crash meanwhile too: the
    // palette (by a reset until its entries are known) and the character set.
    UseStyle(decision, answers, decision.try_utf8_switch);
    CheckPalette(decision, answers);
    const bool utf8_switched = decision.try_utf8_switch && SwitchToUtf8();
    UseStyle(decision, answers, utf8_switched);
    std::string start = output_.PaletteLoadBytes();
    if (answers.keyboard_protocol) start += TerminalOutput::KeyboardProtocolPush();
    tty_.Write(start);
}

void TerminalPlatform::UseStyle(const ProbeDecision& decision, const ProbeAnswers& answers,
                                bool utf8_switched) {
    TerminalStyle style = settings_.style;
    style.colour_mode = decision.colour_mode;
    style.utf8 = decision.utf8 || utf8_switched;
    style.background_erase = style.background_erase && decision.background_erase;
    output_ = TerminalOutput(style);
    output_.SetTerminalSize(columns_, rows_);
    output_.SetUtf8Switched(utf8_switched);
    output_.UsePalette(PaletteLoadSequence(decision.palette),
                       PaletteRestoreSequence(decision.palette, &answers));
    // Where the terminal has the keyboard protocol, Esc is a key of its own at once.
    output_.SetKeyboardProtocol(answers.keyboard_protocol);
    // The crash handlers give the palette back too, and pop the keyboard protocol; they do
    // nothing while the bytes change.
    signals_.SetOwnsTerminal(false);
    signals_.PrepareRestore(tty_.OutputFd(), output_.SignalLeaveSequence(), tty_.InputFd(),
                            tty_.SavedModes());
    signals_.SetOwnsTerminal(true);
}

void TerminalPlatform::CheckPalette(ProbeDecision& decision, ProbeAnswers& answers) {
    const PaletteLoad palette = decision.palette;
    if (palette == PaletteLoad::kScreenPassthrough) {
        // The palette that shows is the terminal's around screen: its entries, for the
        // restore, are asked through screen; where it answers none, 256 colours.
        const ProbeAnswers outer = AskAgain(PaletteQueries(palette));
        answers.palette = outer.palette;
        if (!outer.PaletteAnswered()) {
            decision.palette = PaletteLoad::kNone;
            decision.colour_mode = ColourMode::kXterm256;
            return;
        }
    } else if (palette != PaletteLoad::kOsc4 || !answers.PaletteAnswered()) {
        return;
    }
    // A terminal may answer palette queries and ignore the settings (Konsole does): the
    // palette is trusted only once it reports the PC's colours back.
    const ProbeAnswers loaded = AskAgain(PaletteLoadSequence(palette) + PaletteQueries(palette));
    if (PaletteShowsVga(loaded)) return;
    tty_.Write(PaletteRestoreSequence(palette, &answers));
    decision.palette = PaletteLoad::kNone;
    const bool rounds = answers.direct_colour == ProbeAnswers::DirectColour::kRounded;
    decision.colour_mode = palette == PaletteLoad::kScreenPassthrough || rounds
                               ? ColourMode::kXterm256
                               : ColourMode::kTrueColour;
}

bool TerminalPlatform::SwitchToUtf8() {
    // Only a terminal that does not decode UTF-8 is asked: one that does could be switched
    // out of it by the way back.
    const ProbeAnswers switched = AskAgain(Utf8SwitchQueries());
    if (switched.cursor_column == kProbeColumn + 1) return true;
    tty_.Write(std::string(vt::kSelectDefaultCharset));
    return false;
}

ProbeAnswers TerminalPlatform::AskAgain(const std::string& queries) {
    ProbeAnswers answers =
        AskTerminal(tty_.InputFd(), tty_.OutputFd(), queries, settings_.probe_timeout_us);
    early_input_ += answers.other;
    return answers;
}

void TerminalPlatform::Restore() {
    if (!active_) return;
    active_ = false;
    signals_.SetOwnsTerminal(false);
    std::string leave = output_.LeaveSequence();
    // Shrink back only if the size is still the one the terminal grew to when asked.
    HandleResize();
    if (grown_by_request_) {
        leave += TerminalOutput::ResizeRequest(original_columns_, original_rows_);
    }
    tty_.Write(leave);
    tty_.RestoreModes();
    tty_.RestoreStandardError();
    signals_.Uninstall();
}

bool TerminalPlatform::WriteAfterRestore(std::string_view text) const {
    return !active_ && WriteAll(tty_.OutputFd(), text);
}

void TerminalPlatform::Suspend() {
    if (!active_) return;
    signals_.SetOwnsTerminal(false);
    tty_.Write(output_.LeaveSequence());
    left_for_stop_ = true;
    tty_.RestoreModes();
    tty_.RestoreStandardError();

    TerminalSignals::StopNow();

    if (tty_.ResaveModes()) signals_.UpdateModes(tty_.SavedModes());
    Resume();
}

void TerminalPlatform::Resume() {
    if (!active_) return;
    signals_.SetOwnsTerminal(true);
    tty_.EnterRawMode();
    tty_.SilenceStandardError();
    signals_.SetSavedStandardError(tty_.SavedStandardError());
    // Switching to the alternate screen again while on it would overwrite the main screen's
    // saved cursor; after a stop that was not ours (SIGSTOP) the terminal is still ours.
    if (left_for_stop_) {
        // The palette and the keyboard protocol were given back for the stop: both again.
        tty_.Write(output_.ResumeSequence() + output_.PaletteLoadBytes());
    } else {
        tty_.Write(output_.ReenterSequence());
    }
    left_for_stop_ = false;
    HandleResize();
    output_.Invalidate();
    notice_shown_ = false;
    Refresh();
}

void TerminalPlatform::MeasureSize() {
    tty_.MeasureSize(columns_, rows_);
    output_.SetTerminalSize(columns_, rows_);
}

bool TerminalPlatform::HandleResize() {
    const int old_columns = columns_;
    const int old_rows = rows_;
    MeasureSize();
    if (columns_ == old_columns && rows_ == old_rows) return false;
    // The first change after the request, in time and to the size asked for, is the
    // terminal's answer; every other change is the user's.
    const bool answer = asked_to_grow_ && NowUs() - asked_at_us_ <= settings_.resize_answer_us &&
                        columns_ == std::max(original_columns_, kScreenColumns) &&
                        rows_ == std::max(original_rows_, kScreenRows);
    grown_by_request_ = answer;
    asked_to_grow_ = false;
    return true;
}

bool TerminalPlatform::Fits() const {
    return columns_ >= kScreenColumns && rows_ >= kScreenRows;
}

void TerminalPlatform::Refresh() {
    if (!active_) return;
    if (Fits()) {
        notice_shown_ = false;
        if (has_screen_) tty_.Write(output_.Render(screen_, cursor_));
    } else if (!notice_shown_) {
        tty_.Write(output_.RenderTooSmall(columns_, rows_));
        notice_shown_ = true;
    }
}

void TerminalPlatform::Present(const ScreenImage& screen, const CursorState& cursor) {
    screen_ = screen;
    cursor_ = cursor;
    has_screen_ = true;
    Refresh();
}

void TerminalPlatform::HandleSignals() {
    unsigned char signals[64];
    bool resized = false;
    int exit_signal = 0;
    for (std::size_t count = signals_.Take(signals); count > 0; count = signals_.Take(signals)) {
        for (std::size_t i = 0; i < count; ++i) {
            switch (signals[i]) {
                case SIGINT:
                    break_pending_ = true;
                    break;
                case SIGWINCH:
                    resized = true;
                    break;
                case SIGTSTP:
                    Suspend();
                    break;
                case SIGCONT:
                    Resume();
                    break;
                default:
                    if (exit_signal == 0 && TerminalSignals::EndsProgram(signals[i])) {
                        exit_signal = signals[i];
                    }
                    break;
            }
        }
    }
    if (resized && HandleResize()) {
        // A terminal that changes size may reflow or clear what it shows: draw it all.
        output_.Invalidate();
        notice_shown_ = false;
    }
    if (resized) Refresh();
    if (exit_signal != 0) throw ProgramExit{128 + exit_signal, "", exit_signal};
}

void TerminalPlatform::PollInput(std::deque<KeyEvent>& keys, std::int64_t timeout_us) {
    const std::size_t keys_before = keys.size();
    // A break that was already pending waits for the next key read or write; only a new one
    // cuts the wait short, so that a delay keeps its length instead of spinning.
    const bool break_before = break_pending_;
    const auto arrived = [&] {
        return (break_pending_ && !break_before) || keys.size() > keys_before;
    };
    const std::int64_t deadline = NowUs() + std::max<std::int64_t>(timeout_us, 0);
    if (!early_input_.empty()) {
        if (input_.Feed(early_input_, keys)) break_pending_ = true;
        early_input_.clear();
    }
    for (;;) {
        if (arrived()) return;
        // Keys pressed while the notice stands instead of the screen would act on a screen
        // the user cannot see: they are dropped. A Ctrl-C is a break, not a key, and counts.
        const bool shown = Fits();
        const std::size_t keys_kept = keys.size();
        const TerminalInput::Wake wake = input_.Wait(signals_.WakeFd(), deadline, keys);
        // Ctrl-Z stops the program as it stops any program in a shell's job control; no
        // screen reads it as a key.
        const auto stops = std::remove(keys.begin() + static_cast<std::ptrdiff_t>(keys_kept),
                                       keys.end(), KeyEvent{key::kSubstitute, 0});
        const bool stop_typed = stops != keys.end();
        keys.erase(stops, keys.end());
        if (!shown) keys.resize(keys_kept);
        if (stop_typed && tty_.InputIsTerminal()) Suspend();
        if (wake.break_seen) break_pending_ = true;
        if (wake.signals) HandleSignals();
        if (arrived()) return;
        if (NowUs() >= deadline) return;
    }
}

std::int64_t TerminalPlatform::NowUs() {
    return MonotonicUs();
}

}  // namespace zarox
