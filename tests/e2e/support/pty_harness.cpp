/*
 * Runs a program on a pseudo-terminal and plays the terminal's part in a single thread. What the
 * program writes is read from the master side, kept raw in output_ and fed to the emulator in
 * screen_, whose replies are written back as input. This happens only inside Pump, so every wait
 * is a loop of Pump calls around a condition. Running reaps the child and keeps its wait status,
 * which WaitExit then decodes. The functions at the end judge whether the terminal was given back.
 */
#include "pty_harness.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zarox::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// Call it directly after the failing call, before anything else can change errno.
[[noreturn]] void ThrowErrno(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

std::vector<std::pair<std::string, std::string>> PtyOptions::DefaultEnvironment() {
    // LC_ALL and LC_CTYPE take precedence over LANG, so they are removed for LANG to decide the
    // character set.
    return {
        {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"},
        {"LANG", "C.UTF-8"},        {"LC_ALL", ""},
        {"LC_CTYPE", ""},           {"SDL_AUDIODRIVER", "dummy"},
        {"SSH_CONNECTION", ""},     {"SSH_TTY", ""},
    };
}

PtySession::PtySession(PtyOptions options) : options_(std::move(options)) {
    screen_ =
        std::make_unique<VtermScreen>(options_.columns, options_.rows, options_.utf8_terminal);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(options_.columns);
    size.ws_row = static_cast<unsigned short>(options_.rows);
    if (openpty(&master_fd_, &slave_fd_, nullptr, nullptr, &size) != 0) ThrowErrno("openpty");
    fcntl(master_fd_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_fd_, F_SETFD, FD_CLOEXEC);
    // ReadReady reads until nothing is left; on a blocking descriptor its last read would hang.
    fcntl(master_fd_, F_SETFL, fcntl(master_fd_, F_GETFL) | O_NONBLOCK);
    // Taken before the fork, so the program cannot have changed the modes yet.
    if (tcgetattr(slave_fd_, &modes_before_) != 0) ThrowErrno("tcgetattr");

    std::vector<std::string> arguments;
    arguments.push_back(options_.binary);
    arguments.insert(arguments.end(), options_.args.begin(), options_.args.end());
    std::vector<char*> argv;
    // argv points into `arguments`, which must not change between here and the exec.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The environment is composed here: between fork and exec only async-signal-safe calls.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string_view entry(*variable);
        const std::string_view name = entry.substr(0, entry.find('='));
        bool replaced = false;
        for (const auto& [override_name, value] : options_.environment) {
            replaced = replaced || name == override_name;
        }
        if (!replaced) variables.emplace_back(entry);
    }
    for (const auto& [name, value] : options_.environment) {
        if (!value.empty()) variables.push_back(name + "=" + value);
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_ = fork();
    if (pid_ < 0) ThrowErrno("fork");
    if (pid_ == 0) {
        // The child: a session of its own with the pty as controlling terminal, signals as a
        // shell would leave them.
        setsid();
        // Only a session leader without a terminal can take one this way, so setsid has to come
        // first.
        ioctl(slave_fd_, TIOCSCTTY, 0);
        dup2(options_.stdin_fd >= 0 ? options_.stdin_fd : slave_fd_, STDIN_FILENO);
        dup2(options_.stdout_fd >= 0 ? options_.stdout_fd : slave_fd_, STDOUT_FILENO);
        dup2(slave_fd_, STDERR_FILENO);
        sigset_t none;
        sigemptyset(&none);
        // A blocked signal mask and ignored signals survive an exec, so both are reset here. The
        // loop also tries SIGKILL and SIGSTOP, which the kernel refuses without harm.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
            signal(signal_number, SIG_DFL);
        }
        if (!options_.working_directory.empty() && chdir(options_.working_directory.c_str()) != 0) {
            _exit(126);
        }
        // No PATH search takes place, and a relative binary path is resolved after the chdir
        // above.
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
}

PtySession::~PtySession() {
    if (pid_ > 0 && !reaped_) {
        // SIGKILL cannot be caught or blocked, which is why the wait after it has no timeout.
        kill(pid_, SIGKILL);
        waitpid(pid_, &wait_status_, 0);
    }
    if (master_fd_ >= 0) close(master_fd_);
    if (slave_fd_ >= 0) close(slave_fd_);
}

void PtySession::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(master_fd_, bytes.data(), bytes.size());
        if (written > 0) {
            // The pty may take only part of the bytes; the loop goes on with the rest.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && (errno == EAGAIN || errno == EINTR)) {
            Pump(milliseconds(5));  // the program reads slowly: let its output drain meanwhile
        } else {
            ThrowErrno("write to pty");
        }
    }
}

int PtySession::PendingInput() const {
    int pending = 0;
    // Asked on the slave side, where typed bytes queue until the program reads them.
    if (ioctl(slave_fd_, FIONREAD, &pending) != 0) ThrowErrno("FIONREAD");
    return pending;
}

void PtySession::PumpFor(milliseconds duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) Pump(milliseconds(20));
}

void PtySession::ReadReady() {
    char buffer[16384];
    for (;;) {
        const ssize_t count = read(master_fd_, buffer, sizeof(buffer));
        if (count <= 0) break;
        constexpr std::string_view kKeyboardQuery = "\x1b[?u";
        // The query may be split between two reads, so the search starts three bytes before the
        // new data. With 100 bytes held it starts at 97. The query is four bytes long, so one that
        // was already answered cannot match again.
        const std::size_t from = output_.size() >= kKeyboardQuery.size() - 1
                                     ? output_.size() - (kKeyboardQuery.size() - 1)
                                     : 0;
        output_.append(buffer, static_cast<std::size_t>(count));
        screen_->Write({buffer, static_cast<std::size_t>(count)});
        // Answered before the emulator's own replies (the device attributes that follow the
        // query), in the order a terminal that knows the protocol answers.
        if (!options_.keyboard_flags_answer.empty() &&
            output_.find(kKeyboardQuery, from) != std::string::npos) {
            [[maybe_unused]] const ssize_t written =
                write(master_fd_, options_.keyboard_flags_answer.data(),
                      options_.keyboard_flags_answer.size());
        }
        const std::string replies = screen_->TakeReplies();
        if (!replies.empty()) {
            [[maybe_unused]] const ssize_t written =
                write(master_fd_, replies.data(), replies.size());
        }
    }
}

void PtySession::Pump(milliseconds timeout) {
    pollfd readable{master_fd_, POLLIN, 0};
    // The timeout covers only the wait for the first bytes; ReadReady then drains what is there.
    if (poll(&readable, 1, static_cast<int>(timeout.count())) > 0) ReadReady();
}

bool PtySession::WaitFor(const std::function<bool()>& predicate, milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    for (;;) {
        // Pumping and testing come before the deadline check, so even a timeout of 0 tests the
        // predicate once on fresh output.
        Pump();
        if (predicate()) return true;
        if (Clock::now() >= until) return false;
        Pump(milliseconds(10));
    }
}

bool PtySession::WaitForText(int column, int row, std::string_view text, milliseconds timeout) {
    return WaitFor(
        [&] {
            const std::string line = screen_->Row(row);
            std::size_t offset = 0;
            // Skip column - 1 characters of UTF-8.
            for (int skipped = 1; skipped < column && offset < line.size(); ++skipped) {
                // Steps over the first byte, then over continuation bytes (10xxxxxx), so a
                // two-byte character moves the offset by 2 but counts as one column.
                ++offset;
                while (offset < line.size() && (line[offset] & 0xC0) == 0x80) ++offset;
            }
            // The offset never passes the end of the line, so compare cannot throw; a row that is
            // too short just does not match.
            return line.compare(offset, text.size(), text) == 0;
        },
        timeout);
}

bool PtySession::WaitForScreenText(std::string_view text, milliseconds timeout) {
    return WaitFor(
        [&] {
            for (int row = 1; row <= screen_->Rows(); ++row) {
                if (screen_->Row(row).find(text) != std::string::npos) return true;
            }
            return false;
        },
        timeout);
}

bool PtySession::WaitForOutput(std::string_view bytes, std::size_t from, milliseconds timeout) {
    return WaitFor([&] { return output_.find(bytes, from) != std::string::npos; }, timeout);
}

const VtermScreen& PtySession::Screen() {
    Pump();
    return *screen_;
}

std::string PtySession::Dump() {
    std::ostringstream dump;
    for (int row = 1; row <= Screen().Rows(); ++row) dump << screen_->Row(row) << "|\n";
    return dump.str();
}

void PtySession::Resize(int columns, int rows) {
    // Output already waiting was drawn for the old size, so it goes into the emulator first. The
    // emulator is then resized before the kernel tells the program, so that the redraw meets the
    // new size.
    Pump();
    screen_->Resize(columns, rows);
    winsize size{};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    if (ioctl(master_fd_, TIOCSWINSZ, &size) != 0) ThrowErrno("TIOCSWINSZ");
}

void PtySession::Kill(int signal_number) {
    // Once reaped, the pid may belong to another process, so it must not be signalled.
    if (pid_ > 0 && !reaped_) kill(pid_, signal_number);
}

bool PtySession::Running() {
    if (reaped_) return false;
    // A child can be reaped only once; wait_status_ keeps the result for WaitExit.
    const pid_t result = waitpid(pid_, &wait_status_, WNOHANG);
    if (result == pid_) reaped_ = true;
    return !reaped_;
}

ExitStatus PtySession::WaitExit(milliseconds timeout) {
    const auto until = Clock::now() + timeout;
    while (Running()) {
        // The program is left running here; the destructor kills it unless it has ended by then.
        if (Clock::now() >= until) return {.timed_out = true};
        // Without reading, a program blocked on a full pty could never finish.
        Pump(milliseconds(10));
    }
    // The pty keeps what the program wrote last until it is read.
    Pump(milliseconds(50));
    ExitStatus status;
    if (WIFEXITED(wait_status_)) {
        status.exited = true;
        status.code = WEXITSTATUS(wait_status_);
    } else if (WIFSIGNALED(wait_status_)) {
        status.signal = WTERMSIG(wait_status_);
    }
    return status;
}

termios PtySession::ModesNow() const {
    termios modes{};
    // The slave side is held open by this object, so the modes can be read even after the program
    // has ended.
    tcgetattr(slave_fd_, &modes);
    return modes;
}

bool SameModes(const termios& a, const termios& b) {
    // Compared field by field, since other members and padding of the struct need not match.
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof(a.c_cc)) == 0;
}

std::string ModesLeftBehind(std::string_view output) {
    // Starts at the last switch, so earlier rounds of leaving and re-entering the screen do not
    // count.
    const std::size_t entered = output.rfind("\x1b[?1049h");
    if (entered == std::string_view::npos)
        return "the program never switched to the alternate screen";
    const std::string_view after = output.substr(entered);
    std::string missing;
    const auto require = [&](std::string_view restore, std::string_view undo, const char* name) {
        // Only the last occurrences matter: the final restore must come after the final undo. A
        // cursor shown and then hidden again is reported as changed, while one hidden and then
        // shown passes.
        const std::size_t restored = after.rfind(restore);
        if (restored == std::string_view::npos) {
            missing += std::string(name) + " never restored; ";
            return;
        }
        const std::size_t undone = after.rfind(undo);
        if (undone != std::string_view::npos && undone > restored) {
            missing += std::string(name) + " changed again after its restore; ";
        }
    };
    // `after` begins with the ?1049h itself, so here the undo is found at position 0 and any later
    // ?1049l passes.
    require("\x1b[?1049l", "\x1b[?1049h", "main screen");
    require("\x1b[?7h", "\x1b[?7l", "autowrap");
    require("\x1b[?25h", "\x1b[?25l", "cursor visibility");
    return missing;
}

}  // namespace zarox::e2e
