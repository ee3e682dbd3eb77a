/*
 * Drives the terminal device through termios, ioctl and plain descriptors. SaveModes comes first:
 * its result decides whether the later mode changes do anything, and the modes it stores are both
 * the base for raw mode and the ones put back. Standard error is swapped for /dev/null while a
 * duplicate of it stays open until ReleaseStandardError.
 */
#include "console/terminal_tty.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

namespace zarox {
namespace {

int SetModes(int fd, const termios& modes) {
    int result = 0;
    // TCSADRAIN waits for pending output to go out, and a signal can interrupt that wait, so the
    // call is repeated.
    do {
        result = tcsetattr(fd, TCSADRAIN, &modes);
    } while (result != 0 && errno == EINTR);
    return result;
}

}  // namespace

std::int64_t MonotonicUs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000 + now.tv_nsec / 1'000;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written == 0 || errno != EAGAIN) return false;
        pollfd writable{fd, POLLOUT, 0};
        // An interrupted poll leaves revents at 0, so the loop simply tries the write again.
        if (poll(&writable, 1, -1) < 0 && errno != EINTR) return false;
        if ((writable.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    }
    return true;
}

bool TerminalTty::SaveModes() {
    input_is_terminal_ = isatty(input_fd_) == 1 && tcgetattr(input_fd_, &saved_modes_) == 0;
    return input_is_terminal_;
}

void TerminalTty::EnterRawMode() {
    if (!input_is_terminal_) return;
    termios raw = saved_modes_;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CSIZE is a multi-bit field, so it is cleared before CS8 is set in it.
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    SetModes(input_fd_, raw);
}

void TerminalTty::RestoreModes() {
    if (input_is_terminal_) SetModes(input_fd_, saved_modes_);
}

bool TerminalTty::ResaveModes() {
    return input_is_terminal_ && tcgetattr(input_fd_, &saved_modes_) == 0;
}

void TerminalTty::SilenceStandardError() {
    // A call after RestoreStandardError reuses the duplicate already held and skips the terminal
    // test.
    if (saved_stderr_ < 0) {
        if (isatty(STDERR_FILENO) != 1) return;
        saved_stderr_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved_stderr_ < 0) return;
    }
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0) return;
    dup2(null_fd, STDERR_FILENO);
    close(null_fd);
}

void TerminalTty::RestoreStandardError() {
    if (saved_stderr_ >= 0) dup2(saved_stderr_, STDERR_FILENO);
}

// RestoreStandardError has to run before this, since the duplicate is the only way back kept here.
void TerminalTty::ReleaseStandardError() {
    if (saved_stderr_ >= 0) close(saved_stderr_);
    saved_stderr_ = -1;
}

bool TerminalTty::MeasureSize(int& columns, int& rows) const {
    winsize size{};
    for (int fd : {output_fd_, input_fd_}) {
        // A size of 0 counts as no answer; on failure the caller's values stay untouched.
        if (ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
            columns = size.ws_col;
            rows = size.ws_row;
            return true;
        }
    }
    return false;
}

}  // namespace zarox
