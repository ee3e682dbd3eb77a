#include "console/terminal_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "console/terminal_tty.h"

namespace zarox {
namespace {

// Signals that the handler only notes in the self-pipe, for the input poll to act on. Every
// one whose default would end the program ends it cleanly instead (see kEndingSignals).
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

constexpr std::size_t kAlternateStackBytes = std::size_t{64} * 1024;

// Signal handlers can reach nothing but static storage, so this is the one part of the
// terminal backend that lives outside its objects. The owning TerminalSignals fills it in
// before it installs the handlers; the handlers only read it (and take the ownership flag).
struct SignalBridge {
    std::atomic<bool> in_use{false};
    std::atomic<bool> owns_terminal{false};
    std::atomic<int> wake_fd{-1};
    int output_fd = -1;
    int termios_fd = -1;
    termios saved_termios{};
    int saved_stderr = -1;
    // Room for the modes and the sixteen palette entries the terminal had (OSC 4, 24 bytes each).
    char leave[512] = {};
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
        WriteAll(signal_bridge.output_fd, {signal_bridge.leave, signal_bridge.leave_size});
        if (signal_bridge.termios_fd >= 0) {
            tcsetattr(signal_bridge.termios_fd, TCSANOW, &signal_bridge.saved_termios);
        }
        if (signal_bridge.saved_stderr >= 0) dup2(signal_bridge.saved_stderr, STDERR_FILENO);
    }
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    // Delivered with the default action once this handler returns (or, for a fault, when the
    // faulting instruction runs again), so the parent sees the real cause.
    raise(signal_number);
}

}  // namespace

TerminalSignals::TerminalSignals() {
    if (signal_bridge.in_use.exchange(true)) {
        throw std::logic_error("only one TerminalPlatform may own the terminal at a time");
    }
    int wake[2] = {-1, -1};
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        signal_bridge.in_use = false;
        throw std::system_error(error, std::generic_category(), "signal pipe");
    }
    wake_read_fd_ = wake[0];
    wake_write_fd_ = wake[1];
}

TerminalSignals::~TerminalSignals() {
    Uninstall();
    close(wake_read_fd_);
    close(wake_write_fd_);
    signal_bridge.owns_terminal = false;
    signal_bridge.in_use = false;
}

void TerminalSignals::PrepareRestore(int output_fd, std::string_view leave, int termios_fd,
                                     const termios& modes) {
    leave = leave.substr(0, sizeof(signal_bridge.leave));
    std::memcpy(signal_bridge.leave, leave.data(), leave.size());
    signal_bridge.leave_size = leave.size();
    signal_bridge.output_fd = output_fd;
    signal_bridge.termios_fd = termios_fd;
    signal_bridge.saved_termios = modes;
    signal_bridge.saved_stderr = -1;
}

void TerminalSignals::UpdateModes(const termios& modes) {
    signal_bridge.saved_termios = modes;
}

void TerminalSignals::SetSavedStandardError(int fd) {
    signal_bridge.saved_stderr = fd;
}

void TerminalSignals::SetOwnsTerminal(bool owns) {
    signal_bridge.owns_terminal = owns;
}

void TerminalSignals::Install() {
    signal_bridge.wake_fd = wake_write_fd_;
    alternate_stack_.assign(kAlternateStackBytes, 0);
    stack_t stack{};
    stack.ss_sp = alternate_stack_.data();
    stack.ss_size = alternate_stack_.size();
    // A stack overflow is a SIGSEGV with no stack left: the handler needs a stack of its own.
    sigaltstack(&stack, &saved_stack_);

    const auto install = [this](int signal_number, void (*handler)(int), int flags) {
        struct sigaction action = {};
        action.sa_handler = handler;
        action.sa_flags = flags;
        sigemptyset(&action.sa_mask);
        struct sigaction previous = {};
        if (sigaction(signal_number, &action, &previous) == 0) {
            saved_actions_.emplace_back(signal_number, previous);
        }
    };
    for (int signal_number : kForwardedSignals) install(signal_number, ForwardSignal, SA_RESTART);
    for (int signal_number : kCrashSignals) install(signal_number, RestoreAndReraise, SA_ONSTACK);
    // Past a file size limit a write fails (EFBIG, a full disk to the file code) instead of
    // killing the program.
    install(SIGXFSZ, SIG_IGN, 0);
    installed_ = true;
}

void TerminalSignals::Uninstall() {
    if (!installed_) return;
    installed_ = false;
    for (const auto& [signal_number, previous] : saved_actions_) {
        sigaction(signal_number, &previous, nullptr);
    }
    saved_actions_.clear();
    signal_bridge.wake_fd = -1;
    sigaltstack(&saved_stack_, nullptr);
}

std::size_t TerminalSignals::Take(unsigned char (&signals)[64]) {
    const ssize_t count = read(wake_read_fd_, signals, sizeof(signals));
    return count > 0 ? static_cast<std::size_t>(count) : 0;
}

bool TerminalSignals::EndsProgram(int signal_number) {
    return std::find(std::begin(kEndingSignals), std::end(kEndingSignals), signal_number) !=
           std::end(kEndingSignals);
}

void TerminalSignals::StopNow() {
    struct sigaction stop = {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours = {};
    sigaction(SIGTSTP, &stop, &ours);
    raise(SIGTSTP);  // stops here until SIGCONT (returns at once in an orphaned process group)
    sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace zarox
