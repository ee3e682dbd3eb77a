/*
 * Runs helper programs as forked children and learns how they end by polling waitpid without
 * blocking. The constructor prepares environment, arguments and descriptors, then forks and
 * executes. Wait is the one place that reaps the child, setting reaped_ and code_ together, and
 * Running, Stop and the destructor go through it. RunToEnd wraps one child around a temporary log
 * file and hands back that file's text.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace zarox::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The test's environment with `changes` applied, as "NAME=value" strings.
std::vector<std::string> ComposeEnvironment(const Environment& changes) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool changed = false;
        // An inherited variable named in `changes` is dropped here even if its new value is empty.
        // That is how removal works: with {"A", ""}, "A=1" is skipped here and not added back
        // below.
        for (const auto& change : changes) changed = changed || change.first == name;
        if (!changed) entries.push_back(text);
    }
    for (const auto& [name, value] : changes) {
        if (!value.empty()) entries.push_back(name + "=" + value);
    }
    return entries;
}

// Folds both kinds of ending into one number: exit code 3 gives 3, death by SIGKILL (9) gives 137.
int StatusCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Environment& environment,
                           const std::string& log_path, const std::string& stdout_path) {
    // pid_ stays -1, so Started() is false and Wait and Stop return -1 at once.
    if (argv.empty()) return;
    // Everything the child needs is made before the fork: after it only async-signal-safe
    // calls.
    std::vector<std::string> env_strings = ComposeEnvironment(environment);
    std::vector<char*> env;
    // These pointers reach into env_strings, which must stay alive and unchanged until the exec.
    for (std::string& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    std::vector<std::string> arg_strings = argv;
    std::vector<char*> args;
    for (std::string& arg : arg_strings) args.push_back(arg.data());
    args.push_back(nullptr);
    const std::string log = log_path.empty() ? "/dev/null" : log_path;
    const std::string out = stdout_path.empty() ? log : stdout_path;
    // Close-on-exec keeps these descriptors out of the program; the copies dup2 makes below do not
    // inherit the flag.
    const int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int out_fd =
        out == log ? log_fd : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = fork();
    if (pid_ == 0) {
        // A failed open is reported from the child, so the caller sees it as ordinary exit code
        // 126.
        if (log_fd < 0 || out_fd < 0 || null_fd < 0) _exit(126);
        dup2(null_fd, STDIN_FILENO);
        dup2(out_fd, STDOUT_FILENO);
        dup2(log_fd, STDERR_FILENO);
        // Its own process group, so that stopping it reaches whatever it starts.
        setpgid(0, 0);
        // PATH is looked up in the calling process's environment, not in `env`.
        execvpe(args[0], args.data(), env.data());
        _exit(127);
    }
    // Both streams may share one descriptor, which must be closed only once.
    if (out_fd >= 0 && out_fd != log_fd) close(out_fd);
    if (log_fd >= 0) close(log_fd);
    if (null_fd >= 0) close(null_fd);
}

ChildProcess::~ChildProcess() {
    if (Started() && !reaped_) Stop(std::chrono::milliseconds(1000));
}

bool ChildProcess::Running() {
    return Started() && Wait(std::chrono::milliseconds(0)) < 0 && !reaped_;
}

int ChildProcess::Wait(std::chrono::milliseconds timeout) {
    if (!Started()) return -1;
    if (reaped_) return code_;
    const auto give_up = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            code_ = StatusCode(status);
            return code_;
        }
        // The deadline is tested after waitpid, so a timeout of 0 still checks once.
        if (done < 0 || Clock::now() >= give_up) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int ChildProcess::Stop(std::chrono::milliseconds grace) {
    if (!Started() || reaped_) return code_;
    kill(pid_, SIGTERM);
    if (Wait(grace) >= 0) return code_;
    // The negative pid addresses the process group. The second kill covers a child that has not
    // reached its setpgid yet.
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    return Wait(std::chrono::milliseconds(5000));
}

int RunToEnd(const std::vector<std::string>& argv, std::string& output,
             std::chrono::milliseconds timeout, const Environment& environment) {
    char log_path[] = "/tmp/zarox-e2e-run-XXXXXX";
    const int fd = mkstemp(log_path);
    if (fd < 0) return -1;
    close(fd);
    int code = -1;
    {
        // The inner scope ends the child's life before the log is read.
        ChildProcess child(argv, environment, log_path);
        code = child.Wait(timeout);
        if (code < 0) {
            child.Stop(std::chrono::milliseconds(1000));
            // A timeout stays -1, whatever Stop returned.
            code = -1;
        }
    }
    std::ifstream in(log_path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    output = text.str();
    unlink(log_path);
    return code;
}

}  // namespace zarox::e2e
