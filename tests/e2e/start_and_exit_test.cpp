// The real program on a pty started as a careless shell would start it (standard streams
// closed, few descriptors allowed, a TERM that names another terminal), and left by every way
// out: the terminal is the program's while it runs and given back whole after it.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "console/ecma48_reader.h"
#include "pty_harness.h"
#include "scratch_directory.h"

namespace zarox::e2e {
namespace {

using zarox::testing::ScratchDirectory;

constexpr int kMenuColumn = 32;
constexpr int kMenuTop = 16;

// The program started through the shell with `shell_text` before it ("ulimit -n 4; ") and
// `redirections` after it ("2>&-").
PtyOptions ThroughTheShell(const ScratchDirectory& directory, const std::string& shell_text,
                           const std::string& redirections) {
    PtyOptions options;
    options.working_directory = directory.Path().string();
    options.binary = "/bin/sh";
    options.args = {"-c", shell_text + "exec \"$0\" " + redirections, ZAROX_BINARY};
    return options;
}

// Whether main menu item `item` becomes the highlighted one (its background blue, 1).
bool Highlighted(PtySession& session, int item) {
    return session.WaitFor([&] {
        return session.Screen().CellBackground(kMenuColumn, kMenuTop + item - 1) ==
               Rgb{0x00, 0x00, 0xAA};
    });
}

// With standard input, output or error closed, the terminal, the signal pipe and the files
// never take their numbers: the screen is drawn, the keys work, and a termination signal
// gives the terminal back.
TEST(StartAndExit, ClosedStandardStreamsLeaveTheTerminalToTheProgram) {
    for (const char* redirections : {"2>&-", ">&- 2>&-", "<&- >&- 2>&-", "<&-"}) {
        SCOPED_TRACE(redirections);
        ScratchDirectory directory("zarox-e2e-exit");
        PtySession session(ThroughTheShell(directory, "", redirections));
        ASSERT_TRUE(session.WaitForText(kMenuColumn, kMenuTop, "   About Zarox   "))
            << session.Dump();
        session.Send("\x1b[B");
        EXPECT_TRUE(Highlighted(session, 2)) << session.Dump();
        session.Kill(SIGTERM);
        const ExitStatus status = session.WaitExit();
        ASSERT_FALSE(status.timed_out);
        EXPECT_EQ(status.signal, SIGTERM);
        EXPECT_TRUE(SameModes(session.ModesBefore(), session.ModesNow()))
            << "the pty's termios differ from before the run";
        EXPECT_EQ(ModesLeftBehind(session.Output()), "");
    }
}

// Too few descriptors for the terminal and the signal pipe: one line on standard error and a
// non-zero exit, never an abort; with a few more the program runs.
TEST(StartAndExit, TooFewDescriptorsEndWithOneLine) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need descriptors (the check of an object's type reads memory
    // through a pipe): under them a low limit tests the sanitizer, not the program.
    GTEST_SKIP() << "not under the sanitizers";
#endif
    int refused = 0;
    for (int limit = 4; limit <= 10; ++limit) {
        SCOPED_TRACE("ulimit -n " + std::to_string(limit));
        ScratchDirectory directory("zarox-e2e-exit");
        PtySession session(
            ThroughTheShell(directory, "ulimit -n " + std::to_string(limit) + "; ", ""));
        const bool started = session.WaitFor(
            [&] {
                return !session.Running() ||
                       session.Row(kMenuTop).find("About Zarox") != std::string::npos;
            },
            milliseconds(10000));
        ASSERT_TRUE(started) << session.Dump();
        if (session.Running()) session.Send("\x03");
        const ExitStatus status = session.WaitExit();
        ASSERT_FALSE(status.timed_out);
        ASSERT_TRUE(status.exited)
            << "signal " << status.signal << ": " << Escaped(session.Output().substr(0, 300));
        EXPECT_TRUE(SameModes(session.ModesBefore(), session.ModesNow()));
        const std::string& output = session.Output();
        if (output.find("\x1b[?1049h") == std::string::npos) {
            // The program's own line, or with the fewest the dynamic loader's, which needs a
            // descriptor or two of its own beside those the test's runner may pass down.
            EXPECT_NE(status.code, 0);
            EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << Escaped(output);
            if (output.starts_with("zarox: cannot start: ")) ++refused;
        } else {
            EXPECT_EQ(status.code, 255);
            EXPECT_EQ(ModesLeftBehind(output), "");
        }
    }
    EXPECT_GT(refused, 0) << "no limit was too few for the program itself";
}

// Whatever TERM names, and whichever way the program ends, no control string (OSC, DCS...) is
// left open at the end of what it wrote: one would swallow the shell's output that follows.
TEST(StartAndExit, NoStringIsLeftOpenAtExitForAnyTerm) {
    for (const char* term : {"xterm-256color", "linux", "screen", "rxvt-unicode-256color", "vt100",
                             "tmux-256color", "xterm-kitty", "dumb"}) {
        for (const bool by_signal : {false, true}) {
            SCOPED_TRACE(std::string(term) + (by_signal ? ", SIGTERM" : ", Ctrl-C"));
            ScratchDirectory directory("zarox-e2e-exit");
            PtyOptions options;
            options.working_directory = directory.Path().string();
            for (auto& [name, value] : options.environment) {
                if (name == "TERM") value = term;
                if (name == "COLORTERM") value = "";
            }
            PtySession session(options);
            ASSERT_TRUE(session.WaitFor([&] {
                return session.Row(kMenuTop).find("About Zarox") != std::string::npos;
            })) << session.Dump();
            if (by_signal) {
                session.Kill(SIGTERM);
            } else {
                session.Send("\x03");
            }
            const ExitStatus status = session.WaitExit();
            ASSERT_FALSE(status.timed_out);
            Ecma48Reader reader;
            for (const char byte : session.Output()) reader.Feed(static_cast<std::uint8_t>(byte));
            EXPECT_TRUE(reader.Idle())
                << "open at the end: "
                << Escaped(session.Output().substr(
                       session.Output().size() > 120 ? session.Output().size() - 120 : 0));
        }
    }
}

// Ctrl-Z stops the program as it stops any program under a shell's job control: the terminal
// is given back first and taken again when it goes on. (Started in a session of its own, the
// program is in an orphaned process group, where the kernel does not stop it, so it goes on at
// once.) No screen reads the byte as a key.
TEST(StartAndExit, CtrlZStopsTheProgramAndItComesBack) {
    ScratchDirectory directory("zarox-e2e-exit");
    PtyOptions options;
    options.working_directory = directory.Path().string();
    PtySession session(options);
    ASSERT_TRUE(session.WaitForText(kMenuColumn, kMenuTop, "   About Zarox   ")) << session.Dump();
    session.Send("\x1b[B");
    ASSERT_TRUE(Highlighted(session, 2)) << session.Dump();
    const std::size_t mark = session.BytesWritten();
    session.Send("\x1a");
    ASSERT_TRUE(session.WaitForOutput("\x1b[?1049h", mark))
        << Escaped(session.Output().substr(mark));
    const std::string around_stop = session.Output().substr(mark);
    EXPECT_NE(around_stop.substr(0, around_stop.find("\x1b[?1049h")).find("\x1b[?1049l"),
              std::string::npos)
        << "given back before the stop";
    EXPECT_TRUE(Highlighted(session, 2)) << session.Dump();
    EXPECT_EQ(session.ModesNow().c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw again";
    session.Send("\x1b[B");
    EXPECT_TRUE(Highlighted(session, 3)) << "keys still work\n" << session.Dump();
    session.Send("\x03");
    const ExitStatus status = session.WaitExit();
    EXPECT_EQ(status.code, 255);
    EXPECT_TRUE(SameModes(session.ModesBefore(), session.ModesNow()));
}

}  // namespace
}  // namespace zarox::e2e
