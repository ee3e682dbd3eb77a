#include "console/terminal_platform.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "console/program_exit.h"

namespace zarox {
namespace {

// Signals that the handler only notes in the self-pipe, for PollInput to act on. Every one
// whose default would end the program ends it cleanly instead (see kEndingSignals).
constexpr int kForwardedSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGINT,  SIGWINCH, SIGTSTP,
                                     SIGCONT, SIGUSR1, SIGUSR2, SIGALRM, SIGPROF,  SIGVTALRM};
// The forwarded signals that end the program: the music stops, the terminal is given back,
// and the signal is raised again so that the parent sees it.
constexpr int kEndingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1,
                                  SIGUSR2, SIGALRM, SIGPROF, SIGVTALRM};
// Signals after which the program cannot go on: the handler gives the terminal back itself.
// SIGPIPE is among them for an output pipe that closed while the keyboard is in raw mode.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS,  SIGFPE,  SIGILL, SIGABRT,
                                 SIGPIPE, SIGXCPU, SIGTRAP, SIGSYS};

constexpr std::int64_t kEscapeTimeoutUs = 25'000;
// Input that comes within this time of the previous read continues it (a paste over reads).
constexpr std::int64_t kBurstGapUs = 5'000;
constexpr std::int64_t kRemoteEscapeTimeoutUs = 100'000;
constexpr std::size_t kAlternateStackBytes = 64 * 1024;

// Signal handlers can reach nothing but static storage, so this is the one part of the
// terminal backend that lives outside its object. The owning TerminalPlatform fills it in
// before it installs the handlers; the handlers only read it (and take the ownership flag).
struct SignalBridge {
    std::atomic<bool> in_use{false};
    std::atomic<bool> owns_terminal{false};
    std::atomic<int> wake_fd{-1};
    int output_fd = -1;
    int termios_fd = -1;
    termios saved_termios{};
    int saved_stderr = -1;
    char leave[64] = {};
    std::size_t leave_size = 0;
};
constinit SignalBridge signal_bridge;

static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "used from signal handlers");

extern "C" void ForwardSignal(int signal_number) {
    const int saved_errno = errno;
    const int fd = signal_bridge.wake_fd.load();
    if (fd >= 0) {
        const auto byte = static_cast<unsigned char>(signal_number);
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
    errno = saved_errno;
}

// Async-signal-safe calls only: the restore bytes were composed in advance.
extern "C" void RestoreAndReraise(int signal_number) {
    if (signal_bridge.owns_terminal.exchange(false)) {
        [[maybe_unused]] const ssize_t written =
            write(signal_bridge.output_fd, signal_bridge.leave, signal_bridge.leave_size);
        if (signal_bridge.termios_fd >= 0) {
            tcsetattr(signal_bridge.termios_fd, TCSANOW, &signal_bridge.saved_termios);
        }
        if (signal_bridge.saved_stderr >= 0) dup2(signal_bridge.saved_stderr, STDERR_FILENO);
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // Delivered with the default action once this handler returns (or, for a fault, when the
    // faulting instruction runs again), so the parent sees the real cause.
    raise(signal_number);
}

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    return std::search(text.begin(), text.end(), part.begin(), part.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }) != text.end();
}

std::int64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
}

int SetAttributes(int fd, const termios& attributes, int when) {
    int result = 0;
    do {
        result = tcsetattr(fd, when, &attributes);
    } while (result != 0 && errno == EINTR);
    return result;
}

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
    return settings;
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::Create() {
    return Create(TerminalSettings::FromEnvironment([](const char* name) { return getenv(name); }));
}

std::unique_ptr<TerminalPlatform> TerminalPlatform::Create(const TerminalSettings& settings) {
    if (signal_bridge.in_use.exchange(true)) {
        throw std::logic_error("only one TerminalPlatform may own the terminal at a time");
    }
    std::unique_ptr<TerminalPlatform> platform(new TerminalPlatform(settings));
    platform->Enter();
    return platform;
}

TerminalPlatform::TerminalPlatform(const TerminalSettings& settings)
    : settings_(settings), output_(settings.style) {}

TerminalPlatform::~TerminalPlatform() {
    Restore();
    if (saved_stderr_ >= 0) close(saved_stderr_);
    if (wake_read_fd_ >= 0) close(wake_read_fd_);
    if (wake_write_fd_ >= 0) close(wake_write_fd_);
    signal_bridge.in_use = false;
}

void TerminalPlatform::Enter() {
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "signal pipe");
    }
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];

    input_is_terminal_ =
        isatty(settings_.input_fd) == 1 && tcgetattr(settings_.input_fd, &saved_termios_) == 0;
    MeasureSize();
    original_columns_ = columns_;
    original_rows_ = rows_;

    std::string leave = output_.LeaveSequence();
    if (settings_.style.cursor_shapes) leave = "\x1b[0 q" + leave;
    if (leave.size() > sizeof(signal_bridge.leave)) leave.resize(sizeof(signal_bridge.leave));
    std::memcpy(signal_bridge.leave, leave.data(), leave.size());
    signal_bridge.leave_size = leave.size();
    signal_bridge.output_fd = settings_.output_fd;
    signal_bridge.termios_fd = input_is_terminal_ ? settings_.input_fd : -1;
    signal_bridge.saved_termios = saved_termios_;
    signal_bridge.saved_stderr = -1;
    signal_bridge.wake_fd = wake_write_fd_;
    InstallSignalHandlers();

    active_ = true;
    signal_bridge.owns_terminal = true;
    EnterRawMode();
    SilenceStandardError();
    std::string enter(TerminalOutput::EnterSequence());
    if (columns_ < kScreenColumns || rows_ < kScreenRows) {
        // Never shrinks: a larger terminal keeps its size and the rest stays black.
        enter += "\x1b[8;" + std::to_string(std::max(rows_, kScreenRows)) + ";" +
                 std::to_string(std::max(columns_, kScreenColumns)) + "t";
        asked_to_grow_ = true;
    }
    WriteAll(enter);
}

void TerminalPlatform::EnterRawMode() {
    if (!input_is_terminal_) return;
    termios raw = saved_termios_;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SetAttributes(settings_.input_fd, raw, TCSADRAIN);
}

void TerminalPlatform::SilenceStandardError() {
    // Libraries (the audio stack above all) print to standard error; on the terminal that
    // would land in the middle of the screen. A redirected standard error is left alone.
    if (saved_stderr_ < 0) {
        if (isatty(STDERR_FILENO) != 1) return;
        saved_stderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved_stderr_ < 0) return;
        signal_bridge.saved_stderr = saved_stderr_;
    }
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
}

void TerminalPlatform::RestoreStandardError() {
    if (saved_stderr_ >= 0) dup2(saved_stderr_, STDERR_FILENO);
}

void TerminalPlatform::InstallSignalHandlers() {
    alternate_stack_.assign(kAlternateStackBytes, 0);
    stack_t stack{};
    stack.ss_sp = alternate_stack_.data();
    stack.ss_size = alternate_stack_.size();
    // A stack overflow is a SIGSEGV with no stack left: the handler needs a stack of its own.
    sigaltstack(&stack, &saved_stack_);

    const auto install = [this](int signal_number, void (*handler)(int), int flags) {
        struct sigaction action {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        if (sigaction(signal_number, &action, &previous) == 0) {
            saved_actions_.emplace_back(signal_number, previous);
        }
    };
    for (int signal_number : kForwardedSignals) install(signal_number, ForwardSignal, SA_RESTART);
    for (int signal_number : kCrashSignals) install(signal_number, RestoreAndReraise, SA_ONSTACK);
    // Past a file size limit a write fails (EFBIG, a full disk to the file code) instead of
    // killing the program.
    install(SIGXFSZ, SIG_IGN, 0);
}

void TerminalPlatform::RestoreSignalHandlers() {
    for (const auto& [signal_number, previous] : saved_actions_) {
        sigaction(signal_number, &previous, nullptr);
    }
    saved_actions_.clear();
    signal_bridge.wake_fd = -1;
    sigaltstack(&saved_stack_, nullptr);
}

void TerminalPlatform::Restore() {
    if (!active_) return;
    active_ = false;
    signal_bridge.owns_terminal = false;
    std::string leave = output_.LeaveSequence();
    if (asked_to_grow_) {
        // Shrink back only if the terminal did grow as asked and nobody resized it since.
        MeasureSize();
        if (columns_ == std::max(original_columns_, kScreenColumns) &&
            rows_ == std::max(original_rows_, kScreenRows)) {
            leave += "\x1b[8;" + std::to_string(original_rows_) + ";" +
                     std::to_string(original_columns_) + "t";
        }
    }
    WriteAll(leave);
    if (input_is_terminal_) SetAttributes(settings_.input_fd, saved_termios_, TCSADRAIN);
    RestoreStandardError();
    RestoreSignalHandlers();
}

void TerminalPlatform::Suspend() {
    if (!active_) return;
    signal_bridge.owns_terminal = false;
    WriteAll(output_.LeaveSequence());
    left_for_stop_ = true;
    if (input_is_terminal_) SetAttributes(settings_.input_fd, saved_termios_, TCSADRAIN);
    RestoreStandardError();

    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);  // stops here until SIGCONT (returns at once in an orphaned process group)
    sigaction(SIGTSTP, &ours, nullptr);

    // The shell may have changed the modes meanwhile: these are what the user has now.
    if (input_is_terminal_ && tcgetattr(settings_.input_fd, &saved_termios_) == 0) {
        signal_bridge.saved_termios = saved_termios_;
    }
    Resume();
}

void TerminalPlatform::Resume() {
    if (!active_) return;
    signal_bridge.owns_terminal = true;
    EnterRawMode();
    SilenceStandardError();
    // Switching to the alternate screen again while on it would overwrite the main screen's
    // saved cursor; after a stop that was not ours (SIGSTOP) the terminal is still ours.
    WriteAll(left_for_stop_ ? TerminalOutput::EnterSequence() : "\x1b[?7l");
    left_for_stop_ = false;
    MeasureSize();
    output_.Invalidate();
    notice_shown_ = false;
    Refresh();
}

void TerminalPlatform::MeasureSize() {
    winsize size{};
    for (int fd : {settings_.output_fd, settings_.input_fd}) {
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns_ = size.ws_col;
            rows_ = size.ws_row;
            return;
        }
    }
}

bool TerminalPlatform::Fits() const {
    return columns_ >= kScreenColumns && rows_ >= kScreenRows;
}

void TerminalPlatform::Refresh() {
    if (!active_) return;
    if (Fits()) {
        notice_shown_ = false;
        if (has_screen_) WriteAll(output_.Render(screen_, cursor_));
    } else if (!notice_shown_) {
        WriteAll(output_.RenderTooSmall(columns_, rows_));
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
    for (;;) {
        const ssize_t count = read(wake_read_fd_, signals, sizeof(signals));
        if (count <= 0) break;
        for (ssize_t i = 0; i < count; ++i) {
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
                    if (exit_signal == 0 &&
                        std::find(std::begin(kEndingSignals), std::end(kEndingSignals),
                                  signals[i]) != std::end(kEndingSignals)) {
                        exit_signal = signals[i];
                    }
                    break;
            }
        }
    }
    if (resized) {
        const int old_columns = columns_;
        const int old_rows = rows_;
        MeasureSize();
        if (columns_ != old_columns || rows_ != old_rows) {
            // A terminal that changes size may reflow or clear what it shows: draw it all.
            output_.Invalidate();
            notice_shown_ = false;
        }
        Refresh();
    }
    if (exit_signal != 0) throw ProgramExit{128 + exit_signal, "", exit_signal};
}

void TerminalPlatform::ReadInput(std::deque<KeyEvent>& keys) {
    std::uint8_t bytes[4096];
    const ssize_t count = read(settings_.input_fd, bytes, sizeof(bytes));
    if (count > 0) {
        const std::int64_t now = NowUs();
        const bool continues = now - last_input_us_ < kBurstGapUs;
        if (decoder_.Feed({bytes, static_cast<std::size_t>(count)}, keys, continues)) {
            break_pending_ = true;
        }
        last_input_us_ = now;
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        // End of input (a pipe drained, a terminal hung up): nothing more will come from it.
        input_open_ = false;
    }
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
    for (;;) {
        if (arrived()) return;
        const std::int64_t now = NowUs();
        std::int64_t wake_at = deadline;
        if (decoder_.Incomplete()) {
            wake_at = std::min(wake_at, last_input_us_ + settings_.escape_timeout_us);
        }
        const std::int64_t wait_us = std::max<std::int64_t>(wake_at - now, 0);
        const timespec wait{static_cast<time_t>(wait_us / 1'000'000),
                            static_cast<long>(wait_us % 1'000'000) * 1'000};
        pollfd fds[2] = {{wake_read_fd_, POLLIN, 0}, {settings_.input_fd, POLLIN, 0}};
        const nfds_t count = input_open_ ? 2 : 1;
        const int ready = ppoll(fds, count, &wait, nullptr);
        if (ready > 0) {
            if ((fds[0].revents & POLLIN) != 0) HandleSignals();
            if (input_open_ && (fds[1].revents & POLLNVAL) != 0) {
                input_open_ = false;
            } else if (input_open_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                ReadInput(keys);
            }
        }
        const std::int64_t after = NowUs();
        if (decoder_.Incomplete() && after >= last_input_us_ + settings_.escape_timeout_us) {
            decoder_.Expire(keys);
        }
        if (arrived()) return;
        if (after >= deadline) return;
    }
}

std::int64_t TerminalPlatform::NowUs() {
    return MonotonicUs();
}

void TerminalPlatform::WriteAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(settings_.output_fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else if (written < 0 && errno == EAGAIN) {
            pollfd writable{settings_.output_fd, POLLOUT, 0};
            if (poll(&writable, 1, -1) < 0 && errno != EINTR) return;
            if ((writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return;
        } else {
            return;  // the terminal is gone; SIGHUP will follow
        }
    }
}

}  // namespace zarox
