#pragma once

// Other programs that the end-to-end tests start: build and packaging tools run to their end,
// and servers that run beside the program under test.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zarox::e2e {

using Environment = std::vector<std::pair<std::string, std::string>>;

// A program started in the background, found on PATH, with the test's environment plus
// `environment` (an empty value removes a variable), its standard output and error appended
// to `log_path` (or /dev/null when empty), its standard input /dev/null. Stopped and reaped
// when this goes.
class ChildProcess {
  public:
    ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
                 const std::string& log_path, const std::string& stdout_path = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // True while it has not ended.
    bool Running();
    // Waits up to `timeout` for its end: its exit code, 128 + the signal that ended it, or -1
    // when it still runs.
    int Wait(std::chrono::milliseconds timeout);
    // SIGTERM, up to `grace` to end, then SIGKILL: how it ended, as Wait gives it.
    int Stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));

  private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    int code_ = -1;
};

// Runs a program to its end, at most `timeout` (then it is killed): its exit code as
// ChildProcess::Wait gives it; what it wrote on standard output and error in `output`.
int RunToEnd(const std::vector<std::string>& argv, std::string& output,
             std::chrono::milliseconds timeout = std::chrono::milliseconds(120000),
             const Environment& environment = {});

}  // namespace zarox::e2e
